#include "DesktopBus.h"

#include "FwBuildInfo.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace {

// send() hands the message to the bus and returns; a reply, if any, is dropped.
void sendIfConnected(const QDBusMessage &message)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected())
        bus.send(message);
}

void updateLauncherEntry(const QVariantMap &properties)
{
    // The entry is named by the desktop file; the object path is the sender's own choice.
    QDBusMessage update = QDBusMessage::createSignal(QStringLiteral("/io/framewell/Framewell/LauncherEntry"),
                                                     QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                     QStringLiteral("Update"));
    update << QStringLiteral("application://" FRAMEWELL_APP_ID ".desktop") << properties;
    sendIfConnected(update);
}

} // namespace

void SendDesktopNotification(const QString &summary, const QString &body)
{
    QDBusMessage notify = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral(FRAMEWELL_APP_ID)}};
    notify << QStringLiteral("Framewell") // app_name
           << uint(0)                     // replaces_id: a new notification
           << QStringLiteral(FRAMEWELL_APP_ID) << summary << body
           << QStringList()               // actions
           << hints
           << int(-1);                    // expire_timeout: the server's default
    sendIfConnected(notify);
}

void ShowLauncherProgress(double progress)
{
    updateLauncherEntry({{QStringLiteral("progress"), qBound(0.0, progress, 1.0)},
                         {QStringLiteral("progress-visible"), true}});
}

void ClearLauncherProgress()
{
    updateLauncherEntry({{QStringLiteral("progress"), 0.0}, {QStringLiteral("progress-visible"), false}});
}
