/*
 * Passes the files of a second start for the same task list to the window already running.
 * StartFramewell tries handOver, then listen, then the task list lock, and only then runs the
 * window. Both ends share one message format: a quint32 length, a serialised QStringList of that
 * length, and a single answer byte sent back. Lists that arrive are emitted as filesReceived,
 * which ConnectHandOver ties to the form.
 */
#include "SingleInstance.h"

#include "AppShell.h"
#include "Platform.h"
#include "TaskListFile.h"
#include "TaskListLock.h"
#include "UnitConvert.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

#include <unistd.h>

namespace {
// Sent back once the files are taken, so the later start ends only when nothing is lost.
constexpr char Taken = '1';
} // namespace

SingleInstance::SingleInstance(QString name, QObject *parent) : QObject(parent), m_name(std::move(name))
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultName()
{
    // One window per task list, which for a user is one window: a second settings folder
    // (another XDG_CONFIG_HOME) is a second queue and gets its own window.
    const QByteArray list = QCryptographicHash::hash(TaskListFilePath().toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        return runtime + QStringLiteral("/framewell-%1.socket").arg(QString::fromLatin1(list));
    // Qt places a name without a path in the temporary folder, which users may share, so the user
    // id is part of it.
    return QStringLiteral("framewell-%1-%2").arg(::getuid()).arg(QString::fromLatin1(list));
}

// timeoutMs applies to each wait in turn, not to the whole call: with 3000, connecting, writing
// and waiting for the answer can together block for about 9 seconds.
bool SingleInstance::handOver(const QStringList &files, int timeoutMs) const
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    // Resolved on this side, since the running window may have a different current folder.
    QStringList absolute;
    for (const QString &f : files)
        absolute << QFileInfo(f).absoluteFilePath();
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out << absolute;
    // The length goes first so the reader can tell when the list is whole. An empty list is 4
    // bytes, a zero count, so 8 bytes go out in all.
    QDataStream(&socket) << quint32(message.size());
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    while (socket.bytesAvailable() < 1)
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    char answer = 0;
    return socket.getChar(&answer) && answer == Taken;
}

bool SingleInstance::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // When the name is taken, an empty hand-over with short waits tests for a live window. The
    // socket is removed only if none answers, as removal would cut a live window off from later
    // starts.
    if (!m_server->listen(m_name)) {
        // A socket file with nobody behind it: the window that made it is gone.
        if (m_server->serverError() != QAbstractSocket::AddressInUseError || handOver({}, 500))
            return false;
        QLocalServer::removeServer(m_name);
        if (!m_server->listen(m_name))
            return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *client = m_server->nextPendingConnection()) {
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            connect(client, &QLocalSocket::readyRead, this, [this, client] {
                QDataStream in(client);
                in.startTransaction();
                quint32 size = 0;
                in >> size;
                // readyRead can come with part of a message. If the length says 40 and 10 bytes
                // are there, the rollback puts the length back and the next readyRead reads it
                // again.
                if (client->bytesAvailable() < qint64(size)) {
                    in.rollbackTransaction();
                    return;
                }
                QByteArray message(int(size), Qt::Uninitialized);
                in.readRawData(message.data(), int(size));
                // A length that came only in part leaves size at 0 and passes the check above; the
                // commit then fails and restores the bytes.
                if (!in.commitTransaction())
                    return;
                QStringList files;
                QDataStream body(message);
                body >> files;
                client->putChar(Taken);
                client->flush();
                emit filesReceived(files);
            });
        }
    });
    return true;
}

void ConnectHandOver(SingleInstance &instance, TFormConvert &form)
{
    QObject::connect(&instance, &SingleInstance::filesReceived, &form, [&form](const QStringList &files) {
        form.showNormal();
        form.raise();
        form.activateWindow();
        // After the answer has gone out, so the later start ends while the dialog is open.
        QTimer::singleShot(0, &form, [&form, files] { form.OpenSourceFiles(files); });
    });
}

bool TakeTaskListForWindow(TaskListLock &lock, const QString &listPath, QString *unusable)
{
    if (lock.tryLock(listPath, QStringLiteral("the Framewell window")))
        return true;
    // An error text means the lock could not be made at all; a refusal without one means somebody
    // holds it, and only that returns false.
    if (!lock.error().isEmpty()) {
        if (unusable)
            *unusable = lock.error();
        return true;
    }
    const QString who = lock.heldBy().isEmpty() ? QStringLiteral("another program") : lock.heldBy();
    Platform::instance().hint(nullptr, QStringLiteral("The task list is in use by %1. Framewell will close; "
                                                      "start it again when that has finished.")
                                           .arg(who));
    return false;
}

int StartFramewell(const QStringList &files)
{
    SingleInstance instance;
    if (instance.handOver(files))
        return 0;
    // Two starts at the same moment: the one that lost the race hands over after all.
    if (!instance.listen() && instance.handOver(files))
        return 0;
    // Lives until RunFramewell returns, so a lock that was obtained still holds during the save at
    // close.
    TaskListLock lock;
    QString unusable;
    if (!TakeTaskListForWindow(lock, TaskListFilePath(), &unusable))
        return 3;
    return RunFramewell(
        [&instance, &files](TFormConvert &form) {
            ConnectHandOver(instance, form);
            if (!files.isEmpty())
                QTimer::singleShot(0, &form, [&form, files] { form.OpenSourceFiles(files); });
        },
        unusable);
}
