// Keeps the task-list file up to date while the program runs, so that a crash, a kill or a
// power cut loses at most the last second of the user's queue. Front ends call changed() after
// every change of the queue; a burst of changes is written once, at most DelayMs after the
// first of them. Only a copy of the rows changed since the last write is taken on the calling
// thread (the table is not thread-safe); their text is made and the file written on a worker
// thread, so neither a long queue nor a slow disk holds up the caller's events.
#pragma once

#include "TaskListFile.h"
#include "TaskTable.h"

#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>

class TaskListAutosave final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskListAutosave)
public:
    static constexpr int DelayMs = 500;

    explicit TaskListAutosave(const TaskTable &table, QString path = TaskListFilePath(), QObject *parent = nullptr);
    // Waits for a write under way; what is pending and not yet written is not written.
    ~TaskListAutosave() override;

    const QString &path() const { return m_path; }

    // The queue changed: it is written within DelayMs.
    void changed();
    // The save of the close: waits for a write under way, then SaveTaskList on this thread
    // ("Running" rows become "Waiting"). Throws FwError. After it succeeds, later changes are
    // not written.
    void saveAtClose();
    // Writes what is pending now and waits for it, and for the text of the queue as loaded that
    // the constructor has made in the background; a failure only goes into lastError().
    void flush();
    // No more writes after changes (the program is ending).
    void stop();
    // The file must not be overwritten (a damaged file that could not be copied aside): every
    // save fails with this reason.
    void refuse(const QString &reason);

    // A change waits to be written, or a write is under way.
    bool pending() const;
    // The text of the last failed write, empty after a write that succeeded.
    QString lastError() const { return m_lastError; }

signals:
    // A write ended; `error` is empty when it succeeded.
    void written(const QString &error);

private:
    void writeNow();
    void writeEnded();

    TaskTable m_table;
    TaskListRows m_rows; // taken on this thread, their text made on the worker
    QString m_path;
    QString m_refused;
    QString m_lastError;
    QTimer m_timer;
    QThreadPool m_pool;
    QFutureWatcher<QString> m_watcher;
    bool m_writing = false;
    bool m_again = false;
    bool m_stopped = false;
};
