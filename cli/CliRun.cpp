/*
 * Holds what the commands share: output in the terminal's encoding, probing of inputs, the lock on
 * the task list and the run of the queue. runTasks ties a TerminalView, a QueueRunner and a
 * TerminationSignals together for one run: status changes go through the view to the caller's
 * save, a signal stops the runner, and the view's counts and the first signal decide the exit
 * status.
 */
#include "CliRun.h"

#include "CliCommands.h"
#include "CliOptions.h"
#include "TerminalView.h"
#include "TerminationSignals.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <csignal>
#include <cstdio>

namespace fwcli {

// Has external linkage, which a const at namespace level lacks by itself, because the header
// included above declares it extern.
const QString Program = QStringLiteral("framewell-cli");

void printErr(const QString &text)
{
    const QByteArray bytes = (text + QLatin1Char('\n')).toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
}

void printOut(const QString &text)
{
    const QByteArray bytes = (text + QLatin1Char('\n')).toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    // A reader of the JSON lines follows the run as it goes, not when it ends.
    std::fflush(stdout);
}

// The facts stand in the order of the inputs, so the two lists can be walked by the same index.
// The message uses the name as typed, not the absolute path that is probed.
std::vector<SourceFacts> probeInputs(const QStringList &inputs)
{
    std::vector<SourceFacts> facts;
    for (const QString &input : inputs) {
        SourceFacts s = ProbeSource(QFileInfo(input).absoluteFilePath());
        if (!s.usable())
            throw UsageError(QStringLiteral("%1: %2").arg(input, s.problem));
        facts.push_back(std::move(s));
    }
    return facts;
}

QString absoluteOutput(const QString &output)
{
    return QFileInfo(output).absoluteFilePath();
}

// An empty error text means that the lock itself worked but someone else has it; the holder is
// named if known.
bool lockList(TaskListLock &lock, const QString &path)
{
    if (lock.tryLock(path, QStringLiteral("framewell-cli run")))
        return true;
    if (!lock.error().isEmpty())
        printErr(QStringLiteral("%1: %2").arg(Program, lock.error()));
    else
        printErr(QStringLiteral("%1: the task list %2 is in use%3.")
                     .arg(Program, path, lock.heldBy().isEmpty() ? QString() : QStringLiteral(" by ") + lock.heldBy()));
    return false;
}

int runTasks(ConvertState &state, TaskTable &table, bool json, const std::function<void()> &save,
             const std::function<RunnerHooks(RunnerView &)> &hooksFor)
{
    // The order of these three matters: the hooks may refer to the view, and the signal connection
    // holds a reference to the runner, so the signals must be destroyed first, which the reverse
    // order of destruction ensures.
    TerminalView view(state, table, json);
    QueueRunner runner(state, view, table, hooksFor ? hooksFor(view) : RunnerHooks{});
    // The first signal stops the run and sets the exit status; a second of the same kind ends
    // the program at once.
    TerminationSignals interrupt({SIGINT, SIGTERM}, TerminationSignals::Second::EndsAtOnce);
    QObject::connect(&interrupt, &TerminationSignals::received, [&runner](int) { runner.btnStopClick(); });
    view.onStatusChange = save;

    // A signal that came before the run is read here, so the run does not start.
    QCoreApplication::processEvents();
    if (interrupt.first() == 0)
        runner.btnExecuteClick();
    // Saves once more after the run, and also when a signal kept it from starting and no status
    // changed.
    if (save)
        save();

    int code = CliExit::Done;
    QString status = QStringLiteral("done");
    // An interruption outranks failed tasks in the exit status. SIGTERM, which is 15, gives 128 +
    // 15 = 143; SIGINT has its own named status.
    if (const int signal = interrupt.first()) {
        code = signal == SIGINT ? CliExit::Interrupted : 128 + signal;
        status = QStringLiteral("interrupted");
        view.message(QStringLiteral("%1: interrupted; nothing half-made was kept.").arg(Program));
    } else if (view.failedCount() > 0) {
        code = CliExit::Failed;
        status = QStringLiteral("failed");
    }
    if (json)
        view.emitJson({{QStringLiteral("event"), QStringLiteral("end")},
                       {QStringLiteral("status"), status},
                       {QStringLiteral("completed"), view.completedCount()},
                       {QStringLiteral("failed"), view.failedCount()},
                       {QStringLiteral("exit"), code}});
    return code;
}

// Takes a share, not a percentage: 0.4567 gives 45.7%.
QString percentText(double share)
{
    return QString::number(share * 100, 'f', 1) + QLatin1Char('%');
}

} // namespace fwcli
