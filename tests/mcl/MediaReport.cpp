/*
 * Measures finished media files with the FFmpeg libraries, so that results can be checked by
 * numbers. ReadMedia reads a file once from end to end, taking stream properties from the headers
 * and counting packets, frames and sound peaks on the way. DecodeLuma and AudioPeak extract
 * pictures or the loudness of a time span, and LumaDifference compares two such pictures. The
 * functions share no state: those that take a path open the file themselves. Decoding follows one
 * pattern throughout: send a packet, take the frames that are ready, and at the end send a null
 * packet to get the frames still held back.
 */
#include "MediaReport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Closes the file on every return path. A failed open leaves the pointer null, which
// avformat_close_input accepts.
struct Input {
    AVFormatContext *ctx = nullptr;
    ~Input() { avformat_close_input(&ctx); }
};

} // namespace

MediaReport ReadMedia(const QString &path)
{
    MediaReport r;
    Input in;
    const QByteArray file = path.toUtf8();
    if (avformat_open_input(&in.ctx, file.constData(), nullptr, nullptr) < 0) {
        r.error = QStringLiteral("cannot open");
        return r;
    }
    if (avformat_find_stream_info(in.ctx, nullptr) < 0) {
        r.error = QStringLiteral("no stream info");
        return r;
    }
    r.format = QString::fromLatin1(in.ctx->iformat->name);
    const int v = av_find_best_stream(in.ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int a = av_find_best_stream(in.ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (v >= 0) {
        const AVStream *st = in.ctx->streams[v];
        r.videoCodec = QString::fromLatin1(avcodec_get_name(st->codecpar->codec_id));
        r.videoTag = st->codecpar->codec_tag;
        r.width = st->codecpar->width;
        r.height = st->codecpar->height;
        // The average rate is preferred; the stream's base rate steps in when the average is
        // unknown (numerator 0).
        r.frameRate = av_q2d(st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate);
        AVRational sar = st->codecpar->sample_aspect_ratio;
        // An unknown pixel shape counts as square. With a known one, 720x576 at 16:15 gives 720 *
        // 16/15 / 576 = 1.33, a 4:3 picture.
        if (sar.num <= 0)
            sar = AVRational{1, 1};
        r.displayAspect = r.height > 0 ? double(r.width) * av_q2d(sar) / r.height : 0;
    }
    if (a >= 0) {
        const AVStream *st = in.ctx->streams[a];
        r.audioCodec = QString::fromLatin1(avcodec_get_name(st->codecpar->codec_id));
        r.sampleRate = st->codecpar->sample_rate;
        r.channels = st->codecpar->ch_layout.nb_channels;
    }
    AVCodecContext *dec = nullptr;
    if (v >= 0) {
        const AVCodec *codec = avcodec_find_decoder(in.ctx->streams[v]->codecpar->codec_id);
        dec = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (dec) {
            avcodec_parameters_to_context(dec, in.ctx->streams[v]->codecpar);
            dec->thread_count = 1;
            // Freeing also sets the pointer to null, so the later `dec` tests skip decoding while
            // packets are still counted.
            if (avcodec_open2(dec, codec, nullptr) < 0)
                avcodec_free_context(&dec);
        }
    }
    AVCodecContext *adec = nullptr;
    if (a >= 0) {
        const AVCodec *codec = avcodec_find_decoder(in.ctx->streams[a]->codecpar->codec_id);
        adec = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (adec) {
            avcodec_parameters_to_context(adec, in.ctx->streams[a]->codecpar);
            if (avcodec_open2(adec, codec, nullptr) < 0)
                avcodec_free_context(&adec);
        }
    }
    AVFrame *frame = av_frame_alloc();
    // Takes the frames the sound decoder has ready and raises the peak. Planar sound has one plane
    // per channel, packed sound has one plane with the channels interleaved: 1152 stereo samples
    // are 2 planes of 1152 values or 1 plane of 2304.
    auto measureSound = [&] {
        while (adec && avcodec_receive_frame(adec, frame) >= 0) {
            const bool planar = av_sample_fmt_is_planar(AVSampleFormat(frame->format));
            const int channels = frame->ch_layout.nb_channels;
            const int planes = planar ? channels : 1;
            const int perPlane = planar ? frame->nb_samples : frame->nb_samples * channels;
            for (int p = 0; p < planes; ++p) {
                for (int i = 0; i < perPlane; ++i) {
                    double v = 0;
                    // The packed twin of the format is used, so planar and packed layouts share a
                    // case. Integer samples are scaled so that full scale is 1.0; formats not
                    // listed count as 0.
                    switch (av_get_packed_sample_fmt(AVSampleFormat(frame->format))) {
                    case AV_SAMPLE_FMT_S16: v = reinterpret_cast<const int16_t *>(frame->extended_data[p])[i] / 32768.0; break;
                    case AV_SAMPLE_FMT_S32: v = reinterpret_cast<const int32_t *>(frame->extended_data[p])[i] / 2147483648.0; break;
                    case AV_SAMPLE_FMT_FLT: v = reinterpret_cast<const float *>(frame->extended_data[p])[i]; break;
                    default: break;
                    }
                    r.audioPeak = std::max(r.audioPeak, std::abs(v));
                }
            }
        }
    };
    int gop = 0;
    int bRun = 0;
    int decoded = 0;
    // Frames come out in display order, so `keyFrames` holds display positions counted from 0. A
    // key frame counts as the first of its group: key frames at 0, 12 and 30 in 40 frames give
    // groups of 12, 18 and 10, so `longestGop` is 18.
    auto countFrames = [&] {
        while (dec && avcodec_receive_frame(dec, frame) >= 0) {
            if (frame->key_frame) {
                gop = 0;
                r.keyFrames.push_back(decoded);
            }
            ++decoded;
            r.longestGop = std::max(r.longestGop, ++gop);
            // The run ends at the first frame that is not a B frame: I B B P B P gives 3 B frames
            // and a longest run of 2.
            if (frame->pict_type == AV_PICTURE_TYPE_B) {
                ++r.bFrames;
                r.longestBRun = std::max(r.longestBRun, ++bRun);
            } else {
                bRun = 0;
            }
        }
    };
    AVPacket *pkt = av_packet_alloc();
    int64_t audioTicks = 0;
    qint64 videoBytes = 0;
    while (av_read_frame(in.ctx, pkt) >= 0) {
        // A missing stream has a negative index, which no packet matches. `videoFrames` counts
        // packets, so it does not depend on a decoder being available.
        if (pkt->stream_index == v) {
            ++r.videoFrames;
            videoBytes += pkt->size;
            if (dec && avcodec_send_packet(dec, pkt) >= 0)
                countFrames();
        } else if (pkt->stream_index == a) {
            audioTicks += pkt->duration;
            if (adec && avcodec_send_packet(adec, pkt) >= 0)
                measureSound();
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    if (dec) {
        // The null packet makes the decoder release frames it held for reordering; without it the
        // last frames would be missing from the counts.
        avcodec_send_packet(dec, nullptr);
        countFrames();
        avcodec_free_context(&dec);
    }
    if (adec) {
        avcodec_send_packet(adec, nullptr);
        measureSound();
        avcodec_free_context(&adec);
    }
    av_frame_free(&frame);
    // Sound length is the sum of packet durations, converted from ticks of the stream's time base
    // to seconds.
    if (a >= 0)
        r.audioSeconds = double(audioTicks) * av_q2d(in.ctx->streams[a]->time_base);
    if (r.frameRate > 0) {
        // Length comes from the frame count and not from timestamps: 250 frames at 25 a second are
        // 10 seconds, and 1,250,000 bytes over that time are 1,000,000 bits a second.
        r.videoSeconds = r.videoFrames / r.frameRate;
        if (r.videoSeconds > 0)
            r.videoBitRate = qint64(double(videoBytes) * 8 / r.videoSeconds);
    }
    // Means that a video stream was found, not that it could be decoded. A file with sound only
    // has its sound fields filled but is not ok.
    r.ok = v >= 0;
    return r;
}

// Returns the first `maxFrames` pictures in display order, fewer when the file is shorter, and
// none when it cannot be opened or decoded. Plane 0 is read as one byte per pixel.
std::vector<std::vector<uint8_t>> DecodeLuma(const QString &path, int maxFrames)
{
    std::vector<std::vector<uint8_t>> frames;
    Input in;
    const QByteArray file = path.toUtf8();
    if (avformat_open_input(&in.ctx, file.constData(), nullptr, nullptr) < 0 || avformat_find_stream_info(in.ctx, nullptr) < 0)
        return frames;
    const AVCodec *codec = nullptr;
    const int v = av_find_best_stream(in.ctx, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (v < 0)
        return frames;
    AVCodecContext *dec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec, in.ctx->streams[v]->codecpar);
    dec->thread_count = 1;
    if (avcodec_open2(dec, codec, nullptr) < 0) {
        avcodec_free_context(&dec);
        return frames;
    }
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    auto take = [&] {
        while (int(frames.size()) < maxFrames && avcodec_receive_frame(dec, frame) >= 0) {
            std::vector<uint8_t> luma(size_t(frame->width) * frame->height);
            // Copies row by row because decoder rows may be padded: with width 720 and a line size
            // of 768, row 1 starts at byte 768 in the frame but at 720 in the result.
            for (int y = 0; y < frame->height; ++y)
                std::copy_n(frame->data[0] + y * frame->linesize[0], frame->width, luma.begin() + y * frame->width);
            frames.push_back(std::move(luma));
        }
    };
    while (int(frames.size()) < maxFrames && av_read_frame(in.ctx, pkt) >= 0) {
        if (pkt->stream_index == v && avcodec_send_packet(dec, pkt) >= 0)
            take();
        av_packet_unref(pkt);
    }
    avcodec_send_packet(dec, nullptr);
    take();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    return frames;
}

// Mean absolute difference per pixel: {10, 20} against {13, 15} gives (3 + 5) / 2 = 4. Empty
// pictures or different sizes give 1e9, far above the 255 that real pictures can reach.
double LumaDifference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    if (a.size() != b.size() || a.empty())
        return 1e9;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += std::abs(int(a[i]) - int(b[i]));
    return sum / double(a.size());
}

// Highest sample level from `from` up to but not including `to`, in seconds, over all channels.
// Returns -1 when the sound cannot be opened; 0 means silence or no samples in that span.
double AudioPeak(const QString &path, double from, double to)
{
    Input in;
    const QByteArray file = path.toUtf8();
    if (avformat_open_input(&in.ctx, file.constData(), nullptr, nullptr) < 0 || avformat_find_stream_info(in.ctx, nullptr) < 0)
        return -1;
    const AVCodec *codec = nullptr;
    const int a = av_find_best_stream(in.ctx, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (a < 0)
        return -1;
    AVCodecContext *dec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec, in.ctx->streams[a]->codecpar);
    if (avcodec_open2(dec, codec, nullptr) < 0) {
        avcodec_free_context(&dec);
        return -1;
    }
    // Sample times count from the stream's first sample, whatever its timestamps say.
    double peak = 0;
    // Samples per channel in the frames already taken. It must advance for frames outside the span
    // too, or later times would be wrong.
    int64_t position = 0;
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    auto take = [&] {
        while (avcodec_receive_frame(dec, frame) >= 0) {
            const AVSampleFormat fmt = av_get_packed_sample_fmt(AVSampleFormat(frame->format));
            const bool planar = av_sample_fmt_is_planar(AVSampleFormat(frame->format));
            const int channels = frame->ch_layout.nb_channels;
            for (int i = 0; i < frame->nb_samples; ++i) {
                const double t = double(position + i) / frame->sample_rate;
                if (t < from || t >= to)
                    continue;
                for (int c = 0; c < channels; ++c) {
                    const int plane = planar ? c : 0;
                    // In packed sound the channels alternate: sample 5 of the second stereo
                    // channel is at 5 * 2 + 1 = 11.
                    const int index = planar ? i : i * channels + c;
                    double v = 0;
                    switch (fmt) {
                    case AV_SAMPLE_FMT_S16: v = reinterpret_cast<const int16_t *>(frame->extended_data[plane])[index] / 32768.0; break;
                    case AV_SAMPLE_FMT_S32: v = reinterpret_cast<const int32_t *>(frame->extended_data[plane])[index] / 2147483648.0; break;
                    case AV_SAMPLE_FMT_FLT: v = reinterpret_cast<const float *>(frame->extended_data[plane])[index]; break;
                    default: break;
                    }
                    peak = std::max(peak, std::abs(v));
                }
            }
            position += frame->nb_samples;
        }
    };
    while (av_read_frame(in.ctx, pkt) >= 0) {
        if (pkt->stream_index == a && avcodec_send_packet(dec, pkt) >= 0)
            take();
        av_packet_unref(pkt);
    }
    // Gets the last samples out of the decoder, which matters when the span reaches the end of the
    // file.
    avcodec_send_packet(dec, nullptr);
    take();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    return peak;
}
