// The C interface: handle table, error state, settings, source feeding and the calling
// thread's side of a conversion. No exception crosses this boundary.
#include "MclDef.h"

#include "AvOwners.h"
#include "Codecs.h"
#include "Conversion.h"
#include "Engine.h"
#include "Probe.h"
#include "Source.h"
#include "Tracks.h"

extern "C" {
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}


#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace mcl {

namespace {

std::mutex g_handleMutex;
std::unordered_map<int32_t, std::unique_ptr<HandleObject>> g_handles;
int32_t g_nextHandle = 1;

// Each thread has its own: a probe on a pool thread and a conversion on the window's thread
// never read or overwrite each other's error.
thread_local int32_t t_errorCode = 0;
thread_local std::string t_errorText;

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

int32_t addHandle(std::unique_ptr<HandleObject> object)
{
    std::lock_guard lock(g_handleMutex);
    int32_t handle = g_nextHandle;
    // 0 is never a valid handle, also after the counter wraps.
    while (handle == 0 || g_handles.count(handle))
        handle = handle == INT32_MAX ? 1 : handle + 1;
    g_nextHandle = handle == INT32_MAX ? 1 : handle + 1;
    g_handles.emplace(handle, std::move(object));
    return handle;
}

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

HandleObject *findHandle(int32_t handle)
{
    std::lock_guard lock(g_handleMutex);
    auto it = g_handles.find(handle);
    return it == g_handles.end() ? nullptr : it->second.get();
}

namespace {

// Asks the source callbacks for every source, video callback first, until one is finished.
bool collectSources(EngineObject &engine, const Callbacks &cb, std::vector<SourceSpec> &sources)
{
    // A callback that neither names a file nor finishes would make this endless.
    constexpr int32_t MaxSources = 100000;
    for (int32_t index = 0; index < MaxSources; ++index) {
        SourceSpec desc;
        const int32_t videoHandle = addHandle(std::make_unique<SourceObject>());
        const int32_t audioHandle = addHandle(std::make_unique<SourceObject>());
        engine.askedSource = &desc;
        if (cb.videoSource)
            cb.videoSource(videoHandle, index);
        auto *video = lookup<SourceObject>(videoHandle);
        const bool videoGiven = video && !video->finished && !video->file.empty();
        if (videoGiven) {
            desc.videoFile = video->file;
            if (cb.audioSource)
                cb.audioSource(audioHandle, index);
            auto *audio = lookup<SourceObject>(audioHandle);
            if (audio && !audio->finished && !audio->file.empty())
                desc.audioFile = audio->file;
            else
                desc.audioFile = desc.videoFile;
        }
        engine.askedSource = nullptr;
        removeHandle(videoHandle);
        removeHandle(audioHandle);
        if (!videoGiven)
            break;
        desc.audioTrack = engine.settings.audioTrack;
        desc.subtitleTrack = engine.settings.subtitleTrack;
        if (sources.empty())
            desc.subtitleFile = engine.settings.subtitleFile;
        sources.push_back(std::move(desc));
        if (engine.running && engine.running->abortRequested())
            return false;
    }
    return true;
}

int32_t runConversion(EngineObject &engine)
{
    const Settings settings = engine.settings;
    const Callbacks cb = engine.callbacks;
    auto report = [&](int32_t code, int64_t frames) {
        if (cb.progress)
            cb.progress(0, code, int32_t(std::min<int64_t>(frames, INT32_MAX)), 0);
    };
    auto reportError = [&](int32_t code, const std::string &text) {
        setError(code, text);
        int32_t result = 0;
        if (cb.error)
            cb.error(0, code, &result);
        // Every error we report ends the conversion, whatever the callback stored.
    };

    auto conversion = std::make_unique<Conversion>(settings, std::vector<SourceSpec>{});
    engine.running = conversion.get();
    struct Reset {
        EngineObject &e;
        ~Reset() { e.running = nullptr; }
    } reset{engine};

    clearError();
    report(MCL_PROGRESS_OPENING, 0);
    std::vector<SourceSpec> sources;
    const bool collected = collectSources(engine, cb, sources);
    if (!collected || conversion->abortRequested()) {
        setError(ErrAborted, "The conversion was aborted.");
        return ErrAborted;
    }
    if (sources.empty()) {
        reportError(ErrNoSources, "No source file was given for the conversion.");
        return ErrNoSources;
    }

    // The settings are taken now; later setting calls apply to the next conversion.
    auto running = std::make_unique<Conversion>(settings, std::move(sources));
    if (conversion->abortRequested())
        running->abort();
    engine.running = running.get();
    conversion = std::move(running);

    if (!conversion->start()) {
        if (conversion->errorCode() == ErrAborted) {
            setError(ErrAborted, conversion->errorText());
        } else {
            reportError(conversion->errorCode(), conversion->errorText());
        }
        return conversion->errorCode();
    }

    int64_t lastFrames = -1;
    report(MCL_PROGRESS_STARTING, 0);
    for (;;) {
        const bool done = conversion->waitFinished(20);
        const int64_t frames = conversion->framesConsumed();
        const int32_t stage = conversion->stage();
        if (frames != lastFrames && cb.videoFrame)
            cb.videoFrame(int32_t(std::min<int64_t>(frames, INT32_MAX)), 0, 0);
        if (frames != lastFrames && cb.audioFrame)
            cb.audioFrame(int32_t(std::min<int64_t>(frames, INT32_MAX)), 0, 0);
        lastFrames = frames;
        if (done)
            break;
        report(stage, frames);
    }
    report(MCL_PROGRESS_FINISHING, conversion->framesConsumed());
    const int32_t code = conversion->finish();
    engine.notes = conversion->notes();
    if (code == 0) {
        report(MCL_PROGRESS_FRAMES, conversion->framesConsumed());
        clearError();
    } else if (code == ErrAborted) {
        setError(ErrAborted, conversion->errorText());
    } else {
        reportError(code, conversion->errorText());
    }
    return code;
}

// FFmpeg's chatter on standard error means nothing to a user; our errors carry the reason.
void quietFfmpeg()
{
    static const bool once = [] {
        av_log_set_level(AV_LOG_ERROR);
        return true;
    }();
    (void)once;
}

void copyName(char *buffer, const std::string &name)
{
    std::memcpy(buffer, name.c_str(), name.size() + 1);
}

std::string text(const char *s) { return s ? std::string(s) : std::string(); }

// The engine's way of naming a file in its errors.
std::string quotedPath(const std::string &path) { return "\"" + path + "\""; }

// Pictures of `path` at `times` (seconds from its start, ascending), each letterboxed into
// w x h RGB24 at rgb + i * w * h * 3.
int32_t grabPictures(const std::string &path, const double *times, int count, int w, int h, uint8_t *rgb)
{
    std::string errorText;
    AVInputUPtr in(openMediaFile(path, errorText));
    if (!in) {
        setError(ErrSourceOpen, errorText);
        return ErrSourceOpen;
    }
    const int index = findVideoStream(in.get());
    if (index < 0) {
        setError(ErrSourceOpen, "Cannot take a picture from " + quotedPath(path) + ": it has no picture.");
        return ErrSourceOpen;
    }
    AVStream *st = in->streams[index];
    AVCodecContextUPtr dec(avcodec_alloc_context3(avcodec_find_decoder(st->codecpar->codec_id)));
    int err = dec ? avcodec_parameters_to_context(dec.get(), st->codecpar) : AVERROR(ENOMEM);
    if (err >= 0)
        err = avcodec_open2(dec.get(), dec->codec, nullptr);
    if (err < 0) {
        setError(ErrSourceDecode, "Cannot decode the picture of " + quotedPath(path) + ": " + avErrorText(err));
        return ErrSourceDecode;
    }

    // Upright and in its display shape, as a conversion shows it.
    const int rotation = displayRotation(st);
    const bool turned = rotation == 90 || rotation == 270;
    std::vector<uint8_t> scaled;
    const auto put = [&](const AVFrame *f, uint8_t *to) {
        int dw = 0, dh = 0;
        displayedSize(f->width, f->height, streamSampleAspect(st), rotation, dw, dh);
        int fw = w, fh = int(std::lround(double(w) * dh / std::max(1, dw)));
        if (fh > h) {
            fh = h;
            fw = int(std::lround(double(h) * dw / std::max(1, dh)));
        }
        fw = std::max(1, std::min(w, fw));
        fh = std::max(1, std::min(h, fh));
        const int sw = turned ? fh : fw, sh = turned ? fw : fh; // scaled, still as stored
        SwsContext *sws = sws_getContext(f->width, f->height, AVPixelFormat(f->format), sw, sh, AV_PIX_FMT_RGB24, SWS_BICUBIC,
                                         nullptr, nullptr, nullptr);
        if (!sws)
            return false;
        scaled.assign(size_t(sw) * size_t(sh) * 3, 0);
        uint8_t *dst[4] = {scaled.data(), nullptr, nullptr, nullptr};
        const int dstStride[4] = {sw * 3, 0, 0, 0};
        sws_scale(sws, f->data, f->linesize, 0, f->height, dst, dstStride);
        sws_freeContext(sws);
        const int ox = (w - fw) / 2, oy = (h - fh) / 2;
        for (int y = 0; y < sh; ++y) {
            for (int x = 0; x < sw; ++x) {
                // Where the stored pixel lands once turned clockwise by `rotation`.
                const int tx = rotation == 90 ? sh - 1 - y : rotation == 180 ? sw - 1 - x : rotation == 270 ? y : x;
                const int ty = rotation == 90 ? x : rotation == 180 ? sh - 1 - y : rotation == 270 ? sw - 1 - x : y;
                std::memcpy(to + (size_t(oy + ty) * size_t(w) + size_t(ox + tx)) * 3, scaled.data() + (size_t(y) * size_t(sw) + size_t(x)) * 3, 3);
            }
        }
        return true;
    };

    const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    const auto target = [&](int i) {
        return start + av_rescale_q(int64_t(std::max(0.0, times[i]) * AV_TIME_BASE), AV_TIME_BASE_Q, st->time_base);
    };
    // Beyond this a seek is cheaper than decoding on to the next time.
    const int64_t seekGap = av_rescale_q(3 * AV_TIME_BASE, AV_TIME_BASE_Q, st->time_base);
    AVPacketUPtr pkt = makePacket();
    AVFrameUPtr frame = makeFrame(), kept = makeFrame();
    bool have = false, draining = false;
    int64_t at = AV_NOPTS_VALUE;
    int next = 0;
    while (next < count) {
        if (at == AV_NOPTS_VALUE || target(next) - at > seekGap) {
            // A failed seek reads on from where it is: slower, still right.
            if (av_seek_frame(in.get(), index, target(next), AVSEEK_FLAG_BACKWARD) >= 0) {
                avcodec_flush_buffers(dec.get());
                draining = false;
            }
            at = target(next);
        }
        bool reached = false;
        while (!reached) {
            if (!draining) {
                err = av_read_frame(in.get(), pkt.get());
                if (err == AVERROR_EOF) {
                    draining = true;
                    avcodec_send_packet(dec.get(), nullptr);
                } else if (err < 0) {
                    setError(ErrSourceDecode, "Cannot read " + quotedPath(path) + ": " + avErrorText(err));
                    return ErrSourceDecode;
                } else {
                    // A damaged packet is passed over: the next may decode.
                    if (pkt->stream_index == index)
                        avcodec_send_packet(dec.get(), pkt.get());
                    av_packet_unref(pkt.get());
                }
            }
            while (!reached && avcodec_receive_frame(dec.get(), frame.get()) >= 0) {
                av_frame_unref(kept.get());
                av_frame_move_ref(kept.get(), frame.get());
                have = true;
                if (kept->best_effort_timestamp != AV_NOPTS_VALUE) {
                    at = kept->best_effort_timestamp;
                    reached = at >= target(next);
                }
            }
            if (draining && !reached)
                break;
        }
        if (!have) {
            setError(ErrSourceDecode, "Cannot take a picture from " + quotedPath(path) + ": no picture could be decoded.");
            return ErrSourceDecode;
        }
        // Past its end every time left gets the last picture; a picture reached may serve the
        // next times too.
        do {
            if (!put(kept.get(), rgb + size_t(next) * size_t(w) * size_t(h) * 3)) {
                setError(ErrSourceDecode, "Cannot scale the picture of " + quotedPath(path) + ".");
                return ErrSourceDecode;
            }
            ++next;
        } while (next < count && (!reached || at >= target(next)));
    }
    return 0;
}

} // namespace

} // namespace mcl

using namespace mcl;

// Every exported body catches: no exception may reach the C caller.
#define MCL_GUARD_BEGIN try {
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
    return addHandle(std::make_unique<EngineObject>());
    MCL_GUARD_END(0)
}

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

int32_t MclListAdd(MclHandle list, const char *name, int32_t count, int32_t, int32_t)
{
    MCL_GUARD_BEGIN
    auto *l = lookup<ListObject>(list);
    if (!l || !name)
        return 0;
    std::string s(name);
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

void MclListDelete(MclHandle list, int32_t from, int32_t count)
{
    MCL_GUARD_BEGIN
    auto *l = lookup<ListObject>(list);
    if (!l || from < 0 || count <= 0 || size_t(from) >= l->names.size())
        return;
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

void MclVideoSetFileName(MclHandle engine, const char *name) { ENGINE_SETTER(s.videoFileName = text(name)) }
void MclAudioSetFileName(MclHandle engine, const char *name) { ENGINE_SETTER(s.audioFileName = text(name)) }
void MclVideoSetKeepDuration(MclHandle engine, int32_t keep) { ENGINE_SETTER(s.keepDuration = keep) }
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
void MclVideoSetBitRate(MclHandle engine, int32_t bitsPerSecond)
{
    ENGINE_SETTER(s.videoBitRate = std::max<int32_t>(0, bitsPerSecond))
}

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

void MclSourceSetFile(MclHandle source, const char *name)
{
    MCL_GUARD_BEGIN
    if (auto *s = lookup<SourceObject>(source))
        s->file = text(name);
    MCL_GUARD_END()
}

void MclSourceSetStartTime(MclHandle engine, double seconds)
{
    MCL_GUARD_BEGIN
    auto *e = lookup<EngineObject>(engine);
    if (e && e->askedSource && seconds >= 0)
        e->askedSource->start = seconds;
    MCL_GUARD_END()
}

void MclSourceSetLenTime(MclHandle engine, double seconds)
{
    MCL_GUARD_BEGIN
    auto *e = lookup<EngineObject>(engine);
    if (e && e->askedSource && seconds > 0)
        e->askedSource->length = seconds;
    MCL_GUARD_END()
}

void MclSourceFinished(MclHandle source)
{
    MCL_GUARD_BEGIN
    if (auto *s = lookup<SourceObject>(source))
        s->finished = true;
    MCL_GUARD_END()
}

int32_t MclConvert(MclHandle engine)
{
    MCL_GUARD_BEGIN
    auto *e = engineOrError(engine);
    if (!e)
        return ErrHandle;
    if (e->running) {
        setError(ErrBusy, "A conversion is already running on this engine.");
        return ErrBusy;
    }
    e->abortRequested.store(false);
    e->notes.clear();
    // The track choice and a disc's fitted rate belong to this conversion only, whichever way
    // it ends.
    const auto forget = [e] {
        e->settings.audioTrack = MCL_TRACK_AUTO;
        e->settings.subtitleTrack = MCL_TRACK_AUTO;
        e->settings.subtitleFile.clear();
        e->settings.videoBitRate = 0;
    };
    int32_t code = 0;
    try {
        code = runConversion(*e);
    } catch (...) {
        forget();
        throw;
    }
    forget();
    if (e->freeAfterConvert)
        removeHandle(engine);
    return code;
    MCL_GUARD_END(ErrSettings)
}

void MclAbort(MclHandle engine)
{
    MCL_GUARD_BEGIN
    auto *e = lookup<EngineObject>(engine);
    // While idle there is nothing to end, and the next conversion must not inherit a request.
    if (e && e->running)
        e->running->abort();
    MCL_GUARD_END()
}

int32_t MclGetError(void) { return t_errorCode; }

const char *MclGetErrorStr(void) { return t_errorText.c_str(); }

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
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            if (format->videoStreams++ == 0) {
                put(format->videoCodec, avcodec_get_name(par->codec_id));
                format->width = par->width;
                format->height = par->height;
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
void MclSubtitleSetTrack(MclHandle engine, int32_t number)
{
    ENGINE_SETTER(s.subtitleTrack = number < 0 ? MCL_SUBTITLES_NONE : number; if (number != MCL_TRACK_AUTO) s.subtitleFile.clear())
}
void MclSubtitleSetFile(MclHandle engine, const char *name)
{
    ENGINE_SETTER(s.subtitleFile = text(name); if (!s.subtitleFile.empty()) s.subtitleTrack = MCL_TRACK_AUTO)
}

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
    clearError();
    MCL_GUARD_END()
}

void MclSetCodecConfigDlgProc(MclCodecConfigDlgProc proc)
{
    setCodecConfigDlgProc(proc);
}

int32_t MclGetFramesRgb(const char *name, const double *seconds, int32_t count, int32_t width, int32_t height, uint8_t *rgb)
{
    MCL_GUARD_BEGIN
    if (!rgb || !seconds || count < 1 || count > 64 || width < 2 || height < 2 || width > 4096 || height > 4096) {
        setError(ErrSettings, "No times or no picture buffer of a usable size were given.");
        return ErrSettings;
    }
    for (int32_t i = 1; i < count; ++i)
        if (!(seconds[i] >= seconds[i - 1])) {
            setError(ErrSettings, "The times of the pictures are not in order.");
            return ErrSettings;
        }
    std::memset(rgb, 0, size_t(count) * size_t(width) * size_t(height) * 3);
    quietFfmpeg();
    const int32_t code = grabPictures(text(name), seconds, count, width, height, rgb);
    if (code == 0)
        clearError();
    else
        std::memset(rgb, 0, size_t(count) * size_t(width) * size_t(height) * 3);
    return code;
    MCL_GUARD_END(ErrSettings)
}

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
