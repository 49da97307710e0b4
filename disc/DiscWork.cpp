#include "DiscAuthor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamWriter>

#include <algorithm>
#include <array>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

const char *const DiscWorkMark = ".framewell-work";

namespace {

const QByteArray WorkMarkText = QByteArrayLiteral("Framewell work folder: removed when its run ends.\n");

// Our mark: a regular file of our own text, not a link, in the folder itself.
bool carriesWorkMark(int dirFd)
{
    const int fd = ::openat(dirFd, DiscWorkMark, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    QByteArray text(WorkMarkText.size() + 1, 0);
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == WorkMarkText.size()
                    && ::read(fd, text.data(), size_t(text.size())) == WorkMarkText.size()
                    && text.left(WorkMarkText.size()) == WorkMarkText;
    ::close(fd);
    return ok;
}

} // namespace

void RemoveLeftoverDiscWork(const QString &folder, const QString &prefix)
{
    // QTemporaryDir's own pattern: the prefix and six letters or digits.
    const QRegularExpression ours(QStringLiteral("^%1[A-Za-z0-9]{6}$").arg(QRegularExpression::escape(prefix)));
    const QFileInfoList found = QDir(folder).entryInfoList({prefix + QLatin1Char('*')},
                                                           QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : found) {
        if (entry.isSymLink() || !ours.match(entry.fileName()).hasMatch())
            continue;
        const int fd = ::open(QFile::encodeName(entry.filePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A run under way holds the lock; taking it means nobody does.
        if (carriesWorkMark(fd) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            QDir(entry.filePath()).removeRecursively();
        ::close(fd);
    }
}

namespace {

// The template of a new work folder, once the leftovers of its kind are gone.
QString cleanedTemplate(const QString &folder, const QString &prefix)
{
    RemoveLeftoverDiscWork(folder, prefix);
    return QDir(folder).filePath(prefix + QStringLiteral("XXXXXX"));
}

} // namespace

DiscWorkFolder::DiscWorkFolder(const QString &folder, const QString &prefix)
    : m_dir(cleanedTemplate(folder, prefix))
{
    if (!m_dir.isValid()) {
        m_problem = QStringLiteral("cannot make a work folder in %1: %2").arg(folder, m_dir.errorString());
        return;
    }
    // Held for the folder's life (not passed to the tools). Another run's clean-up may have taken
    // the folder for a leftover between its making and the lock: then it is no longer this one.
    const QByteArray path = QFile::encodeName(m_dir.path());
    m_lock = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat open {}, named {};
    if (m_lock < 0 || ::flock(m_lock, LOCK_EX | LOCK_NB) != 0 || ::fstat(m_lock, &open) != 0
        || ::lstat(path.constData(), &named) != 0 || open.st_dev != named.st_dev || open.st_ino != named.st_ino) {
        m_problem = QStringLiteral("cannot lock the work folder %1.").arg(m_dir.path());
        return;
    }
    QFile mark(QDir(m_dir.path()).filePath(QLatin1String(DiscWorkMark)));
    if (!mark.open(QIODevice::NewOnly) || mark.write(WorkMarkText) != WorkMarkText.size() || !mark.flush())
        m_problem = QStringLiteral("cannot write in the work folder %1: %2").arg(m_dir.path(), mark.errorString());
}

DiscWorkFolder::~DiscWorkFolder()
{
    if (m_lock >= 0)
        ::close(m_lock);
}

