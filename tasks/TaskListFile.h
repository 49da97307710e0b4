// The task-list file, which carries the queue over a restart, and the codec preference file,
// which remembers the AVI codec last chosen. Both live in the settings folder.
//
// A damaged task list (a crash of the disk, a hand edit gone wrong) never loses an intact task
// and never invents one:
// - every task section present is read, in the order of its number, whatever "Have" and
//   "Count" say;
// - a section without "Status", "ConvertTo", a readable "Task" or one whole item (ItemSource and
//   ItemDest) is dropped, not shown as a blank row; an item that lacks a key the section's first
//   item has (a section cut short) ends the items;
// - "ItemCount" larger than the items present, or unreadable, gives the items present;
// - a section or key that comes twice is taken once, the first time;
// - a value that is there but cannot be read takes its default.
// Whenever any of that happened, or the file could not be read at all, the file is copied
// beside itself as TarnelTaskList-damaged-YYYYMMDD-HHMMSS.ini before anything can overwrite it.
// Hand-edited files may also hold what the program never writes and load without harm: a Task
// value other than 1, 2 or 3 gives a row with an empty Task cell and is written back as it was.
#pragma once

#include "TaskInfo.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class TaskTable;

QString TaskListFilePath(); // <settings folder>/TarnelTaskList.ini
QString CodecFilePath();    // <settings folder>/TarnelCodec.ini

// What loading found.
struct TaskListLoad {
    int read = 0;       // tasks loaded
    int dropped = 0;    // task sections left out
    int duplicates = 0; // sections that came twice
    bool damaged = false;    // something of the file was not taken as written
    bool unreadable = false; // nothing of the file could be read (reason says why)
    QString reason;
    QString copyPath;   // where the damaged file was copied
    // The damaged file could not be copied: it must not be overwritten (saving refuses).
    QString copyError;
    // The "Hint" for the user: what was read and dropped, where the copy is. Empty when the file
    // was whole.
    QString message(const QString &path) const;
};

// Appends every task of the file to the table's TaskInfoList and a row per task at the bottom
// of the table, with the stored status. Selects no row. A missing file loads nothing. A damaged
// file is copied aside before this returns.
TaskListLoad LoadTaskList(TaskTable &table, const QString &path = TaskListFilePath());
// Rewrites the file from the table's rows, top to bottom, leaving "Completed" rows out; a
// "Running" row is written, and from then on shown, as "Waiting". Nothing else of the old file
// is kept (other sections, comments). Throws FwError("Unable to write to <path>") with the
// reason, leaving the old file as it was.
void SaveTaskList(TaskTable &table, const QString &path = TaskListFilePath());
// The rows to save as they are now: status and a copy of the record of every row that is not
// "Completed", "Running" already turned into "Waiting". Cheap to take; owes nothing to the table
// afterwards, so it can be written out on another thread while the table changes.
struct TaskListSnapshot {
    struct Row {
        QString status;
        TTaskInfo task;
    };
    std::vector<Row> rows;
};
TaskListSnapshot SnapshotTaskList(const TaskTable &table);
// The file's content for the rows, "Running" rows written as "Waiting" but left as they are on
// screen: what a save in the middle of a run writes. Safe on any thread. `path` only names the
// file in an error.
QByteArray TaskListText(const TaskListSnapshot &rows, const QString &path = TaskListFilePath());
QByteArray TaskListText(const TaskTable &table, const QString &path = TaskListFilePath());
// The rows of a long queue saved again and again (autosave): a row's record is copied, and its
// text made, only when the record or its status changed since the last save, so taking the rows
// costs a comparison per row on the table's thread and making the text mostly a join. The text
// is the one TaskListText makes for the same rows.
class TaskListRows {
public:
    struct Row;
    using Rows = std::vector<std::shared_ptr<Row>>;

    // On the table's thread: the rows to save now, as SnapshotTaskList takes them.
    Rows take(const TaskTable &table);
    // The file's content for rows taken here. One thread at a time, any thread (the writer).
    // `path` only names the file in an error.
    static QByteArray text(const Rows &rows, const QString &path = TaskListFilePath());

private:
    std::vector<std::shared_ptr<Row>> m_rows; // by task id
};

// Writes a text made by TaskListText; safe on any thread. Throws as SaveTaskList does.
void WriteTaskListText(const QByteArray &text, const QString &path = TaskListFilePath());

// The stored AVI codec, 0 when there is none.
int32_t ReadCodecPreference(const QString &path = CodecFilePath());
// Stores the codec, leaving the rest of the file as it was. Throws FwError on a failed write.
void WriteCodecPreference(int32_t code, const QString &path = CodecFilePath());
