#include "QueueRunner.h"

#include "FwError.h"
#include "JobConfig.h"
#include "Platform.h"
#include "RunObserver.h"
#include "TimeOfDay.h"

#include <QCoreApplication>

#include <algorithm>

namespace {
// The runner whose queue is running; the engine callbacks find their state through it.
QueueRunner *s_running = nullptr;

constexpr double OneSecond = 1.0 / 86400.0;
} // namespace

QueueRunner::QueueRunner(ConvertState &state, RunnerView &view, const TaskTable &table, RunnerHooks hooks)
    : m_state(state), m_hooks(std::move(hooks)), m_view(view), m_table(table)
{
}

QueueRunner::QueueRunner(ConvertState &state, std::unique_ptr<RunnerView> view, const TaskTable &table,
                         RunnerHooks hooks)
    : m_state(state), m_hooks(std::move(hooks)), m_ownView(std::move(view)), m_view(*m_ownView), m_table(table)
{
}

QueueRunner::~QueueRunner()
{
    if (s_running == this)
        s_running = nullptr;
}

// ---- commands

void QueueRunner::btnExecuteClick()
{
    m_state.AbortQueue = false;
    if (m_table.rowCount() == 0 && !(m_hooks.hasDue && m_hooks.hasDue()))
        return;
    int waiting = 0;
    for (int r = 0; r < m_table.rowCount(); ++r)
        waiting += m_table.status(r) == Status::Waiting;
    runQueue([this] {
        // From the top every time: a row resumed, added or moved up meanwhile runs in row order.
        while (!m_state.AbortQueue) {
            if (m_hooks.runDue)
                m_hooks.runDue();
            const int row = FirstWaitingRow();
            if (row == -1 || m_state.AbortQueue)
                break;
            RunTaskGuarded(row);
        }
    }, waiting);
}

void QueueRunner::ExeFirstClick()
{
    const int row = m_table.selectedRow();
    if (row < 0 || running())
        return;
    m_state.AbortQueue = false;
    runQueue([this, row] { RunTaskGuarded(row); }, 1);
}

void QueueRunner::runQueue(const std::function<void()> &body, int tasks)
{
    setExecuteEnabled(false);
    if (m_hooks.observer)
        m_hooks.observer->runStarted(tasks);
    s_running = this;
    try {
        const MclHandle engine = m_state.EngineHandle;
        MclAssignVideoSource(engine, VideoSourceCallback);
        MclAssignVideoFunc(engine, VideoFrameCallback);
        MclAssignAudioSource(engine, AudioSourceCallback);
        MclAssignAudioFunc(engine, AudioFrameCallback);
        MclAssignProgress(engine, ProgressCallback);
        MclAssignError(engine, ErrorCallback);
        m_state.VideoSourceList = MclListCreate();
        m_state.AudioSourceList = MclListCreate();
        body();
    } catch (...) {
        // Only the engine's set-up is left to throw here; each task catches its own.
    }
    // Freed on the error path too, so a failed run does not leak the engine's lists.
    if (m_state.VideoSourceList)
        MclListFree(m_state.VideoSourceList);
    if (m_state.AudioSourceList)
        MclListFree(m_state.AudioSourceList);
    m_state.VideoSourceList = 0;
    m_state.AudioSourceList = 0;
    s_running = nullptr;

    setExecuteEnabled(true);
    UpdateItemMenus();
    if (m_hooks.observer)
        m_hooks.observer->runEnded(m_state.AbortQueue);
    if (m_view.powerOffWhenDone() && !m_sessionEnding)
        ShutDownSystem();
}

void QueueRunner::btnStopClick()
{
    m_state.AbortQueue = true;
    m_state.StopTask = true;
    MclAbort(m_state.EngineHandle);
    if (m_hooks.abortDue)
        m_hooks.abortDue();
}

void QueueRunner::Stop2Click()
{
    const int row = m_table.selectedRow();
    if (row < 0)
        return;
    // A "Running" row left behind by a run that ended in an error is not the task converting
    // now; stopping it must not interrupt that one.
    if (m_table.status(row) == Status::Running && running() && m_table.taskId(row) == m_state.CurrentTaskId) {
        m_state.StopTask = true;
        m_state.StoppedByUser = true;
        MclAbort(m_state.EngineHandle);
    }
    setStatus(row, Status::Stopped);
    UpdateItemMenus();
}

void QueueRunner::Resume2Click()
{
    const int row = m_table.selectedRow();
    if (row < 0)
        return;
    setStatus(row, Status::Waiting);
    UpdateItemMenus();
}

void QueueRunner::ListView1SelectItem()
{
    if (m_table.selectedRow() >= 0)
        UpdateItemMenus();
}

void QueueRunner::runningRowRemoved()
{
    m_state.StopTask = true;
    MclAbort(m_state.EngineHandle);
}

// ---- one task

int QueueRunner::FirstWaitingRow() const
{
    return m_table.firstWaitingRow();
}

int QueueRunner::FindTaskRow() const
{
    return m_table.findTaskRow(m_state.CurrentTaskId);
}

void QueueRunner::RunTaskGuarded(int row)
{
    const int32_t id = m_table.taskId(row);
    QString reason;
    try {
        RunTask(row);
        return;
    } catch (const FwError &e) {
        reason = e.text();
    } catch (const std::exception &e) {
        reason = QString::fromUtf8(e.what());
    } catch (...) {
        reason = QStringLiteral("Unexpected error.");
    }
    // Whatever the task had put into the engine's lists belongs to no task now.
    MclListDelete(m_state.VideoSourceList, 0, MCL_LIST_ADD_ALL);
    MclListDelete(m_state.AudioSourceList, 0, MCL_LIST_ADD_ALL);
    m_sourceNames.clear();
    m_view.stopClock();
    // A task left "Running" would never run again and never say why.
    const int now = m_table.findTaskRow(id);
    if (now == -1)
        return;
    const QString text = QStringLiteral("Conversion failed: ") + (reason.isEmpty() ? QStringLiteral("Unexpected error.") : reason);
    showFailure(text);
    setStatus(now, Status::Failed);
    m_table.setStatusToolTip(now, text);
    if (m_hooks.observer)
        m_hooks.observer->taskEnded(Status::Failed);
    UpdateItemMenus();
}

void QueueRunner::RunTask(int row)
{
    setStatus(row, Status::Running);
    UpdateItemMenus();

    m_state.CurrentTaskId = m_table.taskId(row);
    const TTaskInfo *task = m_state.TaskInfoList.at(m_state.CurrentTaskId);
    if (!task)
        throw FwError(QStringLiteral("List index out of bounds (%1)").arg(m_state.CurrentTaskId));

    setLabel(ProgressText::FileName, m_table.cell(row, TaskColumn::SourceFile));
    setLabel(ProgressText::Status, QStringLiteral("Preparing conversion..."));
    setLabel(ProgressText::Process, QStringLiteral("-"));
    setBar(0);
    setLabel(ProgressText::UseTime, QStringLiteral("-"));
    setLabel(ProgressText::LeftTime, QStringLiteral("-"));
    setLabel(ProgressText::Frames, QStringLiteral("-"));

    m_state.StopTask = false;
    m_state.StoppedByUser = false;
    m_state.TaskFailed = false;
    m_state.FailureText.clear();

    m_state.TotalFrames = task->RealFrame;
    m_state.FramesDone = 0;
    m_state.FramesBase = 0;
    m_state.ElapsedTime = 0;
    m_state.ElapsedBase = 0;

    const MclHandle engine = m_state.EngineHandle;
    const QString problem = JobProblem(*task);
    if (!problem.isEmpty()) {
        engineFailed(problem);
    } else if (task->Task == TaskSplit) {
        // The record is read afresh for every clip and nothing of it is held across a
        // conversion, during which the user may edit tasks.
        for (size_t i = 0;; ++i) {
            task = m_state.TaskInfoList.at(m_state.CurrentTaskId);
            if (m_state.AbortQueue || m_state.StopTask || i >= task->Items.size())
                break;
            m_state.CurrentClip = static_cast<int32_t>(i);
            const QByteArray source = m_sourceNames.listed(task->Items[i]->Source);
            const QByteArray dest = task->Items[i]->Dest.toUtf8();
            MclListAdd(m_state.VideoSourceList, source.constData(), MCL_LIST_ADD_ALL, 0, 0);
            MclListAdd(m_state.AudioSourceList, source.constData(), MCL_LIST_ADD_ALL, 0, 0);
            MclVideoSetFileName(engine, dest.constData());
            MclAudioSetFileName(engine, dest.constData());
            TaskToEngine(engine, *task);
            RunConversion();
            MclListDelete(m_state.VideoSourceList, 0, 1);
            MclListDelete(m_state.AudioSourceList, 0, 1);
        }
    } else {
        const auto n = static_cast<int32_t>(task->Items.size());
        for (const auto &item : task->Items) {
            const QByteArray source = m_sourceNames.listed(item->Source);
            MclListAdd(m_state.VideoSourceList, source.constData(), MCL_LIST_ADD_ALL, 0, 0);
            MclListAdd(m_state.AudioSourceList, source.constData(), MCL_LIST_ADD_ALL, 0, 0);
        }
        const QByteArray dest = task->Items.back()->Dest.toUtf8();
        MclVideoSetFileName(engine, dest.constData());
        MclAudioSetFileName(engine, dest.constData());
        m_plan = DvdStreamPlan{};
        TaskToEngine(engine, *task, &m_plan);
        for (const QString &note : std::as_const(m_plan.notes))
            m_view.showNotice(note);
        RunConversion();
        m_plan = DvdStreamPlan{};
        MclListDelete(m_state.VideoSourceList, 0, n + 1);
        MclListDelete(m_state.AudioSourceList, 0, n + 1);
    }

    m_sourceNames.clear();

    // Rows may have been moved or removed while the engine ran.
    row = FindTaskRow();
    if (row == -1) {
        if (m_hooks.observer)
            m_hooks.observer->taskEnded(QString());
        return;
    }
    if (m_state.StopTask) {
        setStatus(row, m_state.StoppedByUser ? Status::Stopped : Status::Waiting);
    } else if (m_state.TaskFailed) {
        const QString text = QStringLiteral("Conversion failed: ") + m_state.FailureText;
        showFailure(text);
        setStatus(row, Status::Failed);
        // Kept for as long as the program runs; the file has no place for it.
        m_table.setStatusToolTip(row, text);
    } else {
        setLabel(ProgressText::Process, QStringLiteral("100%"));
        setBar(100);
        setLabel(ProgressText::LeftTime, QStringLiteral("00:00:00"));
        setStatus(row, Status::Completed);
    }
    if (m_hooks.observer)
        m_hooks.observer->taskEnded(m_table.status(row));
    UpdateItemMenus();
}

void QueueRunner::RunConversion()
{
    m_state.ElapsedTime = m_state.ElapsedBase;
    m_view.startClock();
    QString notice;
    if (m_state.TotalFrames < 1) {
        // Nothing was made: a failure like any other, not a task done.
        setLabel(ProgressText::Status, QStringLiteral("Nothing to convert."));
        engineFailed(QStringLiteral("Nothing to convert."));
    } else {
        setLabel(ProgressText::Status, QStringLiteral("Starting conversion..."));
        QCoreApplication::processEvents();
        // A Stop, Abort or close that came in just now would otherwise be lost: MclAbort does
        // nothing while the engine is idle, and the whole conversion would run.
        if (!m_state.StopTask && !m_state.AbortQueue) {
            MclConvert(m_state.EngineHandle);
            if (const int32_t error = MclGetError(); error != 0) {
                const char *text = MclGetErrorStr();
                engineFailed(text && *text ? m_sourceNames.restored(QString::fromUtf8(text)) : QStringLiteral("Engine error %1").arg(error));
            } else if (const char *notes = MclGetNotes(m_state.EngineHandle); notes && *notes) {
                // Converted, but without something that was wanted (subtitles that cannot be
                // decoded): the user reads why in the status line.
                notice = QString::fromUtf8(notes).replace(QLatin1Char('\n'), QLatin1Char(' '));
                m_view.showNotice(notice);
            }
        }
        setLabel(ProgressText::Status, notice.isEmpty() ? QStringLiteral("Conversion ended.") : QStringLiteral("Conversion ended. ") + notice);
    }
    QCoreApplication::processEvents();
    m_view.stopClock();
    m_state.ElapsedBase = m_state.ElapsedTime;
    m_state.FramesBase = m_state.FramesDone;
}

void QueueRunner::engineFailed(const QString &text)
{
    if (!m_state.TaskFailed)
        m_state.FailureText = text;
    m_state.TaskFailed = true;
}

// ---- menus

void QueueRunner::UpdateItemMenus()
{
    const int row = m_table.selectedRow();
    if (row < 0)
        return;
    const QString status = m_table.status(row);
    struct {
        bool setting, exeFirst, resume, stop;
    } on{};
    bool known = true;
    if (status == Status::Waiting)
        on = {true, true, false, true};
    else if (status == Status::Stopped || status == Status::Failed)
        on = {true, false, true, false};
    else if (status == Status::Completed)
        on = {false, false, false, false};
    else if (status == Status::Running)
        on = {false, false, false, true};
    else
        known = false;
    if (known)
        m_view.showItemMenus({on.setting, on.exeFirst, on.resume, on.stop});
    if (running())
        m_view.disableExecuteOnly();
}

void QueueRunner::setExecuteEnabled(bool enabled)
{
    m_running = !enabled;
    m_view.setExecuteEnabled(enabled);
}

void QueueRunner::setStatus(int row, const QString &status)
{
    m_table.setStatus(row, status);
    m_view.rowStatusChanged(row, status);
    if (m_hooks.queueChanged)
        m_hooks.queueChanged();
}

// ---- closing and power-off

bool QueueRunner::confirmClose()
{
    if (!running())
        return true;
    return m_view.confirmClose(QStringLiteral("Conversion is running, are you sure to exit?"));
}

void QueueRunner::windowClosing()
{
    if (running())
        btnStopClick();
}

void QueueRunner::windowClosed()
{
    m_windowClosed = true;
}

void QueueRunner::ShutDownSystem()
{
    // Closed during the run already (and saved then): closing again would save twice.
    if (!m_windowClosed)
        m_view.closeMainWindow();
    Platform::instance().powerOff();
}

// ---- progress display

int32_t QueueRunner::ProgressPercent(int32_t framesDone, int32_t totalFrames)
{
    if (totalFrames < 1)
        return 0;
    // 100 is shown only when the task is marked "Completed".
    return std::min(RoundHalfEven(double(framesDone) * 100.0 / double(totalFrames)), 99);
}

int32_t QueueRunner::SecondsLeft(int32_t durationSeconds, int32_t totalFrames, int32_t framesDone)
{
    if (totalFrames < 1)
        return 0;
    const int32_t remaining = std::max(totalFrames - framesDone, 0);
    return RoundHalfEven(double(durationSeconds) * double(remaining) / double(totalFrames));
}

void QueueRunner::Timer1Timer()
{
    m_state.ElapsedTime += OneSecond;
    const TTaskInfo *task = m_state.TaskInfoList.at(m_state.CurrentTaskId);
    const int32_t left = task ? SecondsLeft(TimeToSeconds(task->Duration), m_state.TotalFrames, m_state.FramesDone) : 0;
    try {
        m_state.TimeLeft = SecondsToTime(left);
    } catch (const FwError &) {
        m_state.TimeLeft = 0; // cannot happen: left never exceeds the task's Duration
    }
    setLabel(ProgressText::UseTime, FormatTimeOfDay(m_state.ElapsedTime));
    setLabel(ProgressText::LeftTime, FormatTimeOfDay(m_state.TimeLeft));
}

void QueueRunner::progress(int32_t code, int32_t frames)
{
    if (code == MCL_PROGRESS_FRAMES) {
        m_state.FramesDone = frames + m_state.FramesBase;
        const int32_t percent = ProgressPercent(m_state.FramesDone, m_state.TotalFrames);
        setLabel(ProgressText::Process, QString::number(percent) + QLatin1Char('%'));
        setBar(percent);
        if (m_hooks.observer)
            m_hooks.observer->taskProgress(percent);
        setLabel(ProgressText::Frames, QString::number(m_state.FramesDone));
        setLabel(ProgressText::Status, QStringLiteral("Converting..."));
    } else if (code < MCL_PROGRESS_OPENING || code > MCL_PROGRESS_FRAMES) {
        setLabel(ProgressText::Status, QStringLiteral("Unrecognized status code"));
    }
    // The one place where the window's events run during a conversion: Stop, Abort, Remove,
    // close and the timer act from here.
    QCoreApplication::processEvents();
}

void QueueRunner::setLabel(ProgressText which, const QString &text)
{
    m_view.showText(which, text);
}


void QueueRunner::showFailure(const QString &text)
{
    setLabel(ProgressText::Status, text);
    m_view.showFailureText(text);
}

void QueueRunner::setBar(int value)
{
    m_view.showPercent(value);
}

// ---- engine callbacks

void QueueRunner::sourceRequested(MclHandle list, MclHandle source, int32_t index)
{
    char buffer[MCL_LIST_NAME_SIZE] = {};
    if (MclListGetName(list, index, buffer) == 0) {
        MclSourceFinished(source);
        return;
    }
    MclSourceSetFile(source, buffer);
    const TTaskInfo *task = m_state.TaskInfoList.at(m_state.CurrentTaskId);
    if (!task)
        return;
    // A clip's list holds its one source; its range is that of the clip being converted.
    const int32_t itemIndex = task->Task == TaskSplit ? m_state.CurrentClip : index;
    if (itemIndex < 0 || itemIndex >= static_cast<int32_t>(task->Items.size()))
        return;
    const TItemInfo &item = *task->Items[static_cast<size_t>(itemIndex)];
    // A Join's sources may hold the kept sound tracks under other numbers; the engine takes
    // the numbers set while a source is asked for from that source on.
    if (task->Task == TaskJoin && itemIndex > 0 && itemIndex < m_plan.sound.size()
        && m_plan.sound[itemIndex] != m_plan.sound[itemIndex - 1]) {
        const QList<int32_t> &numbers = m_plan.sound[itemIndex];
        MclAudioSetTracks(m_state.EngineHandle, numbers.constData(), int32_t(numbers.size()));
    }
    if (!item.IsFull) {
        MclSourceSetStartTime(m_state.EngineHandle, double(item.FromTime));
        // The source's length is rounded to whole seconds: a clip ending there takes the rest
        // of the source, not the rounded length (a 5.4 s source's last clip lost its 0.4 s).
        const bool toTheEnd = task->Task == TaskSplit && task->TotalLen > 0 && item.ToTime >= task->TotalLen;
        if (!toTheEnd)
            MclSourceSetLenTime(m_state.EngineHandle, double(item.ToTime - item.FromTime));
    }
}

void QueueRunner::VideoSourceCallback(MclHandle source, int32_t index)
{
    try {
        if (s_running)
            s_running->sourceRequested(s_running->m_state.VideoSourceList, source, index);
        else
            MclSourceFinished(source);
    } catch (...) {
    }
}

void QueueRunner::AudioSourceCallback(MclHandle source, int32_t index)
{
    try {
        if (s_running)
            s_running->sourceRequested(s_running->m_state.AudioSourceList, source, index);
        else
            MclSourceFinished(source);
    } catch (...) {
    }
}

void QueueRunner::VideoFrameCallback(int32_t, int32_t, int32_t)
{
}

void QueueRunner::AudioFrameCallback(int32_t, int32_t, int32_t)
{
}

void QueueRunner::ProgressCallback(int32_t, int32_t code, int32_t frames, int32_t)
{
    try {
        if (s_running)
            s_running->progress(code, frames);
    } catch (...) {
    }
}

void QueueRunner::ErrorCallback(int32_t, int32_t, int32_t *result)
{
    try {
        if (result)
            *result = MCL_ERROR_END_CONVERSION;
        if (!s_running)
            return;
        const char *text = MclGetErrorStr();
        const QString message = s_running->m_sourceNames.restored(QString::fromUtf8(text ? text : ""));
        s_running->showFailure(message);
        s_running->engineFailed(message.isEmpty() ? QStringLiteral("Engine error") : message);
    } catch (...) {
    }
}
