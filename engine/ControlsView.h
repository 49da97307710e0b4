// The runner's view over the main window's controls.
#pragma once

#include "QueueRunner.h"
#include "RunnerView.h"

// Implements the runner's RunnerView over a set of window controls. It keeps its own copy of the
// RunnerControls passed in, so that struct need not outlive the constructor call, and controls()
// gives read-only access to the copy for as long as the view lives.
class ControlsView final : public RunnerView {
public:
    explicit ControlsView(const RunnerControls &controls) : m_c(controls) {}

    void showText(ProgressText which, const QString &text) override;
    void showPercent(int percent) override;
    void showFailureText(const QString &text) override;
    void setExecuteEnabled(bool enabled) override;
    bool executeEnabled() const override;
    void showItemMenus(const ItemMenus &on) override;
    void disableExecuteOnly() override;
    void startClock() override;
    void stopClock() override;
    bool powerOffWhenDone() const override;
    bool confirmClose(const QString &question) override;
    void closeMainWindow() override;

    const RunnerControls &controls() const { return m_c; }

private:
    RunnerControls m_c;
};
