/*
 * Turns row operations on the queue into calls on the model, and finds a row's record through the
 * task id that the row carries. A new record is stored first, since the id that the list returns
 * is what its row is made with. Without a model the row count is 0, so searches and moves end
 * before they touch it; adding a row needs a model.
 */
#include "TaskTable.h"


#include <QItemSelectionModel>

TaskTable::TaskTable(QueueModel *model, TaskInfoList *tasks, QItemSelectionModel *selection)
    : m_model(model), m_tasks(tasks), m_selection(selection)
{
    if (m_model)
        m_model->setRecords(m_tasks);
}

// m_own is declared before m_model, so it is already built when m_model takes its pointer; with
// the two members swapped, m_model would be read from an unbuilt m_own.
TaskTable::TaskTable(TaskInfoList *tasks)
    : m_own(std::make_shared<QueueModel>()), m_model(m_own.get()), m_tasks(tasks), m_selection(nullptr)
{
    m_model->setRecords(m_tasks);
}

int TaskTable::rowCount() const
{
    return m_model ? m_model->count() : 0;
}

int TaskTable::selectedRow() const
{
    if (!m_selection)
        return -1;
    const QModelIndexList rows = m_selection->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TaskTable::selectRow(int row)
{
    if (!m_selection || row < 0 || row >= rowCount())
        return;
    // Rows selects the full width, which selectedRows() in selectedRow() requires: a row with only
    // some of its cells selected would not be reported.
    m_selection->setCurrentIndex(m_model->index(row, 0),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

QString TaskTable::status(int row) const
{
    return m_model ? m_model->statusText(row) : QString();
}

TaskStatus TaskTable::state(int row) const
{
    return m_model ? m_model->status(row) : TaskStatus::Other;
}

QString TaskTable::cell(int row, int column) const
{
    return m_model ? m_model->cell(row, column) : QString();
}

int TaskTable::taskId(int row) const
{
    return m_model ? m_model->taskId(row) : -1;
}

TTaskInfo *TaskTable::record(int row) const
{
    return m_tasks ? m_tasks->at(taskId(row)) : nullptr;
}

int TaskTable::findTaskRow(int id) const
{
    for (int r = 0; r < rowCount(); ++r)
        if (m_model->taskId(r) == id)
            return r;
    return -1;
}

int TaskTable::firstWaitingRow() const
{
    for (int r = 0; r < rowCount(); ++r)
        if (m_model->status(r) == TaskStatus::Waiting)
            return r;
    return -1;
}

int TaskTable::addTask(std::unique_ptr<TTaskInfo> task, const QString &status)
{
    const int id = m_tasks->append(std::move(task));
    return appendRow(id, status);
}

int TaskTable::appendRow(int id, const QString &status)
{
    return m_model->appendRow(id, status);
}

void TaskTable::refreshRow(int row)
{
    if (m_model)
        m_model->recordChanged(row);
}

void TaskTable::moveUp(int row)
{
    if (row > 0 && row < rowCount())
        moveTo(row, row - 1);
}

void TaskTable::moveDown(int row)
{
    // The target is a gap counted before the row is taken out: in rows A, B, C, moving A down
    // means inserting at 2, between B and C.
    if (row >= 0 && row < rowCount() - 1)
        moveTo(row, row + 2);
}

void TaskTable::moveTo(int row, int insertAt)
{
    m_model->moveRowTo(row, insertAt);
    // Taking the row out from above the gap shifts the gap up by one: row 0 inserted at 2 ends at
    // 1, while row 2 inserted at 1 ends at 1 as well.
    selectRow(insertAt > row ? insertAt - 1 : insertAt);
}

void TaskTable::removeRow(int row)
{
    if (m_model)
        m_model->removeRowAt(row);
}

void TaskTable::setStatus(int row, const QString &status)
{
    if (m_model)
        m_model->setStatus(row, status);
}

void TaskTable::setStatusToolTip(int row, const QString &text)
{
    if (m_model)
        m_model->setStatusToolTip(row, text);
}

QString TaskTable::statusToolTip(int row) const
{
    return m_model ? m_model->statusToolTip(row) : QString();
}

QString TaskTable::sourceText(const TTaskInfo &task)
{
    return QueueModel::sourceText(task);
}

QString TaskTable::outputText(const TTaskInfo &task)
{
    return QueueModel::outputText(task);
}

QString TaskTable::kindText(int32_t kind)
{
    return QueueModel::kindText(kind);
}

QString TaskTable::sizeText(const TTaskInfo &task)
{
    return QueueModel::sizeText(task);
}

QString TaskTable::framerateText(double rate)
{
    return QueueModel::framerateText(rate);
}
