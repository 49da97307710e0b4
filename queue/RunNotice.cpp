#include "RunNotice.h"

#include "DesktopBus.h"
#include "TaskInfo.h"

#include <algorithm>
#include <cmath>

void RunNotice::runStarted(int tasks)
{
    m_tasks = tasks;
    m_ended = 0;
    m_completed = 0;
    m_failed = 0;
    m_shownPercent = -1;
    showProgress(0, tasks);
}

void RunNotice::taskProgress(int percent)
{
    showProgress(m_ended + std::clamp(percent, 0, 100) / 100.0, std::max(m_tasks, m_ended + 1));
}

void RunNotice::taskEnded(const QString &status)
{
    ++m_ended;
    if (status == Status::Completed)
        ++m_completed;
    else if (status == Status::Failed)
        ++m_failed;
    showProgress(m_ended, std::max(m_tasks, m_ended));
}

void RunNotice::runEnded(bool aborted)
{
    ClearLauncherProgress();
    // A run that converted nothing (no row was waiting) has nothing to tell.
    if (m_ended > 0)
        SendDesktopNotification(summaryText(aborted), bodyText(m_completed, m_failed));
}

void RunNotice::showProgress(double tasksDone, int tasks)
{
    // The progress callback comes every few hundredths of a second; the taskbar needs to hear
    // only whole percents of the run.
    const int percent = tasks > 0 ? static_cast<int>(std::floor(100.0 * tasksDone / tasks)) : 0;
    if (percent == m_shownPercent)
        return;
    m_shownPercent = percent;
    ShowLauncherProgress(percent / 100.0);
}

QString RunNotice::summaryText(bool aborted)
{
    return aborted ? QStringLiteral("Conversion queue aborted") : QStringLiteral("Conversion queue finished");
}

QString RunNotice::bodyText(int completed, int failed)
{
    const QString tasks = completed == 1 ? QStringLiteral("task") : QStringLiteral("tasks");
    return QStringLiteral("%1 %2 completed, %3 failed.").arg(completed).arg(tasks).arg(failed);
}
