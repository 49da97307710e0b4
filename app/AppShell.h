// The program shell around the main window: start-up (task list, engine instance behind the
// start-up notice), the question on close during a conversion, the close and release steps,
// the saving of the queue after every change, and the end of the program from outside (a
// signal, the end of the desktop session).
#pragma once

#include "UnitConvert.h"

#include <functional>
#include <memory>

class TaskListAutosave;

class AppShell final : public FormEvents {
public:
    explicit AppShell(TFormConvert &form);
    ~AppShell() override;

    // Loads the task list (a "Hint" follows, once events run, when it was damaged), selects the
    // first row, creates the engine instance while the notice is shown, clears AbortQueue, and
    // from then on saves the queue after every change.
    void FormCreate() override;
    // Asks only while a conversion runs, and never once the program is ending from outside.
    void FormCloseQuery(bool &CanClose) override;
    // Saves the task list, then aborts a running conversion. When the list cannot be saved the
    // user is asked whether to close anyway (CloseCancelled on No).
    void FormClose() override;
    // Frees the engine instance and every task record.
    void FormDestroy() override;

    // Ends the program as a confirmed close does, asking nothing and powering nothing off:
    // open dialogs are cancelled, the queue saved, a running conversion aborted and the window
    // closed, which ends the event loop with status 0. For SIGTERM, SIGINT, SIGHUP and the
    // desktop session's end.
    void endSession();

    // Null before FormCreate.
    TaskListAutosave *autosave() const { return m_autosave.get(); }

private:
    // The library log of the engine goes to engine.log in `folder` (kept short).
    void keepEngineLog(const QString &folder);
    TFormConvert &m_form;
    std::unique_ptr<TaskListAutosave> m_autosave;
    bool m_ending = false;
};

// Creates the main window with its shell as the application's main window, runs FormCreate and
// the message loop, and releases everything when the loop ends. Signals and the end of the
// desktop session end it through AppShell::endSession. shown, when given, runs once the window
// is shown, before the loop. Needs the QApplication.
// unusableSettings: why the settings folder cannot be used (empty when it can), said in a
// "Hint" once the window is up.
int RunFramewell(const std::function<void(TFormConvert &)> &shown = {}, const QString &unusableSettings = {});
