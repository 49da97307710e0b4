/*
 * Takes still pictures out of a video at given times and writes them as RGB24 thumbnails into one
 * caller-supplied buffer. A single forward pass serves the times in order: it seeks when the next
 * time lies far ahead, decodes up to the first picture at or past it, then scales, turns and
 * centres that picture in its slot. The last decoded picture is kept between rounds, so it can
 * serve several times or stand in for those past the end.
 */
#include "Pictures.h"

#include "AvOwners.h"
#include "Engine.h"
#include "Probe.h"
#include "Source.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace mcl {

namespace {

// The engine's way of naming a file in its errors.
std::string quotedPath(const std::string &path) { return "\"" + path + "\""; }

} // namespace

// `times` are seconds from the stream's start and should ascend: one earlier than the picture
// already reached just gets that picture again. Pictures lie one after another in `rgb`, w * h * 3
// bytes each with no row padding. On an error the slots before it may already be filled.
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
    // With no decoder for the codec the context is still made, and avcodec_open2 then reports the
    // error.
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
    // Fits the picture inside w x h and writes only that rectangle, so the margins keep what the
    // buffer held. In 160x120, a 1920x1080 picture becomes 160x90 with oy = 15; a 1080x1920 one
    // would be 284 high, so it becomes 68x120 with ox = 46.
    const auto put = [&](const AVFrame *f, uint8_t *to) {
        int dw = 0, dh = 0;
        displayedSize(f->width, f->height, streamSampleAspect(st), rotation, dw, dh);
        int fw = w, fh = int(std::lround(double(w) * dh / std::max(1, dw)));
        if (fh > h) {
            fh = h;
            fw = int(std::lround(double(h) * dw / std::max(1, dh)));
        }
        // A very long or narrow picture could round to 0 in one direction, which cannot be scaled.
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
        // With rotation 90 and a 68x120 result, sw is 120 and sh is 68: the stored top left pixel
        // (0, 0) lands at (67, 0), the top right.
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
        // Negative times count as 0. In a 1/90000 time base 1.5 s becomes 135000 ticks, plus the
        // stream's start.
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
                // Drops what was decoded before the seek, and lets a decoder that was drained take
                // packets again.
                avcodec_flush_buffers(dec.get());
                draining = false;
            }
            // Set even when the seek failed; a decoded picture's own timestamp replaces it.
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
                // The picture is moved out because the next receive clears `frame`, even when it
                // yields nothing. A picture without a timestamp is kept too, but cannot count as
                // reaching the time.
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
        // `have` is never reset, so a seek that yields nothing still leaves the earlier picture to
        // use.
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


} // namespace mcl
