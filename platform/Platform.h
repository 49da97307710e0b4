// What needs a person or the system: message boxes, file dialogs, opening a file with its
// default application, power-off. The window program installs its message boxes and file
// dialogs (QtPlatform, in ui/) as the default; without them (the terminal program) messages go
// to standard error and questions are answered No. Tests install a scripted double
// (tests/support) that answers and records. An owner is the window a box belongs to.
#pragma once

#include <QString>
#include <QStringList>

class QObject;

class Platform {
public:
    virtual ~Platform() = default;

    // Modal "Hint" box: a failure the user can correct.
    virtual void hint(QObject *owner, const QString &text) = 0;
    // Modal "Confirm" box with Yes and No, No the default. True for Yes.
    virtual bool confirm(QObject *owner, const QString &text, bool informationIcon = false) = 0;
    // The application's general error report: a message box with the error's text.
    virtual void showError(QObject *owner, const QString &text) = 0;
    // File dialogs; an empty result means cancelled.
    virtual QString openFileName(QObject *owner, const QString &title, const QString &filter,
                                 const QString &initialPath = QString()) = 0;
    virtual QString saveFileName(QObject *owner, const QString &title, const QString &filter,
                                 const QString &initialPath = QString()) = 0;
    // Several files at once; empty when cancelled. Unless overridden, asks for one.
    virtual QStringList openFileNames(QObject *owner, const QString &title, const QString &filter)
    {
        const QString one = openFileName(owner, title, filter);
        return one.isEmpty() ? QStringList() : QStringList{one};
    }
    // A folder; empty when cancelled. Unless overridden, none is chosen.
    virtual QString existingDirectory(QObject *owner, const QString &title, const QString &initialPath = QString())
    {
        (void)owner, (void)title, (void)initialPath;
        return QString();
    }
    // Opens the file with its type's default application; the result is not examined.
    virtual void openWithDefaultApp(const QString &path) = 0;
    // Asks the system to power off at once, not waiting for other applications.
    virtual void powerOff() = 0;

    // The implementation in use: one a test installed, else the program's default.
    static Platform &instance();
    // Installs p (not owned); nullptr goes back to the default.
    static void setInstance(Platform *p);
    // The program's own implementation (not owned); nullptr goes back to SystemPlatform.
    static void setDefault(Platform *p);
};

// The system's part, without windows: messages on standard error, questions answered No, no
// file chosen; files opened with xdg-open; power-off through logind.
class SystemPlatform : public Platform {
public:
    void hint(QObject *owner, const QString &text) override;
    bool confirm(QObject *owner, const QString &text, bool informationIcon) override;
    void showError(QObject *owner, const QString &text) override;
    QString openFileName(QObject *owner, const QString &title, const QString &filter,
                         const QString &initialPath) override;
    QString saveFileName(QObject *owner, const QString &title, const QString &filter,
                         const QString &initialPath) override;
    void openWithDefaultApp(const QString &path) override;
    // FRAMEWELL_POWEROFF_COMMAND when set, else logind's PowerOff over the system bus, else
    // `systemctl poweroff`.
    void powerOff() override;
};

// $XDG_CONFIG_HOME/Framewell (~/.config/Framewell): where the settings files live. Not created.
QString SettingsFolder();
// The file's full path in the settings folder, creating the folder.
QString SettingsFilePath(const QString &fileName);
