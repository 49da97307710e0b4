#include "Probe.h"

#include "AvOwners.h"
#include "Source.h"

#include <algorithm>
#include <cmath>

namespace mcl {

namespace {

std::string quotedPath(const std::string &path) { return "\"" + path + "\""; }

// Whether the length the headers give cannot be believed: none at all, a guess from the bit
// rate (raw streams), or far less than the file's size holds at its streams' own rates (old
// MPEG-1 files whose header says 0.02 s for several seconds of pictures).
bool lengthNeedsReading(AVFormatContext *ctx, double stated)
{
    // Under a second, reading costs nothing, and the file's acceptance hangs on it.
    if (stated < 1.0 || ctx->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE)
        return true;
    const int64_t size = ctx->pb ? avio_size(ctx->pb) : -1;
    if (size <= 0)
        return false;
    int64_t rate = 0;
    double ceiling = 0; // bit/s no stream of this codec carries
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVCodecParameters *par = ctx->streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_VIDEO && par->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        // Only where every stream states its rate does the sum say what the size holds.
        rate = rate >= 0 && par->bit_rate > 0 ? rate + par->bit_rate : -1;
        if (par->codec_id == AV_CODEC_ID_MPEG1VIDEO)
            ceiling = 40e6;
        else if (par->codec_id == AV_CODEC_ID_MPEG2VIDEO)
            ceiling = 100e6;
    }
    const double bits = double(size) * 8;
    // A length that would need more than MPEG-1 or MPEG-2 pictures ever carry is wrong (their
    // headers often state the largest rate, not the real one). Wrongly suspected, a file only
    // costs the time to read it.
    if (ceiling > 0 && bits / stated > ceiling)
        return true;
    if (rate <= 0)
        return false;
    const double bySize = bits / double(rate);
    return bySize > 3 * stated && bySize - stated > 1.0;
}

// One stream's presented time, added up over the spans between jumps of its clock.
struct StreamClock {
    double total = 0;
    double spanStart = 0;
    double spanEnd = -1; // < 0: no time stamp yet
    double last = 0;     // the previous time stamp

    // `decoding`: t is a decoding time stamp, which never goes back within one run of the clock.
    void add(double t, double end, bool decoding)
    {
        if (spanEnd >= 0 && (t < spanEnd - 1.0 || (decoding && t + 0.001 < last) || t > spanEnd + 5.0)) {
            total += spanEnd - spanStart;
            spanEnd = -1;
        }
        if (spanEnd < 0) {
            spanStart = t;
            spanEnd = end;
        }
        spanEnd = std::max(spanEnd, end);
        last = t;
    }
    double seconds() const { return total + (spanEnd >= 0 ? spanEnd - spanStart : 0); }
};

bool isRealVideo(const AVStream *st)
{
    return st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !isCoverPicture(st) && avcodec_find_decoder(st->codecpar->codec_id);
}

// Whether the picture's programme may move to other streams as the broadcast goes on (an
// advertising break with PIDs of its own): another real video stream in its programme, or in
// none, or the picture itself in none of the file's programmes. Then only reading the file
// tells its length.
bool programmeMayMove(const AVFormatContext *ctx, int video)
{
    if (!(ctx->iformat->flags & AVFMT_TS_DISCONT) || ctx->nb_programs == 0)
        return false;
    const AVProgram *own = programmeOf(ctx, video);
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        if (int(i) == video || !isRealVideo(ctx->streams[i]))
            continue;
        const AVProgram *other = programmeOf(ctx, int(i));
        if (!own || !other || other == own)
            return true;
    }
    return false;
}

bool holds(const AVProgram *programme, int stream)
{
    for (unsigned i = 0; i < programme->nb_stream_indexes; ++i) {
        if (int(programme->stream_index[i]) == stream)
            return true;
    }
    return false;
}

// Reads every packet of the picture's and the sound's stream to the end, without decoding:
// the length the packets present, and the picture's packet count. False when reading fails.
// With `follow`, the picture and the sound are followed to the streams their programme moves
// to, as the conversion follows them.
bool measureByReading(AVFormatContext *ctx, int video, int audio, double rate, bool follow, double &seconds, int64_t &frames)
{
    const AVProgram *programme = follow ? programmeOf(ctx, video) : nullptr;
    if (follow && !programme && ctx->nb_programs == 1)
        programme = ctx->programs[0];
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVMediaType type = ctx->streams[i]->codecpar->codec_type;
        const bool mayBeUsed = programme && (type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO);
        ctx->streams[i]->discard = (int(i) == video || int(i) == audio || mayBeUsed) ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
    const bool cover = isCoverPicture(ctx->streams[video]);
    StreamClock pictures, sound;
    frames = 0;
    AVPacketUPtr pkt = makePacket();
    for (;;) {
        const int err = av_read_frame(ctx, pkt.get());
        if (err == AVERROR_EOF)
            break;
        if (err < 0)
            return false;
        const AVStream *st = ctx->streams[pkt->stream_index];
        const int s = pkt->stream_index;
        if (programme && s != video && s != audio && holds(programme, s)) {
            if (isRealVideo(st) && !holds(programme, video))
                video = s;
            else if (audio >= 0 && st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && !holds(programme, audio))
                audio = s;
        }
        const int64_t ts = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
        if (pkt->stream_index == video && !cover) {
            ++frames;
            if (ts != AV_NOPTS_VALUE) {
                const double t = double(ts) * av_q2d(st->time_base);
                const double length = pkt->duration > 0 ? double(pkt->duration) * av_q2d(st->time_base) : 1.0 / rate;
                pictures.add(t, t + length, pkt->dts != AV_NOPTS_VALUE);
            }
        } else if (pkt->stream_index == audio && ts != AV_NOPTS_VALUE) {
            const double t = double(ts) * av_q2d(st->time_base);
            sound.add(t, t + std::max<double>(0, double(pkt->duration) * av_q2d(st->time_base)), pkt->dts != AV_NOPTS_VALUE);
        }
        av_packet_unref(pkt.get());
    }
    // A raw stream without any time stamp: its frames at its rate.
    const double picture = pictures.spanEnd >= 0 || pictures.total > 0 ? pictures.seconds() : double(frames) / rate;
    seconds = std::max(picture, sound.seconds());
    return true;
}

} // namespace

bool probeFile(const std::string &path, ProbeResult &result, std::string &errorText, const AVIOInterruptCB *interrupt, bool readWhenNeeded)
{
    result = ProbeResult();
    AVInputUPtr ctx(openMediaFile(path, errorText, interrupt));
    if (!ctx)
        return false;
    if (isStillPicture(ctx.get())) {
        errorText = "The file " + quotedPath(path) + " is a still picture, not a video; only videos can be converted.";
        return false;
    }
    const int v = findPictureStream(ctx.get());
    if (v < 0) {
        errorText = noPictureText(ctx.get(), path);
        return false;
    }
    const AVStream *st = ctx->streams[v];
    const bool cover = isCoverPicture(st);
    const double rate = cover ? CoverFrameRate : streamFrameRate(ctx.get(), v);
    if (rate <= 0 || st->codecpar->width <= 0 || st->codecpar->height <= 0) {
        errorText = "The video of " + quotedPath(path) + " has no usable frame size or frame rate.";
        return false;
    }
    const int audio = findAudioStream(ctx.get(), v);
    double seconds = presentedSeconds(ctx.get(), v, audio, rate);
    // A frame count that includes frames an edit list hides overstates what is shown.
    int64_t frames = cover ? 0 : st->nb_frames;
    const bool mayMove = programmeMayMove(ctx.get(), v);
    if (mayMove || lengthNeedsReading(ctx.get(), seconds)) {
        int64_t counted = 0;
        if (!readWhenNeeded) {
            seconds = 0;
        } else if (!measureByReading(ctx.get(), v, audio, rate, mayMove, seconds, counted)) {
            errorText = "Cannot read source " + quotedPath(path) + " to its end.";
            return false;
        }
        frames = counted;
    }
    const int64_t shown = llround(seconds * rate);
    if (frames <= 0 || (seconds > 0 && frames > shown + 1) || frames < shown - 1)
        frames = shown;
    result.frames = int32_t(std::min<int64_t>(frames, INT32_MAX));
    result.seconds = seconds;
    result.frameRate = rate;
    const AVRational sar = streamSampleAspect(st);
    const int rotation = displayRotation(st);
    displayedSize(st->codecpar->width, st->codecpar->height, sar, rotation, result.width, result.height);
    result.displayAspect = double(st->codecpar->width) * av_q2d(sar) / st->codecpar->height;
    if (rotation == 90 || rotation == 270)
        result.displayAspect = 1.0 / result.displayAspect;
    result.hasAudio = audio >= 0;
    return true;
}

} // namespace mcl
