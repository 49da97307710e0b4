// The task-list file, which carries the queue over a restart, and the codec preference file,
// which remembers the AVI codec last chosen. Both live in the settings folder.
//
// Hand-edited task-list files may hold what the program never writes; they load without harm:
// - a task section with no items gives a row with empty Source File and Output File cells and a
//   record without items;
// - a Task value other than 1, 2 or 3 gives a row with an empty Task cell; the value is kept
//   and written back as it was;
// - a Count or ItemCount larger than the file can hold (more tasks than sections, more items
//   than keys in the task's section) is cut to that size, so a damaged number cannot make the
//   program build millions of empty records.
#pragma once

#include <QString>

#include <cstdint>

class TaskTable;

QString TaskListFilePath(); // <settings folder>/TarnelTaskList.ini
QString CodecFilePath();    // <settings folder>/TarnelCodec.ini

// Appends every task of the file to the table's TaskInfoList and a row per task at the bottom
// of the table, with the stored status. Selects no row. A missing file loads nothing.
void LoadTaskList(TaskTable &table, const QString &path = TaskListFilePath());
// Rewrites the file from the table's rows, top to bottom, leaving "Completed" rows out; a
// "Running" row is written, and from then on shown, as "Waiting". Nothing else of the old file
// is kept (other sections, comments). Throws FwError("Unable to write to <path>"), leaving the old file as it was.
void SaveTaskList(TaskTable &table, const QString &path = TaskListFilePath());

// The stored AVI codec, 0 when there is none.
int32_t ReadCodecPreference(const QString &path = CodecFilePath());
// Stores the codec, leaving the rest of the file as it was. Throws FwError on a failed write.
void WriteCodecPreference(int32_t code, const QString &path = CodecFilePath());
