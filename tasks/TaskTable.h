// The task table: the queue's rows (QueueModel) with their records (TaskInfoList), and the
// selection of the view that shows them, if any. A row finds its record through its task id,
// the record's position in TaskInfoList. A table made without a model keeps one of its own
// (the terminal program): same rules, no selection. Copies share the rows.
#pragma once

#include "QueueModel.h"
#include "TaskInfo.h"

#include <QString>
#include <QStringList>

#include <memory>

class QItemSelectionModel;

class TaskTable {
public:
    // The model's cells are read from `tasks` from now on.
    TaskTable(QueueModel *model, TaskInfoList *tasks, QItemSelectionModel *selection = nullptr);
    // Rows of its own; copies of the table share them.
    explicit TaskTable(TaskInfoList *tasks);

    QueueModel *model() const { return m_model; }
    QItemSelectionModel *selection() const { return m_selection; }
    TaskInfoList *tasks() const { return m_tasks; }

    int rowCount() const;
    int selectedRow() const; // -1 when no row is selected
    void selectRow(int row);
    QString status(int row) const;
    TaskStatus state(int row) const;
    QString cell(int row, int column) const;
    int taskId(int row) const;        // -1 outside the rows
    TTaskInfo *record(int row) const; // record of a row, nullptr when its id names none
    // First row from the top whose task id equals id, or -1 (the row was removed).
    int findTaskRow(int id) const;
    // First row from the top whose status is "Waiting", or -1.
    int firstWaitingRow() const;

    // Appends the record, appends its row with the given status, returns the row. Does not
    // select it.
    int addTask(std::unique_ptr<TTaskInfo> task, const QString &status);
    // Appends a row for an already stored record.
    int appendRow(int id, const QString &status);
    // The row's record was edited in place: the views show its cells anew.
    void refreshRow(int row);
    // Moves a row and selects it in its new place.
    void moveUp(int row);
    void moveDown(int row);
    void removeRow(int row);
    // Writes the status only; menus are the caller's business. A tooltip the Status cell had
    // goes.
    void setStatus(int row, const QString &status);
    // The tooltip of the row's Status cell: the whole text of a failure.
    void setStatusToolTip(int row, const QString &text);
    QString statusToolTip(int row) const;

    // Cell texts of a record (QueueModel's).
    static QString sourceText(const TTaskInfo &task);
    static QString outputText(const TTaskInfo &task);
    static QString kindText(int32_t kind);
    static QString sizeText(const TTaskInfo &task);
    static QString framerateText(double rate);

private:
    void moveTo(int row, int insertAt);

    std::shared_ptr<QueueModel> m_own; // only without the caller's model
    QueueModel *m_model;
    TaskInfoList *m_tasks;
    QItemSelectionModel *m_selection;
};
