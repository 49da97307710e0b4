// The lock that keeps one user of a task-list file at a time: a window, or a command-line run or
// queue change. An advisory flock on a lock file beside the list, held until release or exit
// (the kernel drops it when the process ends, however it ends).
#pragma once

#include <QString>

class TaskListLock {
public:
    TaskListLock() = default;
    ~TaskListLock();
    TaskListLock(const TaskListLock &) = delete;
    TaskListLock &operator=(const TaskListLock &) = delete;

    // The lock file of a task-list file: the same path with ".lock" appended.
    static QString lockPathFor(const QString &listPath);

    // Takes the lock without waiting; holder names who takes it ("framewell-cli run"), written
    // into the lock file with the process id for whoever finds it taken. False when another
    // holds it (heldBy() then names them) or the lock file cannot be made (error() says why).
    bool tryLock(const QString &listPath, const QString &holder);
    void release();
    bool locked() const { return m_fd >= 0; }

    // After a failed tryLock: the holder written by the one that has the lock, possibly empty.
    QString heldBy() const { return m_heldBy; }
    // After a failed tryLock: why the lock file could not be made; empty when it is only taken.
    QString error() const { return m_error; }

private:
    int m_fd = -1;
    QString m_heldBy;
    QString m_error;
};
