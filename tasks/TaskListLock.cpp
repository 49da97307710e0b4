/*
 * Takes an exclusive lock on a file beside the task list without waiting; when another holder has
 * it, the file's text tells who. The open descriptor carries the lock: tryLock keeps it on
 * success, release closes it, and the system does the same when the process ends.
 */
#include "TaskListLock.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

TaskListLock::~TaskListLock()
{
    release();
}

QString TaskListLock::lockPathFor(const QString &listPath)
{
    return listPath + QStringLiteral(".lock");
}

bool TaskListLock::tryLock(const QString &listPath, const QString &holder)
{
    // A lock this object already holds would refuse the new descriptor too, as flock treats
    // separately opened descriptors as rivals.
    release();
    m_heldBy.clear();
    m_error.clear();
    const QString path = lockPathFor(listPath);
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_error = QStringLiteral("Cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved at once, since pread and close may overwrite errno.
        const int why = errno;
        char text[256] = {};
        const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
        ::close(fd);
        if (why != EWOULDBLOCK) {
            m_error = QStringLiteral("Cannot lock %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(why)));
            return false;
        }
        m_heldBy = QString::fromUtf8(text, n > 0 ? n : 0).trimmed();
        return false;
    }
    const QByteArray who = QStringLiteral("%1 (process %2)\n").arg(holder).arg(::getpid()).toUtf8();
    // Only a note for whoever finds the lock taken; the lock itself is the flock.
    if (::ftruncate(fd, 0) == 0)
        (void)!::pwrite(fd, who.constData(), static_cast<size_t>(who.size()), 0);
    m_fd = fd;
    return true;
}

void TaskListLock::release()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}
