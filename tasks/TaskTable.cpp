#include "TaskTable.h"

#include "ProfileFile.h"
#include "TimeOfDay.h"

#include <QItemSelectionModel>

TaskTable::TaskTable(TaskInfoList *tasks)
    : m_own(std::make_shared<QueueModel>()), m_model(m_own.get()), m_tasks(tasks), m_selection(nullptr)
{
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

QStringList TaskTable::cellsOf(const TTaskInfo &task) const
{
    QStringList cells(TaskColumn::Count);
    cells[TaskColumn::SourceFile] = sourceText(task);
    cells[TaskColumn::OutputFile] = outputText(task);
    cells[TaskColumn::ConvertTo] = task.ConvertTo;
    cells[TaskColumn::Task] = kindText(task.Task);
    cells[TaskColumn::Duration] = FormatTimeOfDay(task.Duration);
    cells[TaskColumn::Size] = sizeText(task);
    cells[TaskColumn::Framerate] = framerateText(task.Framerate);
    return cells;
}

int TaskTable::appendRow(int id, const QString &status)
{
    const TTaskInfo *task = m_tasks->at(id);
    return m_model->appendRow(id, status, task ? cellsOf(*task) : QStringList(TaskColumn::Count));
}

void TaskTable::refreshRow(int row)
{
    const TTaskInfo *task = record(row);
    if (!task)
        return;
    QStringList cells = cellsOf(*task);
    // The Task cell keeps what it was given when the row was made.
    cells[TaskColumn::Task] = m_model->cell(row, TaskColumn::Task);
    m_model->setCells(row, cells);
}

void TaskTable::moveUp(int row)
{
    if (row > 0 && row < rowCount())
        moveTo(row, row - 1);
}

void TaskTable::moveDown(int row)
{
    if (row >= 0 && row < rowCount() - 1)
        moveTo(row, row + 2);
}

void TaskTable::moveTo(int row, int insertAt)
{
    m_model->moveRowTo(row, insertAt);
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
    if (task.Items.empty())
        return QString();
    if (task.Task == TaskJoin) {
        QStringList names;
        for (const auto &i : task.Items)
            names << i->Source;
        return names.join(QLatin1Char(';'));
    }
    return task.Items.back()->Source;
}

QString TaskTable::outputText(const TTaskInfo &task)
{
    if (task.Items.empty())
        return QString();
    if (task.Task == TaskSplit) {
        QStringList names;
        for (const auto &i : task.Items)
            names << i->Dest;
        return names.join(QLatin1Char(';'));
    }
    return task.Items.back()->Dest;
}

QString TaskTable::kindText(int32_t kind)
{
    switch (kind) {
    case TaskConvert: return QStringLiteral("Convert");
    case TaskJoin: return QStringLiteral("Join");
    case TaskSplit: return QStringLiteral("Split");
    default: return QString();
    }
}

QString TaskTable::sizeText(const TTaskInfo &task)
{
    return QStringLiteral("%1x%2").arg(task.X).arg(task.Y);
}

QString TaskTable::framerateText(double rate)
{
    // The same text as the task-list file holds: 29.97, 25.
    return FormatReal(rate);
}
