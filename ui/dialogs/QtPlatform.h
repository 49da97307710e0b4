// The program's message boxes and file dialogs; the rest is the system's.
#pragma once

#include "Platform.h"

// Overrides the calls that need a window or the desktop and inherits everything else from
// SystemPlatform. Owners are passed as QObject, so the interface itself needs no widget types.
class QtPlatform final : public SystemPlatform {
public:
    void hint(QObject *owner, const QString &text) override;
    // True only for Yes; closing the box counts as No.
    bool confirm(QObject *owner, const QString &text, bool informationIcon) override;
    void showError(QObject *owner, const QString &text) override;
    QString openFileName(QObject *owner, const QString &title, const QString &filter,
                         const QString &initialPath) override;
    QString saveFileName(QObject *owner, const QString &title, const QString &filter,
                         const QString &initialPath) override;
    // Empty when cancelled, so callers can simply loop over it.
    QStringList openFileNames(QObject *owner, const QString &title, const QString &filter) override;
    QString existingDirectory(QObject *owner, const QString &title, const QString &initialPath) override;
    void openWithDefaultApp(const QString &path) override;
};
