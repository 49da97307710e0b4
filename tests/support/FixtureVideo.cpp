/*
 * Encodes a drawn picture and a sine tone into a small media file, and also makes two kinds of bad
 * input: plain text and a copy cut short. A writer object serves one file: it sets up the
 * container, opens the encoders and adds their streams, writes the header, feeds both encoders in
 * time order, drains them and writes the trailer. That order is fixed, because the header
 * describes the streams and may change the time bases that packets are converted to. A step that
 * fails stores its reason through one shared error pointer and passes false up to the entry point,
 * which then removes the file.
 */
#include "FixtureVideo.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace {

// The libav free functions take the address of a pointer and null it, which unique_ptr cannot call
// directly. Here they null the deleter's own copy.
template <typename T, void (*Free)(T **)>
struct AvDeleter {
    void operator()(T *p) const
    {
        if (p)
            Free(&p);
    }
};
using FramePtr = std::unique_ptr<AVFrame, AvDeleter<AVFrame, av_frame_free>>;
using PacketPtr = std::unique_ptr<AVPacket, AvDeleter<AVPacket, av_packet_free>>;
using CodecPtr = std::unique_ptr<AVCodecContext, AvDeleter<AVCodecContext, avcodec_free_context>>;

QString avText(int err)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_make_error_string(buf, sizeof buf, err);
    return QString::fromUtf8(buf);
}

// Output file with its I/O; the destructor frees without finishing the file.
struct Output {
    AVFormatContext *ctx = nullptr;
    ~Output()
    {
        if (!ctx)
            return;
        // Reached with pb still set only when a run stopped early: a successful run has closed it,
        // and avio_closep left it null.
        if (ctx->pb && !(ctx->oformat->flags & AVFMT_NOFILE))
            avio_closep(&ctx->pb);
        // This frees the streams too, so the AVStream pointers kept by the writer are valid only
        // as long as the context.
        avformat_free_context(ctx);
    }
};

// Keeps a reference to the spec and the caller's error pointer, so both must outlive it. Stream
// pointers, grain seed and codecs belong to a single run.
class Writer {
public:
    Writer(const FixtureSpec &desc, QString *error) : m_desc(desc), m_error(error) {}

    bool run(const QString &path)
    {
        const std::string file = path.toStdString();
        const std::string format = m_desc.format.toStdString();
        int err = avformat_alloc_output_context2(&m_out.ctx, nullptr, format.c_str(), file.c_str());
        if (err < 0 || !m_out.ctx)
            return fail(QStringLiteral("no muxer %1: %2").arg(m_desc.format, avText(err)));
        // Video is opened first and so gets stream index 0 when both are wanted. Both streams must
        // exist before the header is written.
        if (m_desc.video && !openVideo())
            return false;
        if (m_desc.audio && !openAudio())
            return false;
        // Some formats do their own input and output and must not be given a file.
        if (!(m_out.ctx->oformat->flags & AVFMT_NOFILE)) {
            err = avio_open(&m_out.ctx->pb, file.c_str(), AVIO_FLAG_WRITE);
            if (err < 0)
                return fail(QStringLiteral("cannot create %1: %2").arg(path, avText(err)));
        }
        err = avformat_write_header(m_out.ctx, nullptr);
        if (err < 0)
            return fail(QStringLiteral("cannot write header: %1").arg(avText(err)));

        // Rounded to the nearest frame: one second at 30000/1001 is 29.97, which gives 30 frames.
        const int64_t frames = !m_video ? 0 : std::llround(m_desc.seconds * m_desc.rateNum / m_desc.rateDen);
        const int64_t samples = std::llround(m_desc.seconds * m_desc.sampleRate);
        int64_t frame = 0;
        int64_t sample = 0;
        // Interleave by time so that muxers which need it get it.
        if (!m_video && !m_audio)
            return fail(QStringLiteral("neither video nor sound asked for"));
        while (frame < frames || (m_audio && sample < samples)) {
            const double vt = double(frame) * m_desc.rateDen / m_desc.rateNum;
            const double at = double(sample) / m_desc.sampleRate;
            // Whichever stream is behind goes next, video first on a tie; once one is used up, the
            // other runs to its end. At 25 fps and 44100 Hz with blocks of 1024, frame 0 goes
            // first, then two sound blocks (0 and 0.023 s), then frame 1 at 0.04 s, as the third
            // block starts only at 0.046 s.
            if (frame < frames && (!m_audio || sample >= samples || vt <= at)) {
                if (!sendVideo(frame++))
                    return false;
            } else {
                // A frame_size of 0 means the encoder takes any count, so 1024 is used. The last
                // block may be shorter: 44100 samples make 43 blocks of 1024 and one of 68.
                const int n = int(std::min<int64_t>(m_audio->frame_size > 0 ? m_audio->frame_size : 1024, samples - sample));
                if (!sendAudio(sample, n))
                    return false;
                sample += n;
            }
        }
        // Encoders may hold packets back, and these have to be in the file before the trailer
        // completes it.
        if ((m_video && !drain(m_video.get(), m_videoStream)) || (m_audio && !drain(m_audio.get(), m_audioStream)))
            return false;
        err = av_write_trailer(m_out.ctx);
        if (err < 0)
            return fail(QStringLiteral("cannot write trailer: %1").arg(avText(err)));
        // Closed here rather than left to the destructor, because bytes still buffered may fail to
        // be written and only this path reports it.
        if (m_out.ctx->pb && !(m_out.ctx->oformat->flags & AVFMT_NOFILE)) {
            err = avio_closep(&m_out.ctx->pb);
            if (err < 0)
                return fail(QStringLiteral("cannot close %1: %2").arg(path, avText(err)));
        }
        return true;
    }

private:
    // The result is false in all cases, so that callers can store the reason and leave in one
    // statement. The error pointer may be null.
    bool fail(const QString &text)
    {
        if (m_error)
            *m_error = text;
        return false;
    }

    bool openVideo()
    {
        QString name = m_desc.videoCodec;
        if (name.isEmpty())
            name = (m_desc.format == QLatin1String("mpeg") || m_desc.format == QLatin1String("vob")) ? QStringLiteral("mpeg2video") : QStringLiteral("mpeg4");
        const AVCodec *codec = avcodec_find_encoder_by_name(name.toLatin1().constData());
        if (!codec)
            return fail(QStringLiteral("no encoder %1").arg(name));
        m_video.reset(avcodec_alloc_context3(codec));
        AVCodecContext *c = m_video.get();
        c->width = m_desc.width;
        c->height = m_desc.height;
        // The time base is the inverse of the frame rate, so a timestamp is simply the frame
        // number.
        c->time_base = AVRational{m_desc.rateDen, m_desc.rateNum};
        c->framerate = AVRational{m_desc.rateNum, m_desc.rateDen};
        c->sample_aspect_ratio = AVRational{m_desc.sarNum, m_desc.sarDen};
        c->gop_size = m_desc.gop;
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        // Takes the encoder's first format, but prefers YUV420P anywhere in the list because the
        // picture is drawn in it and then needs no conversion.
        if (codec->pix_fmts) {
            c->pix_fmt = codec->pix_fmts[0];
            for (const AVPixelFormat *p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p) {
                if (*p == AV_PIX_FMT_YUV420P)
                    c->pix_fmt = *p;
            }
        }
        // For the default 64x48 this gives 12288 bits per second, whatever the frame rate. With
        // grain it is 2 bits per pixel of each frame, 153600 at 25 fps.
        c->bit_rate = int64_t(m_desc.width) * m_desc.height * 4;
        // Grain survives only if the fixture itself spends the bits on it.
        if (m_desc.grain)
            c->bit_rate = int64_t(double(m_desc.width) * m_desc.height * m_desc.rateNum / m_desc.rateDen * 2);
        // With one thread the coding does not depend on how many cores the machine has.
        c->thread_count = 1;
        // Such containers keep the codec's setup data in their own header, not in the packets. The
        // flag only works if set before the encoder is opened.
        if (m_out.ctx->oformat->flags & AVFMT_GLOBALHEADER)
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        int err = avcodec_open2(c, codec, nullptr);
        if (err < 0)
            return fail(QStringLiteral("cannot open encoder %1: %2").arg(name, avText(err)));
        m_videoStream = avformat_new_stream(m_out.ctx, nullptr);
        // Copied after opening, since it is then that the encoder fills in its setup data.
        avcodec_parameters_from_context(m_videoStream->codecpar, c);
        // Only a wish: writing the header may replace it, which is why encode() rescales every
        // packet.
        m_videoStream->time_base = c->time_base;
        m_videoStream->sample_aspect_ratio = c->sample_aspect_ratio;
        m_videoStream->avg_frame_rate = c->framerate;
        if (c->pix_fmt != AV_PIX_FMT_YUV420P) {
            // Source and target sizes are equal, so this changes the pixel format only. While
            // m_sws stays null, frames go to the encoder as drawn.
            m_sws = sws_getContext(c->width, c->height, AV_PIX_FMT_YUV420P, c->width, c->height, c->pix_fmt, SWS_BILINEAR, nullptr, nullptr, nullptr);
            if (!m_sws)
                return fail(QStringLiteral("cannot convert to the encoder's pixel format"));
        }
        return true;
    }

    bool openAudio()
    {
        QString name = m_desc.audioCodec;
        if (name.isEmpty())
            name = m_desc.format == QLatin1String("mp4") ? QStringLiteral("aac") : QStringLiteral("mp2");
        const AVCodec *codec = avcodec_find_encoder_by_name(name.toLatin1().constData());
        if (!codec)
            return fail(QStringLiteral("no encoder %1").arg(name));
        m_audio.reset(avcodec_alloc_context3(codec));
        AVCodecContext *c = m_audio.get();
        c->sample_rate = m_desc.sampleRate;
        av_channel_layout_default(&c->ch_layout, m_desc.channels);
        // The encoder's first listed format is taken as it is; sendAudio() has to know how to fill
        // it and fails on one it does not handle.
        c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        c->bit_rate = 64000 * m_desc.channels;
        // One tick per sample, so a timestamp is the number of the block's first sample.
        c->time_base = AVRational{1, m_desc.sampleRate};
        if (m_out.ctx->oformat->flags & AVFMT_GLOBALHEADER)
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        int err = avcodec_open2(c, codec, nullptr);
        if (err < 0)
            return fail(QStringLiteral("cannot open encoder %1: %2").arg(name, avText(err)));
        m_audioStream = avformat_new_stream(m_out.ctx, nullptr);
        avcodec_parameters_from_context(m_audioStream->codecpar, c);
        m_audioStream->time_base = c->time_base;
        return true;
    }

    bool sendVideo(int64_t index)
    {
        AVCodecContext *c = m_video.get();
        FramePtr yuv(av_frame_alloc());
        yuv->format = AV_PIX_FMT_YUV420P;
        yuv->width = c->width;
        yuv->height = c->height;
        // Format and size must be set before this call. Rows may be padded beyond the width, so
        // pixels are addressed through linesize.
        if (av_frame_get_buffer(yuv.get(), 0) < 0)
            return fail(QStringLiteral("out of memory"));
        // A diagonal ramp that moves, a bright square that crosses the picture, and colour
        // gradients: enough for encoders to have real work and for quality to be measured.
        const int t = int(index / std::max(1, m_desc.hold));
        const int sq = std::max(4, c->height / 4);
        // The square moves 3 pixels per step and starts again at the left. At 64x48 it is 12 wide
        // with 52 positions, so step 18 puts it at 54 % 52 = 2. The lower bound of 1 avoids a
        // division by zero in narrow pictures.
        const int sx = int((t * 3) % std::max(1, c->width - sq));
        const int sy = (c->height - sq) / 2;
        for (int y = 0; y < c->height; ++y) {
            uint8_t *row = yuv->data[0] + y * yuv->linesize[0];
            for (int x = 0; x < c->width; ++x) {
                // Stays within 16 to 235, the range of video luma. At 64x48, x 10, y 6 and step 0
                // give 16 * 219 / 112 = 31, so the pixel is 47; the remainder by 220 wraps the
                // ramp as it moves.
                int v = 16 + ((x + y + t * 2) * 219 / (c->width + c->height)) % 220;
                if (x >= sx && x < sx + sq && y >= sy && y < sy + sq)
                    v = 235;
                if (m_desc.grain) {
                    // A simple generator with a fixed start, so each run draws the same grain; the
                    // seed carries over between frames, so the grain still changes from one to the
                    // next. The upper bits are used because the low ones repeat quickly. The
                    // offset lies between -20 and 20.
                    m_seed = m_seed * 1103515245u + 12345u;
                    v = std::clamp(v + int((m_seed >> 16) % 41) - 20, 16, 235);
                }
                row[x] = uint8_t(m_desc.solidY >= 0 ? m_desc.solidY : v);
            }
        }
        // In YUV420P each colour plane has half the width and height. Without a solid colour, U
        // rises from left to right and V from top to bottom, both from 64 to just under 192.
        for (int y = 0; y < c->height / 2; ++y) {
            for (int x = 0; x < c->width / 2; ++x) {
                const bool solid = m_desc.solidY >= 0;
                yuv->data[1][y * yuv->linesize[1] + x] = uint8_t(solid ? m_desc.solidU : 64 + (x * 128) / std::max(1, c->width / 2));
                yuv->data[2][y * yuv->linesize[2] + x] = uint8_t(solid ? m_desc.solidV : 64 + (y * 128) / std::max(1, c->height / 2));
            }
        }
        FramePtr frame;
        if (m_sws) {
            frame.reset(av_frame_alloc());
            frame->format = c->pix_fmt;
            frame->width = c->width;
            frame->height = c->height;
            if (av_frame_get_buffer(frame.get(), 0) < 0)
                return fail(QStringLiteral("out of memory"));
            sws_scale(m_sws, yuv->data, yuv->linesize, 0, c->height, frame->data, frame->linesize);
        } else {
            frame = std::move(yuv);
        }
        // Counts every frame, even when hold repeats the picture, so slow motion does not alter
        // the timing.
        frame->pts = index;
        return encode(c, m_videoStream, frame.get());
    }

    bool sendAudio(int64_t first, int count)
    {
        AVCodecContext *c = m_audio.get();
        FramePtr frame(av_frame_alloc());
        frame->format = c->sample_fmt;
        frame->sample_rate = c->sample_rate;
        av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
        frame->nb_samples = count;
        if (av_frame_get_buffer(frame.get(), 0) < 0)
            return fail(QStringLiteral("out of memory"));
        const bool planar = av_sample_fmt_is_planar(c->sample_fmt);
        const int channels = c->ch_layout.nb_channels;
        for (int i = 0; i < count; ++i) {
            // The phase comes from the position in the whole tone, not in the block, so blocks
            // join without a jump. The peak is 0.3 of full scale, about 9830 in 16-bit samples.
            const double v = 0.3 * std::sin(2 * M_PI * 440.0 * double(first + i) / c->sample_rate);
            for (int ch = 0; ch < channels; ++ch) {
                const int plane = planar ? ch : 0;
                // Planar formats have one plane per channel; the others mix all channels in plane
                // 0. In stereo, sample 3 of the second channel is at index 3 * 2 + 1 = 7.
                const int idx = planar ? i : i * channels + ch;
                switch (c->sample_fmt) {
                case AV_SAMPLE_FMT_S16:
                case AV_SAMPLE_FMT_S16P:
                    reinterpret_cast<int16_t *>(frame->data[plane])[idx] = int16_t(v * 32767);
                    break;
                case AV_SAMPLE_FMT_S32:
                case AV_SAMPLE_FMT_S32P:
                    reinterpret_cast<int32_t *>(frame->data[plane])[idx] = int32_t(v * 2147483647.0);
                    break;
                case AV_SAMPLE_FMT_FLT:
                case AV_SAMPLE_FMT_FLTP:
                    reinterpret_cast<float *>(frame->data[plane])[idx] = float(v);
                    break;
                default:
                    return fail(QStringLiteral("unsupported sample format"));
                }
            }
        }
        frame->pts = first;
        return encode(c, m_audioStream, frame.get());
    }

    // Sends one frame, or null to flush, then writes every packet the encoder has ready. No packet
    // at all is normal, as encoders may need several frames before the first one comes out.
    bool encode(AVCodecContext *c, AVStream *st, AVFrame *frame)
    {
        int err = avcodec_send_frame(c, frame);
        if (err < 0 && err != AVERROR_EOF)
            return fail(QStringLiteral("encoding failed: %1").arg(avText(err)));
        PacketPtr pkt(av_packet_alloc());
        for (;;) {
            err = avcodec_receive_packet(c, pkt.get());
            // EAGAIN means the encoder wants more input, EOF that a flush is complete; both end
            // the loop as success.
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF)
                return true;
            if (err < 0)
                return fail(QStringLiteral("encoding failed: %1").arg(avText(err)));
            // Turns codec ticks into stream ticks: frame 1 at 1/25 becomes 512 if the stream
            // counts in 1/12800.
            av_packet_rescale_ts(pkt.get(), c->time_base, st->time_base);
            pkt->stream_index = st->index;
            // The muxer takes over the packet's data and leaves it blank, so the same packet can
            // be filled again.
            err = av_interleaved_write_frame(m_out.ctx, pkt.get());
            if (err < 0)
                return fail(QStringLiteral("writing failed: %1").arg(avText(err)));
        }
    }

    // To be called once per encoder after its last frame, since a flushed encoder takes no more.
    bool drain(AVCodecContext *c, AVStream *st) { return encode(c, st, nullptr); }

    const FixtureSpec &m_desc;
    QString *m_error;
    // NOTE: the codecs are freed before the output, which holds only their parameters.
    Output m_out;
    CodecPtr m_video;
    CodecPtr m_audio;
    AVStream *m_videoStream = nullptr;
    AVStream *m_audioStream = nullptr;
    SwsContext *m_sws = nullptr;
    uint32_t m_seed = 1;

public:
    // Runs before the members are destroyed; a null scaler is accepted.
    ~Writer() { sws_freeContext(m_sws); }
};

} // namespace

bool MakeFixtureVideo(const QString &path, const FixtureSpec &desc, QString *error)
{
    Writer writer(desc, error);
    const bool ok = writer.run(path);
    // Applies to any failure, including one before the file was opened, so a file already at that
    // path goes too.
    if (!ok)
        QFile::remove(path);
    return ok;
}

bool MakeNonMediaFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write("This is a shopping list, not a video.\nEggs\nMilk\n") > 0;
}

bool MakeTruncatedCopy(const QString &source, const QString &path, double keepFraction)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = in.readAll();
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Rounded down, so half of 1001 bytes keeps 500. The fraction is expected to be from 0 to 1; 0
    // gives an empty file and still counts as success.
    const qint64 keep = qint64(double(data.size()) * keepFraction);
    return out.write(data.constData(), keep) == keep;
}
