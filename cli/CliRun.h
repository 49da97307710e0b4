// What the terminal's commands share: its messages, the inputs probed, the engine instance,
// and the queue run with its progress on the terminal.
#pragma once

#include "ConvertState.h"
#include "MclDef.h"
#include "QueueRunner.h"
#include "SourceProbe.h"
#include "TaskListLock.h"
#include "TaskTable.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace fwcli {

extern const QString Program;

void printErr(const QString &text);
// A line on standard output, flushed at once.
void printOut(const QString &text);
// Probes every input; the first that cannot be used ends the command (UsageError).
std::vector<SourceFacts> probeInputs(const QStringList &inputs);
QString absoluteOutput(const QString &output);
// False, having said why, when another program holds the task list.
bool lockList(TaskListLock &lock, const QString &path);
// Runs the table's waiting tasks. save, when set, runs after every status change; hooksFor,
// when set, gives the runner's hooks for the terminal's view. The exit status.
int runTasks(ConvertState &state, TaskTable &table, bool json, const std::function<void()> &save,
             const std::function<RunnerHooks(RunnerView &)> &hooksFor = {});
QString percentText(double share);

// The engine instance of one command, and the records it runs.
struct Engine {
    Engine() { state.EngineHandle = MclCreate(); }
    ~Engine()
    {
        MclFree(state.EngineHandle);
        state.TaskInfoList.clear();
    }
    ConvertState state;
};


} // namespace fwcli
