/*
 * Turns the command line into one Options value and throws UsageError for a request that cannot be
 * run. parse reads the arguments through the caller's QCommandLineParser and checks the values;
 * checkCommandOptions then takes the result and the same parser and tests whether the options and
 * the number of inputs suit the command. applyTrackOptions copies the sound and subtitle choices
 * into a task, which must have its target by then, and chooseCodec turns a typed codec into a code
 * the engine offers. The parser must have been through parse before checkCommandOptions asks it
 * what was given.
 */
#include "CliOptions.h"

#include "CliRun.h"

#include "AviCodecs.h"
#include "FwError.h"
#include "OutputName.h"
#include "TaskListFile.h"
#include "TimeOfDay.h"
#include "TrackChoice.h"
#include "DiscFit.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace fwcli {

namespace {

// The codec as the panel would choose it: the one named, else the remembered one, else DivX.
} // namespace

// An empty name is not an error: it leaves the choice to the stored preference. A name that was
// typed is never replaced by another codec; it is found among the engine's codecs or the command
// ends with UsageError.
int32_t chooseCodec(const QString &named)
{
    const std::vector<AviCodec> codecs = EngineAviCodecs();
    if (named.isEmpty())
        return DefaultAviCodec(ReadCodecPreference(), codecs);
    const std::optional<int32_t> code = FourccCode(named);
    if (!code)
        throw UsageError(QStringLiteral("--codec takes a four-character code, such as divx or XVID."));
    // The names are gathered during the search, so that a failed search has the complete list for
    // its message. A match returns before the list is used.
    QStringList names;
    for (const AviCodec &c : codecs) {
        if (c.code == *code)
            return *code;
        names << FourccText(c.code);
    }
    throw UsageError(QStringLiteral("The AVI video codec %1 is not available; available: %2.").arg(named, names.join(QStringLiteral(", "))));
}

// Seconds, or H:MM:SS / M:SS.
int32_t parseTime(const QString &text)
{
    bool ok = false;
    const int seconds = text.toInt(&ok);
    // A plain number is taken as seconds, so 90 is 90. A negative one such as -5 does convert, but
    // fails this test, and then fails the pattern below too, which has no place for a sign.
    if (ok && seconds >= 0)
        return seconds;
    // The hours group is optional, while minutes and seconds take one or two digits. Being static,
    // the pattern is built on the first call and kept for later ones.
    static const QRegularExpression clock(QStringLiteral("^(?:(\\d+):)?(\\d{1,2}):(\\d{1,2})$"));
    const QRegularExpressionMatch m = clock.match(text);
    // The pattern alone would let 1:75 through, so minutes and seconds are held to 59 here. Hours
    // have no such limit.
    if (!m.hasMatch() || m.captured(2).toInt() > 59 || m.captured(3).toInt() > 59)
        throw UsageError(QStringLiteral("'%1' is not a time: give seconds or H:MM:SS.").arg(text));
    // Without hours the first group is empty and toInt gives 0: 1:30 is 0 * 3600 + 1 * 60 + 30 =
    // 90, and 0:02:30 is 150.
    return m.captured(1).toInt() * 3600 + m.captured(2).toInt() * 60 + m.captured(3).toInt();
}

// Case is ignored in what was typed, but the result is the spelling from the allowed list: avi
// comes back as AVI. Later code compares the target and the quality exactly, so it relies on this.
// An option given with an empty value matches nothing and is refused; only one not given at all
// takes the fallback.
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

// Fills the Options in an order that matters: the target is settled first, because the codec,
// sound and subtitle checks depend on it, and the settings are judged as a whole only once size
// and frame rate are in. Whether an option belongs to the command is left to checkCommandOptions.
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
    // An entry with a value name takes a value; one without is a plain switch. No default is
    // declared to the parser, so value() is empty for an option not given and isSet() is what
    // tells the two apart. Defaults promised in these words are applied elsewhere in the code, so
    // change both together.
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
        {QStringLiteral("audio"), QStringLiteral("Sound track: its number (see probe) or language, such as 2 or deu (default: the source's default). A DVD keeps several: all (its default), or a list such as deu,eng or 2,1, the first the default."), QStringLiteral("N|LANG|all|LIST")},
        {QStringLiteral("subtitles"), QStringLiteral("DVD: subtitle tracks the viewer can switch on, as a list such as 1,2 or deu,eng, a subtitle file, or none (default: all). Other targets: subtitles burned into the picture, a track number, a language, a file or none (default: only forced lines in the sound's language)."), QStringLiteral("N|LANG|LIST|FILE|none")},
        {QStringLiteral("burn-subtitles"), QStringLiteral("Subtitles burned into the picture, for every target: a track number, a language or a subtitle file."), QStringLiteral("N|LANG|FILE")},
        {QStringLiteral("queue"), QStringLiteral("Add the task to the saved queue instead of converting now.")},
        {QStringLiteral("list"), QStringLiteral("Task-list file to use instead of the user's."), QStringLiteral("FILE")},
        {QStringLiteral("json"), QStringLiteral("Report as JSON objects, one a line, on standard output.")},
        {QStringLiteral("verbose"), QStringLiteral("Also write the conversion library's own messages to standard error.")},
        {QStringLiteral("fit"), QStringLiteral("disc: fit the titles to DVD-5, DVD-9, CD74, CD80 or a size such as 120MB or 4.3GB."), QStringLiteral("SIZE")},
        {QStringLiteral("chapters"), QStringLiteral("disc: minutes between chapters, 1 to 99 (default 5)."), QStringLiteral("MIN")},
        {QStringLiteral("no-menu"), QStringLiteral("disc: no title menu; the titles play one after another.")},
        {QStringLiteral("name"), QStringLiteral("disc: the name of title N on the menu, such as 2=\"Our wedding\" (repeatable; default: the source's title or file name)."), QStringLiteral("N=TEXT")},
    });
    // Unlike process(), parse() does not end the program on an error, or on --help and --version:
    // it returns false for an error and merely records the other two. The error can therefore
    // become a UsageError like the rest.
    if (!p.parse(arguments)) {
        // A file named like an option is read as one; say how to name it.
        for (const QString &a : arguments.mid(1)) {
            // Whatever follows the double dash is already read as a name, so it cannot have caused
            // the error.
            if (a == QLatin1String("--"))
                break;
            // Only an argument that names an existing file gets this advice. For "join -a.mp4
            // b.mp4" it suggests "join -- -a.mp4". If the file itself stands where the command
            // should be, no command was given and convert is suggested.
            if (a.startsWith(QLatin1Char('-')) && a.size() > 1 && QFileInfo(a).isFile())
                throw UsageError(QStringLiteral("%1 is read as options; to name the file %1, put -- before it: %2 %3 -- %1")
                                     .arg(a, Program, arguments.value(1) == a ? QStringLiteral("convert") : arguments.value(1)));
        }
        throw UsageError(p.errorText());
    }

    Options o;
    const QStringList positional = p.positionalArguments();
    // value(0) gives an empty string when there are no positional arguments, and mid(1) an empty
    // list, so a bare call passes here with an empty command.
    o.command = positional.value(0);
    o.inputs = positional.mid(1);
    o.output = p.value(QStringLiteral("output"));
    o.queue = p.isSet(QStringLiteral("queue"));
    o.json = p.isSet(QStringLiteral("json"));
    // The path given is made absolute against the current directory, so it keeps naming the same
    // file if that directory changes later.
    o.listPath = p.isSet(QStringLiteral("list")) ? QFileInfo(p.value(QStringLiteral("list"))).absoluteFilePath()
                                                 : TaskListFilePath();

    OutputSettings &s = o.settings;
    s.target = upperChoice(p, QStringLiteral("target"),
                           {QStringLiteral("DVD"), QStringLiteral("AVI"), QStringLiteral("VCD"), QStringLiteral("SVCD"),
                            QStringLiteral("MPEG-1"), QStringLiteral("MPEG-2")},
                           QStringLiteral("DVD"));
    s.tv = upperChoice(p, QStringLiteral("tv"), {QStringLiteral("NTSC"), QStringLiteral("PAL")}, QStringLiteral("NTSC"));
    // Quality is kept as a flag: true for high, false for fast.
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
        // The first x, small or capital, parts the two numbers: in 352x288 it is at index 3, so
        // left(3) is 352 and mid(4) is 288. A second x stays in the height's text and is left for
        // ReadInteger to judge.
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
        // Written as a negated comparison so that a value that is not a number fails as well;
        // frameRate < 1 would be false for NaN and let it pass.
        if (!(s.frameRate >= 1))
            throw UsageError(QStringLiteral("--fps takes a frame rate from 1 to 600."));
    }
    // Kept as typed. Only its fit with the target is tested here; the search among the engine's
    // codecs is chooseCodec's.
    o.codec = p.value(QStringLiteral("codec"));
    if (!o.codec.isEmpty() && s.target != QLatin1String("AVI"))
        throw UsageError(QStringLiteral("--codec is for --target AVI only."));
    if (p.isSet(QStringLiteral("range"))) {
        // Exactly one dash may stand in the value: 10-40 gives two parts, 10 and 40, while -5-10
        // gives three and is refused. An open end such as 10- does give two parts, but the empty
        // one is then refused by parseTime.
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
    // An empty fit in Options means that no size was asked for. A blank value must be refused
    // here, or it would be taken for a missing option.
    if (p.isSet(QStringLiteral("fit")) && o.fit.trimmed().isEmpty())
        throw UsageError(QStringLiteral("--fit takes DVD-5, DVD-9, CD74, CD80 or a size such as 120MB or 4.3GB; it was given nothing."));
    o.menu = !p.isSet(QStringLiteral("no-menu"));
    for (const QString &given : p.values(QStringLiteral("name"))) {
        // Only the first equals sign divides, so a name may contain others: 2=A=B names title 2
        // "A=B". An index of 0 means no number before the sign and -1 no sign at all; both leave
        // ok false.
        const qsizetype eq = given.indexOf(QLatin1Char('='));
        bool ok = false;
        const int number = eq > 0 ? given.left(eq).trimmed().toInt(&ok) : 0;
        if (!ok || number < 1)
            throw UsageError(QStringLiteral("--name takes a title number and its name, such as 2=\"Our wedding\"; not '%1'.").arg(given));
        // simplified() trims the name and turns inner runs of white space, line breaks included,
        // into single spaces. If a title number is given twice, the later name replaces the
        // earlier.
        o.names[number] = given.mid(eq + 1).simplified();
    }
    if (p.isSet(QStringLiteral("chapters"))) {
        bool ok = false;
        o.chapters = p.value(QStringLiteral("chapters")).toInt(&ok);
        if (!ok || o.chapters < 1 || o.chapters > 99)
            throw UsageError(QStringLiteral("--chapters takes minutes from 1 to 99."));
    }
    // Comes after target, TV system, size and frame rate are set, since it judges them together.
    // An empty text means that there is no problem.
    if (const QString problem = SettingsProblem(s); !problem.isEmpty())
        throw UsageError(problem);
    o.audio = p.value(QStringLiteral("audio"));
    const bool dvd = s.target == Format::Dvd;
    if (p.isSet(QStringLiteral("audio"))) {
        // The word all stands for no particular track, so it yields no parts to check. Otherwise
        // each part is checked trimmed, which lets "deu, eng" pass, while o.audio keeps the text
        // as typed.
        const QStringList parts = o.audio == QLatin1String("all") ? QStringList() : o.audio.split(QLatin1Char(','));
        for (const QString &part : parts)
            if (SoundChoiceKind(part.trimmed()) != ChoiceKind::Number && SoundChoiceKind(part.trimmed()) != ChoiceKind::Language)
                throw UsageError(QStringLiteral("--audio takes a sound track number or a language, such as 2 or deu, all, or a list such as deu,eng; not '%1'.").arg(o.audio));
        // The limit is tested for every target, although applyTrackOptions keeps the complete list
        // for DVD alone.
        if (parts.size() > MCL_MAX_SOUND_STREAMS)
            throw UsageError(QStringLiteral("--audio: a DVD holds at most %1 sound tracks.").arg(MCL_MAX_SOUND_STREAMS));
    }
    // Reads --subtitles and --burn-subtitles under one set of rules. list allows several tracks
    // with commas between them and is true only for --subtitles with a DVD; otherwise the value is
    // judged as one choice.
    const auto subtitleOption = [&](const QString &name, bool list) {
        QString value = p.value(name);
        if (!p.isSet(name))
            return value;
        const ChoiceKind kind = SubtitleChoiceKind(value);
        // The whole value is tried as a file before it is cut at commas, so a file name with a
        // comma in it stays in one piece.
        if (kind == ChoiceKind::File) {
            value = QFileInfo(value).absoluteFilePath();
            if (HasLineBreak(value))
                throw UsageError(BrowseText::LineBreak);
            return value;
        }
        const QStringList parts = list ? value.split(QLatin1Char(',')) : QStringList{value};
        for (const QString &part : parts) {
            const ChoiceKind k = SubtitleChoiceKind(part.trimmed());
            // The word none is accepted only alone, since "none,2" contradicts itself, and never
            // for --burn-subtitles, where leaving out the option says the same.
            const bool fits = k == ChoiceKind::Number || k == ChoiceKind::Language || (k == ChoiceKind::None && parts.size() == 1 && name != QLatin1String("burn-subtitles"));
            if (!fits)
                throw UsageError(list ? QStringLiteral("--%1 takes subtitle track numbers or languages (such as 1,2 or deu,eng), a subtitle file or none; not '%2'.").arg(name, value)
                                      : name == QLatin1String("burn-subtitles")
                                          ? QStringLiteral("--burn-subtitles takes a track number, a language or a subtitle file; not '%1'.").arg(value)
                                          : QStringLiteral("--%1 takes a track number, a language, a subtitle file or none; not '%2'.").arg(name, value));
        }
        return value;
    };
    o.subtitles = subtitleOption(QStringLiteral("subtitles"), dvd);
    o.burn = subtitleOption(QStringLiteral("burn-subtitles"), false);
    // For targets other than DVD both options end in the task's single SubtitleTrack, so one of
    // them would be lost. A DVD has a separate field for each.
    if (!dvd && p.isSet(QStringLiteral("subtitles")) && p.isSet(QStringLiteral("burn-subtitles")))
        throw UsageError(QStringLiteral("--subtitles and --burn-subtitles both burn subtitles into a %1 picture: give one.").arg(s.target));
    return o;
}

// task.ConvertTo must be set before the call, as it decides which fields are filled. With deu,eng
// a DVD gets AudioTracks "deu,eng" and AudioTrack "deu"; an AVI gets the same AudioTrack and an
// empty AudioTracks.
void applyTrackOptions(const Options &o, TTaskInfo &task)
{
    task.AudioTrack = o.audio;
    if (IsTrackList(o.audio)) {
        // Other targets keep one track: the list's first, or the default for "all".
        task.AudioTracks = task.ConvertTo == Format::Dvd ? o.audio : QString();
        // An empty AudioTrack leaves the choice to the source's default track. Spaces around the
        // first entry are dropped, as the check in parse allows them.
        task.AudioTrack = o.audio == QLatin1String("all") ? QString() : o.audio.section(QLatin1Char(','), 0, 0).trimmed();
    }
    if (task.ConvertTo == Format::Dvd) {
        task.SubtitleStreams = o.subtitles;
        task.SubtitleTrack = o.burn;
    } else {
        // At most one of the two is set when the options came through parse, so the order of
        // preference decides nothing there.
        task.SubtitleTrack = o.burn.isEmpty() ? o.subtitles : o.burn;
    }
}

// Needs the parser as well as the Options because a default looks like a given value: clips is 2
// whether or not --clips 2 was typed, and only isSet tells. The json, list and verbose options are
// not tested, so they pass with any command.
void checkCommandOptions(const Options &o, const QCommandLineParser &p)
{
    const bool build = o.command == QLatin1String("convert") || o.command == QLatin1String("split")
                       || o.command == QLatin1String("join");
    const bool disc = o.command == QLatin1String("disc");
    // Tested before the commands part ways, so that the branches below need not name these options
    // again.
    if (!disc)
        for (const char *name : {"fit", "chapters", "no-menu", "name"})
            if (p.isSet(QLatin1String(name)))
                throw UsageError(QStringLiteral("--%1 is for disc only.").arg(QLatin1String(name)));
    if (disc) {
        for (const char *name : {"size", "fps", "codec", "range", "clips", "queue"})
            if (p.isSet(QLatin1String(name)))
                throw UsageError(QStringLiteral("--%1 is not an option of disc.").arg(QLatin1String(name)));
        // parse accepts six targets for the sake of the other commands; those that
        // DiscTargetFromName does not know are refused here.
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
    // Whatever is neither a building command nor disc comes here: run, list and probe, but also a
    // command word this method does not know.
    if (!build) {
        static const char *const onlyForTasks[] = {"output", "target", "tv", "quality", "size", "fps", "codec",
                                                   "range", "clips", "queue", "audio", "subtitles", "burn-subtitles"};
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
    // A missing input was refused above, so this catches two or more.
    if (o.command == QLatin1String("split") && o.inputs.size() != 1)
        throw UsageError(QStringLiteral("split takes one input file."));
    if (o.command == QLatin1String("join") && o.inputs.size() < 2)
        throw UsageError(QStringLiteral("join takes two input files or more."));
    // Several inputs give several outputs, which cannot share one name. A join may have both,
    // since it makes a single output.
    if (o.command == QLatin1String("convert") && o.inputs.size() > 1 && !o.output.isEmpty())
        throw UsageError(QStringLiteral("-o names one output: give one input with it."));
    if (HasLineBreak(o.output))
        throw UsageError(BrowseText::LineBreak);
}

} // namespace fwcli
