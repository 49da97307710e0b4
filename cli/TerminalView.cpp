/*
 * Reports a queue run as text on standard error or as JSON lines on standard output.
 * rowStatusChanged opens and closes the report of a task and keeps the running row in m_row; in
 * between, showPercent stores the percentage and showText sets off progressLine, which decides
 * whether a line is due. Plain messages pass through message, which first ends a progress line
 * still being redrawn.
 */
#include "TerminalView.h"

#include "TaskInfo.h"

#include <QJsonDocument>

#include <cstdio>
#include <unistd.h>

namespace {
// 3725 seconds give 1:02:05. A negative number stands for an unknown time and gives dashes.
QString clock(qint64 seconds)
{
    if (seconds < 0)
        return QStringLiteral("--:--:--");
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void writeErr(const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}
} // namespace

TerminalView::TerminalView(ConvertState &state, TaskTable &table, bool json)
    : m_state(state), m_table(table), m_json(json), m_terminal(::isatty(STDERR_FILENO) == 1)
{
}

void TerminalView::emitJson(const QJsonObject &object)
{
    // The compact form has no line breaks of its own, so one object is one line for a reader.
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fflush(stdout);
}

void TerminalView::message(const QString &text)
{
    endLine();
    writeErr(text + QLatin1Char('\n'));
}

void TerminalView::endLine()
{
    if (m_lineOpen) {
        writeErr(QStringLiteral("\n"));
        m_lineOpen = false;
    }
}

void TerminalView::showText(ProgressText which, const QString &text)
{
    if (which == ProgressText::Status)
        m_lastStatusText = text;
    // Frames are shown last of each progress step.
    if (which == ProgressText::Frames && text != QLatin1String("-"))
        progressLine(false);
}

// Only stores the number; it is shown when the frame count of the same step arrives.
void TerminalView::showPercent(int percent)
{
    m_percent = percent;
}

void TerminalView::progressLine(bool force)
{
    const qint64 ms = m_taskClock.isValid() ? m_taskClock.elapsed() : 0;
    const int frames = m_state.FramesDone;
    // The speed is the average since the task began: 250 frames in 10000 ms are 25 fps. With 1000
    // frames in total, 750 / 25 gives 30 seconds left. Before the first frame there is no speed,
    // and left is -1 for unknown.
    const double fps = ms > 0 ? frames * 1000.0 / double(ms) : 0.0;
    const qint64 left = fps > 0 ? qint64((m_state.TotalFrames - frames) / fps + 0.5) : -1;
    if (m_json) {
        // In JSON a progress line comes only when the percentage has changed, however often frames
        // are reported.
        if (!force && m_percent == m_lastShownPercent)
            return;
        m_lastShownPercent = m_percent;
        emitJson({{QStringLiteral("event"), QStringLiteral("progress")},
                  {QStringLiteral("task"), taskNumber(m_row)},
                  {QStringLiteral("percent"), m_percent},
                  {QStringLiteral("frames"), frames},
                  {QStringLiteral("fps"), qRound(fps * 10) / 10.0},
                  {QStringLiteral("elapsed"), qRound(ms / 100.0) / 10.0},
                  {QStringLiteral("left"), double(left)}});
        return;
    }
    const QString line = QStringLiteral("%1%  %2 frames  %3 fps  elapsed %4  left %5")
                             .arg(m_percent, 3)
                             .arg(frames)
                             .arg(fps, 0, 'f', 1)
                             .arg(clock(ms / 1000), clock(left));
    if (m_terminal) {
        // A redraw ten times a second is plenty for the eye.
        if (!force && m_drawClock.isValid() && m_drawClock.elapsed() < 100)
            return;
        m_drawClock.start();
        // The carriage return goes back to the start of the line, and the escape sequence clears
        // what a longer earlier line left behind.
        writeErr(QStringLiteral("\r") + line + QStringLiteral("\x1b[K"));
        m_lineOpen = true;
    } else {
        // Plain lines for logs: one at every tenth.
        if (!force && m_percent / 10 == m_lastShownPercent / 10)
            return;
        m_lastShownPercent = m_percent;
        writeErr(line + QLatin1Char('\n'));
    }
}

void TerminalView::showNotice(const QString &text)
{
    if (m_json)
        emitJson({{QStringLiteral("event"), QStringLiteral("note")}, {QStringLiteral("task"), taskNumber(m_row)}, {QStringLiteral("text"), text}});
    else
        message(QStringLiteral("Task %1: note: %2").arg(taskNumber(m_row)).arg(text));
}

void TerminalView::rowStatusChanged(int row, const QString &status)
{
    const TTaskInfo *task = m_table.record(row);
    const QString source = m_table.cell(row, TaskColumn::SourceFile);
    const QString output = m_table.cell(row, TaskColumn::OutputFile);
    if (status == Status::Running) {
        m_row = row;
        m_percent = 0;
        // No real percentage is -1, so the first JSON progress line appears even at 0 percent.
        m_lastShownPercent = -1;
        m_taskClock.start();
        m_drawClock.invalidate();
        if (m_json)
            emitJson({{QStringLiteral("event"), QStringLiteral("start")},
                      {QStringLiteral("task"), taskNumber(row)},
                      {QStringLiteral("kind"), TaskTable::kindText(task ? task->Task : 0)},
                      {QStringLiteral("source"), source},
                      {QStringLiteral("output"), output}});
        else
            message(QStringLiteral("Task %1: %2 %3 -> %4")
                        .arg(taskNumber(row))
                        .arg(TaskTable::kindText(task ? task->Task : 0), source, output));
    } else if (row == m_row) {
        if (status == Status::Completed) {
            m_completed.insert(task);
            m_percent = 100;
            // Forced, so that the line at 100 percent is not held back by the limits on redrawing.
            progressLine(true);
        } else if (status == Status::Failed) {
            ++m_failed;
        }
        const double elapsed = m_taskClock.isValid() ? qRound(m_taskClock.elapsed() / 100.0) / 10.0 : 0.0;
        if (m_json) {
            QJsonObject o{{QStringLiteral("event"), QStringLiteral("status")},
                          {QStringLiteral("task"), taskNumber(row)},
                          {QStringLiteral("status"), status},
                          {QStringLiteral("elapsed"), elapsed}};
            if (status == Status::Failed)
                o.insert(QStringLiteral("error"), m_state.FailureText);
            emitJson(o);
        } else if (status == Status::Failed) {
            message(QStringLiteral("Task %1 failed: %2").arg(taskNumber(row)).arg(m_state.FailureText));
        } else {
            message(QStringLiteral("Task %1: %2").arg(taskNumber(row)).arg(status));
        }
        // The task is closed: a later change to the same row is not counted again unless it runs
        // anew.
        m_row = -1;
    }
    // Called last, when the counts and the report are up to date. runTasks puts the caller's save
    // here.
    if (onStatusChange)
        onStatusChange();
}
