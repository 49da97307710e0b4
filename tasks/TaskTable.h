// The task table: the rows of ListView1 are the queue as the user orders it. A row finds its
// record through its hidden Index cell, the record's position in TaskInfoList. A table made
// without a view keeps its rows in memory (the terminal program): same rules, no selection.
#pragma once

#include "TaskInfo.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;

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

class TaskTable {
public:
    TaskTable(QTreeWidget *view, TaskInfoList *tasks) : m_view(view), m_tasks(tasks) {}
    // Rows in memory; copies of the table share them.
    explicit TaskTable(TaskInfoList *tasks)
        : m_view(nullptr), m_tasks(tasks), m_rows(std::make_shared<std::vector<QStringList>>())
    {
    }

    // Gives the view its nine columns with their captions and widths (Index has width 0).
    static void setUpColumns(QTreeWidget *view);

    QTreeWidget *view() const { return m_view; }
    TaskInfoList *tasks() const { return m_tasks; }

    int rowCount() const;
    int selectedRow() const; // -1 when no row is selected
    void selectRow(int row);
    QString status(int row) const;
    QString cell(int row, int column) const;
    int taskId(int row) const;        // the Index cell as an integer, -1 when unreadable
    TTaskInfo *record(int row) const; // record of a row, nullptr when the Index names none
    // First row from the top whose Index equals id, or -1 (the row was removed).
    int findTaskRow(int id) const;
    // First row from the top whose status is "Waiting", or -1.
    int firstWaitingRow() const;

    // Appends the record, appends its row with the given status, returns the row. Does not
    // select it.
    int addTask(std::unique_ptr<TTaskInfo> task, const QString &status);
    // Appends a row for an already stored record.
    int appendRow(int id, const QString &status);
    // Rewrites Source File, Output File, Convert to, Duration, Size and Framerate from the record.
    void refreshRow(int row);
    // Moves a row by copying it to its new place, selecting the copy and deleting the old row.
    void moveUp(int row);
    void moveDown(int row);
    void removeRow(int row);
    // Writes the status text only; menus are the caller's business. A tooltip the Status cell
    // had goes.
    void setStatus(int row, const QString &status);
    // The tooltip of the row's Status cell: the whole text of a failure.
    void setStatusToolTip(int row, const QString &text);
    QString statusToolTip(int row) const;

    // Cell texts of a record.
    static QString sourceText(const TTaskInfo &task);
    static QString outputText(const TTaskInfo &task);
    static QString kindText(int32_t kind);
    static QString sizeText(const TTaskInfo &task);
    static QString framerateText(double rate);

private:
    void moveTo(int row, int insertAt);
    QTreeWidgetItem *item(int row) const;
    QStringList *memoryRow(int row) const;
    void setCell(int row, int column, const QString &text);

    QTreeWidget *m_view;
    TaskInfoList *m_tasks;
    std::shared_ptr<std::vector<QStringList>> m_rows; // only without a view
};
