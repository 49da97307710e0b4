// The runner's view over the main window's controls.
#pragma once

#include "RunnerView.h"

#include <functional>

class QAbstractButton;
class QAction;
class QLabel;
class QProgressBar;
class QTimer;
class QWidget;

// The main window's controls the runner reads and writes. None is owned.
struct RunnerControls {
    QWidget *owner = nullptr; // owner of the close question
    QAbstractButton *btnExecute = nullptr; // disabled exactly while a run is going on
    QAction *Execute2 = nullptr;
    // The eight per-task items.
    QAction *CodecSetting = nullptr;
    QAction *CodecSetting2 = nullptr;
    QAction *ExeFirst = nullptr;
    QAction *ExeFirst2 = nullptr;
    QAction *Resume1 = nullptr;
    QAction *Resume2 = nullptr;
    QAction *Stop1 = nullptr;
    QAction *Stop2 = nullptr;
    QAbstractButton *CheckBox2 = nullptr; // "Shut down PC when done"
    // Progress group.
    QLabel *LFileName = nullptr;
    QLabel *LStatus = nullptr;
    QLabel *LProcess = nullptr;
    QLabel *LUseTime = nullptr;
    QLabel *LLeftTime = nullptr;
    QLabel *LFrames = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QTimer *Timer1 = nullptr; // one-second period; its timeout is to call Timer1Timer
    // Closes the main window the way its close box does: the close question, then the close
    // steps (windowClosing, saving the task list, windowClosed).
    std::function<void()> closeMainWindow;
};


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
