// Converts like the queue runner does (same settings calls, same source callbacks) and prints
// what a benchmark needs: time, CPU, frames, callback gaps, memory, abort latency.
#include "MclDef.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Filled by parse and only read after that. The callbacks reach it through g.options, so it has to
// outlive MclConvert.
struct Options {
    QString target = QStringLiteral("DVD");
    QString tv = QStringLiteral("NTSC");
    int quality = 0;
    int bitRate = 0; // MclVideoSetBitRate; 0: the preset's
    QString codec = QStringLiteral("XVID");
    // 0 in either takes that side from the first input. DVD, VCD and SVCD keep the preset's size
    // whatever is given here.
    int width = 0, height = 0;
    double fps = 0;
    // A negative start means no range: the inputs are converted whole.
    double rangeFrom = -1, rangeTo = -1;
    double abortAfter = -1;
    bool measureLatency = false;
    bool probeOnly = false; // time MclGetFileInfo only
    int audioTrack = 0;     // 0: the engine's default
    std::vector<int32_t> audioTracks; // kept side by side as streams (DVD); empty: none
    int subtitleTrack = 0;  // 0: the engine's default; -1: none
    QString subtitleFile;
    QList<int32_t> subtitleStreams; // kept as DVD subpicture streams
    QStringList subtitleStreamFiles;
    QString output;
    QStringList inputs;
};

// Global because the engine's callbacks are plain functions without a context argument. Times are
// nanoseconds on clock, and -1 marks something that has not happened yet.
struct State {
    MclHandle engine = 0;
    MclHandle videoList = 0;
    MclHandle audioList = 0;
    const Options *options = nullptr;
    QElapsedTimer clock;
    // While this is -1 no gap is counted, so the wait before the first callback is not part of
    // max_callback_gap_ms.
    qint64 lastCallbackNs = -1;
    qint64 maxCallbackGapNs = 0;
    qint64 lastEventNs = -1;
    qint64 maxEventGapNs = 0;
    // Set once, when MclAbort is called. It keeps later callbacks from aborting again, and main
    // reads it to tell an abort that was asked for from a failure.
    qint64 abortAtNs = -1;
    int frames = 0;
    bool errorSeen = false;
} g;

// Answers the engine's request for input number index from the given list. An index without a name
// ends the sequence through MclSourceFinished. Video and audio share this code but walk separate
// lists.
void sourceCallback(MclHandle list, MclHandle source, int32_t index)
{
    char buffer[MCL_LIST_NAME_SIZE] = {};
    if (MclListGetName(list, index, buffer) != 0) {
        MclSourceSetFile(source, buffer);
        if (g.options->rangeFrom >= 0) {
            // The engine takes a start and a length, not an end: --range 10-25 gives start 10 and
            // length 15. The same range applies to each input.
            MclSourceSetStartTime(g.engine, g.options->rangeFrom);
            MclSourceSetLenTime(g.engine, g.options->rangeTo - g.options->rangeFrom);
        }
    } else {
        MclSourceFinished(source);
    }
}

void videoSource(MclHandle source, int32_t index) { sourceCallback(g.videoList, source, index); }
void audioSource(MclHandle source, int32_t index) { sourceCallback(g.audioList, source, index); }
// Left empty on purpose: it stands in for both the video and the audio function, and work done
// here would add to the measured time.
void frameCallback(int32_t, int32_t, int32_t) {}

// Runs during MclConvert. It records the longest time between two calls, keeps the latest frame
// count, sends the abort when its time has come and, when latency is measured, lets events run.
void progressCallback(int32_t, int32_t code, int32_t frames, int32_t)
{
    const qint64 now = g.clock.nsecsElapsed();
    if (g.lastCallbackNs >= 0)
        g.maxCallbackGapNs = std::max(g.maxCallbackGapNs, now - g.lastCallbackNs);
    g.lastCallbackNs = now;
    if (code == MCL_PROGRESS_FRAMES)
        g.frames = frames;
    // The abort can only go out from a callback, so latency counts from the call to MclAbort, not
    // from the time asked for. With --abort-after 2 and callbacks at 1.9 s and 2.3 s, it is sent
    // and timed from 2.3 s.
    if (g.options->abortAfter >= 0 && g.abortAtNs < 0 && now >= qint64(g.options->abortAfter * 1e9)) {
        g.abortAtNs = now;
        MclAbort(g.engine);
    }
    // Lets the 10 ms timer set up in main fire while the conversion is running.
    if (g.options->measureLatency)
        QCoreApplication::processEvents();
}

void errorCallback(int32_t, int32_t, int32_t *result)
{
    g.errorSeen = true;
    *result = MCL_ERROR_END_CONVERSION;
}

// Packs four characters with the first in the lowest byte: "XVID" gives 0x44495658. Shorter text
// is padded with spaces and longer text cut. The casts to uint8_t keep characters above 127 from
// spreading their sign bit over the other bytes.
int32_t fourcc(const QString &text)
{
    const QByteArray b = text.toLatin1().leftJustified(4, ' ', true);
    return int32_t(uint32_t(uint8_t(b[0])) | uint32_t(uint8_t(b[1])) << 8 | uint32_t(uint8_t(b[2])) << 16 | uint32_t(uint8_t(b[3])) << 24);
}

// Returns 2 as the exit code, so that a script can tell bad arguments from a failed conversion,
// which gives 1.
int usage(const char *why)
{
    std::fprintf(stderr,
                 "mclbench: %s\nusage: mclbench [--target DVD|AVI|VCD|SVCD|MPEG-1|MPEG-2] [--tv NTSC|PAL] [--quality 0|1] [--rate BITS] [--codec FOURCC]\n"
                 "                [--size WxH] [--fps RATE] [--range FROM-TO] [--abort-after SECONDS] [--measure-latency]\n"
                 "                [--audio-track N] [--audio-tracks N,N,...] [--subtitle-track N|-1] [--subtitle-file FILE]\n"
                 "                [--subtitle-streams N,N,...] [--subtitle-stream-file FILE]...\n"
                 "                -o OUTPUT INPUT...\n"
                 "       mclbench --probe INPUT\n",
                 why);
    return 2;
}

// Fills o from the arguments after the program name. On the first bad one it returns false with
// the reason in why, which must be empty on entry because some branches test whether it was
// already set.
bool parse(const QStringList &args, Options &o, QString &why)
{
    static const QStringList targets = {"DVD", "AVI", "VCD", "SVCD", "MPEG-1", "MPEG-2"};
    for (int i = 1; i < args.size(); ++i) {
        const QString a = args[i];
        // Takes the next argument as the value and moves i past it, so the loop does not read it
        // as an option. This is what lets "--subtitle-track -1" work.
        auto value = [&](QString &out) {
            if (i + 1 >= args.size()) {
                why = a + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        QString v;
        bool ok = true;
        if (a == "--target") {
            // If the value is missing, value has already put the reason in why and it is kept;
            // otherwise the value was there but is not in the list.
            if (!value(v) || !targets.contains(v))
                return why = why.isEmpty() ? "unknown target " + v : why, false;
            o.target = v;
        } else if (a == "--tv") {
            if (!value(v) || (v != "NTSC" && v != "PAL"))
                return why = why.isEmpty() ? "unknown TV standard " + v : why, false;
            o.tv = v;
        } else if (a == "--quality") {
            if (!value(v) || (v != "0" && v != "1"))
                return why = why.isEmpty() ? "quality is 0 or 1" : why, false;
            o.quality = v.toInt();
        } else if (a == "--rate") {
            // toInt gives 0 for text that is not a number or does not fit an int, so this one test
            // refuses those as well as zero and negative rates.
            if (!value(v) || v.toInt() <= 0)
                return why = why.isEmpty() ? "a rate is bits per second" : why, false;
            o.bitRate = v.toInt();
        } else if (a == "--codec") {
            if (!value(v) || v.size() != 4)
                return why = why.isEmpty() ? "a codec is four characters" : why, false;
            o.codec = v;
        } else if (a == "--size") {
            if (!value(v))
                return false;
            const QStringList wh = v.split('x');
            bool okw = false, okh = false;
            // The two flags stay false unless there are exactly two parts, so "720" and
            // "720x576x2" are both refused below.
            if (wh.size() == 2) {
                o.width = wh[0].toInt(&okw);
                o.height = wh[1].toInt(&okh);
            }
            if (!okw || !okh || o.width <= 0 || o.height <= 0)
                return why = "bad size " + v, false;
        } else if (a == "--fps") {
            if (!value(v))
                return false;
            o.fps = v.toDouble(&ok);
            if (!ok || o.fps <= 0)
                return why = "bad frame rate " + v, false;
        } else if (a == "--range") {
            if (!value(v))
                return false;
            // The minus sign is the separator, so a negative start such as "-5-10" splits into
            // three parts and is refused. The end must also lie after the start, which keeps the
            // length above zero.
            const QStringList ft = v.split('-');
            bool okf = false, okt = false;
            if (ft.size() == 2) {
                o.rangeFrom = ft[0].toDouble(&okf);
                o.rangeTo = ft[1].toDouble(&okt);
            }
            if (!okf || !okt || o.rangeFrom < 0 || o.rangeTo <= o.rangeFrom)
                return why = "bad range " + v, false;
        } else if (a == "--audio-track" || a == "--subtitle-track") {
            if (!value(v))
                return false;
            const int n = v.toInt(&ok);
            if (!ok || n < -1)
                return why = "bad track " + v, false;
            (a == "--audio-track" ? o.audioTrack : o.subtitleTrack) = n;
        } else if (a == "--subtitle-streams") {
            if (!value(v))
                return false;
            for (const QString &n : v.split(',')) {
                const int number = n.toInt(&ok);
                if (!ok || number <= 0)
                    return why = "bad track list " + v, false;
                o.subtitleStreams << number;
            }
        } else if (a == "--subtitle-stream-file") {
            if (!value(v))
                return false;
            o.subtitleStreamFiles << v;
        } else if (a == "--audio-tracks") {
            if (!value(v))
                return false;
            // A repeated --audio-tracks replaces the earlier list, while a repeated
            // --subtitle-streams adds to its own.
            o.audioTracks.clear();
            for (const QString &part : v.split(',')) {
                const int n = part.toInt(&ok);
                if (!ok || n < 1)
                    return why = "bad track list " + v, false;
                o.audioTracks.push_back(n);
            }
        } else if (a == "--subtitle-file") {
            if (!value(v))
                return false;
            o.subtitleFile = v;
        } else if (a == "--abort-after") {
            if (!value(v))
                return false;
            o.abortAfter = v.toDouble(&ok);
            if (!ok || o.abortAfter < 0)
                return why = "bad abort time " + v, false;
        } else if (a == "--measure-latency") {
            o.measureLatency = true;
        } else if (a == "--probe") {
            o.probeOnly = true;
        } else if (a == "-o") {
            if (!value(o.output))
                return false;
        } else if (a.startsWith("-") && a != "-") {
            return why = "unknown option " + a, false;
        } else {
            // A lone "-" also ends up here, as an input name.
            o.inputs << a;
        }
    }
    // Tested after the loop so that options and inputs may come in any order. A probe writes
    // nothing and needs no output.
    if (o.output.isEmpty() && !o.probeOnly)
        return why = "no output (-o)", false;
    if (o.inputs.isEmpty())
        return why = "no input", false;
    return true;
}

// The same calls the queue runner's job configuration makes.
void configure(const Options &o, int srcW, int srcH, double srcRate)
{
    const MclHandle e = g.engine;
    const int w = o.width > 0 ? o.width : srcW;
    const int h = o.height > 0 ? o.height : srcH;
    const double rate = o.fps > 0 ? o.fps : srcRate;
    MclVideoSetKeepDuration(e, -1);
    if (o.target == "AVI") {
        MclVideoSetFileFormat(e, MCL_FILE_FORMAT_AVI);
        MclVideoSetCodec(e, fourcc(o.codec));
        MclVideoSetFormat(e, w, h, 24);
        MclVideoSetFrameRate(e, rate);
        MclAudioSetCodec(e, MCL_AUDIO_MP3);
        MclAudioSetFormat(e, 44100, 2, 16);
        MclAudioSetBitRate(e, 128);
        // AVI has no preset and is done here. The quality, rate, track and subtitle options below
        // reach the other targets only.
        return;
    }
    const int tv = o.tv == "PAL" ? MCL_TV_PAL : MCL_TV_NTSC;
    // DVD is what remains when no branch below matches; parse has already refused unknown targets.
    int preset = MCL_PRESET_DVD;
    if (o.target == "VCD")
        preset = MCL_PRESET_VCD;
    else if (o.target == "SVCD")
        preset = MCL_PRESET_SVCD;
    else if (o.target == "MPEG-1")
        preset = MCL_PRESET_MPEG1;
    else if (o.target == "MPEG-2")
        preset = MCL_PRESET_MPEG2;
    // The preset comes before the settings below, which replace some of its values, such as the
    // bit rate.
    MclSetFormatPreset(e, preset, tv);
    // These two take their size and frame rate from the options or the source; DVD, VCD and SVCD
    // stay with the preset's, so --size and --fps do not change them.
    if (o.target == "MPEG-1" || o.target == "MPEG-2") {
        MclVideoSetFormat(e, w, h, 24);
        MclVideoSetFrameRate(e, rate);
    }
    // Width over height of the source in pixels, whatever --size says. A height of 0 counts as 4:3
    // and avoids dividing by zero.
    const double r = srcH > 0 ? double(srcW) / srcH : 4.0 / 3.0;
    // Stays 1:1 for VCD and MPEG-1. For DVD, 1920x800 (2.40) gives 2.21:1, 1920x1080 (1.78) gives
    // 16:9, 720x576 (1.25) gives 4:3, and an upright 576x720 (0.80) gives 1:1.
    int aspect = MCL_ASPECT_1_1;
    if (o.target == "MPEG-2")
        aspect = MCL_ASPECT_16_9;
    else if (o.target == "SVCD")
        aspect = r < 1.56 ? MCL_ASPECT_4_3 : MCL_ASPECT_16_9;
    else if (o.target == "DVD")
        aspect = r > 1.99 ? MCL_ASPECT_221_1 : r >= 1.56 ? MCL_ASPECT_16_9 : r >= 1.16 ? MCL_ASPECT_4_3 : MCL_ASPECT_1_1;
    MclVideoSetAspectRatio(e, aspect);
    MclVideoSetQuality(e, double(o.quality));
    if (o.bitRate > 0)
        MclVideoSetBitRate(e, o.bitRate);
    if (o.audioTrack > 0)
        MclAudioSetTrack(e, o.audioTrack);
    if (!o.audioTracks.empty())
        MclAudioSetTracks(e, o.audioTracks.data(), int32_t(o.audioTracks.size()));
    // Unlike the audio track, negative numbers pass too: -1 has to reach the engine to turn
    // subtitles off.
    if (o.subtitleTrack != 0)
        MclSubtitleSetTrack(e, o.subtitleTrack);
    if (!o.subtitleFile.isEmpty())
        MclSubtitleSetFile(e, o.subtitleFile.toUtf8().constData());
    if (!o.subtitleStreams.isEmpty())
        MclSubtitleSetStreams(e, o.subtitleStreams.constData(), int32_t(o.subtitleStreams.size()));
    for (const QString &file : o.subtitleStreamFiles)
        MclSubtitleAddStreamFile(e, file.toUtf8().constData());
}

// User plus system time of the whole process. It sums over all threads, so cpu_s can be larger
// than wall_s when several cores are busy.
double cpuSeconds(const rusage &u)
{
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

} // namespace

// Probes the first input, then either prints that timing or converts all inputs and prints one
// line of figures. Exit codes: 0 for success or a requested abort, 1 for failure, 2 for bad
// arguments.
int main(int argc, char **argv)
{
    // Must come before QApplication, which picks its platform when it is made. Offscreen needs no
    // display; a value already in the environment wins.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Options o;
    QString why;
    if (!parse(app.arguments(), o, why))
        return usage(why.toLocal8Bit().constData());
    g.options = &o;

    // A block of bytes whose fields are found by offset. They are read with memcpy because an
    // offset need not be aligned for a double.
    std::vector<unsigned char> info(MCL_FILEINFO_SIZE, 0);
    rusage probeBefore{};
    getrusage(RUSAGE_SELF, &probeBefore);
    QElapsedTimer probeClock;
    probeClock.start();
    // Also needed for a conversion: the first input's size and rate feed configure, even when more
    // inputs follow.
    const int32_t probed = MclGetFileInfo(o.inputs.first().toUtf8().constData(), 0, info.data(), 0, 0);
    if (o.probeOnly) {
        const double wall = double(probeClock.nsecsElapsed()) / 1e9;
        rusage probeAfter{};
        getrusage(RUSAGE_SELF, &probeAfter);
        int32_t frames = 0;
        double seconds = 0, rate = 0;
        std::memcpy(&frames, info.data() + MCL_FILEINFO_FRAMES, 4);
        std::memcpy(&seconds, info.data() + MCL_FILEINFO_SECONDS, 8);
        std::memcpy(&rate, info.data() + MCL_FILEINFO_FRAMERATE, 8);
        std::printf("result=%d seconds=%.3f frames=%d rate=%.3f wall_s=%.3f cpu_s=%.3f\n", probed, seconds, frames, rate, wall,
                    cpuSeconds(probeAfter) - cpuSeconds(probeBefore));
        // The figures are printed for a failed probe as well, so the reason goes to stderr, apart
        // from them.
        if (probed != 0)
            std::fprintf(stderr, "%s\n", MclGetErrorStr());
        return probed == 0 ? 0 : 1;
    }
    int32_t srcW = 0, srcH = 0;
    double srcRate = 0;
    std::memcpy(&srcW, info.data() + MCL_FILEINFO_WIDTH, 4);
    std::memcpy(&srcH, info.data() + MCL_FILEINFO_HEIGHT, 4);
    std::memcpy(&srcRate, info.data() + MCL_FILEINFO_FRAMERATE, 8);

    g.engine = MclCreate();
    // The same files go into two lists, one for each source callback.
    g.videoList = MclListCreate();
    g.audioList = MclListCreate();
    for (const QString &in : o.inputs) {
        MclListAdd(g.videoList, in.toUtf8().constData(), MCL_LIST_ADD_ALL, 0, 0);
        MclListAdd(g.audioList, in.toUtf8().constData(), MCL_LIST_ADD_ALL, 0, 0);
    }
    MclAssignVideoSource(g.engine, videoSource);
    MclAssignVideoFunc(g.engine, frameCallback);
    MclAssignAudioSource(g.engine, audioSource);
    MclAssignAudioFunc(g.engine, frameCallback);
    MclAssignProgress(g.engine, progressCallback);
    MclAssignError(g.engine, errorCallback);
    MclVideoSetFileName(g.engine, o.output.toUtf8().constData());
    MclAudioSetFileName(g.engine, o.output.toUtf8().constData());
    configure(o, srcW, srcH, srcRate);

    // Declared outside the if so that it lives through MclConvert.
    QTimer ticker;
    if (o.measureLatency) {
        ticker.setInterval(10);
        QObject::connect(&ticker, &QTimer::timeout, [] {
            const qint64 now = g.clock.nsecsElapsed();
            // The gap includes the timer's own interval, so an undisturbed run shows about 10 ms,
            // not 0.
            if (g.lastEventNs >= 0)
                g.maxEventGapNs = std::max(g.maxEventGapNs, now - g.lastEventNs);
            g.lastEventNs = now;
        });
        ticker.start();
    }

    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    // Started after all the setup, so the figures cover MclConvert alone. It has to run before the
    // first callback, since an unstarted QElapsedTimer gives no defined time.
    g.clock.start();
    const int32_t result = MclConvert(g.engine);
    const qint64 endNs = g.clock.nsecsElapsed();
    ticker.stop();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const int32_t error = MclGetError();
    // Copied into a string now because the engine is freed before the text is printed.
    const std::string errorText = MclGetErrorStr();

    // The source callbacks read these lists, so they are freed only once MclConvert has returned.
    MclListFree(g.videoList);
    MclListFree(g.audioList);
    MclFree(g.engine);

    const double wall = double(endNs) / 1e9;
    const double cpu = cpuSeconds(after) - cpuSeconds(before);
    // ru_maxrss is in kilobytes on Linux, hence the division by 1024. It is the peak since the
    // process started, with Qt and the probe included.
    std::printf("frames=%d wall_s=%.3f cpu_s=%.3f fps=%.1f max_callback_gap_ms=%.1f peak_rss_mb=%.1f", g.frames, wall, cpu,
                wall > 0 ? g.frames / wall : 0.0, double(g.maxCallbackGapNs) / 1e6, double(after.ru_maxrss) / 1024.0);
    // An abort sent at 2.300 s with MclConvert returning at 2.345 s prints 45.0. The value -1.0
    // means that the conversion ended before an abort was sent.
    if (o.abortAfter >= 0)
        std::printf(" abort_latency_ms=%.1f", g.abortAtNs >= 0 ? double(endNs - g.abortAtNs) / 1e6 : -1.0);
    if (o.measureLatency)
        std::printf(" max_event_gap_ms=%.1f", double(g.maxEventGapNs) / 1e6);
    std::printf("\n");
    // Stdout is buffered when it goes to a pipe; flushing puts the figures out ahead of any error
    // text.
    std::fflush(stdout);

    // An abort that was asked for and sent is the expected end, so a nonzero result then still
    // exits with 0.
    const bool abortedAsAsked = o.abortAfter >= 0 && g.abortAtNs >= 0;
    if (result != 0 && !abortedAsAsked) {
        std::fprintf(stderr, "%s\n", errorText.empty() ? "conversion failed" : errorText.c_str());
        return 1;
    }
    (void)error;
    return 0;
}
