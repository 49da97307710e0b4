// What the queue runner shows and asks while it runs a queue: the progress texts and bar, the
// rows' statuses, the Execute commands and the per-task menu items, the one-second clock and
// the end-of-run choices. The main window implements it over its controls (ControlsView); the
// terminal program implements it over standard error and standard output.
#pragma once

#include <QString>

// The texts of the progress display.
enum class ProgressText { FileName, Status, Process, UseTime, LeftTime, Frames };

// Enabled state of the per-task items of the Item menu and the context menu.
struct ItemMenus {
    bool setting = false;
    bool exeFirst = false;
    bool resume = false;
    bool stop = false;
};

class RunnerView {
public:
    virtual ~RunnerView() = default;

    virtual void showText(ProgressText which, const QString &text) = 0;
    virtual void showPercent(int percent) = 0;
    // A failure's whole text, for where the status text is cut short (the label's tooltip).
    virtual void showFailureText(const QString &text) { (void)text; }
    // The engine converted, but without something that was wanted (subtitles it could not
    // read): its words for the user, once a conversion.
    virtual void showNotice(const QString &text) { (void)text; }
    // The task table already holds the new status; the view may show or record it.
    virtual void rowStatusChanged(int row, const QString &status) { (void)row, (void)status; }

    // Execute and its menu item: disabled exactly while a run is going on.
    virtual void setExecuteEnabled(bool enabled) = 0;
    virtual bool executeEnabled() const = 0;
    virtual void showItemMenus(const ItemMenus &on) = 0;
    // "Execute it only" is off while a run goes on, whatever the selected row.
    virtual void disableExecuteOnly() = 0;

    // The clock that calls the runner's Timer1Timer every second while a conversion runs.
    virtual void startClock() = 0;
    virtual void stopClock() = 0;

    // "Shut down PC when done" is chosen.
    virtual bool powerOffWhenDone() const { return false; }
    // The question before closing during a run; true lets the window close.
    virtual bool confirmClose(const QString &question) { (void)question; return true; }
    // Closes the main window as its close box does (the close steps included).
    virtual void closeMainWindow() {}
};
