/*
 * Implements the Mcl C interface for tests without converting anything: calls are written as text
 * to a log, and answers come from tables and scripts that a test fills in beforehand. One FakeMcl
 * lives in slot(); reset() replaces it, so a test resets before it creates engines or sets up
 * answers. Handles, lists and callbacks sit in Internals, while the error state belongs to the
 * calling thread. MclConvert ties these together: it asks the source callbacks for files, plays
 * the scripted steps through the progress and error callbacks, and leaves a FakeConversionRecord
 * behind. Appending to the log is locked; the other shared state is not.
 */
#include "FakeMcl.h"

#include <QCoreApplication>
#include <QLocale>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

// State kept between C calls, one set per fake rather than per engine: a callback, audio file name
// or bit rate set through one engine handle applies to whichever engine converts next.
struct FakeMcl::Internals {
    MclHandle lastHandle = 0;
    QSet<MclHandle> engines;
    QMap<MclHandle, QStringList> lists;
    // Codec and track lists are copied in when their handle is created, so changing the fake's
    // tables afterwards does not alter a list already open.
    QMap<MclHandle, QList<FakeCodec>> codecLists;
    QMap<MclHandle, QList<FakeTrack>> trackLists;
    QByteArray notes;
    QString audioFileName;
    int32_t videoBitRate = 0; // MclVideoSetBitRate, cleared when MclConvert returns

    MclSourceProc videoSource = nullptr;
    MclSourceProc audioSource = nullptr;
    MclProgressProc progress = nullptr;
    MclErrorProc error = nullptr;

    int running = -1; // index in `converted` of the conversion under way
    // Set by MclAbort, looked at by MclConvert before each step, and cleared both when a
    // conversion starts and when it ends.
    bool abortRequested = false;
    bool asking = false; // inside a source callback
    // A new handle for each request, so a source call that uses the handle of an earlier request
    // is recognised as misplaced.
    MclHandle askedHandle = 0;
    // Collects what the callback sets during one request; askSources() then appends it to the
    // record.
    FakeSource asked;

    // One counter serves engines, lists and source requests alike, so within one fake a number
    // never stands for two things. The first handle is 1, which leaves 0 free to mean failure.
    MclHandle newHandle() { return ++lastHandle; }
};

namespace {
// The error state is the calling thread's own, as the engine's is.
struct ThreadError {
    int32_t code = 0;
    QString text;
    QByteArray bytes; // what this thread's last MclGetErrorStr returned points here
};
thread_local ThreadError t_error;

std::unique_ptr<FakeMcl> &slot()
{
    // Empty until instance() or reset() fills it, and destroyed with the program's other statics.
    static std::unique_ptr<FakeMcl> fake;
    return fake;
}

// Gives the shortest text that reads back as the same double: 29.97 becomes "29.97" and 25 becomes
// "25". A rate rounded on its way to the engine therefore shows in the log.
QString num(double v)
{
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

// entry("MclVideoSetFormat", {"640", "480", "24"}) gives "MclVideoSetFormat(640,480,24)", and no
// arguments give "MclCreate()". Nothing is escaped, so a comma inside a file name looks like a
// separator.
QString entry(const char *name, const QStringList &args = {})
{
    return QString::fromLatin1(name) + QLatin1Char('(') + args.join(QLatin1Char(',')) + QLatin1Char(')');
}

// An address would differ from run to run, so the log says only whether a callback was given.
QString set(const void *proc)
{
    return proc ? QStringLiteral("set") : QStringLiteral("null");
}

void setThreadError(int32_t code, const QString &text)
{
    t_error.code = code;
    t_error.text = text;
}

FakeMcl &fake()
{
    return FakeMcl::instance();
}

// Probes and track lists are called from pool threads (Convert Files, the dialogs' probe), as on
// the real engine: the log is appended to under a lock.
void logCall(FakeMcl &f, QString line)
{
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    f.log.append(std::move(line));
}

// Logs a call that takes the engine as its first argument and checks that handle.
FakeMcl &engineCall(MclHandle engine, const char *name, const QStringList &args = {})
{
    FakeMcl &f = fake();
    // An unknown handle is counted and the call still carries on, so a test can finish and then
    // check badEngineCalls.
    if (!f.internals().engines.contains(engine))
        ++f.badEngineCalls;
    logCall(f, entry(name, args));
    return f;
}

// Cuts the text to size - 1 bytes and always terminates it: with size 5, "subtitle" is stored as
// "subt". The size has to be at least 1, and the limit counts UTF-8 bytes, not characters.
void storeText(char *buffer, int size, const QByteArray &text)
{
    const int n = std::min<int>(static_cast<int>(text.size()), size - 1);
    std::memcpy(buffer, text.constData(), static_cast<size_t>(n));
    buffer[n] = '\0';
}
} // namespace

QStringList FakeConversionRecord::videoFiles() const
{
    // Requests that named no file, such as a closing one that only reports the end, are left out.
    // Positions here can therefore differ from those in `video`.
    QStringList out;
    for (const auto &s : video)
        if (!s.file.isEmpty())
            out << s.file;
    return out;
}

QStringList FakeConversionRecord::audioFiles() const
{
    QStringList out;
    for (const auto &s : audio)
        if (!s.file.isEmpty())
            out << s.file;
    return out;
}

FakeMcl::FakeMcl() : m_in(new Internals)
{
    // The script MclConvert plays when no conversion is queued: three progress steps and no error
    // step.
    defaultConversion.progress(MCL_PROGRESS_OPENING)
        .progress(MCL_PROGRESS_STARTING)
        .progress(MCL_PROGRESS_FINISHING);
}

FakeMcl::~FakeMcl()
{
    delete m_in;
}

FakeMcl &FakeMcl::reset()
{
    // Clears the error of the calling thread only; other threads keep theirs.
    setThreadError(0, QString());
    // Destroys the previous fake, so references taken from it, and pointers returned by its
    // MclGetNotes, are dead from here on.
    slot().reset(new FakeMcl);
    return *slot();
}

FakeMcl &FakeMcl::instance()
{
    // Lets the C functions work even in a test that never called reset().
    if (!slot())
        slot().reset(new FakeMcl);
    return *slot();
}

QStringList FakeMcl::calls(const QString &name) const
{
    QStringList out;
    // The bracket keeps longer names out: asking for "MclAudioSetTrack" does not also return the
    // "MclAudioSetTracks(...)" entries.
    const QString prefix = name + QLatin1Char('(');
    for (const auto &e : log)
        if (e.startsWith(prefix))
            out << e;
    return out;
}

void FakeMcl::setProbe(const QString &fileName, int32_t frames, double seconds, double frameRate,
                       int32_t width, int32_t height)
{
    // The leading 0 is the result code for success. A second call for the same name replaces the
    // first.
    probes.insert(fileName, FakeProbe{0, frames, seconds, frameRate, width, height, QString()});
}

void FakeMcl::setProbeFailure(const QString &fileName, int32_t error, const QString &text)
{
    // Sizes and times keep their defaults, since MclGetFileInfo returns on a non-zero result
    // before it reads them.
    FakeProbe p;
    p.result = error;
    p.errorText = text;
    probes.insert(fileName, p);
}

int32_t FakeMcl::fourCC(const char c[4])
{
    // The first letter goes into the lowest byte: "XVID" gives 0x44495658, which is 1145656920.
    // Going through uint8_t stops a char above 127 from spreading its sign bit over the other
    // bytes, and the shifts are done unsigned.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint8_t>(c[0]))
                                | static_cast<uint32_t>(static_cast<uint8_t>(c[1])) << 8
                                | static_cast<uint32_t>(static_cast<uint8_t>(c[2])) << 16
                                | static_cast<uint32_t>(static_cast<uint8_t>(c[3])) << 24);
}

bool FakeMcl::converting() const
{
    return m_in->running >= 0;
}

namespace {
void askSources(MclSourceProc proc, QList<FakeSource> &into)
{
    // With no callback assigned the list simply stays empty.
    auto &in = fake().internals();
    if (!proc)
        return;
    // A callback that neither hands a file nor finishes would make a real engine wait for
    // ever; the fake records it and stops asking.
    for (int32_t index = 0; index < 10000; ++index) {
        in.asked = FakeSource();
        in.askedHandle = in.newHandle();
        in.asking = true;
        proc(in.askedHandle, index);
        // Cleared as soon as the callback returns, so a source call made at any other moment is
        // counted as misplaced.
        in.asking = false;
        // The closing request is kept as well: two files followed by a request that only finishes
        // leave three entries, the last without a file.
        into.append(in.asked);
        if (in.asked.finished || in.asked.file.isEmpty())
            return;
    }
}

// Runs `action` inside the next event processing, or now if nobody processed events by the
// time the progress callback returned.
void playProgress(const FakeStep &step)
{
    auto &in = fake().internals();
    // Shared by the queued call and the fallback below, so the action runs once, whichever comes
    // first. It is held by shared_ptr because the queued call can still be waiting after this
    // function has returned.
    auto done = std::make_shared<bool>(false);
    if (step.action && QCoreApplication::instance()) {
        // Copied into the queued call, which may outlive the step it came from.
        auto action = step.action;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [done, action] {
                if (*done)
                    return;
                *done = true;
                // The flag is set before the action runs, so an action that processes events
                // itself cannot start a second time.
                action();
            },
            Qt::QueuedConnection);
    }
    if (in.progress)
        in.progress(0, step.code, step.frames, 0);
    // Reached with the action still pending when the progress callback processed no events, when
    // no callback is assigned, or when there is no application object to queue on. Each of these
    // counts in actionsRunLate.
    if (step.action && !*done) {
        *done = true;
        ++fake().actionsRunLate;
        step.action();
    }
}
} // namespace

// ---- the C interface

extern "C" {

MclHandle MclCreate(void)
{
    auto &f = fake();
    const MclHandle h = f.internals().newHandle();
    f.internals().engines.insert(h);
    logCall(f, entry("MclCreate"));
    return h;
}

void MclFree(MclHandle engine)
{
    // Checked before the handle is removed, so a first free is valid and a second one counts as a
    // bad engine call.
    engineCall(engine, "MclFree");
    fake().internals().engines.remove(engine);
}

MclHandle MclListCreate(void)
{
    auto &f = fake();
    const MclHandle h = f.internals().newHandle();
    f.internals().lists.insert(h, {});
    logCall(f, entry("MclListCreate"));
    return h;
}

int32_t MclListAdd(MclHandle list, const char *name, int32_t count, int32_t reserved1, int32_t reserved2)
{
    auto &f = fake();
    const QByteArray bytes(name ? name : "");
    logCall(f, entry("MclListAdd", {QString::number(list), QString::fromUtf8(bytes), QString::number(count),
                                      QString::number(reserved1), QString::number(reserved2)}));
    auto it = f.internals().lists.find(list);
    // The size includes the terminating zero, so a name of exactly MCL_LIST_NAME_SIZE bytes is
    // already too long. It is refused with an error rather than cut; an unknown list returns 0 as
    // well, but leaves the error as it was.
    if (bytes.size() >= MCL_LIST_NAME_SIZE)
        setThreadError(4, QStringLiteral("The name \"%1\" is %2 bytes long; a source list keeps names of at most %3 bytes.")
                              .arg(QString::fromUtf8(bytes)).arg(bytes.size()).arg(MCL_LIST_NAME_SIZE - 1));
    if (it == f.internals().lists.end() || bytes.size() >= MCL_LIST_NAME_SIZE)
        return 0;
    it->append(QString::fromUtf8(bytes));
    return 1;
}

int32_t MclListGetName(MclHandle list, int32_t index, char *buffer)
{
    auto &f = fake();
    logCall(f, entry("MclListGetName", {QString::number(list), QString::number(index)}));
    const auto it = f.internals().lists.constFind(list);
    // On a bad list or index the caller's buffer is left untouched. On success it needs room for
    // MCL_LIST_NAME_SIZE bytes.
    if (it == f.internals().lists.cend() || index < 0 || index >= it->size())
        return 0;
    storeText(buffer, MCL_LIST_NAME_SIZE, it->at(index).toUtf8());
    return 1;
}

void MclListDelete(MclHandle list, int32_t from, int32_t count)
{
    auto &f = fake();
    logCall(f, entry("MclListDelete", {QString::number(list), QString::number(from), QString::number(count)}));
    auto it = f.internals().lists.find(list);
    if (it == f.internals().lists.end() || from < 0 || from >= it->size() || count <= 0)
        return;
    // A count past the end is clipped: from 3 with count 10 in a list of five removes the last
    // two.
    const qsizetype n = std::min<qsizetype>(count, it->size() - from);
    it->remove(from, n);
}

void MclListFree(MclHandle list)
{
    auto &f = fake();
    logCall(f, entry("MclListFree", {QString::number(list)}));
    f.internals().lists.remove(list);
}

void MclVideoSetFileName(MclHandle engine, const char *name)
{
    auto &f = engineCall(engine, "MclVideoSetFileName", {QString::fromUtf8(name ? name : "")});
    // Kept besides the log because MclConvert copies it into the record of the next conversion.
    f.lastVideoFileName = QString::fromUtf8(name ? name : "");
}

void MclAudioSetFileName(MclHandle engine, const char *name)
{
    auto &f = engineCall(engine, "MclAudioSetFileName", {QString::fromUtf8(name ? name : "")});
    f.internals().audioFileName = QString::fromUtf8(name ? name : "");
}

void MclVideoSetKeepDuration(MclHandle engine, int32_t keep)
{
    engineCall(engine, "MclVideoSetKeepDuration", {QString::number(keep)});
}

void MclVideoSetFileFormat(MclHandle engine, int32_t format)
{
    engineCall(engine, "MclVideoSetFileFormat", {QString::number(format)});
}

void MclVideoSetCodec(MclHandle engine, int32_t fourcc)
{
    engineCall(engine, "MclVideoSetCodec", {QString::number(fourcc)}).lastVideoCodec = fourcc;
}

void MclVideoSetAspectRatio(MclHandle engine, int32_t aspect)
{
    engineCall(engine, "MclVideoSetAspectRatio", {QString::number(aspect)});
}

void MclAudioSetCodec(MclHandle engine, int32_t codec)
{
    engineCall(engine, "MclAudioSetCodec", {QString::number(codec)});
}

void MclAudioSetBitRate(MclHandle engine, int32_t kbits)
{
    engineCall(engine, "MclAudioSetBitRate", {QString::number(kbits)});
}

void MclVideoSetFormat(MclHandle engine, int32_t width, int32_t height, int32_t bits)
{
    engineCall(engine, "MclVideoSetFormat", {QString::number(width), QString::number(height), QString::number(bits)});
}

void MclVideoSetFrameRate(MclHandle engine, double rate)
{
    engineCall(engine, "MclVideoSetFrameRate", {num(rate)});
}

void MclVideoSetQuality(MclHandle engine, double quality)
{
    engineCall(engine, "MclVideoSetQuality", {num(quality)});
}

void MclSetFormatPreset(MclHandle engine, int32_t preset, int32_t tv)
{
    engineCall(engine, "MclSetFormatPreset", {QString::number(preset), QString::number(tv)});
}

void MclAudioSetFormat(MclHandle engine, int32_t rate, int32_t channels, int32_t bits)
{
    engineCall(engine, "MclAudioSetFormat", {QString::number(rate), QString::number(channels), QString::number(bits)});
}

void MclVideoSetBitRate(MclHandle engine, int32_t bitsPerSecond)
{
    // Stays in force until the next conversion ends, which puts it back to 0.
    engineCall(engine, "MclVideoSetBitRate", {QString::number(bitsPerSecond)}).internals().videoBitRate = bitsPerSecond;
}

void MclAssignVideoSource(MclHandle engine, MclSourceProc proc)
{
    // Each assignment replaces the previous one, and null takes the callback away, after which a
    // conversion asks for no video sources. The pointer is cast only so that set() can test it for
    // null.
    engineCall(engine, "MclAssignVideoSource", {set(reinterpret_cast<const void *>(proc))}).internals().videoSource = proc;
}

void MclAssignAudioSource(MclHandle engine, MclSourceProc proc)
{
    engineCall(engine, "MclAssignAudioSource", {set(reinterpret_cast<const void *>(proc))}).internals().audioSource = proc;
}

void MclAssignVideoFunc(MclHandle engine, MclFrameProc proc)
{
    // The frame callbacks are logged but not stored, so the fake never calls them.
    engineCall(engine, "MclAssignVideoFunc", {set(reinterpret_cast<const void *>(proc))});
}

void MclAssignAudioFunc(MclHandle engine, MclFrameProc proc)
{
    engineCall(engine, "MclAssignAudioFunc", {set(reinterpret_cast<const void *>(proc))});
}

void MclAssignProgress(MclHandle engine, MclProgressProc proc)
{
    engineCall(engine, "MclAssignProgress", {set(reinterpret_cast<const void *>(proc))}).internals().progress = proc;
}

void MclAssignError(MclHandle engine, MclErrorProc proc)
{
    engineCall(engine, "MclAssignError", {set(reinterpret_cast<const void *>(proc))}).internals().error = proc;
}

void MclSourceSetFile(MclHandle source, const char *name)
{
    auto &f = fake();
    const QString file = QString::fromUtf8(name ? name : "");
    logCall(f, entry("MclSourceSetFile", {QString::number(source), file}));
    auto &in = f.internals();
    // Accepted only inside a source callback and with the handle of that very request. Another
    // call in the same request overwrites the name.
    if (in.asking && source == in.askedHandle)
        in.asked.file = file;
    else
        ++f.misplacedSourceCalls;
}

void MclSourceSetStartTime(MclHandle engine, double seconds)
{
    auto &f = engineCall(engine, "MclSourceSetStartTime", {num(seconds)});
    auto &in = f.internals();
    // This call takes the engine's handle, not the source's, so being inside a callback is all
    // that ties it to a request.
    if (!in.asking) {
        ++f.misplacedSourceCalls;
        return;
    }
    // The flag keeps a start time set to 0 apart from one never set.
    in.asked.hasStart = true;
    in.asked.start = seconds;
}

void MclSourceSetLenTime(MclHandle engine, double seconds)
{
    auto &f = engineCall(engine, "MclSourceSetLenTime", {num(seconds)});
    auto &in = f.internals();
    if (!in.asking) {
        ++f.misplacedSourceCalls;
        return;
    }
    in.asked.hasLength = true;
    in.asked.length = seconds;
}

void MclSourceFinished(MclHandle source)
{
    auto &f = fake();
    logCall(f, entry("MclSourceFinished", {QString::number(source)}));
    auto &in = f.internals();
    // A file named in the same request is kept; finishing only stops askSources() from asking
    // again.
    if (in.asking && source == in.askedHandle)
        in.asked.finished = true;
    else
        ++f.misplacedSourceCalls;
}

int32_t MclConvert(MclHandle engine)
{
    auto &f = engineCall(engine, "MclConvert");
    auto &in = f.internals();
    // Catches a conversion started from within a callback. It returns before a script is taken
    // from the queue or a record is added, so the running conversion is not disturbed.
    if (in.running >= 0) {
        setThreadError(-1, QStringLiteral("A conversion is already running"));
        return t_error.code;
    }
    // Copied out, so callbacks can queue more conversions while this one plays.
    const FakeConversion script = f.conversions.isEmpty() ? f.defaultConversion : f.conversions.dequeue();

    FakeConversionRecord started;
    started.videoFileName = f.lastVideoFileName;
    started.audioFileName = in.audioFileName;
    started.videoBitRate = in.videoBitRate;
    // The record goes in before the callbacks run, so code running inside them already finds this
    // conversion at the end of `converted`.
    f.converted.append(started);
    const int index = static_cast<int>(f.converted.size()) - 1;
    in.running = index;
    in.abortRequested = false;
    setThreadError(0, QString());

    QList<FakeSource> video, audio;
    // All video requests come before the first audio request, and both before the first step.
    askSources(in.videoSource, video);
    askSources(in.audioSource, audio);
    f.converted[index].video = video;
    f.converted[index].audio = audio;

    int32_t failed = 0;
    QString failedText;
    for (const FakeStep &step : script.steps) {
        // An abort takes effect between steps: one requested during the second of three steps
        // leaves stepsPlayed at 2. One requested from a source callback leaves it at 0.
        if (in.abortRequested)
            break;
        ++f.converted[index].stepsPlayed;
        if (step.kind == FakeStep::Progress) {
            playProgress(step);
            continue;
        }
        // Of several error steps the last one played decides the outcome.
        failed = step.code;
        failedText = step.text;
        // Set before the callback, so a handler that calls MclGetError or MclGetErrorStr sees this
        // step's error.
        setThreadError(step.code, step.text);
        // Starts at 0, which lets the script carry on; the handler has to write
        // MCL_ERROR_END_CONVERSION to stop it.
        int32_t result = 0;
        if (in.error)
            in.error(0, 0, &result);
        if (result == MCL_ERROR_END_CONVERSION)
            break;
    }

    // An abort outranks an error step, and an error step outranks the script's own end error. A
    // conversion that went on after an error therefore still returns that error.
    if (in.abortRequested) {
        f.converted[index].aborted = true;
        setThreadError(f.abortError, f.abortErrorText);
    } else if (failed != 0) {
        setThreadError(failed, failedText);
    } else {
        setThreadError(script.endError, script.endErrorText);
    }
    f.converted[index].result = t_error.code;
    in.notes = script.notes.toUtf8();
    // From here a new conversion is accepted. File names and callbacks stay as they are; only the
    // bit rate and the abort flag are put back.
    in.running = -1;
    in.videoBitRate = 0;
    in.abortRequested = false;
    return t_error.code;
}

void MclAbort(MclHandle engine)
{
    auto &f = engineCall(engine, "MclAbort");
    // Only raises the flag; MclConvert does the stopping. With nothing running, the call is just
    // logged.
    if (f.internals().running >= 0)
        f.internals().abortRequested = true;
}

int32_t MclGetError(void)
{
    auto &f = fake();
    logCall(f, entry("MclGetError"));
    return t_error.code;
}

const char *MclGetErrorStr(void)
{
    auto &f = fake();
    logCall(f, entry("MclGetErrorStr"));
    // The bytes are kept in the thread's state so that the returned pointer outlives this call. It
    // holds until the same thread asks again.
    t_error.bytes = t_error.text.toUtf8();
    return t_error.bytes.constData();
}

int32_t MclGetFileInfo(const char *name, int32_t reserved1, void *record, int32_t reserved2, int32_t reserved3)
{
    auto &f = fake();
    const QString file = QString::fromUtf8(name ? name : "");
    logCall(f, entry("MclGetFileInfo", {file, QString::number(reserved1), QString::number(reserved2),
                                          QString::number(reserved3)}));
    auto *bytes = static_cast<char *>(record);
    // Zeroed before the lookup, so a failed probe leaves no old values in the caller's record.
    if (bytes)
        std::memset(bytes, 0, MCL_FILEINFO_SIZE);
    const auto it = f.probes.constFind(file);
    if (it == f.probes.cend()) {
        setThreadError(1, QStringLiteral("Cannot open source %1: No such file or directory").arg(file));
        return t_error.code;
    }
    if (it->result != 0) {
        setThreadError(it->result, it->errorText);
        return t_error.code;
    }
    if (bytes) {
        // The record is raw memory with fields at fixed offsets, so they are copied bytewise,
        // which needs no alignment. A null record skips this and still gets the result code.
        std::memcpy(bytes + MCL_FILEINFO_FRAMES, &it->frames, sizeof(int32_t));
        std::memcpy(bytes + MCL_FILEINFO_SECONDS, &it->seconds, sizeof(double));
        std::memcpy(bytes + MCL_FILEINFO_FRAMERATE, &it->frameRate, sizeof(double));
        std::memcpy(bytes + MCL_FILEINFO_WIDTH, &it->width, sizeof(int32_t));
        std::memcpy(bytes + MCL_FILEINFO_HEIGHT, &it->height, sizeof(int32_t));
    }
    setThreadError(0, QString());
    return 0;
}

MclHandle MclCodecsVideoCreate(int32_t format, int32_t reserved1, int32_t reserved2, int32_t bits)
{
    auto &f = fake();
    logCall(f, entry("MclCodecsVideoCreate", {QString::number(format), QString::number(reserved1),
                                                QString::number(reserved2), QString::number(bits)}));
    const MclHandle h = f.internals().newHandle();
    // The arguments only reach the log; whatever they ask for, the list is a copy of `codecs`.
    f.internals().codecLists.insert(h, f.codecs);
    return h;
}

int32_t MclCodecsGetCount(MclHandle list)
{
    auto &f = fake();
    logCall(f, entry("MclCodecsGetCount", {QString::number(list)}));
    // An unknown or freed handle yields an empty list, hence a count of 0.
    return static_cast<int32_t>(f.internals().codecLists.value(list).size());
}

int32_t MclCodecsGetInfo(MclHandle list, void *record, int32_t index)
{
    auto &f = fake();
    logCall(f, entry("MclCodecsGetInfo", {QString::number(list), QString::number(index)}));
    const auto codecs = f.internals().codecLists.value(list);
    if (index < 0 || index >= codecs.size() || !record)
        return 0;
    auto *bytes = static_cast<char *>(record);
    std::memset(bytes, 0, MCL_CODECINFO_SIZE);
    storeText(bytes + MCL_CODECINFO_NAME, MCL_CODECINFO_NAME_SIZE, codecs[index].name.toUtf8());
    std::memcpy(bytes + MCL_CODECINFO_CODE, &codecs[index].code, sizeof(int32_t));
    return 1;
}

void MclCodecsFree(MclHandle list)
{
    auto &f = fake();
    logCall(f, entry("MclCodecsFree", {QString::number(list)}));
    f.internals().codecLists.remove(list);
}

void MclVideoAviCodecConfigDlg(MclHandle engine)
{
    auto &f = engineCall(engine, "MclVideoAviCodecConfigDlg");
    ++f.codecConfigDialogs;
    // Runs before the call returns, so a test can act at the point where the dialog would be open.
    if (f.onCodecConfigDialog)
        f.onCodecConfigDialog();
}

void MclSetCodecConfigDlgProc(MclCodecConfigDlgProc proc)
{
    (void)proc;
}

int32_t MclSetLogFile(const char *path)
{
    auto &f = fake();
    logCall(f, entry("MclSetLogFile", {QString::fromUtf8(path ? path : "")}));
    // Reports success without opening a file.
    setThreadError(0, QString());
    return 0;
}

int32_t MclGetStreamFormat(const char *name, MclStreamFormat *format)
{
    auto &f = fake();
    const QString file = QString::fromUtf8(name ? name : "");
    logCall(f, entry("MclGetStreamFormat", {file}));
    // As with MclGetFileInfo, the caller's record is cleared first, so it holds zeros when the
    // file is unknown.
    if (format)
        std::memset(format, 0, sizeof *format);
    const auto it = f.formats.constFind(file);
    if (it == f.formats.cend()) {
        setThreadError(1, QStringLiteral("Cannot open source %1: No such file or directory").arg(file));
        return t_error.code;
    }
    if (format)
        *format = *it;
    setThreadError(0, QString());
    return 0;
}

int32_t MclGetFramesRgb(const char *name, const double *seconds, int32_t count, int32_t width, int32_t height, uint8_t *rgb)
{
    auto &f = fake();
    const QString file = QString::fromUtf8(name ? name : "");
    QStringList args{file};
    // The times go between the file name and the size: two frames at 1.5 and 3 seconds log as
    // (file,1.5,3,width,height).
    for (int32_t i = 0; seconds && i < count; ++i)
        args << num(seconds[i]);
    logCall(f, entry("MclGetFramesRgb", args << QString::number(width) << QString::number(height)));
    const auto it = f.pictures.constFind(file);
    // Each factor is widened before multiplying, so the product is not worked out in 32 bits. A
    // count or side of zero or less gives 0 pixels, which is refused below.
    const size_t pixels = count > 0 && width > 0 && height > 0 ? size_t(count) * size_t(width) * size_t(height) : 0;
    if (!rgb || !seconds || pixels == 0 || it == f.pictures.cend()) {
        // On failure the buffer is blacked out, three bytes to a pixel; with 0 pixels nothing is
        // written.
        if (rgb)
            std::memset(rgb, 0, pixels * 3);
        setThreadError(1, QStringLiteral("Cannot open source %1: No such file or directory").arg(file));
        return t_error.code;
    }
    for (size_t i = 0; i < pixels; ++i) {
        // Every pixel of every frame gets the file's one colour, held as 0xRRGGBB: 0x102030 is
        // written as 0x10, 0x20, 0x30.
        rgb[i * 3] = uint8_t(*it >> 16);
        rgb[i * 3 + 1] = uint8_t(*it >> 8);
        rgb[i * 3 + 2] = uint8_t(*it);
    }
    setThreadError(0, QString());
    return 0;
}

int32_t MclGetTitleTag(const char *name, char *buffer, int32_t size)
{
    auto &f = fake();
    const QString file = QString::fromUtf8(name ? name : "");
    logCall(f, entry("MclGetTitleTag", {file}));
    // Returns 1 but leaves the thread's error as it was. A file without an entry is no failure: it
    // gives an empty title and 0.
    if (!buffer || size < 1)
        return 1;
    storeText(buffer, size, f.titleTags.value(file).toUtf8());
    setThreadError(0, QString());
    return 0;
}

// The engine's rule, as the program relies on it; not logged, as it is no call on a file.
int32_t MclSameLanguage(const char *a, const char *b)
{
    const QString x = QString::fromUtf8(a ? a : ""), y = QString::fromUtf8(b ? b : "");
    // An empty code matches only another empty one.
    if (x.isEmpty() || y.isEmpty())
        return x.isEmpty() && y.isEmpty();
    if (x.compare(y, Qt::CaseInsensitive) == 0)
        return 1;
    const auto language = [](const QString &code) {
        // Tries the text as a language code first, then compares it with Qt's English language
        // names, so "de", "ger" and "German" all lead to the same language. The loop ends at the
        // first match.
        QLocale::Language l = QLocale::codeToLanguage(code, QLocale::AnyLanguageCode);
        for (int i = QLocale::Abkhazian; l == QLocale::AnyLanguage && i <= QLocale::LastLanguage; ++i)
            if (QLocale::languageToString(QLocale::Language(i)).compare(code, Qt::CaseInsensitive) == 0)
                l = QLocale::Language(i);
        return l;
    };
    // Two texts that Qt does not know both come out as AnyLanguage; without the first test they
    // would count as the same language.
    return language(x) != QLocale::AnyLanguage && language(x) == language(y);
}

MclHandle MclTracksCreate(const char *name)
{
    auto &f = fake();
    const QString file = QString::fromUtf8(name ? name : "");
    logCall(f, entry("MclTracksCreate", {file}));
    const auto it = f.tracks.constFind(file);
    if (it == f.tracks.cend()) {
        setThreadError(1, QStringLiteral("Cannot open source %1: No such file or directory").arg(file));
        // 0 means the file has no entry. A file entered with no tracks still gets a handle, whose
        // count is 0.
        return 0;
    }
    setThreadError(0, QString());
    const MclHandle h = f.internals().newHandle();
    f.internals().trackLists.insert(h, *it);
    return h;
}

int32_t MclTracksGetCount(MclHandle tracks)
{
    auto &f = fake();
    logCall(f, entry("MclTracksGetCount", {QString::number(tracks)}));
    return static_cast<int32_t>(f.internals().trackLists.value(tracks).size());
}

int32_t MclTracksGetInfo(MclHandle tracks, int32_t index, MclTrackInfo *info)
{
    auto &f = fake();
    logCall(f, entry("MclTracksGetInfo", {QString::number(tracks), QString::number(index)}));
    const auto list = f.internals().trackLists.value(tracks);
    if (index < 0 || index >= list.size() || !info)
        return 0;
    const FakeTrack &t = list[index];
    // Clears the whole record first, so bytes after the shorter texts are zero; storeText() then
    // cuts each text to its field.
    std::memset(info, 0, sizeof *info);
    info->kind = t.kind;
    info->number = t.number;
    info->isDefault = t.isDefault;
    info->forced = t.forced;
    info->picture = t.picture;
    storeText(info->language, MCL_TRACK_LANGUAGE_SIZE, t.language.toUtf8());
    storeText(info->title, MCL_TRACK_TEXT_SIZE, t.title.toUtf8());
    storeText(info->codec, MCL_TRACK_TEXT_SIZE, t.codec.toUtf8());
    storeText(info->file, MCL_TRACK_FILE_SIZE, t.file.toUtf8());
    return 1;
}

void MclTracksFree(MclHandle tracks)
{
    auto &f = fake();
    logCall(f, entry("MclTracksFree", {QString::number(tracks)}));
    f.internals().trackLists.remove(tracks);
}

void MclAudioSetTrack(MclHandle engine, int32_t number)
{
    engineCall(engine, "MclAudioSetTrack", {QString::number(number)});
}

void MclSubtitleSetTrack(MclHandle engine, int32_t number)
{
    engineCall(engine, "MclSubtitleSetTrack", {QString::number(number)});
}

void MclSubtitleSetFile(MclHandle engine, const char *name)
{
    engineCall(engine, "MclSubtitleSetFile", {QString::fromUtf8(name ? name : "")});
}

static QStringList numberList(const int32_t *numbers, int32_t count)
{
    QStringList out;
    for (int32_t i = 0; numbers && i < count; ++i)
        out << QString::number(numbers[i]);
    // The numbers are joined into a single argument, so tracks 1 and 2 log as
    // "MclAudioSetTracks(1,2)". No numbers, or a null pointer, log as "MclAudioSetTracks()".
    return {out.join(QLatin1Char(','))};
}

void MclAudioSetTracks(MclHandle engine, const int32_t *numbers, int32_t count)
{
    engineCall(engine, "MclAudioSetTracks", numberList(numbers, count));
}

void MclSubtitleSetStreams(MclHandle engine, const int32_t *numbers, int32_t count)
{
    engineCall(engine, "MclSubtitleSetStreams", numberList(numbers, count));
}

void MclSubtitleAddStreamFile(MclHandle engine, const char *name)
{
    engineCall(engine, "MclSubtitleAddStreamFile", {QString::fromUtf8(name ? name : "")});
}

const char *MclGetNotes(MclHandle engine)
{
    auto &f = engineCall(engine, "MclGetNotes");
    // Points into the fake's own buffer, so a caller has to copy the text before the next
    // conversion ends or the fake is reset.
    return f.internals().notes.constData();
}

} // extern "C"
