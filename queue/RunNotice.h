// Tells the desktop about a queue run: the run's progress on the program's taskbar entry while
// it goes on, cleared at its end, and a notification with how many tasks completed and how many
// failed. Nothing waits for the desktop, and without a session bus nothing happens.
#pragma once

#include "RunObserver.h"

class RunNotice final : public RunObserver {
public:
    void runStarted(int tasks) override;
    void taskProgress(int percent) override;
    void taskEnded(const QString &status) override;
    void runEnded(bool aborted) override;

    // The notification's texts for a run's counts.
    static QString summaryText(bool aborted);
    static QString bodyText(int completed, int failed);

private:
    // tasksDone of tasks, the running one counted by its fraction.
    void showProgress(double tasksDone, int tasks);

    int m_tasks = 0;
    int m_ended = 0;
    int m_completed = 0;
    int m_failed = 0;
    int m_shownPercent = -1; // of the whole run, as last sent
};
