/*
 * The windowed implementation of Platform, derived directly from the interface and not from
 * SystemPlatform, so it brings its own file opening and power-off.
 */
#pragma once

#include "Platform.h"

class QtPlatform final : public Platform {
public:
    void hint(QWidget *owner, const QString &text) override;
    bool confirm(QWidget *owner, const QString &text, bool informationIcon) override;
    void showError(QWidget *owner, const QString &text) override;
    QString openFileName(QWidget *owner, const QString &title, const QString &filter,
                         const QString &initialPath) override;
    QString saveFileName(QWidget *owner, const QString &title, const QString &filter,
                         const QString &initialPath) override;
    // Overridden because the base version asks for a single file through openFileName; this one
    // lets the user pick several in one dialog.
    QStringList openFileNames(QWidget *owner, const QString &title, const QString &filter) override;
    QString existingDirectory(QWidget *owner, const QString &title, const QString &initialPath) override;
    void openWithDefaultApp(const QString &path) override;
    // FRAMEWELL_POWEROFF_COMMAND when set, else logind's PowerOff over the system bus, else
    // `systemctl poweroff`.
    void powerOff() override;
};
