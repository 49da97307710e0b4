/*
 * Serves the queue as a Qt table and to callers that ask by row number. A row stores a task id, a
 * status and a tooltip; the other texts are formatted on each read, going from data() through
 * cell() to the record the id names in m_records. Status text becomes an enum value when a row is
 * added or its status is set, and text again when read. Changes to the rows stand between Qt's
 * begin and end calls or are followed by dataChanged, which keeps attached views in step.
 */
#include "QueueModel.h"

#include "ProfileFile.h"
#include "TimeOfDay.h"

namespace {
struct ColumnLook {
    const char *caption;
    int width;
};
// Indexed by TaskColumn value, so the entries must follow the enum's order. A column added to the
// enum without an entry here still compiles, with a null caption and width 0.
constexpr ColumnLook Columns[TaskColumn::Count] = {
    {"Source File", 180}, {"Output File", 180}, {"Convert to", 70}, {"Task", 60}, {"Status", 70},
    {"Duration", 80},     {"Size", 60},         {"Framerate", 70},  {"Index", 0}};
} // namespace

// The match is exact, case included: "running" gives Other. The text is lost in the result, so
// appendRow() and setStatus() keep it beside an Other status.
TaskStatus TaskStatusFromText(const QString &text)
{
    if (text == Status::Waiting)
        return TaskStatus::Waiting;
    if (text == Status::Running)
        return TaskStatus::Running;
    if (text == Status::Completed)
        return TaskStatus::Completed;
    if (text == Status::Stopped)
        return TaskStatus::Stopped;
    if (text == Status::Failed)
        return TaskStatus::Failed;
    return TaskStatus::Other;
}

QString TaskStatusText(TaskStatus status)
{
    switch (status) {
    case TaskStatus::Waiting: return Status::Waiting;
    case TaskStatus::Running: return Status::Running;
    case TaskStatus::Completed: return Status::Completed;
    case TaskStatus::Stopped: return Status::Stopped;
    case TaskStatus::Failed: return Status::Failed;
    // Other has no fixed text; statusText() takes it from the row instead of coming here.
    case TaskStatus::Other: break;
    }
    return QString();
}

QString QueueModel::caption(int column)
{
    return column >= 0 && column < TaskColumn::Count ? QString::fromLatin1(Columns[column].caption) : QString();
}

int QueueModel::width(int column)
{
    return column >= 0 && column < TaskColumn::Count ? Columns[column].width : 0;
}

int QueueModel::rowCount(const QModelIndex &parent) const
{
    // Cells have no children. A count under a valid parent would make each cell look like the
    // holder of another table.
    return parent.isValid() ? 0 : count();
}

int QueueModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : TaskColumn::Count;
}

QVariant QueueModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !at(index.row()))
        return QVariant();
    const int column = index.column();
    if (role == Qt::DisplayRole)
        return cell(index.row(), column);
    if (role == Qt::ToolTipRole) {
        // The whole path, however narrow the column; the whole text of a failure.
        if (column == TaskColumn::SourceFile || column == TaskColumn::OutputFile)
            return cell(index.row(), column);
        if (column == TaskColumn::Status) {
            const QString &tip = at(index.row())->statusTip;
            // An invalid variant means no tooltip, where an empty string would still be a value.
            return tip.isEmpty() ? QVariant() : QVariant(tip);
        }
    }
    return QVariant();
}

QVariant QueueModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return caption(section);
    return QVariant();
}

Qt::ItemFlags QueueModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

const QueueModel::Row *QueueModel::at(int row) const
{
    // The pointer goes into m_rows, so it must not be kept across an append, move or removal.
    return row >= 0 && row < count() ? &m_rows[static_cast<size_t>(row)] : nullptr;
}

int QueueModel::taskId(int row) const
{
    const Row *r = at(row);
    return r ? r->id : -1;
}

TaskStatus QueueModel::status(int row) const
{
    const Row *r = at(row);
    return r ? r->status : TaskStatus::Other;
}

QString QueueModel::statusText(int row) const
{
    const Row *r = at(row);
    if (!r)
        return QString();
    return r->status == TaskStatus::Other ? r->otherStatus : TaskStatusText(r->status);
}

QString QueueModel::statusToolTip(int row) const
{
    const Row *r = at(row);
    return r ? r->statusTip : QString();
}

QString QueueModel::cell(int row, int column) const
{
    const Row *r = at(row);
    if (!r)
        return QString();
    // Status and id come from the row itself, so they show even when no record is found.
    if (column == TaskColumn::Status)
        return statusText(row);
    if (column == TaskColumn::Index)
        return QString::number(r->id);
    const TTaskInfo *task = m_records ? m_records->at(r->id) : nullptr;
    return task ? cellText(*task, column) : QString();
}

void QueueModel::setRecords(const TaskInfoList *records)
{
    if (records == m_records)
        return;
    // A reset makes views drop their selection and read everything again, hence the early return
    // for an unchanged pointer. The rows themselves stay.
    beginResetModel();
    m_records = records;
    endResetModel();
}

QString QueueModel::cellText(const TTaskInfo &task, int column)
{
    switch (column) {
    case TaskColumn::SourceFile: return sourceText(task);
    case TaskColumn::OutputFile: return outputText(task);
    case TaskColumn::ConvertTo: return task.ConvertTo;
    case TaskColumn::Task: return kindText(task.Task);
    case TaskColumn::Duration: return FormatTimeOfDay(task.Duration);
    case TaskColumn::Size: return sizeText(task);
    case TaskColumn::Framerate: return framerateText(task.Framerate);
    default: return QString();
    }
}

QString QueueModel::sourceText(const TTaskInfo &task)
{
    if (task.Items.empty())
        return QString();
    // A join has one source per item, "a.avi;b.avi" for two; other kinds show the last item's.
    if (task.Task == TaskJoin) {
        QStringList names;
        for (const auto &i : task.Items)
            names << i->Source;
        return names.join(QLatin1Char(';'));
    }
    return task.Items.back()->Source;
}

QString QueueModel::outputText(const TTaskInfo &task)
{
    if (task.Items.empty())
        return QString();
    // The mirror of sourceText(): here it is the split that has one file per item.
    if (task.Task == TaskSplit) {
        QStringList names;
        for (const auto &i : task.Items)
            names << i->Dest;
        return names.join(QLatin1Char(';'));
    }
    return task.Items.back()->Dest;
}

QString QueueModel::kindText(int32_t kind)
{
    switch (kind) {
    case TaskConvert: return QStringLiteral("Convert");
    case TaskJoin: return QStringLiteral("Join");
    case TaskSplit: return QStringLiteral("Split");
    default: return QString();
    }
}

QString QueueModel::sizeText(const TTaskInfo &task)
{
    return QStringLiteral("%1x%2").arg(task.X).arg(task.Y);
}

QString QueueModel::framerateText(double rate)
{
    // The same text as the task-list file holds: 29.97, 25.
    return FormatReal(rate);
}

int QueueModel::runningRow() const
{
    for (int row = 0; row < count(); ++row)
        if (m_rows[static_cast<size_t>(row)].status == TaskStatus::Running)
            return row;
    return -1;
}

int QueueModel::appendRow(int id, const QString &status)
{
    const int row = count();
    // Must come before m_rows grows, since Qt expects the old row count until then; the new row's
    // number is that old count.
    beginInsertRows(QModelIndex(), row, row);
    Row r;
    r.id = id;
    r.status = TaskStatusFromText(status);
    if (r.status == TaskStatus::Other)
        r.otherStatus = status;
    m_rows.push_back(std::move(r));
    endInsertRows();
    return row;
}

void QueueModel::changed(int row, int first, int last)
{
    // Both corners are inclusive, and with no roles named the views refresh texts and tooltips
    // alike.
    emit dataChanged(index(row, first), index(row, last));
}

void QueueModel::recordChanged(int row)
{
    if (at(row))
        changed(row, 0, TaskColumn::Count - 1);
}

void QueueModel::setStatus(int row, const QString &status)
{
    if (!at(row))
        return;
    Row &r = m_rows[static_cast<size_t>(row)];
    r.status = TaskStatusFromText(status);
    r.otherStatus = r.status == TaskStatus::Other ? status : QString();
    // A tooltip for the new status therefore has to be set after this call, not before.
    r.statusTip.clear();
    changed(row, TaskColumn::Status, TaskColumn::Status);
}

void QueueModel::setStatusToolTip(int row, const QString &text)
{
    if (!at(row))
        return;
    m_rows[static_cast<size_t>(row)].statusTip = text;
    changed(row, TaskColumn::Status, TaskColumn::Status);
}

void QueueModel::moveRowTo(int row, int insertAt)
{
    // insertAt counts positions before the move, up to count() for the end. Both row and row + 1
    // leave the row in place; beginMoveRows() rejects such moves, and endMoveRows() must not
    // follow a rejected one.
    if (!at(row) || insertAt < 0 || insertAt > count() || insertAt == row || insertAt == row + 1)
        return;
    beginMoveRows(QModelIndex(), row, row, QModelIndex(), insertAt);
    Row moved = std::move(m_rows[static_cast<size_t>(row)]);
    m_rows.erase(m_rows.begin() + row);
    // Erasing shifts later rows up by one, so a downward move inserts one lower. In A B C D, row 1
    // to 3 leaves A C D and inserts at 2: A C B D. Row 3 to 1 inserts at 1: A D B C.
    m_rows.insert(m_rows.begin() + (insertAt > row ? insertAt - 1 : insertAt), std::move(moved));
    endMoveRows();
}

void QueueModel::removeRowAt(int row)
{
    if (!at(row))
        return;
    beginRemoveRows(QModelIndex(), row, row);
    // Later rows shift up by one but keep their task ids; the record stays in its list.
    m_rows.erase(m_rows.begin() + row);
    endRemoveRows();
}
