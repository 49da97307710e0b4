// What needs a person or the system: message boxes, file dialogs, opening a file with its
// default application, power-off. The program installs QtPlatform; tests install a scripted
// double (tests/support) that answers and records.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

class Platform {
public:
    virtual ~Platform() = default;

    // Modal "Hint" box: a failure the user can correct.
    virtual void hint(QWidget *owner, const QString &text) = 0;
    // Modal "Confirm" box with Yes and No, No the default. True for Yes.
    virtual bool confirm(QWidget *owner, const QString &text, bool informationIcon = false) = 0;
    // The application's general error report: a message box with the error's text.
    virtual void showError(QWidget *owner, const QString &text) = 0;
    // File dialogs; an empty result means cancelled.
    virtual QString openFileName(QWidget *owner, const QString &title, const QString &filter,
                                 const QString &initialPath = QString()) = 0;
    virtual QString saveFileName(QWidget *owner, const QString &title, const QString &filter,
                                 const QString &initialPath = QString()) = 0;
    // Several files at once; empty when cancelled. Unless overridden, asks for one.
    virtual QStringList openFileNames(QWidget *owner, const QString &title, const QString &filter)
    {
        const QString one = openFileName(owner, title, filter);
        return one.isEmpty() ? QStringList() : QStringList{one};
    }
    // A folder; empty when cancelled. Unless overridden, none is chosen.
    virtual QString existingDirectory(QWidget *owner, const QString &title, const QString &initialPath = QString())
    {
        (void)owner, (void)title, (void)initialPath;
        return QString();
    }
    // Opens the file with its type's default application; the result is not examined.
    virtual void openWithDefaultApp(const QString &path) = 0;
    // Asks the system to power off at once, not waiting for other applications.
    virtual void powerOff() = 0;

    // The implementation in use; the Qt one unless a test has installed another.
    static Platform &instance();
    // Installs p (not owned); nullptr goes back to the Qt implementation.
    static void setInstance(Platform *p);
};

// $XDG_CONFIG_HOME/Framewell (~/.config/Framewell): where the settings files live. Not created.
QString SettingsFolder();
// The file's full path in the settings folder, creating the folder.
QString SettingsFilePath(const QString &fileName);
