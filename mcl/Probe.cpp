#include "Probe.h"

#include "AvOwners.h"

#include <algorithm>
#include <cmath>

namespace mcl {

namespace {

bool headersComplete(const AVFormatContext *ctx)
{
    if (ctx->ctx_flags & AVFMTCTX_NOHEADER)
        return false;
    const int v = findVideoStream(ctx);
    if (v < 0)
        return false;
    const AVCodecParameters *par = ctx->streams[v]->codecpar;
    return par->width > 0 && par->height > 0 && streamFrameRate(ctx, v) > 0
        && (ctx->streams[v]->duration > 0 || ctx->duration > 0);
}

} // namespace

int findVideoStream(const AVFormatContext *ctx)
{
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream *st = ctx->streams[i];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
            continue;
        if (st->disposition & AV_DISPOSITION_ATTACHED_PIC)
            continue;
        if (!avcodec_find_decoder(st->codecpar->codec_id))
            continue;
        return int(i);
    }
    return -1;
}

double streamFrameRate(const AVFormatContext *ctx, int stream)
{
    const AVStream *st = ctx->streams[stream];
    for (AVRational r : {st->avg_frame_rate, st->r_frame_rate}) {
        if (r.num > 0 && r.den > 0) {
            const double rate = av_q2d(r);
            if (rate > 0.5 && rate < 1000)
                return rate;
        }
    }
    return 0;
}

AVFormatContext *openMediaFile(const std::string &path, std::string &errorText, const AVIOInterruptCB *interrupt)
{
    AVFormatContext *raw = avformat_alloc_context();
    if (!raw) {
        errorText = "Cannot open source \"" + path + "\": out of memory";
        return nullptr;
    }
    if (interrupt)
        raw->interrupt_callback = *interrupt;
    // avformat_open_input frees the context itself on failure.
    int err = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    if (err < 0) {
        errorText = "Cannot open source \"" + path + "\": " + avErrorText(err);
        return nullptr;
    }
    AVInputUPtr ctx(raw);
    // Containers with complete headers (MP4, AVI, Matroska) answer at once; stream formats
    // without headers (MPEG program and transport streams) need a short look at the packets.
    if (!headersComplete(ctx.get())) {
        err = avformat_find_stream_info(ctx.get(), nullptr);
        if (err < 0) {
            errorText = "Cannot read source \"" + path + "\": " + avErrorText(err);
            return nullptr;
        }
    }
    return ctx.release();
}

bool probeFile(const std::string &path, ProbeResult &result, std::string &errorText)
{
    result = ProbeResult();
    AVInputUPtr ctx(openMediaFile(path, errorText));
    if (!ctx)
        return false;
    const int v = findVideoStream(ctx.get());
    if (v < 0) {
        errorText = "The file \"" + path + "\" has no video stream that can be decoded.";
        return false;
    }
    const AVStream *st = ctx->streams[v];
    const double rate = streamFrameRate(ctx.get(), v);
    if (rate <= 0 || st->codecpar->width <= 0 || st->codecpar->height <= 0) {
        errorText = "The video of \"" + path + "\" has no usable frame size or frame rate.";
        return false;
    }
    double seconds = 0;
    if (st->duration > 0 && st->duration != AV_NOPTS_VALUE)
        seconds = double(st->duration) * av_q2d(st->time_base);
    else if (ctx->duration > 0)
        seconds = double(ctx->duration) / AV_TIME_BASE;
    if (ctx->duration_estimation_method == AVFMT_DURATION_FROM_PTS) {
        // Measured from the first to the last time stamp: the last frame's own length is missing.
        if (ctx->duration > 0)
            seconds = std::max(seconds, double(ctx->duration) / AV_TIME_BASE);
        seconds += 1.0 / rate;
    }
    int64_t frames = st->nb_frames;
    if (frames <= 0)
        frames = llround(seconds * rate);
    result.frames = int32_t(std::min<int64_t>(frames, INT32_MAX));
    result.seconds = seconds;
    result.frameRate = rate;
    result.width = st->codecpar->width;
    result.height = st->codecpar->height;
    AVRational sar = st->sample_aspect_ratio.num > 0 ? st->sample_aspect_ratio : st->codecpar->sample_aspect_ratio;
    if (sar.num <= 0 || sar.den <= 0)
        sar = AVRational{1, 1};
    result.displayAspect = double(result.width) * av_q2d(sar) / result.height;
    result.hasAudio = av_find_best_stream(ctx.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0;
    return true;
}

} // namespace mcl
