// The desktop's services on the session D-Bus: notifications and the taskbar entry's progress.
// Every message is sent without waiting for an answer, and nothing is sent (or reported) when
// there is no session bus; a bus without the service simply drops it.
#pragma once

#include <QString>

// A desktop notification (org.freedesktop.Notifications Notify) from the program.
void SendDesktopNotification(const QString &summary, const QString &body);
// Progress on the program's taskbar entry (com.canonical.Unity.LauncherEntry Update), 0 to 1.
void ShowLauncherProgress(double progress);
// Takes the progress off the taskbar entry.
void ClearLauncherProgress();
