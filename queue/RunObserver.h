// What a queue run tells whoever follows it from outside the main window: its start, the
// running task's progress, the end of each task and of the run. The queue runner calls it on
// the GUI thread, also from inside the engine's progress callback: it must not block or throw.
#pragma once

#include <QString>

class RunObserver {
public:
    virtual ~RunObserver() = default;
    // tasks: how many the run is to convert, as it starts (tasks added meanwhile come on top).
    virtual void runStarted(int tasks) = 0;
    // The running task's progress, as the progress bar shows it.
    virtual void taskProgress(int percent) = 0;
    // status: the task's row status at its end; empty when its row was removed meanwhile.
    virtual void taskEnded(const QString &status) = 0;
    // aborted: the run was aborted rather than run to its end.
    virtual void runEnded(bool aborted) = 0;
};
