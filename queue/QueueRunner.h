// The queue runner: Execute, Execute it only, Abort, Stop, Resume, the per-task menu items, the
// engine callbacks, the progress display and its timer, and the power-off after a run.
//
// The runner shows and asks through a RunnerView: the main window's controls (ui/main's
// ControlsView) or another view such as the terminal's.
//
// Single-threaded: MclConvert runs on the GUI thread and the progress callback lets pending
// events run, so every command (Abort, Stop, Remove, closing the window, ...) can run nested
// inside a conversion. Commands reach the running queue only through the flags of ConvertState
// and MclAbort; the running task is held by its task id, never by its row.
#pragma once

#include "ConvertState.h"
#include "RunnerView.h"
#include "SourceNames.h"
#include "TaskTable.h"
#include "TrackChoice.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class RunObserver;

// What the runner tells its owner besides the view: every status it writes into a row (so that
// the queue can be saved), and each run's start, progress and end (the desktop's notification).
struct RunnerHooks {
    std::function<void()> queueChanged;
    RunObserver *observer = nullptr; // not owned; may be null
    // Work that is no row of the table but waits on rows (a disc made once its titles are
    // converted): Execute calls it before each task and after the last, and it does what has
    // become due. It may let events run; Abort reaches it through abortDue.
    std::function<void()> runDue;
    std::function<void()> abortDue;
    // Such work is due now: Execute runs even with no row to run.
    std::function<bool()> hasDue;
};

class QueueRunner {
public:
    // A runner over any view and task table; the view is not owned and outlives the runner.
    QueueRunner(ConvertState &state, RunnerView &view, const TaskTable &table, RunnerHooks hooks = {});
    // A runner that owns its view.
    QueueRunner(ConvertState &state, std::unique_ptr<RunnerView> view, const TaskTable &table,
                RunnerHooks hooks = {});
    ~QueueRunner();
    QueueRunner(const QueueRunner &) = delete;
    QueueRunner &operator=(const QueueRunner &) = delete;

    // Commands.
    void btnExecuteClick(); // Execute: every waiting row, top first
    void ExeFirstClick();   // Execute it only: the selected row
    void btnStopClick();    // Abort: the running task and the run
    void Stop2Click();      // Stop the selected task
    void Resume2Click();    // Put the selected task back into the queue
    void ListView1SelectItem();
    void Timer1Timer();

    void RunTask(int row);
    // RunTask, with anything it throws ending the task "Failed" with the reason.
    void RunTaskGuarded(int row);
    void RunConversion();
    int FirstWaitingRow() const;
    int FindTaskRow() const; // row of CurrentTaskId, -1 when it was removed
    void UpdateItemMenus();
    // Closes the main window, then powers the computer off.
    void ShutDownSystem();

    // A run of the queue is going on.
    bool running() const { return m_running; }
    // Close confirmation: true when the window may close (nothing runs, or the user said Yes).
    bool confirmClose();
    // First of the close steps: aborts a run that is going on. Call before saving the list.
    void windowClosing();
    // The close steps succeeded (the list is saved): a power-off after the run closes nothing.
    void windowClosed();
    // The Remove command deleted the running row: interrupt its conversion, run on.
    void runningRowRemoved();
    // The program is ending without the user (a signal, the desktop session's end): a run that
    // ends now powers nothing off.
    void sessionEnding() { m_sessionEnding = true; }

    // Progress shown for frames done of a total: halves to even, at most 99.
    static int32_t ProgressPercent(int32_t framesDone, int32_t totalFrames);
    // Seconds of the task's playing length still to convert.
    static int32_t SecondsLeft(int32_t durationSeconds, int32_t totalFrames, int32_t framesDone);

    ConvertState &state() { return m_state; }
    RunnerView &view() { return m_view; }
    TaskTable &table() { return m_table; }

    // Engine callbacks. Plain functions: the engine's C interface carries no context, so they
    // find the runner through the one that is running a queue. They never throw.
    static void VideoSourceCallback(MclHandle source, int32_t index);
    static void AudioSourceCallback(MclHandle source, int32_t index);
    static void VideoFrameCallback(int32_t, int32_t, int32_t);
    static void AudioFrameCallback(int32_t, int32_t, int32_t);
    static void ProgressCallback(int32_t, int32_t code, int32_t frames, int32_t);
    static void ErrorCallback(int32_t, int32_t, int32_t *result);

private:
    // tasks: how many rows the body is to run, for the observer.
    void runQueue(const std::function<void()> &body, int tasks);
    void setExecuteEnabled(bool enabled);
    void setStatus(int row, const QString &status);
    void sourceRequested(MclHandle list, MclHandle source, int32_t index);
    void progress(int32_t code, int32_t frames);
    void engineFailed(const QString &text);
    void setLabel(ProgressText which, const QString &text);
    void setBar(int value);
    // Shows a failure in LStatus, whole in its tooltip however the label cuts it.
    void showFailure(const QString &text);

    ConvertState &m_state;
    RunnerHooks m_hooks;
    std::unique_ptr<RunnerView> m_ownView;
    RunnerView &m_view;
    TaskTable m_table;
    // Stand-in names of the running task's sources whose paths the engine's lists cannot carry.
    SourceNames m_sourceNames;
    DvdStreamPlan m_plan; // the running DVD Join's kept tracks
    bool m_running = false;
    bool m_windowClosed = false;
    bool m_sessionEnding = false;
};
