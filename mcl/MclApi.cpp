// The C interface: handle table, error state, settings and source feeding; the calling
// thread's side of a conversion is EngineRun.cpp, the library's log EngineLog.cpp. No exception
// crosses this boundary.
#include "MclDef.h"

#include "AvOwners.h"
#include "Codecs.h"
#include "Conversion.h"
#include "Engine.h"
#include "EngineLog.h"
#include "Pictures.h"
#include "Probe.h"
#include "Source.h"
#include "Tracks.h"

extern "C" {
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <QtGlobal>

#include <cerrno>
#include <cstdarg>
#include <cstdio>


#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace mcl {

namespace {

// Guards the table and the counter, not the objects behind the handles: whoever gets a pointer
// from findHandle uses it after the lock is released.
std::mutex g_handleMutex;
std::unordered_map<int32_t, std::unique_ptr<HandleObject>> g_handles;
int32_t g_nextHandle = 1;

// Each thread has its own: a probe on a pool thread and a conversion on the window's thread
// never read or overwrite each other's error.
thread_local int32_t t_errorCode = 0;
thread_local std::string t_errorText;

// The setters return nothing, so the error stored here is how their caller learns, through
// MclGetError, that the handle was stale. A setter that succeeds leaves an earlier error standing.
EngineObject *engineOrError(MclHandle handle)
{
    auto *engine = lookup<EngineObject>(handle);
    if (!engine)
        setError(ErrHandle, "The engine handle is not valid.");
    return engine;
}

} // namespace

void setError(int32_t code, const std::string &text)
{
    t_errorCode = code;
    t_errorText = text;
}

void clearError()
{
    t_errorCode = 0;
    t_errorText.clear();
}

// Takes ownership of the object; the table keeps it until removeHandle. The search starts at the
// counter and steps over handles still in use, so after a wrap a long-lived object keeps its
// number.
int32_t addHandle(std::unique_ptr<HandleObject> object)
{
    std::lock_guard lock(g_handleMutex);
    int32_t handle = g_nextHandle;
    // 0 is never a valid handle, also after the counter wraps.
    while (handle == 0 || g_handles.count(handle))
        handle = handle == INT32_MAX ? 1 : handle + 1;
    // The counter moves on past the handle just given, so a freed number is not reused at once.
    // After INT32_MAX it restarts at 1, which keeps handles positive.
    g_nextHandle = handle == INT32_MAX ? 1 : handle + 1;
    g_handles.emplace(handle, std::move(object));
    return handle;
}

// Removing an unknown handle does nothing. The object moves into `doomed`, declared outside the
// locked block, so its destructor runs after the mutex is released; one that used the handle table
// would otherwise deadlock.
void removeHandle(int32_t handle)
{
    std::unique_ptr<HandleObject> doomed;
    {
        std::lock_guard lock(g_handleMutex);
        auto it = g_handles.find(handle);
        if (it == g_handles.end())
            return;
        doomed = std::move(it->second);
        g_handles.erase(it);
    }
}

// The pointer is borrowed: the table still owns the object, and removeHandle from any thread ends
// its life.
HandleObject *findHandle(int32_t handle)
{
    std::lock_guard lock(g_handleMutex);
    auto it = g_handles.find(handle);
    return it == g_handles.end() ? nullptr : it->second.get();
}

namespace {

// Copies the terminating zero too and checks no size: the buffer must hold MCL_LIST_NAME_SIZE
// bytes, and MclListAdd refuses names that would not fit.
void copyName(char *buffer, const std::string &name)
{
    std::memcpy(buffer, name.c_str(), name.size() + 1);
}

// Turns a C caller's null into an empty string, since building a std::string from a null pointer
// is undefined.
std::string text(const char *s) { return s ? std::string(s) : std::string(); }

} // namespace

} // namespace mcl

using namespace mcl;

// Every exported body catches: no exception may reach the C caller.
#define MCL_GUARD_BEGIN try {
// `fallback` is what the function returns after an exception; functions returning void leave it
// empty, which makes a plain `return ;`. The error goes to the calling thread's state.
#define MCL_GUARD_END(fallback)                                                    \
    }                                                                              \
    catch (const std::exception &ex)                                               \
    {                                                                              \
        setError(ErrSettings, std::string("Internal engine error: ") + ex.what()); \
        return fallback;                                                           \
    }                                                                              \
    catch (...)                                                                    \
    {                                                                              \
        setError(ErrSettings, "Internal engine error.");                           \
        return fallback;                                                           \
    }

// Needs a parameter named `engine` and offers the body `s`, the engine's settings. The body may
// hold several statements, but a comma in it must stand inside parentheses: braces do not keep the
// preprocessor from splitting the argument there.
#define ENGINE_SETTER(body)                      \
    MCL_GUARD_BEGIN                              \
    if (auto *e = engineOrError(engine)) {       \
        Settings &s = e->settings;               \
        body;                                    \
    }                                            \
    MCL_GUARD_END()

extern "C" {

MclHandle MclCreate(void)
{
    MCL_GUARD_BEGIN
    quietFfmpeg();
    // Read again for each engine, while the log callback is installed once: a program may set the
    // variable before it creates another engine.
    readVerbose();
    return addHandle(std::make_unique<EngineObject>());
    MCL_GUARD_END(0)
}

// An idle engine is destroyed at once, and an unknown handle is ignored. A running one has to
// outlive this call, because runConversion still holds a reference to it and writes its notes and
// `running` at the end.
void MclFree(MclHandle engine)
{
    MCL_GUARD_BEGIN
    auto *e = lookup<EngineObject>(engine);
    if (!e)
        return;
    if (e->running) {
        // Freed from inside its own conversion: end it, and free when MclConvert returns.
        e->freeAfterConvert = true;
        e->running->abort();
        return;
    }
    removeHandle(engine);
    MCL_GUARD_END()
}

MclHandle MclListCreate(void)
{
    MCL_GUARD_BEGIN
    return addHandle(std::make_unique<ListObject>());
    MCL_GUARD_END(0)
}

// Returns the new number of names, or 0 when nothing was added.
int32_t MclListAdd(MclHandle list, const char *name, int32_t count, int32_t, int32_t)
{
    MCL_GUARD_BEGIN
    auto *l = lookup<ListObject>(list);
    if (!l || !name)
        return 0;
    std::string s(name);
    // One byte is kept for the terminating zero that copyName writes, so a name of exactly
    // MCL_LIST_NAME_SIZE bytes is already too long. It is refused, not cut, as a shortened path
    // would name another file.
    if (s.size() >= MCL_LIST_NAME_SIZE) {
        setError(ErrSettings, "The name \"" + s + "\" is " + std::to_string(s.size()) + " bytes long; a source list keeps names of at most "
                     + std::to_string(MCL_LIST_NAME_SIZE - 1) + " bytes.");
        return 0;
    }
    // Callers pass MCL_LIST_ADD_ALL (the whole file); every entry is one name.
    (void)count;
    l->names.push_back(s);
    return int32_t(l->names.size());
    MCL_GUARD_END(0)
}

// Index counts from 0. Returns 1 when the name was copied; on 0 the buffer is untouched.
int32_t MclListGetName(MclHandle list, int32_t index, char *buffer)
{
    MCL_GUARD_BEGIN
    auto *l = lookup<ListObject>(list);
    if (!l || !buffer || index < 0 || size_t(index) >= l->names.size())
        return 0;
    copyName(buffer, l->names[size_t(index)]);
    return 1;
    MCL_GUARD_END(0)
}

// Removes up to `count` names from `from` on and clips at the end of the list: with 5 names, from
// 3 and count 10, `end` is min(5, 13) = 5 and the names at 3 and 4 go. Later names move down, so
// their indexes change.
void MclListDelete(MclHandle list, int32_t from, int32_t count)
{
    MCL_GUARD_BEGIN
    auto *l = lookup<ListObject>(list);
    if (!l || from < 0 || count <= 0 || size_t(from) >= l->names.size())
        return;
    // Added as size_t, because two large int32_t values could overflow.
    const size_t end = std::min(l->names.size(), size_t(from) + size_t(count));
    l->names.erase(l->names.begin() + from, l->names.begin() + ptrdiff_t(end));
    MCL_GUARD_END()
}

void MclListFree(MclHandle list)
{
    MCL_GUARD_BEGIN
    if (lookup<ListObject>(list))
        removeHandle(list);
    MCL_GUARD_END()
}

// The name is copied into the settings, so the caller's buffer may go once the call returns.
// runConversion copies the settings at its start; a setter called during a conversion therefore
// acts on the next one, except for the track and subtitle choices that collectSources reads again
// for each source.
void MclVideoSetFileName(MclHandle engine, const char *name) { ENGINE_SETTER(s.videoFileName = text(name)) }
void MclAudioSetFileName(MclHandle engine, const char *name) { ENGINE_SETTER(s.audioFileName = text(name)) }
void MclVideoSetKeepDuration(MclHandle engine, int32_t keep) { ENGINE_SETTER(s.keepDuration = keep) }
// AVI is the one format that changes the target here; another value leaves the target as
// MclSetFormatPreset or an earlier call set it.
void MclVideoSetFileFormat(MclHandle engine, int32_t format)
{
    ENGINE_SETTER(if (format == MCL_FILE_FORMAT_AVI) s.target = Target::Avi)
}
void MclVideoSetCodec(MclHandle engine, int32_t fourcc) { ENGINE_SETTER(s.codec = uint32_t(fourcc)) }
void MclVideoSetAspectRatio(MclHandle engine, int32_t aspect) { ENGINE_SETTER(s.aspect = aspect) }
void MclAudioSetCodec(MclHandle engine, int32_t codec) { ENGINE_SETTER(s.audioCodec = codec) }
void MclAudioSetBitRate(MclHandle engine, int32_t kbits) { ENGINE_SETTER(s.audioBitRateKbit = kbits) }
void MclVideoSetFormat(MclHandle engine, int32_t width, int32_t height, int32_t)
{
    ENGINE_SETTER(s.width = width; s.height = height)
}
void MclVideoSetFrameRate(MclHandle engine, double rate) { ENGINE_SETTER(s.frameRate = rate) }
void MclVideoSetQuality(MclHandle engine, double quality) { ENGINE_SETTER(s.quality = quality) }
// An unknown preset keeps the current target, but the TV system is still set: whatever is not
// MCL_TV_PAL becomes NTSC.
void MclSetFormatPreset(MclHandle engine, int32_t preset, int32_t tv)
{
    ENGINE_SETTER({
        switch (preset) {
        case MCL_PRESET_VCD: s.target = Target::Vcd; break;
        case MCL_PRESET_SVCD: s.target = Target::Svcd; break;
        case MCL_PRESET_DVD: s.target = Target::Dvd; break;
        case MCL_PRESET_MPEG1: s.target = Target::Mpeg1; break;
        case MCL_PRESET_MPEG2: s.target = Target::Mpeg2; break;
        default: break;
        }
        s.tv = tv == MCL_TV_PAL ? MCL_TV_PAL : MCL_TV_NTSC;
    })
}
void MclAudioSetFormat(MclHandle engine, int32_t rate, int32_t channels, int32_t)
{
    ENGINE_SETTER(s.audioRate = rate; s.audioChannels = channels)
}
// A negative rate is stored as 0, the same value MclConvert puts back after each conversion, so
// the rate has to be set again before the next one.
void MclVideoSetBitRate(MclHandle engine, int32_t bitsPerSecond)
{
    ENGINE_SETTER(s.videoBitRate = std::max<int32_t>(0, bitsPerSecond))
}

// Needs parameters named `engine` and `proc`. A null `proc` removes the callback, as runConversion
// tests each before calling it. It also works on a copy of them, so a change made during a
// conversion waits for the next.
#define ENGINE_CALLBACK(member)                         \
    MCL_GUARD_BEGIN                                     \
    if (auto *e = engineOrError(engine))                \
        e->callbacks.member = proc;                     \
    MCL_GUARD_END()

void MclAssignVideoSource(MclHandle engine, MclSourceProc proc) { ENGINE_CALLBACK(videoSource) }
void MclAssignAudioSource(MclHandle engine, MclSourceProc proc) { ENGINE_CALLBACK(audioSource) }
void MclAssignVideoFunc(MclHandle engine, MclFrameProc proc) { ENGINE_CALLBACK(videoFrame) }
void MclAssignAudioFunc(MclHandle engine, MclFrameProc proc) { ENGINE_CALLBACK(audioFrame) }
void MclAssignProgress(MclHandle engine, MclProgressProc proc) { ENGINE_CALLBACK(progress) }
void MclAssignError(MclHandle engine, MclErrorProc proc) { ENGINE_CALLBACK(error) }

// Meant for the handle passed to a source callback. collectSources removes that handle soon after
// the callback returns, so a late call finds nothing and is ignored. A video source left without a
// name ends the list of sources.
void MclSourceSetFile(MclHandle source, const char *name)
{
    MCL_GUARD_BEGIN
    if (auto *s = lookup<SourceObject>(source))
        s->file = text(name);
    MCL_GUARD_END()
}

// Takes the engine's handle, not the source's: `askedSource` points at the description being
// filled and is null outside the source callbacks, where the call has no effect. Negative times
// and NaN fail the comparison and are ignored.
void MclSourceSetStartTime(MclHandle engine, double seconds)
{
    MCL_GUARD_BEGIN
    auto *e = lookup<EngineObject>(engine);
    if (e && e->askedSource && seconds >= 0)
        e->askedSource->start = seconds;
    MCL_GUARD_END()
}

// Works like MclSourceSetStartTime, except that 0 is ignored as well: a source can start at 0 but
// not have a length of 0.
void MclSourceSetLenTime(MclHandle engine, double seconds)
{
    MCL_GUARD_BEGIN
    auto *e = lookup<EngineObject>(engine);
    if (e && e->askedSource && seconds > 0)
        e->askedSource->length = seconds;
    MCL_GUARD_END()
}

// On a video handle this ends the list, even if a file was named too. On an audio handle it means
// there is no separate sound file, and collectSources takes the sound from the video file.
void MclSourceFinished(MclHandle source)
{
    MCL_GUARD_BEGIN
    if (auto *s = lookup<SourceObject>(source))
        s->finished = true;
    MCL_GUARD_END()
}

// Blocks until the conversion ends and calls the callbacks on the calling thread meanwhile.
// Returns 0 or the error code.
int32_t MclConvert(MclHandle engine)
{
    MCL_GUARD_BEGIN
    auto *e = engineOrError(engine);
    if (!e)
        return ErrHandle;
    // A callback that starts the same engine again arrives here and is refused; a nested run would
    // replace `running` under the outer one.
    if (e->running) {
        setError(ErrBusy, "A conversion is already running on this engine.");
        return ErrBusy;
    }
    e->abortRequested.store(false);
    e->notes.clear();
    // The track choice and a disc's fitted rate belong to this conversion only, whichever way
    // it ends.
    const auto forget = [e] {
        // Only these choices are reset; codec, size, quality and callbacks stay for the engine's
        // next conversion.
        e->settings.audioTrack = MCL_TRACK_AUTO;
        e->settings.subtitleTrack = MCL_TRACK_AUTO;
        e->settings.subtitleFile.clear();
        e->settings.audioTracks.clear();
        e->settings.subtitleStreams.clear();
        e->settings.subtitleStreamFiles.clear();
        e->settings.videoBitRate = 0;
    };
    int32_t code = 0;
    try {
        code = runConversion(*e);
    } catch (...) {
        // Rethrown for the guard below, which stores the message and returns ErrSettings.
        forget();
        throw;
    }
    // Has to come before removeHandle, which may destroy the engine that `e` points to; after that
    // only the local `code` is used.
    forget();
    if (e->freeAfterConvert)
        removeHandle(engine);
    return code;
    MCL_GUARD_END(ErrSettings)
}

// Only asks for the end and does not wait: MclConvert returns later with ErrAborted once the
// request is noticed. It also works while sources are still being collected, since runConversion
// sets `running` before it asks for the first.
void MclAbort(MclHandle engine)
{
    MCL_GUARD_BEGIN
    auto *e = lookup<EngineObject>(engine);
    // While idle there is nothing to end, and the next conversion must not inherit a request.
    if (e && e->running)
        e->running->abort();
    MCL_GUARD_END()
}

// Has to be called on the thread whose call failed, as each thread keeps its own error.
int32_t MclGetError(void) { return t_errorCode; }

// The pointer belongs to the thread's error text and holds until the next call on that thread that
// sets or clears the error; copy the text to keep it.
const char *MclGetErrorStr(void) { return t_errorText.c_str(); }

// The record is raw bytes with fields at the MCL_FILEINFO offsets. They are written with memcpy,
// which needs no alignment and no matching struct.
int32_t MclGetFileInfo(const char *name, int32_t, void *record, int32_t, int32_t)
{
    MCL_GUARD_BEGIN
    if (!record) {
        setError(ErrSettings, "No file-information record was given.");
        return ErrSettings;
    }
    quietFfmpeg();
    auto *bytes = static_cast<unsigned char *>(record);
    const double noRate = 0;
    // Written before the probe, so that after a failure the caller reads a rate of 0 and not what
    // the buffer held. The other fields are untouched until the probe succeeds.
    std::memcpy(bytes + MCL_FILEINFO_FRAMERATE, &noRate, sizeof noRate);
    ProbeResult result;
    std::string errorText;
    if (!probeFile(text(name), result, errorText)) {
        setError(ErrSourceOpen, errorText);
        return ErrSourceOpen;
    }
    std::memcpy(bytes + MCL_FILEINFO_FRAMES, &result.frames, sizeof result.frames);
    std::memcpy(bytes + MCL_FILEINFO_SECONDS, &result.seconds, sizeof result.seconds);
    std::memcpy(bytes + MCL_FILEINFO_FRAMERATE, &result.frameRate, sizeof result.frameRate);
    std::memcpy(bytes + MCL_FILEINFO_WIDTH, &result.width, sizeof result.width);
    std::memcpy(bytes + MCL_FILEINFO_HEIGHT, &result.height, sizeof result.height);
    clearError();
    return 0;
    MCL_GUARD_END(ErrSettings)
}

int32_t MclGetStreamFormat(const char *name, MclStreamFormat *format)
{
    MCL_GUARD_BEGIN
    if (!format) {
        setError(ErrSettings, "No stream-format record was given.");
        return ErrSettings;
    }
    // Starts both stream counters at 0 and supplies the end of each string: `put` copies at most
    // MCL_FORMAT_NAME_SIZE - 1 bytes, and strncpy adds no zero when the name is longer.
    std::memset(format, 0, sizeof *format);
    quietFfmpeg();
    std::string errorText;
    AVInputUPtr ctx(openMediaFile(text(name), errorText));
    if (!ctx) {
        setError(ErrSourceOpen, errorText);
        return ErrSourceOpen;
    }
    auto put = [](char *to, const char *from) { std::strncpy(to, from ? from : "", MCL_FORMAT_NAME_SIZE - 1); };
    put(format->container, ctx->iformat ? ctx->iformat->name : "");
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream *st = ctx->streams[i];
        const AVCodecParameters *par = st->codecpar;
        // Cover art is stored as a video stream with this disposition; counting it would make a
        // music file look like a video.
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            // Every stream is counted, but only the first of its kind, seen while the counter is
            // still 0, fills the codec and size fields. Sound below works the same way.
            if (format->videoStreams++ == 0) {
                put(format->videoCodec, avcodec_get_name(par->codec_id));
                format->width = par->width;
                format->height = par->height;
                // The average rate is 0/0 when FFmpeg could not work it out; then its guess at the
                // base rate is used.
                const AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
                format->frameRateNum = rate.num;
                format->frameRateDen = rate.den;
            }
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            if (format->audioStreams++ == 0) {
                put(format->audioCodec, avcodec_get_name(par->codec_id));
                format->sampleRate = par->sample_rate;
                format->channels = par->ch_layout.nb_channels;
            }
        }
    }
    clearError();
    return 0;
    MCL_GUARD_END(ErrSettings)
}

// The handle owns a list of the codecs as found at this moment; release it with MclCodecsFree. The
// four parameters are ignored.
MclHandle MclCodecsVideoCreate(int32_t, int32_t, int32_t, int32_t)
{
    MCL_GUARD_BEGIN
    quietFfmpeg();
    auto list = std::make_unique<CodecListObject>();
    list->codecs = installedAviCodecs();
    return addHandle(std::move(list));
    MCL_GUARD_END(0)
}

int32_t MclCodecsGetCount(MclHandle list)
{
    MCL_GUARD_BEGIN
    auto *l = lookup<CodecListObject>(list);
    return l ? int32_t(l->codecs.size()) : 0;
    MCL_GUARD_END(0)
}

// The record must hold MCL_CODECINFO_SIZE bytes. It is zeroed first, which also ends a name cut to
// MCL_CODECINFO_NAME_SIZE - 1 bytes. Returns 0 and leaves the record alone for a bad handle or
// index.
int32_t MclCodecsGetInfo(MclHandle list, void *record, int32_t index)
{
    MCL_GUARD_BEGIN
    auto *l = lookup<CodecListObject>(list);
    if (!l || !record || index < 0 || size_t(index) >= l->codecs.size())
        return 0;
    auto *bytes = static_cast<unsigned char *>(record);
    std::memset(bytes, 0, MCL_CODECINFO_SIZE);
    const CodecEntry &entry = l->codecs[size_t(index)];
    std::strncpy(reinterpret_cast<char *>(bytes + MCL_CODECINFO_NAME), entry.name.c_str(), MCL_CODECINFO_NAME_SIZE - 1);
    const int32_t code = int32_t(entry.code);
    std::memcpy(bytes + MCL_CODECINFO_CODE, &code, sizeof code);
    return 1;
    MCL_GUARD_END(0)
}

void MclCodecsFree(MclHandle list)
{
    MCL_GUARD_BEGIN
    if (lookup<CodecListObject>(list))
        removeHandle(list);
    MCL_GUARD_END()
}

int32_t MclSameLanguage(const char *a, const char *b)
{
    MCL_GUARD_BEGIN
    return sameLanguage(text(a), text(b)) ? 1 : 0;
    MCL_GUARD_END(0)
}

// Returns 0 with the error set when the file's tracks cannot be listed; the half-made list is then
// freed by its unique_ptr and never gets a handle.
MclHandle MclTracksCreate(const char *name)
{
    MCL_GUARD_BEGIN
    quietFfmpeg();
    auto list = std::make_unique<TrackListObject>();
    std::string errorText;
    if (!listTracks(text(name), list->tracks, errorText)) {
        setError(ErrSourceOpen, errorText);
        return 0;
    }
    clearError();
    return addHandle(std::move(list));
    MCL_GUARD_END(0)
}

// An unknown handle also gives 0, so the count alone does not tell it from an empty list.
int32_t MclTracksGetCount(MclHandle tracks)
{
    MCL_GUARD_BEGIN
    auto *l = lookup<TrackListObject>(tracks);
    return l ? int32_t(l->tracks.size()) : 0;
    MCL_GUARD_END(0)
}

int32_t MclTracksGetInfo(MclHandle tracks, int32_t index, MclTrackInfo *info)
{
    MCL_GUARD_BEGIN
    auto *l = lookup<TrackListObject>(tracks);
    if (!l || !info || index < 0 || size_t(index) >= l->tracks.size())
        return 0;
    const TrackEntry &t = l->tracks[size_t(index)];
    std::memset(info, 0, sizeof *info);
    info->kind = t.kind;
    info->number = t.number;
    info->isDefault = t.isDefault;
    info->forced = t.forced;
    info->picture = t.picture;
    // Each field's own size is the limit, and the memset above leaves a zero after a text that was
    // cut.
    auto put = [](char *to, size_t size, const std::string &from) { std::strncpy(to, from.c_str(), size - 1); };
    put(info->language, sizeof info->language, t.language);
    put(info->title, sizeof info->title, t.title);
    put(info->codec, sizeof info->codec, t.codec);
    put(info->file, sizeof info->file, t.file);
    return 1;
    MCL_GUARD_END(0)
}

void MclTracksFree(MclHandle tracks)
{
    MCL_GUARD_BEGIN
    if (lookup<TrackListObject>(tracks))
        removeHandle(tracks);
    MCL_GUARD_END()
}

void MclAudioSetTrack(MclHandle engine, int32_t number) { ENGINE_SETTER(s.audioTrack = std::max(0, number)) }
// A track of the source and a subtitle file exclude each other, and the later choice wins:
// choosing a track, or none, forgets the file. Going back to automatic keeps it.
void MclSubtitleSetTrack(MclHandle engine, int32_t number)
{
    ENGINE_SETTER(s.subtitleTrack = number < 0 ? MCL_SUBTITLES_NONE : number; if (number != MCL_TRACK_AUTO) s.subtitleFile.clear())
}
// The other half of that rule: naming a file sets the track back to automatic. An empty or null
// name removes the file and leaves the track choice as it is.
void MclSubtitleSetFile(MclHandle engine, const char *name)
{
    ENGINE_SETTER(s.subtitleFile = text(name); if (!s.subtitleFile.empty()) s.subtitleTrack = MCL_TRACK_AUTO)
}

// Keeps the positive numbers in the caller's order, duplicates included. The limit counts kept
// entries, not those read: {2, 0, -1, 5} with `most` 2 gives {2, 5}. A null pointer or a count
// below 1 gives an empty list.
static std::vector<int32_t> numberList(const int32_t *numbers, int32_t count, size_t most)
{
    std::vector<int32_t> out;
    for (int32_t i = 0; numbers && i < count && out.size() < most; ++i)
        if (numbers[i] > 0)
            out.push_back(numbers[i]);
    return out;
}

// Replaces the whole list. Called from a source callback it takes effect from that source on, but
// only with as many tracks as the list had when the conversion started; collectSources otherwise
// keeps the old one.
void MclAudioSetTracks(MclHandle engine, const int32_t *numbers, int32_t count)
{
    ENGINE_SETTER(s.audioTracks = numberList(numbers, count, MCL_MAX_SOUND_STREAMS))
}
void MclSubtitleSetStreams(MclHandle engine, const int32_t *numbers, int32_t count)
{
    ENGINE_SETTER(s.subtitleStreams = numberList(numbers, count, MCL_MAX_SUBTITLE_STREAMS))
}
// Appends one file per call, so the order of calls is the order of the list. An empty or null name
// clears it.
void MclSubtitleAddStreamFile(MclHandle engine, const char *name)
{
    ENGINE_SETTER(if (text(name).empty()) s.subtitleStreamFiles.clear(); else s.subtitleStreamFiles.push_back(text(name)))
}

// The pointer refers to the engine's own string: it holds until the next MclConvert on this engine
// or until the engine is freed.
const char *MclGetNotes(MclHandle engine)
{
    MCL_GUARD_BEGIN
    auto *e = lookup<EngineObject>(engine);
    return e ? e->notes.c_str() : "";
    MCL_GUARD_END("")
}

void MclVideoAviCodecConfigDlg(MclHandle engine)
{
    MCL_GUARD_BEGIN
    auto *e = engineOrError(engine);
    if (!e)
        return;
    const AviCodec *codec = findAviCodec(e->settings.codec);
    if (!codec) {
        setError(ErrSettings, "The AVI video codec '" + fourccText(e->settings.codec) + "' is not installed on this computer.");
        return;
    }
    const MclCodecConfigDlgProc dialog = codecConfigDlgProc();
    if (!dialog) {
        setError(ErrNotAvailable, "The codec settings need the program's windows.");
        return;
    }
    // The dialog opens with the values in force for this codec and edits `chosen`, a copy, so a
    // cancelled dialog leaves the settings as they were.
    const AviCodecConfig current = aviCodecConfig(e->settings, *codec);
    MclCodecConfig chosen{current.constantQuality ? 1 : 0, current.bitRateKbit, current.quality,
                          current.keyFrameInterval};
    const MclCodecDlgInfo info{codec->displayName, codec->lossless ? 1 : 0,
                               codec->quality == QualityScale::Crf         ? MCL_QUALITY_SCALE_CRF
                               : codec->quality == QualityScale::Quantiser ? MCL_QUALITY_SCALE_QUANTISER
                                                                           : MCL_QUALITY_SCALE_NONE};
    const bool accepted = dialog(&info, &chosen) != 0;
    // The dialog ran an event loop: look the instance up again, it may be gone.
    if (auto *again = lookup<EngineObject>(engine); again && accepted)
        again->settings.codecConfigs[codec->code] = AviCodecConfig{chosen.constantQuality != 0, chosen.bitRateKbit,
                                                                   chosen.quality, chosen.keyFrameInterval};
    // Cancelling is not an error either.
    clearError();
    MCL_GUARD_END()
}

void MclSetCodecConfigDlgProc(MclCodecConfigDlgProc proc)
{
    setCodecConfigDlgProc(proc);
}

// An empty or null path stops the logging to a file. When the new file cannot be opened,
// setLogFile returns before the swap and the earlier log stays in use.
int32_t MclSetLogFile(const char *path)
{
    MCL_GUARD_BEGIN
    std::string errorText;
    if (!setLogFile(text(path), errorText)) {
        setError(ErrOutput, errorText);
        return ErrOutput;
    }
    clearError();
    return 0;
    MCL_GUARD_END(ErrSettings)
}

// `rgb` must hold count * width * height * 3 bytes. Returns 0, or an error code with the buffer
// blank once the arguments were accepted.
int32_t MclGetFramesRgb(const char *name, const double *seconds, int32_t count, int32_t width, int32_t height, uint8_t *rgb)
{
    MCL_GUARD_BEGIN
    if (!rgb || !seconds || count < 1 || count > 64 || width < 2 || height < 2 || width > 4096 || height > 4096) {
        setError(ErrSettings, "No times or no picture buffer of a usable size were given.");
        return ErrSettings;
    }
    // Equal times are allowed. The negated comparison also refuses a NaN among several times,
    // which `<` would let through.
    for (int32_t i = 1; i < count; ++i)
        if (!(seconds[i] >= seconds[i - 1])) {
            setError(ErrSettings, "The times of the pictures are not in order.");
            return ErrSettings;
        }
    // Multiplied as size_t: the largest request, 64 pictures of 4096 by 4096, takes 3221225472
    // bytes, more than an int32_t holds.
    std::memset(rgb, 0, size_t(count) * size_t(width) * size_t(height) * 3);
    quietFfmpeg();
    const int32_t code = grabPictures(text(name), seconds, count, width, height, rgb);
    // A failure may come after some pictures were written, so the buffer is blanked again and the
    // caller never sees a partial set.
    if (code == 0)
        clearError();
    else
        std::memset(rgb, 0, size_t(count) * size_t(width) * size_t(height) * 3);
    return code;
    MCL_GUARD_END(ErrSettings)
}

// A file without a title is no error: the result is 0 and the buffer holds an empty string. A
// longer title is cut to fit `size`, the terminating zero included.
int32_t MclGetTitleTag(const char *name, char *buffer, int32_t size)
{
    MCL_GUARD_BEGIN
    if (!buffer || size < 1) {
        setError(ErrSettings, "No buffer was given for the title.");
        return ErrSettings;
    }
    buffer[0] = 0;
    quietFfmpeg();
    std::string errorText;
    AVInputUPtr ctx(openMediaFile(text(name), errorText));
    if (!ctx) {
        setError(ErrSourceOpen, errorText);
        return ErrSourceOpen;
    }
    if (const AVDictionaryEntry *e = av_dict_get(ctx->metadata, "title", nullptr, 0); e && e->value) {
        // Cut at a character's start, so the text stays UTF-8.
        size_t n = std::min(std::strlen(e->value), size_t(size - 1));
        // Bytes of the form 10xxxxxx continue a character. "aé" is 61 C3 A9; with size 3, n starts
        // at 2, where A9 continues the é, so n drops to 1 and the buffer gets "a". A title that
        // fits whole is not shortened.
        while (n > 0 && n < std::strlen(e->value) && (static_cast<unsigned char>(e->value[n]) & 0xC0) == 0x80)
            --n;
        std::memcpy(buffer, e->value, n);
        buffer[n] = 0;
    }
    clearError();
    return 0;
    MCL_GUARD_END(ErrSettings)
}

} // extern "C"
