/*
 * Makes a disc image from the input files in one run. It first refuses what can be refused without
 * converting: a bad capacity, disc job, title name or track choice. Then it decides for each input
 * whether the file goes on the disc as it is or is converted, and with a capacity given lets
 * DiscFit set the rates. The outcome is a table of conversions and a QueuedDisc; runTasks works
 * through the table and calls the hooks, through which DiscQueue corrects waiting rates and
 * authors the image. Vectors indexed by input position tie these steps together.
 */
#include "CliDisc.h"

#include "CliCommands.h"
#include "CliOptions.h"
#include "CliRun.h"
#include "DiscAuthor.h"
#include "DiscFit.h"
#include "DiscQueue.h"
#include "FwError.h"
#include "TaskBuild.h"
#include "TrackChoice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace fwcli {

// Converts the inputs into a hidden work folder beside the image, fitting their rates to the
// disc when asked, then authors the image: the same queued disc as the window's Make Disc, run
// over this command's own tasks. Nothing of it is left when a step fails.
int discCommand(const Options &o)
{
    const DiscTarget target = *DiscTargetFromName(o.settings.target);
    const bool pal = o.settings.tv == QLatin1String("PAL");
    const QString image = absoluteOutput(o.output);
    std::optional<DiscCapacity> capacity;
    if (!o.fit.isEmpty()) {
        QString why;
        capacity = ParseDiscCapacity(o.fit, target, &why);
        if (!capacity)
            throw UsageError(why);
    }
    // A menu exists only on a DVD, so asking for one elsewhere has no effect, and names given
    // without it are refused below.
    const bool menu = o.menu && target == DiscTarget::Dvd;
    // Checked before anything is converted: a wrong name or too many titles are found now, not
    // after an hour.
    {
        DiscJob named;
        named.target = target;
        named.image = image;
        named.chapterMinutes = o.chapters;
        // The titles do not exist yet, so this program's own file, which does, takes the place of
        // each one; JobProblem can then judge the rest of the job.
        for (qsizetype i = 0; i < o.inputs.size(); ++i)
            named.titles.push_back({QCoreApplication::applicationFilePath(), QString(), 1, false});
        if (const QString problem = DiscAuthor::JobProblem(named); !problem.isEmpty())
            throw UsageError(problem);
        if (!o.names.empty() && !menu)
            throw UsageError(QStringLiteral("--name names a title on the menu; this disc has none."));
        for (const auto &[number, name] : o.names)
            if (number > o.inputs.size())
                throw UsageError(QStringLiteral("--name %1: the disc has titles 1 to %2.").arg(number).arg(o.inputs.size()));
    }
    const std::vector<SourceFacts> sources = probeInputs(o.inputs);
    // Every title takes the same track choice, checked against each input now.
    for (const SourceFacts &src : sources) {
        // This task is made only to be checked and is dropped at the end of each turn; nothing is
        // written to its output path.
        const auto check = MakeConvertTask(o.settings, src, 0, src.length, image);
        applyTrackOptions(o, *check);
        if (const QString problem = TrackChoiceProblemEverySource(*check); !problem.isEmpty())
            throw UsageError(problem);
    }
    // Subtitles asked for (burned in, or a DVD's streams) need a conversion.
    const bool burning = !o.burn.isEmpty() || (!o.subtitles.isEmpty() && o.subtitles != QLatin1String("none"));

    Engine engine;
    const DiscWorkFolder work(QFileInfo(image).absolutePath(), QStringLiteral(".framewell-titles-"));
    if (!work.problem().isEmpty())
        throw FwError(QStringLiteral("Cannot make the titles: %1").arg(work.problem()));
    // An input already in the target's form goes on the disc as it is, unless the fit would
    // give it a lower rate than it has.
    const size_t count = sources.size();
    std::vector<QString> need(count);
    std::vector<DiscFitTask> fitTasks;
    for (size_t i = 0; i < count; ++i) {
        const SourceFacts &src = sources[i];
        // An empty reason means the input is kept as it is; any other text means it is converted
        // and says why. With burning set no input is kept.
        need[i] = burning ? (o.burn.isEmpty() && target == DiscTarget::Dvd ? QStringLiteral("subtitles are added to it")
                                                                           : QStringLiteral("subtitles are burned into its picture"))
                          : DiscConversionNeed(src.path, target, pal);
        fitTasks.push_back({QFileInfo(src.path).fileName(), src.seconds, 0, -1});
    }
    DiscFitResult fitted;
    if (capacity) {
        const DiscFit fit(target, *capacity, menu);
        // First trial with every title treated as converted, on a copy so that its rates stay out
        // of fitTasks. It shows the rate each title would get, and a disc that does not fit even
        // so is refused.
        std::vector<DiscFitTask> all = fitTasks;
        fitted = fit.fit(all);
        if (!fitted.fits)
            throw UsageError(fitted.problem);
        bool kept = false;
        for (size_t i = 0; i < count; ++i) {
            if (!need[i].isEmpty())
                continue;
            const int64_t bytes = QFileInfo(sources[i].path).size();
            // Average rate of the file less the disc's sound: 900,000,000 bytes over 3600 s make
            // 2,000,000 bit/s before the sound is taken off. The floor of 1 s avoids a division by
            // zero.
            const double ownVideo = double(bytes) * 8 / std::max(1.0, sources[i].seconds) - DiscAudioRate(target);
            const int32_t given = all[i].rate > 0 ? all[i].rate : DiscNormalVideoRate(target);
            // The 2 % margin keeps titles that are barely above: at a given 4,000,000 bit/s,
            // 4,050,000 is kept and 4,100,000 converted. A VCD title is never converted for its
            // rate.
            if (target != DiscTarget::Vcd && ownVideo > given * 1.02) {
                need[i] = QStringLiteral("the fit gives it %1 kbit/s of picture, less than its own %2").arg(given / 1000).arg(int(ownVideo / 1000));
                continue;
            }
            fitTasks[i].realBytes = bytes;
            kept = true;
        }
        // Second fit: kept titles now count with their real size, and the rates of the others are
        // worked out around them.
        fitted = fit.fit(fitTasks);
        // Without a kept title another attempt would change nothing. With one, realBytes goes back
        // to -1, the mark for a title still to be converted, and all are fitted again.
        if (kept && !fitted.fits) {
            // The kept titles leave the others too little: all of them are converted.
            for (size_t i = 0; i < count; ++i)
                if (need[i].isEmpty()) {
                    need[i] = QStringLiteral("the disc is too full to keep it as it is");
                    fitTasks[i].realBytes = -1;
                }
            fitted = fit.fit(fitTasks);
        }
        if (!fitted.fits)
            throw UsageError(fitted.problem);
    }

    // The disc's titles in input order: a task each for those converted, the file itself for
    // those kept (known to the disc by their files, as a title converted before a restart).
    QueuedDisc disc;
    disc.target = target;
    disc.pal = pal;
    disc.capacity = o.fit;
    disc.chapterMinutes = o.chapters;
    disc.menu = menu;
    disc.image = image;
    disc.fitted = capacity.has_value();
    // Both vectors follow input order and hold null for a kept title. They do not own: the table
    // does once addTask has taken the task, and statusOf finds rows by these same addresses.
    std::vector<const TTaskInfo *> discTasks;
    std::vector<TTaskInfo *> records(count, nullptr);
    TaskTable table(&engine.state.TaskInfoList);
    for (size_t i = 0; i < count; ++i) {
        const SourceFacts &src = sources[i];
        const QString dest = QDir(work.path()).filePath(QStringLiteral("title%1.mpg").arg(i + 1, 2, 10, QLatin1Char('0')));
        // A task is built for a kept title too, since DiscWideTitle reads it; it is destroyed at
        // the continue.
        auto task = MakeConvertTask(o.settings, src, 0, src.length, dest);
        task->VideoBitRate = fitTasks[i].rate;
        applyTrackOptions(o, *task);
        if (need[i].isEmpty()) {
            disc.tasks << QueuedDiscTask{{src.path}, {src.seconds}, DiscWideTitle(*task, target), true};
            discTasks.push_back(nullptr);
            printErr(QStringLiteral("%1: %2 is already %3: it goes on the disc as it is.").arg(Program, src.path, DiscTargetName(target)));
            if (o.json)
                printOut(QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("event"), QStringLiteral("title")},
                                                                      {QStringLiteral("source"), src.path},
                                                                      {QStringLiteral("converted"), false}})
                                               .toJson(QJsonDocument::Compact)));
            continue;
        }
        records[i] = task.get();
        disc.tasks << QueuedDiscTask();
        discTasks.push_back(task.get());
        if (o.json)
            printOut(QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("event"), QStringLiteral("title")},
                                                                  {QStringLiteral("source"), src.path},
                                                                  {QStringLiteral("converted"), true},
                                                                  {QStringLiteral("why"), need[i]}})
                                           .toJson(QJsonDocument::Compact)));
        table.addTask(std::move(task), Status::Waiting);
    }
    // Names count titles from 1, so number 1 is tasks[0]. The loop above gave disc.tasks one entry
    // per input, which is what the earlier check of number against the inputs relies on.
    for (const auto &[number, name] : o.names)
        disc.tasks[number - 1].names = QStringList{name};
    if (capacity) {
        int32_t rate = DiscNormalVideoRate(target);
        for (size_t i = 0; i < count; ++i)
            if (records[i] && fitTasks[i].rate > 0) {
                rate = fitTasks[i].rate;
                break;
            }
        printErr(QStringLiteral("%1: %2 titles on %3: picture at %4 kbit/s, about %5 of the disc.")
                     .arg(Program)
                     .arg(count)
                     .arg(capacity->name)
                     .arg(target == DiscTarget::Vcd ? DiscNormalVideoRate(target) / 1000 : rate / 1000)
                     .arg(percentText(fitted.share)));
    }

    DiscQueue queue(table, QString());
    queue.set(disc, discTasks);
    queue.onStep = [&o](const QString &step, int percent) {
        if (o.json)
            printOut(QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("event"), QStringLiteral("disc")},
                                                                  {QStringLiteral("step"), step},
                                                                  {QStringLiteral("percent"), percent}})
                                           .toJson(QJsonDocument::Compact)));
        else
            printErr(QStringLiteral("Disc: %1 (%2%)").arg(step).arg(percent));
    };
    const auto rates = [&] {
        std::vector<int32_t> r(count, 0);
        for (size_t i = 0; i < count; ++i)
            r[i] = records[i] ? records[i]->VideoBitRate : 0;
        return r;
    };
    // Needs a converted title: records[i] is null for a kept one, so callers test it first. A rate
    // of 0 stands for the normal rate.
    const auto rateText = [&](size_t i) { return (records[i]->VideoBitRate > 0 ? records[i]->VideoBitRate : DiscNormalVideoRate(target)) / 1000; };
    const auto statusOf = [&](const TTaskInfo *record) {
        for (int row = 0; row < table.rowCount(); ++row)
            if (table.record(row) == record)
                return table.status(row);
        return QString();
    };
    // The hooks capture view and this function's locals by reference, so they may be used only
    // while those still exist, that is, during runTasks.
    const auto hooksFor = [&](RunnerView &view) {
        RunnerHooks hooks;
        // After each title, the rates of those still waiting are worked out again from the sizes
        // really written.
        hooks.queueChanged = [&] {
            // refitWaiting changes VideoBitRate in the records themselves, so the old values are
            // copied first to tell which titles moved.
            const std::vector<int32_t> before = rates();
            // The refit must stay on the left of ||: with JSON only the messages are skipped,
            // never the refit.
            if (!queue.refitWaiting() || o.json)
                return;
            // The number shown is the input's position, not the table row: if input 1 is kept, the
            // first row is task 2.
            for (size_t i = 0; i < count; ++i)
                if (records[i] && records[i]->VideoBitRate != before[i])
                    printErr(QStringLiteral("%1: task %2 corrected to %3 kbit/s of picture.").arg(Program).arg(i + 1).arg(rateText(i)));
        };
        // Once every title is made, the disc: a fitted one that would end under 97 % first has its
        // titles that used their whole rate made again at the rate that fills it.
        hooks.runDue = [&] {
            // A title that goes from Completed back to Waiting during runDue is one to be made
            // again, which shows only by comparing the statuses before and after.
            std::vector<QString> was(count);
            for (size_t i = 0; i < count; ++i)
                if (records[i])
                    was[i] = statusOf(records[i]);
            queue.runDue(view, engine.state);
            for (size_t i = 0; i < count; ++i)
                if (records[i] && was[i] == Status::Completed && statusOf(records[i]) == Status::Waiting)
                    printErr(QStringLiteral("%1: task %2 made again at %3 kbit/s of picture to fill the disc.").arg(Program).arg(i + 1).arg(rateText(i)));
        };
        hooks.abortDue = [&] { queue.abort(); };
        hooks.hasDue = [&] { return queue.due(); };
        return hooks;
    };
    const int converted = runTasks(engine.state, table, o.json, {}, hooksFor);
    if (!queue.lastError().isEmpty())
        printErr(QStringLiteral("%1: %2").arg(Program, queue.lastError()));
    if (converted != CliExit::Done)
        return converted;
    // The conversions may all be done while the disc is not: one still held by the queue was not
    // finished.
    if (queue.disc())
        return CliExit::Failed;
    for (const QString &w : queue.lastWarnings())
        printErr(QStringLiteral("%1: %2").arg(Program, w));
    // Targets other than DVD have a second file beside the image, so both sizes count.
    const qint64 bytes = QFileInfo(image).size() + (target == DiscTarget::Dvd ? 0 : QFileInfo(DiscBinPath(image)).size());
    QString share;
    if (capacity)
        share = QStringLiteral(", %1 of %2").arg(percentText(capacity->isCd() ? double(bytes) / double(capacity->sectors * CdRawSectorBytes)
                                                                               : double(bytes) / double(capacity->bytes)),
                                                 capacity->name);
    printErr(QStringLiteral("Wrote %1 (%2 bytes%3).").arg(image).arg(bytes).arg(share));
    if (o.json)
        printOut(QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("event"), QStringLiteral("image")},
                                                              {QStringLiteral("file"), image},
                                                              {QStringLiteral("bytes"), bytes}})
                                       .toJson(QJsonDocument::Compact)));
    return CliExit::Done;
}

} // namespace fwcli
