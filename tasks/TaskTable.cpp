#include "TaskTable.h"

#include "ProfileFile.h"
#include "TimeOfDay.h"

#include <QHeaderView>
#include <QStringList>
#include <QTreeWidget>

void TaskTable::setUpColumns(QTreeWidget *view)
{
    static const struct {
        const char *caption;
        int width;
    } columns[] = {{"Source File", 180}, {"Output File", 180}, {"Convert to", 70},
                   {"Task", 60},         {"Status", 70},       {"Duration", 80},
                   {"Size", 60},         {"Framerate", 70},    {"Index", 0}};
    view->setColumnCount(TaskColumn::Count);
    QStringList captions;
    for (const auto &c : columns)
        captions << QString::fromLatin1(c.caption);
    view->setHeaderLabels(captions);
    view->header()->setMinimumSectionSize(0);
    view->header()->setStretchLastSection(false);
    for (int i = 0; i < TaskColumn::Count; ++i)
        view->setColumnWidth(i, columns[i].width);
    view->setColumnHidden(TaskColumn::Index, true);
    view->setRootIsDecorated(false);
    view->setItemsExpandable(false);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Paths cut in the middle keep their file names: rows of one deep folder stay apart.
    view->setTextElideMode(Qt::ElideMiddle);
}

QTreeWidgetItem *TaskTable::item(int row) const
{
    return m_view && row >= 0 && row < rowCount() ? m_view->topLevelItem(row) : nullptr;
}

QStringList *TaskTable::memoryRow(int row) const
{
    return m_rows && row >= 0 && row < rowCount() ? &(*m_rows)[static_cast<size_t>(row)] : nullptr;
}

void TaskTable::setCell(int row, int column, const QString &text)
{
    if (auto *it = item(row)) {
        it->setText(column, text);
        // The whole path, however narrow the column.
        if (column == TaskColumn::SourceFile || column == TaskColumn::OutputFile)
            it->setToolTip(column, text);
    } else if (QStringList *r = memoryRow(row))
        (*r)[column] = text;
}

int TaskTable::rowCount() const
{
    if (!m_view)
        return m_rows ? static_cast<int>(m_rows->size()) : 0;
    return m_view->topLevelItemCount();
}

int TaskTable::selectedRow() const
{
    if (!m_view)
        return -1;
    const auto selected = m_view->selectedItems();
    return selected.isEmpty() ? -1 : m_view->indexOfTopLevelItem(selected.first());
}

void TaskTable::selectRow(int row)
{
    if (auto *it = item(row)) {
        m_view->setCurrentItem(it);
        it->setSelected(true);
    }
}

QString TaskTable::status(int row) const
{
    return cell(row, TaskColumn::Status);
}

QString TaskTable::cell(int row, int column) const
{
    if (const QStringList *r = memoryRow(row))
        return r->value(column);
    auto *it = item(row);
    return it ? it->text(column) : QString();
}

int TaskTable::taskId(int row) const
{
    bool ok = false;
    const int id = cell(row, TaskColumn::Index).toInt(&ok);
    return ok ? id : -1;
}

TTaskInfo *TaskTable::record(int row) const
{
    return m_tasks->at(taskId(row));
}

int TaskTable::findTaskRow(int id) const
{
    for (int r = 0; r < rowCount(); ++r)
        if (taskId(r) == id)
            return r;
    return -1;
}

int TaskTable::firstWaitingRow() const
{
    for (int r = 0; r < rowCount(); ++r)
        if (status(r) == Status::Waiting)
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
    const TTaskInfo *task = m_tasks->at(id);
    if (m_view)
        new QTreeWidgetItem(m_view);
    else
        m_rows->push_back(QStringList(TaskColumn::Count, QString()));
    const int row = rowCount() - 1;
    setCell(row, TaskColumn::Task, kindText(task->Task));
    setCell(row, TaskColumn::Status, status);
    setCell(row, TaskColumn::Index, QString::number(id));
    refreshRow(row);
    return row;
}

void TaskTable::refreshRow(int row)
{
    const TTaskInfo *task = record(row);
    if (!task)
        return;
    setCell(row, TaskColumn::SourceFile, sourceText(*task));
    setCell(row, TaskColumn::OutputFile, outputText(*task));
    setCell(row, TaskColumn::ConvertTo, task->ConvertTo);
    setCell(row, TaskColumn::Duration, FormatTimeOfDay(task->Duration));
    setCell(row, TaskColumn::Size, sizeText(*task));
    setCell(row, TaskColumn::Framerate, framerateText(task->Framerate));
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
    if (!m_view) {
        const QStringList moved = (*m_rows)[static_cast<size_t>(row)];
        m_rows->insert(m_rows->begin() + insertAt, moved);
        m_rows->erase(m_rows->begin() + (insertAt < row ? row + 1 : row));
        return;
    }
    auto *old = item(row);
    auto *copy = new QTreeWidgetItem;
    for (int c = 0; c < TaskColumn::Count; ++c) {
        copy->setText(c, old->text(c));
        copy->setToolTip(c, old->toolTip(c));
    }
    m_view->insertTopLevelItem(insertAt, copy);
    m_view->setCurrentItem(copy);
    copy->setSelected(true);
    delete old; // removes it from the view
}

void TaskTable::removeRow(int row)
{
    if (memoryRow(row))
        m_rows->erase(m_rows->begin() + row);
    else
        delete item(row);
}

void TaskTable::setStatus(int row, const QString &status)
{
    setCell(row, TaskColumn::Status, status);
    if (auto *it = item(row))
        it->setToolTip(TaskColumn::Status, QString());
}

void TaskTable::setStatusToolTip(int row, const QString &text)
{
    if (auto *it = item(row))
        it->setToolTip(TaskColumn::Status, text);
}

QString TaskTable::statusToolTip(int row) const
{
    auto *it = item(row);
    return it ? it->toolTip(TaskColumn::Status) : QString();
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
