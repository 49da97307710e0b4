/*
 * Implements Platform with Qt's message boxes and file dialogs. These block the caller until
 * closed but keep an event loop running, so timers and queued signals can still fire meanwhile.
 * powerOff shows no window: it tries an environment override, then logind, then systemctl.
 */
#include "QtPlatform.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QUrl>

void QtPlatform::hint(QWidget *owner, const QString &text)
{
    QMessageBox::information(owner, QStringLiteral("Hint"), text);
}

bool QtPlatform::confirm(QWidget *owner, const QString &text, bool informationIcon)
{
    QMessageBox box(informationIcon ? QMessageBox::Information : QMessageBox::Question,
                    QStringLiteral("Confirm"), text, QMessageBox::Yes | QMessageBox::No, owner);
    // Enter therefore declines. Escape or closing the box does too, because No is the only button
    // with a rejecting role.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void QtPlatform::showError(QWidget *owner, const QString &text)
{
    QMessageBox::critical(owner, QStringLiteral("Framewell"), text);
}

QString QtPlatform::openFileName(QWidget *owner, const QString &title, const QString &filter,
                                 const QString &initialPath)
{
    // Qt takes the start path before the filter, the reverse of this method's order; both are
    // strings, so a swap would compile unnoticed.
    return QFileDialog::getOpenFileName(owner, title, initialPath, filter);
}

QString QtPlatform::saveFileName(QWidget *owner, const QString &title, const QString &filter,
                                 const QString &initialPath)
{
    // Qt's save dialog by default asks about overwriting an existing file before it returns the
    // name.
    return QFileDialog::getSaveFileName(owner, title, initialPath, filter);
}

QStringList QtPlatform::openFileNames(QWidget *owner, const QString &title, const QString &filter)
{
    return QFileDialog::getOpenFileNames(owner, title, QString(), filter);
}

QString QtPlatform::existingDirectory(QWidget *owner, const QString &title, const QString &initialPath)
{
    return QFileDialog::getExistingDirectory(owner, title, initialPath);
}

void QtPlatform::openWithDefaultApp(const QString &path)
{
    // fromLocalFile keeps characters such as # and % as part of the file name; parsing the path as
    // a URL would give them a special meaning.
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

// Takes the same steps as SystemPlatform::powerOff, which this class does not inherit, so a change
// to one does not reach the other.
void QtPlatform::powerOff()
{
    const QByteArray command = qgetenv("FRAMEWELL_POWEROFF_COMMAND");
    if (!command.isEmpty()) {
        QProcess::startDetached(QStringLiteral("/bin/sh"),
                                {QStringLiteral("-c"), QString::fromLocal8Bit(command)});
        return;
    }
    QDBusInterface logind(QStringLiteral("org.freedesktop.login1"),
                          QStringLiteral("/org/freedesktop/login1"),
                          QStringLiteral("org.freedesktop.login1.Manager"),
                          QDBusConnection::systemBus());
    if (logind.isValid()) {
        // false: do not ask interactively; logind's PowerOff does not wait for applications.
        const QDBusMessage reply = logind.call(QStringLiteral("PowerOff"), false);
        if (reply.type() != QDBusMessage::ErrorMessage)
            return;
    }
    QProcess::startDetached(QStringLiteral("systemctl"), {QStringLiteral("poweroff")});
}
