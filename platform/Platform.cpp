/*
 * Chooses which Platform the program talks to and supplies the one that works without windows.
 * Callers go through instance(), which consults two pointers set by setInstance and setDefault
 * before falling back to a built-in SystemPlatform. The two functions at the end locate the
 * settings folder and the files in it.
 */
#include "Platform.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include <cstdio>

namespace {
Platform *g_installed = nullptr;
Platform *g_default = nullptr;
} // namespace

Platform &Platform::instance()
{
    static SystemPlatform system;
    // The installed pointer outranks the default, so setDefault has no visible effect until
    // setInstance(nullptr) clears it. Only addresses are kept, so both objects must outlive their
    // registration.
    if (g_installed)
        return *g_installed;
    return g_default ? *g_default : system;
}

void Platform::setInstance(Platform *p)
{
    g_installed = p;
}

void Platform::setDefault(Platform *p)
{
    g_default = p;
}

void SystemPlatform::hint(QObject *, const QString &text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
}

bool SystemPlatform::confirm(QObject *, const QString &text, bool)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
    return false;
}

void SystemPlatform::showError(QObject *, const QString &text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
}

QString SystemPlatform::openFileName(QObject *, const QString &, const QString &, const QString &)
{
    return QString();
}

QString SystemPlatform::saveFileName(QObject *, const QString &, const QString &, const QString &)
{
    return QString();
}

void SystemPlatform::openWithDefaultApp(const QString &path)
{
    QProcess::startDetached(QStringLiteral("xdg-open"), {path});
}

void SystemPlatform::powerOff()
{
    const QByteArray command = qgetenv("FRAMEWELL_POWEROFF_COMMAND");
    if (!command.isEmpty()) {
        // Run through a shell, so the variable may hold arguments or pipes; returning afterwards
        // keeps the real power-off from following.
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
        // An error reply, such as a refusal, falls through to systemctl just as an unreachable
        // logind does.
        if (reply.type() != QDBusMessage::ErrorMessage)
            return;
    }
    QProcess::startDetached(QStringLiteral("systemctl"), {QStringLiteral("poweroff")});
}

QString SettingsFolder()
{
    // GenericConfigLocation adds no application name of its own, so the folder does not depend on
    // the name set in Qt.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/Framewell");
}

QString SettingsFilePath(const QString &fileName)
{
    const QString folder = SettingsFolder();
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + fileName;
}
