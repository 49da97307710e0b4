// The queue: its rows in the user's order, each a task id (the record's place in TaskInfoList)
// and a status; the cell texts are worked out from the records whenever they are read, so no
// copy of them can go stale. The window shows it through a view; the runner,
// autosave, the task-list file, Convert Files and the terminal program read and change it
// through TaskTable. Qt Core only: the terminal program uses the same model with no view.
#pragma once

#include "TaskInfo.h"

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

    // The records the rows' task ids name; not owned. Rows whose id names none show empty cells.
    void setRecords(const TaskInfoList *records);
    const TaskInfoList *records() const { return m_records; }

    // The texts of a record's cells.
    static QString cellText(const TTaskInfo &task, int column);
    static QString sourceText(const TTaskInfo &task);
    static QString outputText(const TTaskInfo &task);
    static QString kindText(int32_t kind);
    static QString sizeText(const TTaskInfo &task);
    static QString framerateText(double rate);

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

    // Appends a row for the record with this id.
    int appendRow(int id, const QString &status);
    // The row's record was changed in place (an edit): the views read its cells again.
    void recordChanged(int row);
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
    };
    const Row *at(int row) const;
    void changed(int row, int first, int last);

    std::vector<Row> m_rows;
    const TaskInfoList *m_records = nullptr;
};
