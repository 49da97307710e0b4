#include "Conversion.h"

#include "AvOwners.h"
#include "Output.h"
#include "Probe.h"
#include "Target.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sched.h>
#include <unistd.h>

namespace mcl {

namespace fs = std::filesystem;

namespace {

// Frames on their way from the reader to the encoder thread.
struct Item {
    AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
    AVFrameUPtr frame;
};

class ItemQueue {
public:
    explicit ItemQueue(size_t capacity) : m_capacity(capacity) {}

    void setCapacity(size_t capacity)
    {
        std::lock_guard lock(m_mutex);
        m_capacity = capacity;
    }

    // False when the conversion was aborted.
    bool push(Item item)
    {
        std::unique_lock lock(m_mutex);
        m_notFull.wait(lock, [&] { return m_aborted || m_items.size() < m_capacity; });
        if (m_aborted)
            return false;
        m_items.push_back(std::move(item));
        m_notEmpty.notify_one();
        return true;
    }

    // False when the queue is closed and empty, or aborted.
    bool pop(Item &item)
    {
        std::unique_lock lock(m_mutex);
        m_notEmpty.wait(lock, [&] { return m_aborted || m_closed || !m_items.empty(); });
        if (m_aborted || m_items.empty())
            return false;
        item = std::move(m_items.front());
        m_items.pop_front();
        m_notFull.notify_one();
        return true;
    }

    void close()
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_notEmpty.notify_all();
    }

    void abort()
    {
        std::lock_guard lock(m_mutex);
        m_aborted = true;
        m_notEmpty.notify_all();
        m_notFull.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_notEmpty;
    std::condition_variable m_notFull;
    std::deque<Item> m_items;
    size_t m_capacity;
    bool m_closed = false;
    bool m_aborted = false;
};

int interruptCallback(void *opaque)
{
    return static_cast<const std::atomic<bool> *>(opaque)->load() ? 1 : 0;
}

std::string quotedPath(const std::string &path) { return "\"" + path + "\""; }

bool sameFile(const std::string &a, const std::string &b)
{
    std::error_code ec;
    if (fs::exists(a, ec) && fs::exists(b, ec) && fs::equivalent(a, b, ec))
        return true;
    const fs::path ca = fs::weakly_canonical(fs::absolute(a, ec), ec);
    const fs::path cb = fs::weakly_canonical(fs::absolute(b, ec), ec);
    return !ca.empty() && ca == cb;
}

// Creates an empty, uniquely named file beside the destination; returns its path.
std::string createTempBeside(const std::string &dest, std::string &errorText)
{
    const fs::path d(dest);
    const fs::path dir = d.has_parent_path() ? d.parent_path() : fs::path(".");
    std::random_device rd;
    for (int attempt = 0; attempt < 20; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%08x.part", unsigned(rd()));
        const fs::path tmp = dir / ("." + d.filename().string() + suffix);
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return tmp.string();
        }
        if (errno != EEXIST) {
            errorText = "Cannot write the output " + quotedPath(dest) + ": " + std::strerror(errno);
            return {};
        }
    }
    errorText = "Cannot write the output " + quotedPath(dest) + ": no temporary name is free";
    return {};
}

std::string channelLayoutText(const AVChannelLayout &layout)
{
    AVChannelLayout l{};
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC || layout.nb_channels <= 0)
        av_channel_layout_default(&l, std::max(1, layout.nb_channels));
    else
        av_channel_layout_copy(&l, &layout);
    char buf[128] = {};
    av_channel_layout_describe(&l, buf, sizeof buf);
    av_channel_layout_uninit(&l);
    return buf;
}

} // namespace

struct SourceInfo {
    ProbeResult probe;
};

struct Pipeline {
    explicit Pipeline(Conversion &c) : conversion(c), queue(12)
    {
        interrupt.callback = interruptCallback;
        interrupt.opaque = const_cast<std::atomic<bool> *>(&c.abortFlag());
    }

    Conversion &conversion;
    ItemQueue queue;
    AVIOInterruptCB interrupt{};
    std::string destination;
    std::string tempPath;
    OutputPlan plan;
    std::vector<SourceInfo> infos;
    std::unique_ptr<OutputFile> output;
    // Reader side: what has been handed to the encoder so far, over all sources.
    int64_t videoOut = 0;
    int64_t audioOut = 0;

    void run();
    void setup();
    void encodeLoop();
    void push(AVMediaType type, AVFrameUPtr frame)
    {
        if (!queue.push(Item{type, std::move(frame)}))
            throw Failure{ErrAborted, "The conversion was aborted."};
    }
    void checkAbort() const
    {
        if (conversion.abortRequested())
            throw Failure{ErrAborted, "The conversion was aborted."};
    }
};

namespace {

// Reads one source: decodes, cuts to its range, filters to the output's format and rate and
// hands the frames on with continuous timestamps.
class SourceReader {
public:
    SourceReader(Pipeline &p, const SourceSpec &desc, const SourceInfo &info) : m_p(p), m_desc(desc), m_info(info) {}

    void run()
    {
        open();
        AVPacketUPtr pkt = makePacket();
        bool eof = false;      // of the source's own file
        bool audioEof = !m_audioIn; // of a separate sound file, when there is one
        double videoPos = 0;
        double audioPos = 0;
        while (!(m_videoDone && (m_audioDone || m_audioStream < 0))) {
            m_p.checkAbort();
            // With a separate sound file, read whichever file is behind.
            const bool fromAudio = !audioEof && (eof || m_videoDone || audioPos < videoPos);
            if (!fromAudio && eof)
                break;
            AVFormatContext *in = fromAudio ? m_audioIn.get() : m_in.get();
            const int err = av_read_frame(in, pkt.get());
            if (err == AVERROR_EOF) {
                (fromAudio ? audioEof : eof) = true;
                if (eof && audioEof)
                    break;
                continue;
            }
            if (err < 0) {
                m_p.checkAbort();
                throw Failure{ErrSourceDecode, "Cannot read source " + quotedPath(fromAudio ? m_desc.audioFile : m_desc.videoFile) + ": " + avErrorText(err)};
            }
            if (pkt->dts != AV_NOPTS_VALUE)
                (fromAudio ? audioPos : videoPos) = double(pkt->dts) * av_q2d(in->streams[pkt->stream_index]->time_base);
            const bool audioHere = (in == audioInput());
            if (!fromAudio && pkt->stream_index == m_videoStream && !m_videoDone)
                decode(m_videoDec.get(), pkt.get(), true);
            else if (audioHere && pkt->stream_index == m_audioStream && !m_audioDone)
                decode(m_audioDec.get(), pkt.get(), false);
            av_packet_unref(pkt.get());
        }
        if (!m_videoDone)
            decode(m_videoDec.get(), nullptr, true);
        if (m_audioStream >= 0 && !m_audioDone)
            decode(m_audioDec.get(), nullptr, false);
        finishVideo();
        finishAudio();
        if (m_decodedVideo == 0)
            throw Failure{ErrSourceDecode, "Cannot decode the video of source " + quotedPath(m_desc.videoFile) + "."};
        if (eof)
            checkTruncation();
        if (m_segmentFrames == 0)
            throw Failure{ErrSourceDecode, "The chosen range of source " + quotedPath(m_desc.videoFile) + " holds no video."};
        release(true);
    }

private:
    void open()
    {
        std::string errorText;
        m_in.reset(openMediaFile(m_desc.videoFile, errorText, &m_p.interrupt));
        if (!m_in) {
            m_p.checkAbort();
            throw Failure{ErrSourceOpen, errorText};
        }
        m_videoStream = findVideoStream(m_in.get());
        if (m_videoStream < 0)
            throw Failure{ErrSourceOpen, "The source " + quotedPath(m_desc.videoFile) + " has no video stream that can be decoded."};
        if (!m_desc.audioFile.empty() && m_desc.audioFile != m_desc.videoFile) {
            // The sound comes from a file of its own.
            m_audioIn.reset(openMediaFile(m_desc.audioFile, errorText, &m_p.interrupt));
            if (!m_audioIn) {
                m_p.checkAbort();
                throw Failure{ErrSourceOpen, errorText};
            }
            m_audioStream = av_find_best_stream(m_audioIn.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        } else {
            m_audioStream = av_find_best_stream(m_in.get(), AVMEDIA_TYPE_AUDIO, -1, m_videoStream, nullptr, 0);
        }
        const AVStream *vs = m_in->streams[m_videoStream];
        m_srcRate = streamFrameRate(m_in.get(), m_videoStream);
        if (m_srcRate <= 0)
            m_srcRate = 25;

        m_videoDec = openDecoder(vs, true);
        if (m_audioStream >= 0) {
            m_audioDec = openDecoder(audioInput()->streams[m_audioStream], false);
            if (!m_audioDec)
                m_audioStream = -1;
        }
        if (!m_videoDec)
            throw Failure{ErrSourceDecode, "Cannot decode the video of source " + quotedPath(m_desc.videoFile) + "."};

        const int64_t fileStart = m_in->start_time != AV_NOPTS_VALUE ? m_in->start_time : 0;
        const int64_t origin = fileStart + int64_t(std::llround(m_desc.start * AV_TIME_BASE));
        if (m_desc.start > 0) {
            // To the key frame at or before the start; frames before it are decoded and dropped.
            avformat_seek_file(m_in.get(), -1, INT64_MIN, origin, origin, 0);
        }
        m_videoOrigin = av_rescale_q(origin, AV_TIME_BASE_Q, vs->time_base);
        m_videoTb = vs->time_base;
        if (m_desc.length > 0)
            m_videoEnd = av_rescale_q(int64_t(std::llround(m_desc.length * AV_TIME_BASE)), AV_TIME_BASE_Q, vs->time_base);
        if (m_audioStream >= 0) {
            const AVStream *as = audioInput()->streams[m_audioStream];
            int64_t audioOrigin = origin;
            if (m_audioIn) {
                const int64_t audioStart = m_audioIn->start_time != AV_NOPTS_VALUE ? m_audioIn->start_time : 0;
                audioOrigin = audioStart + int64_t(std::llround(m_desc.start * AV_TIME_BASE));
                if (m_desc.start > 0)
                    avformat_seek_file(m_audioIn.get(), -1, INT64_MIN, audioOrigin, audioOrigin, 0);
            }
            m_audioOrigin = av_rescale_q(audioOrigin, AV_TIME_BASE_Q, as->time_base);
            m_audioTb = as->time_base;
        }
        const OutputPlan &plan = m_p.plan;
        m_segmentLimit = m_desc.length > 0 ? std::llround(m_desc.length * av_q2d(plan.frameRate)) : INT64_MAX;
        m_pending.reset(av_audio_fifo_alloc(m_p.output->audioFormat(), m_p.output->audioLayout().nb_channels, 8192));
        if (!m_pending)
            throw Failure{ErrOutput, "Out of memory."};
    }

    AVCodecContextUPtr openDecoder(const AVStream *st, bool video)
    {
        const AVCodec *codec = avcodec_find_decoder(st->codecpar->codec_id);
        if (!codec)
            return nullptr;
        AVCodecContextUPtr c(avcodec_alloc_context3(codec));
        if (avcodec_parameters_to_context(c.get(), st->codecpar) < 0)
            return nullptr;
        c->pkt_timebase = st->time_base;
        if (video) {
            const OutputPlan &plan = m_p.plan;
            c->thread_count = plan.threads.decoder;
            c->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
            // The deblocking filter is part of the picture the source shows: skipped, the
            // output lost 2 to 4 dB against it at DVD and VCD sizes, however much it shrank,
            // and AVI fell behind the command line's picture.
        } else {
            c->thread_count = 1;
        }
        if (avcodec_open2(c.get(), codec, nullptr) < 0)
            return nullptr;
        return c;
    }

    void decode(AVCodecContext *dec, const AVPacket *pkt, bool video)
    {
        int err = avcodec_send_packet(dec, pkt);
        // A damaged packet costs its frame, not the conversion.
        if (err < 0 && err != AVERROR_EOF && err != AVERROR(EAGAIN) && err != AVERROR_INVALIDDATA) {
            if (err == AVERROR(ENOMEM))
                throw Failure{ErrSourceDecode, "Out of memory while decoding " + quotedPath(m_desc.videoFile) + "."};
        }
        AVFrameUPtr frame = makeFrame();
        for (;;) {
            err = avcodec_receive_frame(dec, frame.get());
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF)
                return;
            if (err < 0)
                return;
            if (video)
                onVideoFrame(frame.get());
            else
                onAudioFrame(frame.get());
            av_frame_unref(frame.get());
            if ((video && m_videoDone) || (!video && m_audioDone))
                return;
        }
    }

    void onVideoFrame(AVFrame *frame)
    {
        ++m_decodedVideo;
        int64_t pts = frame->best_effort_timestamp;
        const int64_t step = std::max<int64_t>(1, av_rescale_q(1, av_inv_q(av_d2q(m_srcRate, 100000)), m_videoTb));
        if (pts == AV_NOPTS_VALUE)
            pts = m_lastVideoPts == AV_NOPTS_VALUE ? m_videoOrigin : m_lastVideoPts + step;
        m_lastVideoPts = pts;
        const int64_t rel = pts - m_videoOrigin;
        m_lastVideoEnd = std::max(m_lastVideoEnd, rel + step);
        if (m_videoEnd != AV_NOPTS_VALUE && rel >= m_videoEnd) {
            m_videoDone = true;
            return;
        }
        // Key-frame lead-in before the range: only the last frame before the start can be
        // needed, for the first output frame.
        if (rel < -step)
            return;
        if (rel >= 0)
            m_p.conversion.addFrames(1);
        if (!m_videoGraph)
            buildVideoGraph(frame);
        frame->pts = rel;
        if (av_buffersrc_add_frame_flags(m_videoSrc, frame, AV_BUFFERSRC_FLAG_KEEP_REF) < 0)
            throw Failure{ErrSourceDecode, "Cannot convert the video of source " + quotedPath(m_desc.videoFile) + "."};
        pullVideo();
    }

    void onAudioFrame(AVFrame *frame)
    {
        int64_t pts = frame->best_effort_timestamp;
        if (pts != AV_NOPTS_VALUE) {
            const int64_t rel = pts - m_audioOrigin;
            if (m_videoEnd != AV_NOPTS_VALUE && av_compare_ts(rel, m_audioTb, m_videoEnd, m_videoTb) >= 0) {
                m_audioDone = true;
                return;
            }
            frame->pts = av_rescale_q(rel, m_audioTb, AVRational{1, frame->sample_rate});
        } else {
            frame->pts = AV_NOPTS_VALUE;
        }
        if (!m_audioGraph)
            buildAudioGraph(frame);
        if (!m_audioGraph)
            return;
        if (av_buffersrc_add_frame_flags(m_audioSrc, frame, AV_BUFFERSRC_FLAG_KEEP_REF) < 0)
            throw Failure{ErrSourceDecode, "Cannot convert the sound of source " + quotedPath(soundFile()) + "."};
        pullAudio();
    }

    void buildVideoGraph(const AVFrame *frame)
    {
        const OutputPlan &plan = m_p.plan;
        m_videoGraph.reset(avfilter_graph_alloc());
        AVFilterGraph *g = m_videoGraph.get();
        g->nb_threads = plan.threads.scaler;
        AVRational sar = frame->sample_aspect_ratio;
        if (sar.num <= 0 || sar.den <= 0)
            sar = AVRational{1, 1};
        char args[256];
        std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", frame->width, frame->height,
                      frame->format, m_videoTb.num, m_videoTb.den, sar.num, sar.den);
        int err = avfilter_graph_create_filter(&m_videoSrc, avfilter_get_by_name("buffer"), "in", args, nullptr, g);
        if (err >= 0)
            err = avfilter_graph_create_filter(&m_videoSink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, g);
        if (err < 0)
            throw Failure{ErrSourceDecode, "Cannot convert the video of source " + quotedPath(m_desc.videoFile) + ": " + avErrorText(err)};

        // Fit the picture into the output frame for the display aspect, bars where needed.
        const double srcAspect = double(frame->width) * av_q2d(sar) / frame->height;
        int pw = plan.width;
        int ph = plan.height;
        if (srcAspect > plan.displayAspect * 1.01)
            ph = std::max(2, int(std::lround(plan.height * plan.displayAspect / srcAspect)) & ~1);
        else if (srcAspect < plan.displayAspect / 1.01)
            pw = std::max(2, int(std::lround(plan.width * srcAspect / plan.displayAspect)) & ~1);
        // Lanczos at both levels: after encoding it kept 2.5 dB more of the source than bicubic
        // at VCD size, and far more than bilinear, for a few percent of the time.
        const char *flags = "lanczos";
        char scale[512];
        int n = std::snprintf(scale, sizeof scale, "scale=w=%d:h=%d:flags=%s", pw, ph, flags);
        if (pw != plan.width || ph != plan.height)
            n += std::snprintf(scale + n, sizeof scale - size_t(n), ",pad=w=%d:h=%d:x=%d:y=%d:color=black", plan.width, plan.height,
                               ((plan.width - pw) / 2) & ~1, ((plan.height - ph) / 2) & ~1);
        std::snprintf(scale + n, sizeof scale - size_t(n), ",setsar=sar=%d/%d", plan.sampleAspect.num, plan.sampleAspect.den);
        char fps[128];
        std::snprintf(fps, sizeof fps, "fps=fps=%d/%d:start_time=0", plan.frameRate.num, plan.frameRate.den);
        char format[64];
        std::snprintf(format, sizeof format, "format=pix_fmts=%s", av_get_pix_fmt_name(m_p.output->videoFormat()));
        // Fewer frames out than in: drop them before scaling, not after.
        const bool fpsFirst = av_q2d(plan.frameRate) < m_srcRate;
        const std::string chain = fpsFirst ? std::string(fps) + "," + scale + "," + format : std::string(scale) + "," + fps + "," + format;
        link(g, m_videoSrc, m_videoSink, chain, "video");
    }

    void buildAudioGraph(const AVFrame *frame)
    {
        m_audioGraph.reset(avfilter_graph_alloc());
        AVFilterGraph *g = m_audioGraph.get();
        g->nb_threads = 1;
        char args[512];
        std::snprintf(args, sizeof args, "time_base=1/%d:sample_rate=%d:sample_fmt=%s:channel_layout=%s", frame->sample_rate, frame->sample_rate,
                      av_get_sample_fmt_name(AVSampleFormat(frame->format)), channelLayoutText(frame->ch_layout).c_str());
        int err = avfilter_graph_create_filter(&m_audioSrc, avfilter_get_by_name("abuffer"), "in", args, nullptr, g);
        if (err >= 0)
            err = avfilter_graph_create_filter(&m_audioSink, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr, g);
        if (err < 0)
            throw Failure{ErrSourceDecode, "Cannot convert the sound of source " + quotedPath(soundFile()) + ": " + avErrorText(err)};
        const int rate = m_p.output->audioLayout().nb_channels > 0 ? outRate() : 44100;
        std::string chain = "atrim=start=0";
        if (m_desc.length > 0)
            chain += ":end=" + std::to_string(m_desc.length);
        // Sound that starts after the range's start is preceded by silence; gaps are filled.
        chain += ",aresample=" + std::to_string(rate) + ":async=1:first_pts=0";
        chain += std::string(",aformat=sample_fmts=") + av_get_sample_fmt_name(m_p.output->audioFormat()) + ":sample_rates=" + std::to_string(rate) +
            ":channel_layouts=" + channelLayoutText(m_p.output->audioLayout());
        link(g, m_audioSrc, m_audioSink, chain, "sound");
    }

    int outRate() const { return m_p.plan.sampleRate; }

    void link(AVFilterGraph *g, AVFilterContext *src, AVFilterContext *sink, const std::string &chain, const char *what)
    {
        AVFilterInOut *outputs = avfilter_inout_alloc();
        AVFilterInOut *inputs = avfilter_inout_alloc();
        outputs->name = av_strdup("in");
        outputs->filter_ctx = src;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = sink;
        int err = avfilter_graph_parse_ptr(g, chain.c_str(), &inputs, &outputs, nullptr);
        avfilter_inout_free(&inputs);
        avfilter_inout_free(&outputs);
        if (err >= 0)
            err = avfilter_graph_config(g, nullptr);
        if (err < 0)
            throw Failure{ErrSourceDecode, std::string("Cannot convert the ") + what + " of source " + quotedPath(std::string(what) == "sound" ? soundFile() : m_desc.videoFile) + ": " + avErrorText(err)};
    }

    void pullVideo()
    {
        for (;;) {
            AVFrameUPtr out = makeFrame();
            const int err = av_buffersink_get_frame(m_videoSink, out.get());
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF)
                return;
            if (err < 0)
                throw Failure{ErrSourceDecode, "Cannot convert the video of source " + quotedPath(m_desc.videoFile) + ": " + avErrorText(err)};
            if (m_segmentFrames >= m_segmentLimit)
                continue;
            ++m_segmentFrames;
            out->pts = m_p.videoOut++;
            m_p.push(AVMEDIA_TYPE_VIDEO, std::move(out));
            release(false);
        }
    }

    void pullAudio()
    {
        for (;;) {
            AVFrameUPtr out = makeFrame();
            const int err = av_buffersink_get_frame(m_audioSink, out.get());
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF)
                return;
            if (err < 0)
                throw Failure{ErrSourceDecode, "Cannot convert the sound of source " + quotedPath(soundFile()) + ": " + avErrorText(err)};
            if (av_audio_fifo_write(m_pending.get(), reinterpret_cast<void **>(out->extended_data), out->nb_samples) < out->nb_samples)
                throw Failure{ErrOutput, "Out of memory."};
        }
        release(false);
    }

    void finishVideo()
    {
        if (!m_videoGraph)
            return;
        int64_t end = m_lastVideoEnd;
        if (m_videoEnd != AV_NOPTS_VALUE)
            end = m_videoEnd;
        const int err = av_buffersrc_close(m_videoSrc, end, AV_BUFFERSRC_FLAG_PUSH);
        if (err < 0)
            throw Failure{ErrSourceDecode, "Cannot convert the video of source " + quotedPath(m_desc.videoFile) + ": " + avErrorText(err)};
        pullVideo();
    }

    void finishAudio()
    {
        m_audioFinished = true;
        if (!m_audioGraph)
            return;
        const int err = av_buffersrc_add_frame(m_audioSrc, nullptr);
        if (err < 0)
            throw Failure{ErrSourceDecode, "Cannot convert the sound of source " + quotedPath(soundFile()) + ": " + avErrorText(err)};
        pullAudio();
    }

    // Hands on sound up to the video's position, so that every source's sound stays in step
    // with its pictures: what a source lacks becomes silence, what it has beyond them is dropped.
    void release(bool final)
    {
        const OutputPlan &plan = m_p.plan;
        const int64_t target = av_rescale(m_p.videoOut, int64_t(outRate()) * plan.frameRate.den, plan.frameRate.num);
        int64_t want = target - m_p.audioOut;
        while (want > 0 && av_audio_fifo_size(m_pending.get()) > 0) {
            const int n = int(std::min<int64_t>({want, int64_t(av_audio_fifo_size(m_pending.get())), int64_t(4096)}));
            AVFrameUPtr f = audioFrame(n);
            av_audio_fifo_read(m_pending.get(), reinterpret_cast<void **>(f->extended_data), n);
            m_p.audioOut += n;
            want -= n;
            m_p.push(AVMEDIA_TYPE_AUDIO, std::move(f));
        }
        if (want > 0 && (m_audioStream < 0 || m_audioFinished || final)) {
            while (want > 0) {
                const int n = int(std::min<int64_t>(want, 4096));
                AVFrameUPtr f = audioFrame(n);
                av_samples_set_silence(f->extended_data, 0, n, f->ch_layout.nb_channels, AVSampleFormat(f->format));
                m_p.audioOut += n;
                want -= n;
                m_p.push(AVMEDIA_TYPE_AUDIO, std::move(f));
            }
        }
        if (final)
            av_audio_fifo_reset(m_pending.get());
    }

    AVFrameUPtr audioFrame(int samples)
    {
        AVFrameUPtr f = makeFrame();
        f->format = m_p.output->audioFormat();
        f->sample_rate = outRate();
        av_channel_layout_copy(&f->ch_layout, &m_p.output->audioLayout());
        f->nb_samples = samples;
        if (av_frame_get_buffer(f.get(), 0) < 0)
            throw Failure{ErrOutput, "Out of memory."};
        return f;
    }

    // A file that ends well before the length its header promises was cut short.
    void checkTruncation()
    {
        const AVStream *vs = m_in->streams[m_videoStream];
        if (vs->duration <= 0 || vs->duration == AV_NOPTS_VALUE || m_in->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE)
            return;
        // Without its index an AVI's stream length is what could be read; its header still
        // counts the frames it was written with.
        double length = double(vs->duration) * av_q2d(vs->time_base);
        if (vs->nb_frames > 0)
            length = std::max(length, double(vs->nb_frames) / m_srcRate);
        const double promised = length - m_desc.start;
        const double wanted = m_desc.length > 0 ? std::min(m_desc.length, promised) : promised;
        const double reached = double(m_lastVideoEnd) * av_q2d(m_videoTb);
        if (wanted - reached > std::max(1.0, 0.1 * wanted)) {
            char text[64];
            std::snprintf(text, sizeof text, "%.1f s of %.1f s", std::max(0.0, reached), wanted);
            throw Failure{ErrSourceDecode, "The source " + quotedPath(m_desc.videoFile) + " ends early, after " + text + ": the file is truncated or damaged."};
        }
    }

    AVFormatContext *audioInput() const { return m_audioIn ? m_audioIn.get() : m_in.get(); }
    const std::string &soundFile() const { return m_audioIn ? m_desc.audioFile : m_desc.videoFile; }

    Pipeline &m_p;
    const SourceSpec &m_desc;
    const SourceInfo &m_info;
    AVInputUPtr m_in;
    AVInputUPtr m_audioIn; // only when the sound comes from another file
    AVCodecContextUPtr m_videoDec;
    AVCodecContextUPtr m_audioDec;
    AVFilterGraphUPtr m_videoGraph;
    AVFilterGraphUPtr m_audioGraph;
    AVFilterContext *m_videoSrc = nullptr;
    AVFilterContext *m_videoSink = nullptr;
    AVFilterContext *m_audioSrc = nullptr;
    AVFilterContext *m_audioSink = nullptr;
    AVAudioFifoUPtr m_pending;
    int m_videoStream = -1;
    int m_audioStream = -1;
    double m_srcRate = 25;
    AVRational m_videoTb{1, 25};
    AVRational m_audioTb{1, 44100};
    int64_t m_videoOrigin = 0;
    int64_t m_audioOrigin = 0;
    int64_t m_videoEnd = AV_NOPTS_VALUE;
    int64_t m_lastVideoPts = AV_NOPTS_VALUE;
    int64_t m_lastVideoEnd = 0;
    int64_t m_segmentLimit = INT64_MAX;
    int64_t m_segmentFrames = 0;
    int64_t m_decodedVideo = 0;
    bool m_videoDone = false;
    bool m_audioDone = false;
    bool m_audioFinished = false;
};

} // namespace

void Pipeline::setup()
{
    const Settings &s = conversion.settings();
    infos.resize(conversion.sources().size());
    for (size_t i = 0; i < infos.size(); ++i) {
        checkAbort();
        const SourceSpec &desc = conversion.sources()[i];
        std::string errorText;
        if (!probeFile(desc.videoFile, infos[i].probe, errorText)) {
            checkAbort();
            throw Failure{ErrSourceOpen, errorText};
        }
        if (!desc.audioFile.empty() && desc.audioFile != desc.videoFile) {
            AVInputUPtr sound(openMediaFile(desc.audioFile, errorText, &interrupt));
            if (!sound) {
                checkAbort();
                throw Failure{ErrSourceOpen, errorText};
            }
        }
        const ProbeResult &pr = infos[i].probe;
        if (desc.start > 0 && pr.seconds > 0 && desc.start >= pr.seconds)
            throw Failure{ErrSourceOpen, "The range of source " + quotedPath(desc.videoFile) + " starts after its end."};
    }
    std::string errorText;
    if (!makePlan(s, infos.front().probe, plan, errorText))
        throw Failure{ErrSettings, errorText};
    tempPath = createTempBeside(destination, errorText);
    if (tempPath.empty())
        throw Failure{ErrOutput, errorText};
    output = std::make_unique<OutputFile>(plan, tempPath, destination, interrupt);
    output->open();
    // Enough frames in flight to keep both threads busy, few enough to keep memory small.
    const size_t frameBytes = size_t(plan.width) * size_t(plan.height) * 3 / 2;
    queue.setCapacity(std::clamp<size_t>((16u << 20) / std::max<size_t>(frameBytes, 1), 4, 16));
}

void Pipeline::encodeLoop()
{
    try {
        Item item;
        while (queue.pop(item)) {
            if (item.type == AVMEDIA_TYPE_VIDEO)
                output->writeVideo(item.frame.get());
            else
                output->writeAudio(item.frame.get());
            item.frame.reset();
        }
        checkAbort();
        conversion.setStage(MCL_PROGRESS_FINISHING);
        output->finish();
    } catch (const Failure &f) {
        conversion.fail(f.code, f.text);
        queue.abort();
    } catch (const std::exception &e) {
        conversion.fail(ErrOutput, std::string("Cannot write the output \"") + destination + "\": " + e.what());
        queue.abort();
    }
}

// Worker threads (and the decoder's and encoder's own threads, which inherit it) are batch
// work: the calling thread, which runs the window's events, must win every wake-up.
void markAsBatchWork()
{
    sched_param param{};
    sched_setscheduler(0, SCHED_BATCH, &param);
}

void Pipeline::run()
{
    markAsBatchWork();
    std::thread encoder;
    try {
        setup();
        conversion.setStage(MCL_PROGRESS_FRAMES);
        encoder = std::thread([this] {
            markAsBatchWork();
            encodeLoop();
        });
        const auto &sources = conversion.sources();
        for (size_t i = 0; i < sources.size(); ++i) {
            SourceReader reader(*this, sources[i], infos[i]);
            reader.run();
        }
        queue.close();
    } catch (const Failure &f) {
        conversion.fail(f.code, f.text);
        queue.abort();
    } catch (const std::exception &e) {
        conversion.fail(ErrSettings, std::string("Internal engine error: ") + e.what());
        queue.abort();
    }
    if (encoder.joinable())
        encoder.join();
    // Closed here, so that the temporary file is complete or unused when the caller renames
    // or removes it.
    output.reset();
}

Conversion::Conversion(const Settings &settings, std::vector<SourceSpec> sources)
    : m_settings(settings), m_sources(std::move(sources)), m_pipeline(std::make_unique<Pipeline>(*this))
{
}

Conversion::~Conversion()
{
    abort();
    for (std::thread &t : m_threads) {
        if (t.joinable())
            t.join();
    }
    if (!m_tempFile.empty())
        ::unlink(m_tempFile.c_str());
}

void Conversion::abort()
{
    m_abort.store(true);
    m_pipeline->queue.abort();
    m_changed.notify_all();
}

bool Conversion::start()
{
    std::string dest = m_settings.videoFileName.empty() ? m_settings.audioFileName : m_settings.videoFileName;
    if (dest.empty()) {
        fail(ErrOutput, "No output file name was given.");
        return false;
    }
    for (const SourceSpec &s : m_sources) {
        if (sameFile(dest, s.videoFile) || sameFile(dest, s.audioFile)) {
            fail(ErrOutput, "The output " + quotedPath(dest) + " is one of the sources; choose another output file.");
            return false;
        }
    }
    if (m_abort.load()) {
        fail(ErrAborted, "The conversion was aborted.");
        return false;
    }
    m_pipeline->destination = dest;
    {
        std::lock_guard lock(m_mutex);
        m_workersRunning = 1;
    }
    m_started = true;
    m_threads.emplace_back([this] {
        m_pipeline->run();
        workerDone();
    });
    return true;
}

bool Conversion::waitFinished(int ms)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_workersRunning == 0; });
}

void Conversion::workerDone()
{
    std::lock_guard lock(m_mutex);
    --m_workersRunning;
    m_changed.notify_all();
}

int32_t Conversion::finish()
{
    for (std::thread &t : m_threads) {
        if (t.joinable())
            t.join();
    }
    m_threads.clear();
    const std::string temp = m_pipeline->tempPath;
    if (errorCode() == 0 && m_abort.load())
        fail(ErrAborted, "The conversion was aborted.");
    if (errorCode() == 0) {
        if (std::rename(temp.c_str(), m_pipeline->destination.c_str()) != 0)
            fail(ErrOutput, "Cannot write the output " + quotedPath(m_pipeline->destination) + ": " + std::strerror(errno));
    }
    if (errorCode() != 0 && !temp.empty())
        ::unlink(temp.c_str());
    return errorCode();
}

int32_t Conversion::errorCode() const
{
    std::lock_guard lock(m_mutex);
    return m_errorCode;
}

std::string Conversion::errorText() const
{
    std::lock_guard lock(m_mutex);
    return m_errorText;
}

void Conversion::fail(int32_t code, const std::string &text)
{
    std::lock_guard lock(m_mutex);
    if (m_errorCode == 0 || (m_errorCode == ErrAborted && code != ErrAborted)) {
        m_errorCode = code;
        m_errorText = text;
    }
}

} // namespace mcl
