// The program shell around the main window: start-up (task list, engine instance behind the
// start-up notice), the question on close during a conversion, the close and release steps.
#pragma once

#include "UnitConvert.h"

#include <functional>

class AppShell final : public FormEvents {
public:
    explicit AppShell(TFormConvert &form) : m_form(form) {}

    // Loads the task list, selects the first row, creates the engine instance while the notice
    // is shown, clears AbortQueue.
    void FormCreate() override;
    // Asks only while a conversion runs.
    void FormCloseQuery(bool &CanClose) override;
    // Aborts a running conversion, then saves the task list (throws FwError when it cannot).
    void FormClose() override;
    // Frees the engine instance and every task record.
    void FormDestroy() override;

private:
    TFormConvert &m_form;
};

// Creates the main window with its shell as the application's main window, runs FormCreate and
// the message loop, and releases everything when the loop ends. Needs the QApplication.
// shown, when given, runs once the window is shown, before the loop.
int RunFramewell(const std::function<void(TFormConvert &)> &shown = {});
