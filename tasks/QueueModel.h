// The queue: its rows in the user's order, each a task id (the record's place in TaskInfoList),
// a status and the cell texts the table shows. The window shows it through a view; the runner,
// autosave, the task-list file, Convert Files and the terminal program read and change it
// through TaskTable. Qt Core only: the terminal program uses the same model with no view.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>

#include <vector>

namespace TaskColumn {
enum : int {
    SourceFile = 0,
    OutputFile,
    ConvertTo,
    Task,
    Status,
    Duration,
    Size,
    Framerate,
    Index,
    Count
};
}

// Where a task stands. A task-list file edited by hand may hold any other text: it is kept as
// it was (Other) and written back unchanged.
enum class TaskStatus { Waiting, Running, Completed, Stopped, Failed, Other };

TaskStatus TaskStatusFromText(const QString &text);
QString TaskStatusText(TaskStatus status);

class QueueModel final : public QAbstractTableModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QueueModel)
public:
    explicit QueueModel(QObject *parent = nullptr) : QAbstractTableModel(parent) {}

    // The column captions and the widths the window gives them (Index has width 0).
    static QString caption(int column);
    static int width(int column);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    int count() const { return static_cast<int>(m_rows.size()); }
    int taskId(int row) const; // -1 outside the rows
    TaskStatus status(int row) const;
    QString statusText(int row) const;
    QString statusToolTip(int row) const;
    QString cell(int row, int column) const;
    // First row whose status is Running, or -1.
    int runningRow() const;

    // Appends a row; `cells` holds a text per column (Status and Index are the row's own).
    int appendRow(int id, const QString &status, const QStringList &cells);
    // Rewrites the texts taken from the record (every column but Status and Index).
    void setCells(int row, const QStringList &cells);
    // A new status takes the status tooltip away.
    void setStatus(int row, const QString &status);
    void setStatusToolTip(int row, const QString &text);
    // Moves the row so that it stands before the row now at insertAt.
    void moveRowTo(int row, int insertAt);
    void removeRowAt(int row);

private:
    struct Row {
        int id = -1;
        TaskStatus status = TaskStatus::Waiting;
        QString otherStatus; // the text of an Other status
        QString statusTip;
        QStringList cells;
    };
    const Row *at(int row) const;
    void changed(int row, int first, int last);

    std::vector<Row> m_rows;
};
