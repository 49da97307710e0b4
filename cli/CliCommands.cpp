/*
 * Turns a command line into one command and an exit status. RunCli parses, answers help and
 * version, checks the options and passes the parsed Options to a command function; a UsageError or
 * FwError thrown on the way becomes a message and a status there. Convert, split and join share
 * one path: probe the inputs, build the tasks, check them, and only then append them to the saved
 * list or run them at once. Run works through the saved list and writes it back, while list and
 * probe only print. Whatever writes that list locks it before loading it and holds the lock until
 * done.
 */
#include "CliCommands.h"

#include "CliDisc.h"
#include "CliOptions.h"
#include "CliRun.h"

#include "FwError.h"
#include "MclDef.h"
#include "OutputName.h"
#include "SourceProbe.h"
#include "TaskBuild.h"
#include "TaskListFile.h"
#include "TaskListLock.h"
#include "TrackChoice.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <tuple>
#include <cstdio>
#include <optional>

namespace fwcli {
namespace {

// Convert gives one task per source, split one task that cuts the first source into clips, and the
// last branch, join, one task over all sources in the given order. Split and join read
// sources.front(), so the list must not be empty.
std::vector<std::unique_ptr<TTaskInfo>> buildTasks(const Options &o, const std::vector<SourceFacts> &sources)
{
    std::vector<std::unique_ptr<TTaskInfo>> tasks;
    const OutputSettings &s = o.settings;
    if (o.command == QLatin1String("convert")) {
        for (const SourceFacts &src : sources) {
            // Without a range the task covers the source from 0 to its length. A typed range must
            // lie inside that: for a source of length 15, 5 to 15 passes, while 10 to 20 and 10 to
            // 10 are refused.
            int32_t from = 0, to = src.length;
            if (o.range) {
                std::tie(from, to) = *o.range;
                if (!(to <= src.length && to > from))
                    throw UsageError(QStringLiteral("%1: the range must end after it starts and not after the end "
                                                    "of the source (%2 s).")
                                         .arg(src.path)
                                         .arg(src.length));
            }
            const QString dest = o.output.isEmpty() ? ConvertOutputName(src.path, s.target) : absoluteOutput(o.output);
            // With length 60 and 60.4 exact seconds, a typed range ending at 60 is below 60.4, so
            // IsFull is cleared; the same source without a range keeps what MakeConvertTask set.
            tasks.push_back(MakeConvertTask(s, src, from, to, dest));
            // A range typed out is cut where it says, though it ends in the source's last whole
            // second: the task would otherwise take the source whole, partial second and all.
            if (o.range && to < src.seconds)
                tasks.back()->Items.front()->IsFull = false;
        }
    } else if (o.command == QLatin1String("split")) {
        const SourceFacts &src = sources.front();
        // DefaultClips may return fewer clips than asked for, or none, which is why back() is
        // guarded here and the count is looked at again further down.
        std::vector<ClipRange> clips = DefaultClips(src, o.clips, s.target);
        // The dialog's layout rounds the step and lets the user correct the rows; here nobody
        // sees them, so the last clip runs to the end and nothing of the source is dropped.
        if (!clips.empty())
            clips.back().to = src.length;
        if (!o.output.isEmpty())
            for (size_t i = 0; i < clips.size(); ++i)
                clips[i].dest = ClipOutputName(absoluteOutput(o.output), int(i) + 1, s.target);
        if (clips.empty())
            throw UsageError(QStringLiteral("%1 is too short to split.").arg(src.path));
        // Too few clips is only a notice: with 10 wanted and 7 possible, the split goes on with 7.
        if (int(clips.size()) < o.clips)
            printErr(QStringLiteral("%1: %2 s give only %3 clips.").arg(Program).arg(src.length).arg(clips.size()));
        tasks.push_back(MakeSplitTask(s, src, clips));
    } else {
        const QString dest = o.output.isEmpty() ? ConvertOutputName(sources.front().path, s.target) : absoluteOutput(o.output);
        tasks.push_back(MakeJoinTask(s, sources, dest));
    }
    return tasks;
}

// The checks on tracks and output paths come before the branch on o.queue, so one bad task leaves
// the saved list untouched and starts no conversion, even when the other tasks are good.
int buildCommand(const Options &o)
{
    // Declared before the TaskTable objects, which are given a pointer to its task list: locals
    // are destroyed in reverse order, so the list outlives the tables.
    Engine engine;
    const std::vector<SourceFacts> sources = probeInputs(o.inputs);
    // o is const, so the codec is settled in a copy. Only AVI has it chosen here; other targets
    // keep the setting as parsed.
    Options opts = o;
    if (opts.settings.target == QLatin1String("AVI"))
        opts.settings.codec = chooseCodec(o.codec);
    std::vector<std::unique_ptr<TTaskInfo>> tasks;
    try {
        // Errors from building are rethrown as UsageError because they come from what was asked
        // for; the exit status is then Usage instead of Failed.
        tasks = buildTasks(opts, sources);
    } catch (const FwError &e) {
        throw UsageError(e.text());
    }
    for (const auto &task : tasks) {
        applyTrackOptions(o, *task);
        if (const QString problem = TrackChoiceProblemEverySource(*task); !problem.isEmpty())
            throw UsageError(problem);
    }
    // Refused before anything runs, as the dialogs refuse them.
    for (const auto &task : tasks)
        for (const auto &item : task->Items)
            if (const QString problem = OutputPathProblem(item->Dest); !problem.isEmpty())
                throw UsageError(problem);

    if (o.queue) {
        // Held over load, add and save together. Were it taken only for the save, another holder
        // of the lock could change the file after it was read, and that change would be lost here.
        TaskListLock lock;
        if (!lockList(lock, o.listPath))
            return CliExit::ListInUse;
        TaskTable table(&engine.state.TaskInfoList);
        LoadTaskList(table, o.listPath);
        for (auto &task : tasks) {
            // The task now belongs to the table, so the messages read its cells instead of the
            // moved pointer. Rows count from 0 and shown numbers from 1: row 3 is task 4, as in
            // listCommand.
            const int row = table.addTask(std::move(task), Status::Waiting);
            if (o.json)
                printOut(QString::fromUtf8(
                    QJsonDocument(QJsonObject{{QStringLiteral("event"), QStringLiteral("queued")},
                                              {QStringLiteral("task"), row + 1},
                                              {QStringLiteral("source"), table.cell(row, TaskColumn::SourceFile)},
                                              {QStringLiteral("output"), table.cell(row, TaskColumn::OutputFile)}})
                        .toJson(QJsonDocument::Compact)));
            else
                printErr(QStringLiteral("Queued as task %1: %2 -> %3")
                             .arg(row + 1)
                             .arg(table.cell(row, TaskColumn::SourceFile), table.cell(row, TaskColumn::OutputFile)));
        }
        try {
            SaveTaskList(table, o.listPath);
        } catch (const FwError &e) {
            printErr(QStringLiteral("%1: %2").arg(Program, e.text()));
            return CliExit::Failed;
        }
        return CliExit::Done;
    }

    TaskTable table(&engine.state.TaskInfoList);
    for (auto &task : tasks)
        table.addTask(std::move(task), Status::Waiting);
    // These tasks never reach the list file, so no lock is taken and no save function is passed.
    return runTasks(engine.state, table, o.json, {});
}

int runCommand(const Options &o)
{
    // The lock is held for the whole run, not just for the load, because save rewrites the file
    // whenever runTasks calls it.
    TaskListLock lock;
    if (!lockList(lock, o.listPath))
        return CliExit::ListInUse;
    Engine engine;
    TaskTable table(&engine.state.TaskInfoList);
    LoadTaskList(table, o.listPath);
    bool saveFailed = false;
    // A failed save must not stop the conversions, so the error ends here. It is printed once, and
    // the flag stays set even if a later save works.
    const auto save = [&] {
        try {
            SaveTaskList(table, o.listPath);
        } catch (const FwError &e) {
            if (!saveFailed)
                printErr(QStringLiteral("%1: %2").arg(Program, e.text()));
            saveFailed = true;
        }
    };
    const int code = runTasks(engine.state, table, o.json, save);
    // A failed save only replaces Done: an interrupted run with a failed save still returns
    // Interrupted.
    return code == CliExit::Done && saveFailed ? CliExit::Failed : code;
}

// The track choice of a task as the list shows it; empty when it has none.
QString choiceText(const TTaskInfo *task)
{
    if (!task)
        return QString();
    // AudioTracks takes precedence over AudioTrack, while both subtitle fields can appear
    // together. AudioTrack 2 with SubtitleTrack 3 gives [sound 2, subtitles 3].
    QStringList parts;
    if (!task->AudioTracks.isEmpty())
        parts << QStringLiteral("sound %1").arg(task->AudioTracks);
    else if (!task->AudioTrack.isEmpty())
        parts << QStringLiteral("sound %1").arg(task->AudioTrack);
    if (!task->SubtitleStreams.isEmpty())
        parts << QStringLiteral("subtitle streams %1").arg(task->SubtitleStreams);
    if (!task->SubtitleTrack.isEmpty())
        parts << QStringLiteral("subtitles %1").arg(task->SubtitleTrack);
    if (parts.isEmpty())
        return QString();
    return QStringLiteral("  [%1]").arg(parts.join(QStringLiteral(", ")));
}

int probeCommand(const Options &o)
{
    // An input that cannot be read sets the status for good, but the loop goes on, so the readable
    // ones are still printed. A problem found by ProbeSource is only printed and leaves the status
    // alone.
    int code = CliExit::Done;
    for (const QString &input : o.inputs) {
        const QString path = QFileInfo(input).absoluteFilePath();
        QList<SourceTrack> tracks;
        QString error;
        if (!ReadTracks(path, tracks, &error)) {
            printErr(QStringLiteral("%1: %2").arg(Program, error));
            code = CliExit::Usage;
            continue;
        }
        const SourceFacts facts = ProbeSource(path);
        if (o.json) {
            printOut(QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("event"), QStringLiteral("source")},
                                                                 {QStringLiteral("source"), path},
                                                                 {QStringLiteral("width"), facts.width},
                                                                 {QStringLiteral("height"), facts.height},
                                                                 {QStringLiteral("fps"), facts.frameRate},
                                                                 {QStringLiteral("seconds"), facts.seconds},
                                                                 {QStringLiteral("problem"), facts.problem}})
                                           .toJson(QJsonDocument::Compact)));
            for (const SourceTrack &t : tracks)
                printOut(QString::fromUtf8(
                    QJsonDocument(QJsonObject{{QStringLiteral("event"), QStringLiteral("track")},
                                              {QStringLiteral("source"), path},
                                              {QStringLiteral("kind"), t.kind == MCL_TRACK_SOUND ? QStringLiteral("sound") : QStringLiteral("subtitles")},
                                              {QStringLiteral("number"), t.number},
                                              {QStringLiteral("language"), t.language},
                                              {QStringLiteral("title"), t.title},
                                              {QStringLiteral("codec"), t.codec},
                                              {QStringLiteral("default"), t.isDefault},
                                              {QStringLiteral("forced"), t.forced},
                                              {QStringLiteral("picture"), t.picture},
                                              {QStringLiteral("file"), t.file}})
                        .toJson(QJsonDocument::Compact)));
            continue;
        }
        printOut(facts.usable() ? QStringLiteral("%1: %2x%3, %4 fps, %5 s").arg(path).arg(facts.width).arg(facts.height).arg(facts.frameRate).arg(facts.length)
                                : QStringLiteral("%1: %2").arg(path, facts.problem));
        for (const SourceTrack &t : tracks)
            printOut(QStringLiteral("  %1 %2").arg(t.kind == MCL_TRACK_SOUND ? QStringLiteral("sound    ") : QStringLiteral("subtitles"), TrackText(t)));
        if (tracks.isEmpty())
            printOut(QStringLiteral("  no sound or subtitle tracks"));
    }
    return code;
}

int listCommand(const Options &o)
{
    // A plain list is enough since nothing runs. The lock is not asked for, so a run that holds it
    // does not turn this command away.
    TaskInfoList tasks;
    TaskTable table(&tasks);
    LoadTaskList(table, o.listPath);
    for (int row = 0; row < table.rowCount(); ++row) {
        const TTaskInfo *task = table.record(row);
        if (o.json) {
            QJsonObject entry{{QStringLiteral("event"), QStringLiteral("task")},
                              {QStringLiteral("task"), row + 1},
                              {QStringLiteral("status"), table.status(row)},
                              {QStringLiteral("kind"), table.cell(row, TaskColumn::Task)},
                              {QStringLiteral("target"), table.cell(row, TaskColumn::ConvertTo)},
                              {QStringLiteral("duration"), table.cell(row, TaskColumn::Duration)},
                              {QStringLiteral("source"), table.cell(row, TaskColumn::SourceFile)},
                              {QStringLiteral("output"), table.cell(row, TaskColumn::OutputFile)}};
            // These keys are present only when the task has the value, so a reader must test for
            // them. Both audio and sound_tracks can appear, where choiceText would show just
            // AudioTracks.
            if (task && !task->AudioTrack.isEmpty())
                entry.insert(QStringLiteral("audio"), task->AudioTrack);
            if (task && !task->SubtitleTrack.isEmpty())
                entry.insert(QStringLiteral("subtitles"), task->SubtitleTrack);
            if (task && !task->AudioTracks.isEmpty())
                entry.insert(QStringLiteral("sound_tracks"), task->AudioTracks);
            if (task && !task->SubtitleStreams.isEmpty())
                entry.insert(QStringLiteral("subtitle_streams"), task->SubtitleStreams);
            printOut(QString::fromUtf8(QJsonDocument(entry).toJson(QJsonDocument::Compact)));
        } else {
            // Negative widths pad on the right, positive ones on the left, so row 0 prints as "
            // 1". Paths and choice go in through one multi-argument arg() call, so a %8 inside a
            // path is not taken for a placeholder.
            printOut(QStringLiteral("%1  %2  %3  %4  %5  %6 -> %7%8")
                         .arg(row + 1, 3)
                         .arg(table.status(row), -9)
                         .arg(table.cell(row, TaskColumn::Task), -7)
                         .arg(table.cell(row, TaskColumn::ConvertTo), -6)
                         .arg(table.cell(row, TaskColumn::Duration))
                         .arg(table.cell(row, TaskColumn::SourceFile), table.cell(row, TaskColumn::OutputFile), choiceText(task)));
        }
    }
    return CliExit::Done;
}

} // namespace
} // namespace fwcli

using namespace fwcli;

int RunCli(const QStringList &arguments)
{
    QCommandLineParser parser;
    try {
        const Options o = parse(arguments, parser);
        // Help and version are answered before the command is looked at, so they work without one.
        if (parser.isSet(QStringLiteral("help"))) {
            printOut(parser.helpText());
            return CliExit::Done;
        }
        if (parser.isSet(QStringLiteral("version"))) {
            printOut(Program + QLatin1Char(' ') + QCoreApplication::applicationVersion());
            return CliExit::Done;
        }
        if (o.command.isEmpty())
            throw UsageError(QStringLiteral("Give a command: convert, split, join, disc, run, list or probe."));
        checkCommandOptions(o, parser);
        // The library's own lines are dropped unless asked for: they name no file and mean
        // little to a user, and a damaged recording gives hundreds.
        if (parser.isSet(QStringLiteral("verbose"))) {
            qputenv("FRAMEWELL_VERBOSE", "1");
            MclSetLogFile(nullptr);
        }
        if (o.command == QLatin1String("run"))
            return runCommand(o);
        if (o.command == QLatin1String("list"))
            return listCommand(o);
        if (o.command == QLatin1String("probe"))
            return probeCommand(o);
        if (o.command == QLatin1String("convert") || o.command == QLatin1String("split")
            || o.command == QLatin1String("join"))
            return buildCommand(o);
        if (o.command == QLatin1String("disc"))
            return discCommand(o);
        throw UsageError(QStringLiteral("Unknown command '%1'.").arg(o.command));
    } catch (const UsageError &e) {
        // Wrong use gets a hint at the help and its own status, so a script can tell it from a
        // conversion that failed.
        printErr(QStringLiteral("%1: %2").arg(Program, e.text()));
        printErr(QStringLiteral("Try '%1 --help'.").arg(Program));
        return CliExit::Usage;
    } catch (const FwError &e) {
        printErr(QStringLiteral("%1: %2").arg(Program, e.text()));
        return CliExit::Failed;
    }
}
