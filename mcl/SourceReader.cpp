#include "Pipeline.h"

#include "AvOwners.h"
#include "Colour.h"
#include "Output.h"
#include "Probe.h"
#include "Source.h"
#include "SubpictureStreams.h"
#include "Subtitles.h"
#include "Tracks.h"
#include "Target.h"
#include "Threads.h"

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

namespace {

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


// Takes one source's decoded frames, filters them to the output's format and rate and hands
// them on with continuous timestamps, its sound kept in step with its pictures.
class SourceReader final : public DecodedSink {
public:
    SourceReader(Pipeline &p, const SourceSpec &desc, const SourceInfo &info)
        : m_p(p), m_desc(desc), m_info(info), m_source(desc, p.interrupt, p.conversion.abortFlag()), m_held(makeFrame())
    {
    }
    SourceReader(const SourceReader &) = delete;
    SourceReader &operator=(const SourceReader &) = delete;

    void run()
    {
        m_source.open([this](AVCodecContext *c, const AVStream *st) { tuneVideoDecoder(c, st); });
        openSubtitles();
        openSubpictures();
        const OutputPlan &plan = m_p.plan;
        m_segmentLimit = m_desc.length > 0 ? std::llround(m_desc.length * av_q2d(plan.frameRate)) : INT64_MAX;
        if (m_source.soundCount() != plan.soundStreams)
            throw Failure{ErrSettings, "Internal engine error: " + std::to_string(m_source.soundCount()) + " sound tracks for "
                                           + std::to_string(plan.soundStreams) + " sound streams."};
        for (int k = 0; k < plan.soundStreams; ++k) {
            auto sound = std::make_unique<Sound>();
            sound->pending.reset(av_audio_fifo_alloc(m_p.output->audioFormat(), m_p.output->audioLayout().nb_channels, 8192));
            if (!sound->pending)
                throw Failure{ErrOutput, "Out of memory."};
            sound->base = m_p.audioOut[size_t(k)];
            m_sounds.push_back(std::move(sound));
        }
        m_source.read(*this);
        finishVideo();
        finishAudio();
        m_source.checkEnd();
        if (m_segmentFrames == 0)
            throw Failure{ErrSourceDecode, "The chosen range of source " + quotedPath(m_desc.videoFile) + " holds no video."};
        if (m_subpictures)
            m_subpictures->finish(m_segmentFrames, picturePlace());
        release(true);
    }

    bool videoFrame(AVFrame *frame, int64_t rel) override
    {
        if (rel >= 0)
            m_p.conversion.addFrames(1);
        frame->pts = rel;
        feedVideo(frame);
        return true;
    }

    bool audioFrame(int sound, AVFrame *frame, int64_t rel) override
    {
        Sound &a = *m_sounds[size_t(sound)];
        frame->pts = av_rescale_q(rel, m_source.audioTimeBase(sound), AVRational{1, frame->sample_rate});
        if (a.graph && a.changed(frame)) {
            // Broadcasts switch between stereo and 5.1 (and rates) as they go: what the old
            // sound filter holds is handed on, a new one continues where it ended.
            const int err = av_buffersrc_add_frame(a.src, nullptr);
            if (err < 0)
                throw Failure{ErrSourceDecode, "Cannot convert the sound of source " + quotedPath(m_source.soundFile()) + ": " + avErrorText(err)};
            pullAudio(sound);
            a.graph.reset();
        }
        if (!a.graph)
            buildAudioGraph(a, frame);
        if (av_buffersrc_add_frame_flags(a.src, frame, AV_BUFFERSRC_FLAG_KEEP_REF) < 0)
            throw Failure{ErrSourceDecode, "Cannot convert the sound of source " + quotedPath(m_source.soundFile()) + "."};
        pullAudio(sound);
        holdPicture(double(rel) * av_q2d(m_source.audioTimeBase(sound)));
        return true;
    }

    void audioEnded(int sound) override { finishAudio(sound); }

private:
    // Subtitle tracks kept as subpicture streams (DVD) beside whatever is burned in.
    void openSubpictures()
    {
        if (m_p.plan.subpictures.empty())
            return;
        const bool first = &m_desc == &m_p.conversion.sources().front();
        double seconds = m_desc.length;
        if (seconds <= 0 && m_info.probe.seconds > 0)
            seconds = m_info.probe.seconds - std::max(0.0, m_desc.start);
        const AVCodecParameters *video = m_source.videoStream()->codecpar;
        m_subpictures = std::make_unique<SubpictureStreams>(m_p, m_desc, first, m_source.input(), m_source.origin(), video->width, video->height,
                                                            seconds);
    }

    PicturePlace picturePlace() const
    {
        return PicturePlace{m_picX, m_picY, m_picW, m_picH, m_p.plan.width, m_p.plan.height, m_p.plan.sampleAspect};
    }

    // One of the output's sound streams as this source feeds it: the filter that brings its
    // track to the output's format and rate, and what waits to be handed on.
    struct Sound {
        ~Sound() { av_channel_layout_uninit(&inLayout); }
        bool changed(const AVFrame *frame) const
        {
            return frame->sample_rate != inRate || frame->format != inFormat || av_channel_layout_compare(&frame->ch_layout, &inLayout) != 0;
        }

        AVFilterGraphUPtr graph;
        AVFilterContext *src = nullptr;
        AVFilterContext *sink = nullptr;
        AVAudioFifoUPtr pending;
        // What the filter was made for.
        int inRate = 0, inFormat = -1;
        AVChannelLayout inLayout{};
        int64_t base = 0;         // samples handed on over all sources when this one started
        int64_t graphSamples = 0; // samples the filter has given so far
        bool finished = false;
    };

    void openSubtitles()
    {
        m_subs = chooseSubtitles(m_desc, m_source.input(), m_source.soundLanguage(), m_p.interrupt);
        if (!m_subs.note.empty())
            m_p.conversion.addNote(m_subs.note);
        if (!m_subs.on)
            return;
        // A track of the source runs on the source's clock; a file's lines count from the
        // film's start.
        m_subsOrigin = m_subs.sourceClock ? double(m_source.origin()) / AV_TIME_BASE : std::max(0.0, m_desc.start);
        if (!m_subs.track.picture) {
            m_textSubs = std::make_unique<TextSubtitles>(m_subs, m_subsOrigin, m_desc.length, m_p.interrupt);
            std::string why;
            if (!m_textSubs->read(why)) {
                m_textSubs.reset();
                m_p.conversion.addNote(why + "; converted without subtitles.");
            } else if (m_textSubs->leftOut() > 0) {
                m_p.conversion.addNote(std::to_string(m_textSubs->leftOut()) + " subtitle lines of " + quotedPath(m_subs.file)
                                       + " were left out: too many or too long to be shown at once.");
            }
            return;
        }
        m_pictureSubs = std::make_unique<PictureSubtitles>(m_subs, m_subsOrigin, m_p.interrupt);
        std::string why;
        if (!m_pictureSubs->open(m_source.videoStream()->codecpar->width, m_source.videoStream()->codecpar->height, why)) {
            m_pictureSubs.reset();
            m_p.conversion.addNote(why + "; converted without subtitles.");
        }
    }

    void tuneVideoDecoder(AVCodecContext *c, const AVStream *st)
    {
        c->thread_count = m_p.plan.threads.decoder;
        c->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        // The deblocking filter is part of the picture the source shows: skipped everywhere,
        // the output lost 2 to 4 dB against it at DVD and VCD sizes. Skipped only in pictures
        // nothing else is predicted from, its traces stay in that one picture and vanish when
        // the picture shrinks to half its area or less (1080p H.264 to DVD: 61 dB against the
        // fully filtered picture, for a tenth of the decoding time). At about the source's
        // size they could show as blocks, so there it is kept.
        const double sourcePixels = double(st->codecpar->width) * st->codecpar->height;
        const double outputPixels = double(m_p.plan.width) * m_p.plan.height;
        if (sourcePixels > 0 && outputPixels * 2 <= sourcePixels)
            c->skip_loop_filter = AVDISCARD_NONREF;
    }

    // The container's word on the pixels' shape wins over the codec's (a 3G2's square pixels
    // over H.263's 12:11), as FFmpeg's own tools decide.
    AVRational sampleAspect(const AVFrame *frame) const
    {
        AVRational sar = m_source.videoStream()->sample_aspect_ratio;
        if (sar.num <= 0 || sar.den <= 0)
            sar = frame->sample_aspect_ratio;
        if (sar.num <= 0 || sar.den <= 0)
            sar = streamSampleAspect(m_source.videoStream());
        return sar;
    }

    // Hands a picture to the video filter. A picture of another shape or colour space than the
    // filter was made for (a 4:3 advertisement in a 16:9 film, a size change, an HDR part) gets a filter of its own, fitted
    // to its shape, that continues the output's frame count where the old one ended.
    void feedVideo(AVFrame *frame)
    {
        if (m_videoGraph
            && (frame->width != m_inWidth || frame->height != m_inHeight || frame->format != m_inFormat || av_cmp_q(sampleAspect(frame), m_inSar) != 0
                || !SourceColour(frame, m_source.videoStream()).sameSpace(m_inColour))) {
            closeVideo(frame->pts);
            m_videoGraph.reset();
        }
        if (!m_videoGraph)
            buildVideoGraph(frame);
        if (av_buffersrc_add_frame_flags(m_videoSrc, frame, AV_BUFFERSRC_FLAG_KEEP_REF) < 0)
            throw Failure{ErrSourceDecode, "Cannot convert the video of source " + quotedPath(m_desc.videoFile) + "."};
        pullVideo();
        av_frame_unref(m_held.get());
        if (av_frame_ref(m_held.get(), frame) < 0)
            throw Failure{ErrOutput, "Out of memory."};
    }

    // Sound far ahead of the last picture (a song with one cover picture, a screen recording
    // whose last picture stays) keeps that picture on screen: handed on again as the sound
    // goes on, so that the sound waiting for its pictures stays a few seconds.
    void holdPicture(double soundSeconds)
    {
        if (!m_held->buf[0] || !m_videoGraph)
            return;
        const AVRational tb = m_source.videoTimeBase();
        const int64_t pts = av_rescale_q(std::llround((soundSeconds - HoldLeadSeconds) * AV_TIME_BASE), AV_TIME_BASE_Q, tb);
        if (pts <= m_held->pts || (m_source.videoEnd() != AV_NOPTS_VALUE && pts >= m_source.videoEnd()))
            return;
        AVFrameUPtr copy = makeFrame();
        if (!copy || av_frame_ref(copy.get(), m_held.get()) < 0)
            throw Failure{ErrOutput, "Out of memory."};
        // The held time counts as pictures of the source's rate for the progress.
        m_p.conversion.addFrames(sourceFrames(pts) - sourceFrames(m_held->pts));
        copy->pts = pts;
        m_heldTo = pts;
        feedVideo(copy.get());
    }

    // Pictures of the source's rate up to `pts` (video time base), for the progress.
    int64_t sourceFrames(int64_t pts) const { return std::llround(double(pts) * av_q2d(m_source.videoTimeBase()) * m_source.frameRate()); }

    void buildVideoGraph(const AVFrame *frame)
    {
        const OutputPlan &plan = m_p.plan;
        m_videoGraph.reset(avfilter_graph_alloc());
        AVFilterGraph *g = m_videoGraph.get();
        const AVRational sar = sampleAspect(frame);
        m_inWidth = frame->width;
        m_inHeight = frame->height;
        m_inFormat = frame->format;
        m_inSar = sar;
        m_inColour = SourceColour(frame, m_source.videoStream());
        // Tone mapping HDR in floating point is most of such a conversion's work (1080p HLG:
        // three times the decoding), not the small part scaling is: its slices get every core.
        g->nb_threads = m_inColour.hdr() ? std::max(plan.threads.scaler, std::min(usableCores(), 4)) : plan.threads.scaler;
        const AVRational tb = m_source.videoTimeBase();
        char args[256];
        std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", frame->width, frame->height,
                      frame->format, tb.num, tb.den, sar.num, sar.den);
        int err = avfilter_graph_create_filter(&m_videoSrc, avfilter_get_by_name("buffer"), "in", args, nullptr, g);
        if (err >= 0)
            err = avfilter_graph_create_filter(&m_videoSink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, g);
        if (err < 0)
            throw Failure{ErrSourceDecode, "Cannot convert the video of source " + quotedPath(m_desc.videoFile) + ": " + avErrorText(err)};

        // Fields are woven back into whole pictures before anything is scaled or timed, and
        // the picture is turned upright, as it is meant to be shown.
        std::string upright;
        if (m_source.interlaced() || frame->interlaced_frame)
            upright += "bwdif=mode=send_frame:parity=auto:deint=interlaced,";
        const int rotation = m_source.rotation();
        if (rotation == 90)
            upright += "transpose=clock,";
        else if (rotation == 270)
            upright += "transpose=cclock,";
        else if (rotation == 180)
            upright += "hflip,vflip,";

        // Fit the picture into the output frame for the display aspect, bars where needed.
        double srcAspect = double(frame->width) * av_q2d(sar) / frame->height;
        if (rotation == 90 || rotation == 270)
            srcAspect = 1.0 / srcAspect;
        int pw = plan.width;
        int ph = plan.height;
        if (srcAspect > plan.displayAspect * 1.01)
            ph = std::max(2, int(std::lround(plan.height * plan.displayAspect / srcAspect)) & ~1);
        else if (srcAspect < plan.displayAspect / 1.01)
            pw = std::max(2, int(std::lround(plan.width * srcAspect / plan.displayAspect)) & ~1);
        // Lanczos at both levels: after encoding it kept 2.5 dB more of the source than bicubic
        // at VCD size, and far more than bilinear, for a few percent of the time.
        // Colours are converted to the output's space in the same step.
        const AVPixelFormat outFormat = m_p.output->videoFormat();
        std::string scale = ColourScaleFilters(m_inColour, OutputColour(plan, outFormat), pw, ph, outFormat);
        m_picX = 0;
        m_picY = 0;
        m_picW = pw;
        m_picH = ph;
        // Subtitles go on the scaled picture before the bars: sized for the output frame and
        // inside the picture.
        AVFilterContext *subtitles = nullptr;
        if (m_textSubs) {
            std::string why;
            subtitles = m_textSubs->makeFilter(g, pw, ph, plan.sampleAspect, why);
            if (!subtitles) {
                m_textSubs.reset();
                m_p.conversion.addNote(why + "; converted without subtitles.");
            } else {
                // The script's times already count from the range's start.
                scale += "[fwsubin];[fwsubout]null";
            }
        }
        char tail[160];
        int n = 0;
        if (pw != plan.width || ph != plan.height) {
            m_picX = ((plan.width - pw) / 2) & ~1;
            m_picY = ((plan.height - ph) / 2) & ~1;
            n = std::snprintf(tail, sizeof tail, ",pad=w=%d:h=%d:x=%d:y=%d:color=black", plan.width, plan.height, m_picX, m_picY);
        }
        std::snprintf(tail + n, sizeof tail - size_t(n), ",setsar=sar=%d/%d", plan.sampleAspect.num, plan.sampleAspect.den);
        scale += tail;
        // A filter made for a new shape starts where the previous one's frames ended.
        char fps[128];
        std::snprintf(fps, sizeof fps, "fps=fps=%d/%d:start_time=%.17g", plan.frameRate.num, plan.frameRate.den,
                      double(m_graphFrames) * plan.frameRate.den / plan.frameRate.num);
        char format[64];
        std::snprintf(format, sizeof format, "format=pix_fmts=%s", av_get_pix_fmt_name(m_p.output->videoFormat()));
        // Fewer frames out than in: drop them before scaling, not after.
        const bool fpsFirst = av_q2d(plan.frameRate) < m_source.frameRate();
        const std::string chain = fpsFirst ? upright + fps + "," + scale + "," + format : upright + scale + "," + fps + "," + format;
        if (subtitles)
            link(g, m_videoSrc, m_videoSink, "[in]" + chain + "[out]", "video", subtitles);
        else
            link(g, m_videoSrc, m_videoSink, chain, "video");
    }

    void buildAudioGraph(Sound &a, const AVFrame *frame)
    {
        a.inRate = frame->sample_rate;
        a.inFormat = frame->format;
        av_channel_layout_uninit(&a.inLayout);
        if (av_channel_layout_copy(&a.inLayout, &frame->ch_layout) < 0)
            throw Failure{ErrOutput, "Out of memory."};
        a.graph.reset(avfilter_graph_alloc());
        AVFilterGraph *g = a.graph.get();
        g->nb_threads = 1;
        char args[512];
        std::snprintf(args, sizeof args, "time_base=1/%d:sample_rate=%d:sample_fmt=%s:channel_layout=%s", frame->sample_rate, frame->sample_rate,
                      av_get_sample_fmt_name(AVSampleFormat(frame->format)), channelLayoutText(frame->ch_layout).c_str());
        int err = avfilter_graph_create_filter(&a.src, avfilter_get_by_name("abuffer"), "in", args, nullptr, g);
        if (err >= 0)
            err = avfilter_graph_create_filter(&a.sink, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr, g);
        if (err < 0)
            throw Failure{ErrSourceDecode, "Cannot convert the sound of source " + quotedPath(m_source.soundFile()) + ": " + avErrorText(err)};
        // Exactly the format the encoder was opened with.
        const int rate = outRate();
        std::string chain = "atrim=start=0";
        if (m_desc.length > 0)
            chain += ":end=" + std::to_string(m_desc.length);
        // Sound that starts after the range's start is preceded by silence; gaps are filled. A
        // filter made for a change of format continues where the previous one ended (its first
        // time stamp counts samples of the sound going in).
        chain += ",aresample=" + std::to_string(rate) + ":async=1:first_pts=" + std::to_string(av_rescale(a.graphSamples, frame->sample_rate, rate));
        chain += std::string(",aformat=sample_fmts=") + av_get_sample_fmt_name(m_p.output->audioFormat()) + ":sample_rates=" + std::to_string(rate) +
            ":channel_layouts=" + channelLayoutText(m_p.output->audioLayout());
        link(g, a.src, a.sink, chain, "sound");
    }

    int outRate() const { return m_p.output->audioRate(); }

    // `middle`, when given, is a filter made apart that the chain reaches through the labels
    // fwsubin and fwsubout.
    void link(AVFilterGraph *g, AVFilterContext *src, AVFilterContext *sink, const std::string &chain, const char *what,
              AVFilterContext *middle = nullptr)
    {
        AVFilterInOut *outputs = avfilter_inout_alloc();
        AVFilterInOut *inputs = avfilter_inout_alloc();
        outputs->name = av_strdup("in");
        outputs->filter_ctx = src;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = sink;
        if (middle) {
            outputs->next = avfilter_inout_alloc();
            outputs->next->name = av_strdup("fwsubout");
            outputs->next->filter_ctx = middle;
            inputs->next = avfilter_inout_alloc();
            inputs->next->name = av_strdup("fwsubin");
            inputs->next->filter_ctx = middle;
        }
        int err = avfilter_graph_parse_ptr(g, chain.c_str(), &inputs, &outputs, nullptr);
        avfilter_inout_free(&inputs);
        avfilter_inout_free(&outputs);
        if (err >= 0)
            err = avfilter_graph_config(g, nullptr);
        if (err < 0)
            throw Failure{ErrSourceDecode, std::string("Cannot convert the ") + what + " of source " + quotedPath(std::string(what) == "sound" ? m_source.soundFile() : m_desc.videoFile) + ": " + avErrorText(err)};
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
            ++m_graphFrames;
            if (m_segmentFrames >= m_segmentLimit)
                continue;
            ++m_segmentFrames;
            if (m_pictureSubs && out->pts != AV_NOPTS_VALUE) {
                if (av_frame_make_writable(out.get()) < 0)
                    throw Failure{ErrOutput, "Out of memory."};
                m_pictureSubs->draw(out.get(), double(out->pts) * av_q2d(av_buffersink_get_time_base(m_videoSink)), m_picX, m_picY, m_picW, m_picH);
            }
            out->pts = m_p.videoOut++;
            m_p.push(AVMEDIA_TYPE_VIDEO, std::move(out));
            if (m_subpictures)
                m_subpictures->advance(m_segmentFrames, picturePlace());
            release(false);
        }
    }

    void pullAudio(int sound)
    {
        Sound &a = *m_sounds[size_t(sound)];
        for (;;) {
            AVFrameUPtr out = makeFrame();
            const int err = av_buffersink_get_frame(a.sink, out.get());
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF)
                break;
            if (err < 0)
                throw Failure{ErrSourceDecode, "Cannot convert the sound of source " + quotedPath(m_source.soundFile()) + ": " + avErrorText(err)};
            // Sound that came too late, after silence was handed on in its place, is dropped:
            // the timeline is already filled there.
            const int64_t queued = m_p.audioOut[size_t(sound)] - a.base + av_audio_fifo_size(a.pending.get());
            const int skip = int(std::clamp<int64_t>(queued - a.graphSamples, 0, out->nb_samples));
            a.graphSamples += out->nb_samples;
            if (skip == out->nb_samples)
                continue;
            const AVSampleFormat fmt = AVSampleFormat(out->format);
            const bool planar = av_sample_fmt_is_planar(fmt);
            const int channels = out->ch_layout.nb_channels;
            const size_t offset = size_t(skip) * size_t(av_get_bytes_per_sample(fmt)) * size_t(planar ? 1 : channels);
            std::vector<void *> planes(size_t(planar ? channels : 1));
            for (size_t i = 0; i < planes.size(); ++i)
                planes[i] = out->extended_data[i] + offset;
            const int n = out->nb_samples - skip;
            if (av_audio_fifo_write(a.pending.get(), planes.data(), n) < n)
                throw Failure{ErrOutput, "Out of memory."};
        }
        release(false);
    }

    void finishVideo()
    {
        if (!m_videoGraph)
            return;
        // The last picture stays as long as the sound goes on; a range that reaches past the
        // source's end stops at the end.
        int64_t end = m_source.presentedEnd();
        if (m_source.videoEnd() != AV_NOPTS_VALUE)
            end = std::min(end, m_source.videoEnd());
        const int64_t counted = std::max(m_source.lastVideoEnd(), m_heldTo);
        if (end > counted)
            m_p.conversion.addFrames(sourceFrames(end) - sourceFrames(counted));
        closeVideo(end);
    }

    void closeVideo(int64_t end)
    {
        const int err = av_buffersrc_close(m_videoSrc, end, AV_BUFFERSRC_FLAG_PUSH);
        if (err < 0)
            throw Failure{ErrSourceDecode, "Cannot convert the video of source " + quotedPath(m_desc.videoFile) + ": " + avErrorText(err)};
        pullVideo();
    }

    void finishAudio()
    {
        for (int k = 0; k < int(m_sounds.size()); ++k)
            finishAudio(k);
    }

    void finishAudio(int sound)
    {
        Sound &a = *m_sounds[size_t(sound)];
        if (a.finished)
            return;
        a.finished = true;
        if (!a.graph)
            return;
        const int err = av_buffersrc_add_frame(a.src, nullptr);
        if (err < 0)
            throw Failure{ErrSourceDecode, "Cannot convert the sound of source " + quotedPath(m_source.soundFile()) + ": " + avErrorText(err)};
        pullAudio(sound);
    }

    // Hands on sound up to the video's position, so that every source's sound stays in step
    // with its pictures: what a source lacks becomes silence, what it has beyond them is dropped.
    // Silence is handed on as the pictures go on, not only after the source has ended: sound
    // far behind the picture has ended (or is missing), and the muxer would otherwise hold
    // every picture until the end, waiting for it.
    void release(bool final)
    {
        for (int k = 0; k < int(m_sounds.size()); ++k)
            release(k, final);
    }

    void release(int sound, bool final)
    {
        Sound &a = *m_sounds[size_t(sound)];
        int64_t &out = m_p.audioOut[size_t(sound)];
        const OutputPlan &plan = m_p.plan;
        const int rate = outRate();
        const int64_t target = av_rescale(m_p.videoOut, int64_t(rate) * plan.frameRate.den, plan.frameRate.num);
        int64_t want = target - out;
        while (want > 0 && av_audio_fifo_size(a.pending.get()) > 0) {
            const int n = int(std::min<int64_t>({want, int64_t(av_audio_fifo_size(a.pending.get())), int64_t(4096)}));
            AVFrameUPtr f = audioFrame(n);
            av_audio_fifo_read(a.pending.get(), reinterpret_cast<void **>(f->extended_data), n);
            out += n;
            want -= n;
            m_p.push(AVMEDIA_TYPE_AUDIO, std::move(f), sound);
        }
        int64_t silence = want;
        if (!final && m_source.hasAudio(sound) && !a.finished)
            silence = want - int64_t(SoundLagSeconds * rate);
        while (silence > 0) {
            const int n = int(std::min<int64_t>(silence, 4096));
            AVFrameUPtr f = audioFrame(n);
            av_samples_set_silence(f->extended_data, 0, n, f->ch_layout.nb_channels, AVSampleFormat(f->format));
            out += n;
            silence -= n;
            m_p.push(AVMEDIA_TYPE_AUDIO, std::move(f), sound);
        }
        if (final)
            av_audio_fifo_reset(a.pending.get());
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

    // How far sound may fall behind the pictures before it counts as missing there: more
    // than any usual interleaving, little enough to keep memory small.
    static constexpr double SoundLagSeconds = 3.0;
    // How far sound may run ahead of the last picture before that picture is held: more than
    // any usual interleaving, so that no real picture comes after its held copy.
    static constexpr double HoldLeadSeconds = 5.0;

    Pipeline &m_p;
    const SourceSpec &m_desc;
    const SourceInfo &m_info;
    MediaSource m_source;
    AVFilterGraphUPtr m_videoGraph;
    AVFilterContext *m_videoSrc = nullptr;
    AVFilterContext *m_videoSink = nullptr;
    std::vector<std::unique_ptr<Sound>> m_sounds; // one for each of the output's sound streams
    AVFrameUPtr m_held; // the last picture handed to the video filter
    // What the filters were made for.
    int m_inWidth = 0, m_inHeight = 0, m_inFormat = -1;
    AVRational m_inSar{1, 1};
    Colour m_inColour;
    int64_t m_graphFrames = 0;  // frames the video filters have given so far
    int64_t m_heldTo = 0;       // the last picture held up to here, in the video time base
    int64_t m_segmentLimit = INT64_MAX;
    int64_t m_segmentFrames = 0;
    SubtitleChoice m_subs;
    double m_subsOrigin = 0; // the range's start in the subtitles' clock, seconds
    std::unique_ptr<TextSubtitles> m_textSubs;
    std::unique_ptr<PictureSubtitles> m_pictureSubs;
    std::unique_ptr<SubpictureStreams> m_subpictures;
    // Where the picture lies in the output frame, between the bars.
    int m_picX = 0, m_picY = 0, m_picW = 0, m_picH = 0;
};
} // namespace

void readSource(Pipeline &p, const SourceSpec &desc, const SourceInfo &info)
{
    SourceReader reader(p, desc, info);
    reader.run();
}

} // namespace mcl
