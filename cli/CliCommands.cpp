#include "CliCommands.h"

#include "DiscAuthor.h"
#include "DiscFit.h"
#include "DiscQueue.h"

#include "FwError.h"
#include "JobConfig.h"
#include "MclDef.h"
#include "OutputName.h"
#include "QueueRunner.h"
#include "SourceProbe.h"
#include "TaskBuild.h"
#include "TaskListFile.h"
#include "TaskListLock.h"
#include "TerminalView.h"
#include "TerminationSignals.h"
#include "TimeOfDay.h"
#include "TrackChoice.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <csignal>
#include <functional>
#include <tuple>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

const QString Program = QStringLiteral("framewell-cli");

class UsageError {
public:
    explicit UsageError(QString text) : m_text(std::move(text)) {}
    const QString &text() const { return m_text; }

private:
    QString m_text;
};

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

constexpr int32_t LowerDivx = 0x78766964; // 'divx'
constexpr int32_t UpperDivx = 0x58564944; // 'DIVX'

// The AVI codecs the engine offers, by four-character code.
std::vector<int32_t> engineCodecs()
{
    std::vector<int32_t> codes;
    const MclHandle list = MclCodecsVideoCreate(MCL_FILE_FORMAT_AVI, 100, 100, 24);
    const int32_t n = MclCodecsGetCount(list);
    std::array<char, MCL_CODECINFO_SIZE> record{};
    for (int32_t i = 0; i < n; ++i) {
        record.fill(0);
        MclCodecsGetInfo(list, record.data(), i);
        int32_t code = 0;
        std::memcpy(&code, record.data() + MCL_CODECINFO_CODE, sizeof code);
        codes.push_back(code);
    }
    MclCodecsFree(list);
    return codes;
}

QString fourccText(int32_t code)
{
    QString text;
    for (int i = 0; i < 4; ++i)
        text += QLatin1Char(char((uint32_t(code) >> (8 * i)) & 0xff));
    return text;
}

// The codec as the panel would choose it: the one named, else the remembered one, else DivX.
int32_t chooseCodec(const QString &named)
{
    const std::vector<int32_t> codes = engineCodecs();
    const auto offered = [&codes](int32_t c) { return std::find(codes.begin(), codes.end(), c) != codes.end(); };
    if (!named.isEmpty()) {
        const QByteArray bytes = named.toLatin1();
        if (bytes.size() != 4 || named.size() != 4)
            throw UsageError(QStringLiteral("--codec takes a four-character code, such as divx or XVID."));
        int32_t code = 0;
        for (int i = 3; i >= 0; --i)
            code = int32_t((uint32_t(code) << 8) | uint8_t(bytes[i]));
        if (!offered(code)) {
            QStringList names;
            for (int32_t c : codes)
                names << fourccText(c);
            throw UsageError(QStringLiteral("The AVI codec %1 is not available; available: %2.")
                                 .arg(named, names.join(QStringLiteral(", "))));
        }
        return code;
    }
    const int32_t remembered = ReadCodecPreference();
    if (remembered != 0)
        return remembered;
    return offered(LowerDivx) ? LowerDivx : UpperDivx;
}

// Seconds, or H:MM:SS / M:SS.
int32_t parseTime(const QString &text)
{
    bool ok = false;
    const int seconds = text.toInt(&ok);
    if (ok && seconds >= 0)
        return seconds;
    static const QRegularExpression clock(QStringLiteral("^(?:(\\d+):)?(\\d{1,2}):(\\d{1,2})$"));
    const QRegularExpressionMatch m = clock.match(text);
    if (!m.hasMatch() || m.captured(2).toInt() > 59 || m.captured(3).toInt() > 59)
        throw UsageError(QStringLiteral("'%1' is not a time: give seconds or H:MM:SS.").arg(text));
    return m.captured(1).toInt() * 3600 + m.captured(2).toInt() * 60 + m.captured(3).toInt();
}

struct Options {
    QString command;
    QStringList inputs;
    QString output;
    OutputSettings settings;
    QString codec;
    std::optional<std::pair<int32_t, int32_t>> range;
    int clips = 2;
    bool queue = false;
    bool json = false;
    QString listPath;
    QString audio;     // track choice as the task keeps it
    QString subtitles;
    // disc
    QString fit;
    int chapters = 5;
    bool menu = true;
};

QString upperChoice(const QCommandLineParser &p, const QString &name, const QStringList &allowed, const QString &fallback)
{
    if (!p.isSet(name))
        return fallback;
    const QString value = p.value(name);
    for (const QString &a : allowed)
        if (a.compare(value, Qt::CaseInsensitive) == 0)
            return a;
    throw UsageError(QStringLiteral("--%1 takes one of %2, not '%3'.").arg(name, allowed.join(QStringLiteral(", ")), value));
}

Options parse(const QStringList &arguments, QCommandLineParser &p)
{
    p.setApplicationDescription(QStringLiteral(
        "Converts videos to DVD, AVI, VCD, SVCD, MPEG-1 and MPEG-2 and runs the saved queue.\n\n"
        "Commands:\n"
        "  convert INPUT...     convert each input to its own output\n"
        "  split INPUT          cut one input into clips (--clips)\n"
        "  join INPUT INPUT...  join the inputs into one output\n"
        "  disc INPUT...        convert the inputs and make a DVD (.iso) or VCD/SVCD (.cue) image\n"
        "  run                  run the saved queue's waiting tasks\n"
        "  list                 print the saved queue\n"
        "  probe INPUT...       print each input's sound and subtitle tracks\n\n"
        "Put -- before inputs whose names start with a dash: convert -- -clip.mp4"));
    p.addHelpOption();
    p.addVersionOption();
    p.addPositionalArgument(QStringLiteral("command"), QStringLiteral("convert, split, join, run, list or probe."));
    p.addPositionalArgument(QStringLiteral("inputs"), QStringLiteral("Source video files."), QStringLiteral("[INPUT...]"));
    p.addOptions({
        {{QStringLiteral("o"), QStringLiteral("output")}, QStringLiteral("Output file (split: the name its clips are numbered after)."), QStringLiteral("OUTPUT")},
        {QStringLiteral("target"), QStringLiteral("DVD (default), AVI, VCD, SVCD, MPEG-1 or MPEG-2."), QStringLiteral("TARGET")},
        {QStringLiteral("tv"), QStringLiteral("NTSC (default) or PAL."), QStringLiteral("TV")},
        {QStringLiteral("quality"), QStringLiteral("fast (default) or high."), QStringLiteral("QUALITY")},
        {QStringLiteral("size"), QStringLiteral("Picture size WxH (MPEG-1, MPEG-2, AVI; default the source's)."), QStringLiteral("WxH")},
        {QStringLiteral("fps"), QStringLiteral("Frame rate (MPEG-1, MPEG-2, AVI; default the source's)."), QStringLiteral("RATE")},
        {QStringLiteral("codec"), QStringLiteral("AVI video codec as a four-character code (default the one last chosen)."), QStringLiteral("FOURCC")},
        {QStringLiteral("range"), QStringLiteral("convert: only FROM-TO of the source (seconds or H:MM:SS)."), QStringLiteral("FROM-TO")},
        {QStringLiteral("clips"), QStringLiteral("split: number of clips, 1 to 100 (default 2)."), QStringLiteral("N")},
        {QStringLiteral("audio"), QStringLiteral("Sound track: its number (see probe) or language, such as 2 or deu (default: the source's default)."), QStringLiteral("N|LANG")},
        {QStringLiteral("subtitles"), QStringLiteral("Subtitles burned into the picture: a track number, a language, a subtitle file, or none (default: only forced lines in the sound's language)."), QStringLiteral("N|LANG|FILE|none")},
        {QStringLiteral("queue"), QStringLiteral("Add the task to the saved queue instead of converting now.")},
        {QStringLiteral("list"), QStringLiteral("Task-list file to use instead of the user's."), QStringLiteral("FILE")},
        {QStringLiteral("json"), QStringLiteral("Report as JSON objects, one a line, on standard output.")},
        {QStringLiteral("fit"), QStringLiteral("disc: fit the titles to DVD-5, DVD-9, CD74, CD80 or a size such as 120MB or 4.3GB."), QStringLiteral("SIZE")},
        {QStringLiteral("chapters"), QStringLiteral("disc: minutes between chapters, 1 to 99 (default 5)."), QStringLiteral("MIN")},
        {QStringLiteral("no-menu"), QStringLiteral("disc: no title menu; the titles play one after another.")},
    });
    if (!p.parse(arguments)) {
        // A file named like an option is read as one; say how to name it.
        for (const QString &a : arguments.mid(1)) {
            if (a == QLatin1String("--"))
                break;
            if (a.startsWith(QLatin1Char('-')) && a.size() > 1 && QFileInfo(a).isFile())
                throw UsageError(QStringLiteral("%1 is read as options; to name the file %1, put -- before it: %2 %3 -- %1")
                                     .arg(a, Program, arguments.value(1) == a ? QStringLiteral("convert") : arguments.value(1)));
        }
        throw UsageError(p.errorText());
    }

    Options o;
    const QStringList positional = p.positionalArguments();
    o.command = positional.value(0);
    o.inputs = positional.mid(1);
    o.output = p.value(QStringLiteral("output"));
    o.queue = p.isSet(QStringLiteral("queue"));
    o.json = p.isSet(QStringLiteral("json"));
    o.listPath = p.isSet(QStringLiteral("list")) ? QFileInfo(p.value(QStringLiteral("list"))).absoluteFilePath()
                                                 : TaskListFilePath();

    OutputSettings &s = o.settings;
    s.target = upperChoice(p, QStringLiteral("target"),
                           {QStringLiteral("DVD"), QStringLiteral("AVI"), QStringLiteral("VCD"), QStringLiteral("SVCD"),
                            QStringLiteral("MPEG-1"), QStringLiteral("MPEG-2")},
                           QStringLiteral("DVD"));
    s.tv = upperChoice(p, QStringLiteral("tv"), {QStringLiteral("NTSC"), QStringLiteral("PAL")}, QStringLiteral("NTSC"));
    s.quality = upperChoice(p, QStringLiteral("quality"), {QStringLiteral("fast"), QStringLiteral("high")},
                            QStringLiteral("fast")) == QLatin1String("high");
    // Numbers are read as the output panel reads them, with the panel's words for one that is
    // not a number.
    const auto number = [](const auto &read, const QString &text) {
        try {
            return read(text);
        } catch (const FwError &e) {
            throw UsageError(e.text());
        }
    };
    if (p.isSet(QStringLiteral("size"))) {
        const QString size = p.value(QStringLiteral("size"));
        const qsizetype x = size.indexOf(QRegularExpression(QStringLiteral("[xX]")));
        if (x < 0)
            throw UsageError(QStringLiteral("--size takes WxH, such as 352x288."));
        s.width = number(ReadInteger, size.left(x));
        s.height = number(ReadInteger, size.mid(x + 1));
        if (s.width < 1 || s.height < 1)
            throw UsageError(QStringLiteral("--size takes WxH, such as 352x288."));
    }
    if (p.isSet(QStringLiteral("fps"))) {
        s.frameRate = number(ReadReal, p.value(QStringLiteral("fps")));
        if (!(s.frameRate >= 1))
            throw UsageError(QStringLiteral("--fps takes a frame rate from 1 to 600."));
    }
    o.codec = p.value(QStringLiteral("codec"));
    if (!o.codec.isEmpty() && s.target != QLatin1String("AVI"))
        throw UsageError(QStringLiteral("--codec is for --target AVI only."));
    if (p.isSet(QStringLiteral("range"))) {
        const QStringList parts = p.value(QStringLiteral("range")).split(QLatin1Char('-'));
        if (parts.size() != 2)
            throw UsageError(QStringLiteral("--range takes FROM-TO, such as 10-40 or 0:01:00-0:02:30."));
        o.range = std::make_pair(parseTime(parts[0]), parseTime(parts[1]));
    }
    if (p.isSet(QStringLiteral("clips"))) {
        bool ok = false;
        o.clips = p.value(QStringLiteral("clips")).toInt(&ok);
        if (!ok || o.clips < 1 || o.clips > 100)
            throw UsageError(QStringLiteral("--clips takes a number from 1 to 100."));
    }
    o.fit = p.value(QStringLiteral("fit"));
    if (p.isSet(QStringLiteral("fit")) && o.fit.trimmed().isEmpty())
        throw UsageError(QStringLiteral("--fit takes DVD-5, DVD-9, CD74, CD80 or a size such as 120MB or 4.3GB; it was given nothing."));
    o.menu = !p.isSet(QStringLiteral("no-menu"));
    if (p.isSet(QStringLiteral("chapters"))) {
        bool ok = false;
        o.chapters = p.value(QStringLiteral("chapters")).toInt(&ok);
        if (!ok || o.chapters < 1 || o.chapters > 99)
            throw UsageError(QStringLiteral("--chapters takes minutes from 1 to 99."));
    }
    if (const QString problem = SettingsProblem(s); !problem.isEmpty())
        throw UsageError(problem);
    o.audio = p.value(QStringLiteral("audio"));
    if (p.isSet(QStringLiteral("audio")) && SoundChoiceKind(o.audio) != ChoiceKind::Number && SoundChoiceKind(o.audio) != ChoiceKind::Language)
        throw UsageError(QStringLiteral("--audio takes a sound track number or a language, such as 2 or deu; not '%1'.").arg(o.audio));
    o.subtitles = p.value(QStringLiteral("subtitles"));
    switch (p.isSet(QStringLiteral("subtitles")) ? SubtitleChoiceKind(o.subtitles) : ChoiceKind::Default) {
    case ChoiceKind::File:
        o.subtitles = QFileInfo(o.subtitles).absoluteFilePath();
        if (HasLineBreak(o.subtitles))
            throw UsageError(BrowseText::LineBreak);
        break;
    case ChoiceKind::Bad:
    case ChoiceKind::Default:
        if (p.isSet(QStringLiteral("subtitles")))
            throw UsageError(QStringLiteral("--subtitles takes a track number, a language, a subtitle file or none; not '%1'.").arg(o.subtitles));
        break;
    default:
        break;
    }
    return o;
}

void checkCommandOptions(const Options &o, const QCommandLineParser &p)
{
    const bool build = o.command == QLatin1String("convert") || o.command == QLatin1String("split")
                       || o.command == QLatin1String("join");
    const bool disc = o.command == QLatin1String("disc");
    if (!disc)
        for (const char *name : {"fit", "chapters", "no-menu"})
            if (p.isSet(QLatin1String(name)))
                throw UsageError(QStringLiteral("--%1 is for disc only.").arg(QLatin1String(name)));
    if (disc) {
        for (const char *name : {"size", "fps", "codec", "range", "clips", "queue"})
            if (p.isSet(QLatin1String(name)))
                throw UsageError(QStringLiteral("--%1 is not an option of disc.").arg(QLatin1String(name)));
        if (!DiscTargetFromName(o.settings.target))
            throw UsageError(QStringLiteral("disc makes DVD, VCD or SVCD, not %1.").arg(o.settings.target));
        if (o.inputs.isEmpty())
            throw UsageError(QStringLiteral("disc needs an input file."));
        if (o.output.isEmpty())
            throw UsageError(QStringLiteral("disc needs -o NAME.iso (DVD) or -o NAME.cue (VCD, SVCD)."));
        if (HasLineBreak(o.output))
            throw UsageError(BrowseText::LineBreak);
        return;
    }
    if (!build) {
        static const char *const onlyForTasks[] = {"output", "target", "tv", "quality", "size", "fps", "codec",
                                                   "range", "clips", "queue", "audio", "subtitles"};
        for (const char *name : onlyForTasks)
            if (p.isSet(QLatin1String(name)))
                throw UsageError(QStringLiteral("--%1 is not an option of %2.").arg(QLatin1String(name), o.command));
        if (o.command == QLatin1String("probe")) {
            if (o.inputs.isEmpty())
                throw UsageError(QStringLiteral("probe needs an input file."));
        } else if (!o.inputs.isEmpty()) {
            throw UsageError(QStringLiteral("%1 takes no input files.").arg(o.command));
        }
        return;
    }
    if (o.inputs.isEmpty())
        throw UsageError(QStringLiteral("%1 needs an input file.").arg(o.command));
    if (o.range && o.command != QLatin1String("convert"))
        throw UsageError(QStringLiteral("--range is for convert only."));
    if (p.isSet(QStringLiteral("clips")) && o.command != QLatin1String("split"))
        throw UsageError(QStringLiteral("--clips is for split only."));
    if (o.command == QLatin1String("split") && o.inputs.size() != 1)
        throw UsageError(QStringLiteral("split takes one input file."));
    if (o.command == QLatin1String("join") && o.inputs.size() < 2)
        throw UsageError(QStringLiteral("join takes two input files or more."));
    if (o.command == QLatin1String("convert") && o.inputs.size() > 1 && !o.output.isEmpty())
        throw UsageError(QStringLiteral("-o names one output: give one input with it."));
    if (HasLineBreak(o.output))
        throw UsageError(BrowseText::LineBreak);
}

// Probes every input; the first that cannot be used ends the command.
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

std::vector<std::unique_ptr<TTaskInfo>> buildTasks(const Options &o, const std::vector<SourceFacts> &sources)
{
    std::vector<std::unique_ptr<TTaskInfo>> tasks;
    const OutputSettings &s = o.settings;
    if (o.command == QLatin1String("convert")) {
        for (const SourceFacts &src : sources) {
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
            tasks.push_back(MakeConvertTask(s, src, from, to, dest));
        }
    } else if (o.command == QLatin1String("split")) {
        const SourceFacts &src = sources.front();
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
        if (int(clips.size()) < o.clips)
            printErr(QStringLiteral("%1: %2 s give only %3 clips.").arg(Program).arg(src.length).arg(clips.size()));
        tasks.push_back(MakeSplitTask(s, src, clips));
    } else {
        const QString dest = o.output.isEmpty() ? ConvertOutputName(sources.front().path, s.target) : absoluteOutput(o.output);
        tasks.push_back(MakeJoinTask(s, sources, dest));
    }
    return tasks;
}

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

// Runs the table's waiting tasks. save, when set, runs after every status change; hooksFor,
// when set, gives the runner's hooks for the terminal's view.
int runTasks(ConvertState &state, TaskTable &table, bool json, const std::function<void()> &save,
             const std::function<RunnerHooks(RunnerView &)> &hooksFor = {})
{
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
    if (save)
        save();

    int code = CliExit::Done;
    QString status = QStringLiteral("done");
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

struct Engine {
    Engine() { state.EngineHandle = MclCreate(); }
    ~Engine()
    {
        MclFree(state.EngineHandle);
        state.TaskInfoList.clear();
    }
    ConvertState state;
};

int buildCommand(const Options &o)
{
    Engine engine;
    const std::vector<SourceFacts> sources = probeInputs(o.inputs);
    Options opts = o;
    if (opts.settings.target == QLatin1String("AVI"))
        opts.settings.codec = chooseCodec(o.codec);
    std::vector<std::unique_ptr<TTaskInfo>> tasks;
    try {
        tasks = buildTasks(opts, sources);
    } catch (const FwError &e) {
        throw UsageError(e.text());
    }
    for (const auto &task : tasks) {
        task->AudioTrack = o.audio;
        task->SubtitleTrack = o.subtitles;
        if (const QString problem = TrackChoiceProblemEverySource(*task); !problem.isEmpty())
            throw UsageError(problem);
    }
    // Refused before anything runs, as the dialogs refuse them.
    for (const auto &task : tasks)
        for (const auto &item : task->Items)
            if (const QString problem = OutputPathProblem(item->Dest); !problem.isEmpty())
                throw UsageError(problem);

    if (o.queue) {
        TaskListLock lock;
        if (!lockList(lock, o.listPath))
            return CliExit::ListInUse;
        TaskTable table(&engine.state.TaskInfoList);
        LoadTaskList(table, o.listPath);
        for (auto &task : tasks) {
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
    return runTasks(engine.state, table, o.json, {});
}

int runCommand(const Options &o)
{
    TaskListLock lock;
    if (!lockList(lock, o.listPath))
        return CliExit::ListInUse;
    Engine engine;
    TaskTable table(&engine.state.TaskInfoList);
    LoadTaskList(table, o.listPath);
    bool saveFailed = false;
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
    return code == CliExit::Done && saveFailed ? CliExit::Failed : code;
}

// The track choice of a task as the list shows it; empty when it has none.
QString choiceText(const TTaskInfo *task)
{
    if (!task || (task->AudioTrack.isEmpty() && task->SubtitleTrack.isEmpty()))
        return QString();
    QStringList parts;
    if (!task->AudioTrack.isEmpty())
        parts << QStringLiteral("sound %1").arg(task->AudioTrack);
    if (!task->SubtitleTrack.isEmpty())
        parts << QStringLiteral("subtitles %1").arg(task->SubtitleTrack);
    return QStringLiteral("  [%1]").arg(parts.join(QStringLiteral(", ")));
}

int probeCommand(const Options &o)
{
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
            if (task && !task->AudioTrack.isEmpty())
                entry.insert(QStringLiteral("audio"), task->AudioTrack);
            if (task && !task->SubtitleTrack.isEmpty())
                entry.insert(QStringLiteral("subtitles"), task->SubtitleTrack);
            printOut(QString::fromUtf8(QJsonDocument(entry).toJson(QJsonDocument::Compact)));
        } else {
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

QString percentText(double share)
{
    return QString::number(share * 100, 'f', 1) + QLatin1Char('%');
}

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
    const bool menu = o.menu && target == DiscTarget::Dvd;
    // Checked before anything is converted: a wrong name or too many titles are found now, not
    // after an hour.
    {
        DiscJob named;
        named.target = target;
        named.image = image;
        named.chapterMinutes = o.chapters;
        for (qsizetype i = 0; i < o.inputs.size(); ++i)
            named.titles.push_back({QCoreApplication::applicationFilePath(), QString(), 1, false});
        if (const QString problem = DiscAuthor::JobProblem(named); !problem.isEmpty())
            throw UsageError(problem);
    }
    const std::vector<SourceFacts> sources = probeInputs(o.inputs);
    // Every title takes the same track choice, checked against each input now.
    for (const SourceFacts &src : sources) {
        const auto check = MakeConvertTask(o.settings, src, 0, src.length, image);
        check->AudioTrack = o.audio;
        check->SubtitleTrack = o.subtitles;
        if (const QString problem = TrackChoiceProblemEverySource(*check); !problem.isEmpty())
            throw UsageError(problem);
    }
    const bool burning = !o.subtitles.isEmpty() && o.subtitles != QLatin1String("none");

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
        need[i] = burning ? QStringLiteral("subtitles are burned into its picture") : DiscConversionNeed(src.path, target, pal);
        fitTasks.push_back({QFileInfo(src.path).fileName(), src.seconds, 0, -1});
    }
    DiscFitResult fitted;
    if (capacity) {
        const DiscFit fit(target, *capacity, menu);
        std::vector<DiscFitTask> all = fitTasks;
        fitted = fit.fit(all);
        if (!fitted.fits)
            throw UsageError(fitted.problem);
        bool kept = false;
        for (size_t i = 0; i < count; ++i) {
            if (!need[i].isEmpty())
                continue;
            const int64_t bytes = QFileInfo(sources[i].path).size();
            const double ownVideo = double(bytes) * 8 / std::max(1.0, sources[i].seconds) - DiscAudioRate(target);
            const int32_t given = all[i].rate > 0 ? all[i].rate : DiscNormalVideoRate(target);
            if (target != DiscTarget::Vcd && ownVideo > given * 1.02) {
                need[i] = QStringLiteral("the fit gives it %1 kbit/s of picture, less than its own %2").arg(given / 1000).arg(int(ownVideo / 1000));
                continue;
            }
            fitTasks[i].realBytes = bytes;
            kept = true;
        }
        fitted = fit.fit(fitTasks);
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
    std::vector<const TTaskInfo *> discTasks;
    std::vector<TTaskInfo *> records(count, nullptr);
    TaskTable table(&engine.state.TaskInfoList);
    for (size_t i = 0; i < count; ++i) {
        const SourceFacts &src = sources[i];
        const QString dest = QDir(work.path()).filePath(QStringLiteral("title%1.mpg").arg(i + 1, 2, 10, QLatin1Char('0')));
        auto task = MakeConvertTask(o.settings, src, 0, src.length, dest);
        task->VideoBitRate = fitTasks[i].rate;
        task->AudioTrack = o.audio;
        task->SubtitleTrack = o.subtitles;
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
    const auto rateText = [&](size_t i) { return (records[i]->VideoBitRate > 0 ? records[i]->VideoBitRate : DiscNormalVideoRate(target)) / 1000; };
    const auto statusOf = [&](const TTaskInfo *record) {
        for (int row = 0; row < table.rowCount(); ++row)
            if (table.record(row) == record)
                return table.status(row);
        return QString();
    };
    const auto hooksFor = [&](RunnerView &view) {
    RunnerHooks hooks;
    // After each title, the rates of those still waiting are worked out again from the sizes
    // really written.
    hooks.queueChanged = [&] {
        const std::vector<int32_t> before = rates();
        if (!queue.refitWaiting() || o.json)
            return;
        for (size_t i = 0; i < count; ++i)
            if (records[i] && records[i]->VideoBitRate != before[i])
                printErr(QStringLiteral("%1: task %2 corrected to %3 kbit/s of picture.").arg(Program).arg(i + 1).arg(rateText(i)));
    };
    // Once every title is made, the disc: a fitted one that would end under 97 % first has its
    // titles that used their whole rate made again at the rate that fills it.
    hooks.runDue = [&] {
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
    if (queue.disc())
        return CliExit::Failed;
    for (const QString &w : queue.lastWarnings())
        printErr(QStringLiteral("%1: %2").arg(Program, w));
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

} // namespace

int RunCli(const QStringList &arguments)
{
    QCommandLineParser parser;
    try {
        const Options o = parse(arguments, parser);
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
        printErr(QStringLiteral("%1: %2").arg(Program, e.text()));
        printErr(QStringLiteral("Try '%1 --help'.").arg(Program));
        return CliExit::Usage;
    } catch (const FwError &e) {
        printErr(QStringLiteral("%1: %2").arg(Program, e.text()));
        return CliExit::Failed;
    }
}
