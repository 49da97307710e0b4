#include "Output.h"

#include "Colour.h"
#include "TwoPass.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mcl {

namespace {

constexpr size_t TempHexDigits = 8;

std::string folderOf(const std::string &dest)
{
    const size_t slash = dest.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : dest.substr(0, slash);
}

std::string nameOf(const std::string &dest)
{
    const size_t slash = dest.rfind('/');
    return slash == std::string::npos ? dest : dest.substr(slash + 1);
}

// Linux's limit on one name in a folder, in bytes.
constexpr size_t NameMax = 255;
// What a temporary name adds to the prefix: eight hex digits and ".part".
constexpr size_t TempTail = TempHexDigits + 5;

// ".NAME." for a name that leaves room for the tail; for a longer one its start (whole UTF-8
// characters) and a hash of the whole name, so that the temporary name is still legal and the
// clean-up still finds the temporaries of this name and of no other.
std::string tempPrefix(const std::string &name)
{
    if (name.size() + 2 + TempTail <= NameMax)
        return "." + name + ".";
    uint64_t hash = 1469598103934665603ull; // FNV-1a
    for (unsigned char c : name)
        hash = (hash ^ c) * 1099511628211ull;
    char tag[24];
    std::snprintf(tag, sizeof tag, "~%016llx", static_cast<unsigned long long>(hash));
    size_t keep = NameMax - TempTail - 2 - std::strlen(tag);
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;
    return "." + name.substr(0, keep) + tag + ".";
}

// The prefix + eight hex digits + ".part", nothing else.
bool isTempName(const std::string &entry, const std::string &prefix)
{
    static const std::string suffix = ".part";
    if (entry.size() != prefix.size() + TempHexDigits + suffix.size() || entry.compare(0, prefix.size(), prefix) != 0
        || entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    for (size_t i = prefix.size(); i < prefix.size() + TempHexDigits; ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(entry[i])))
            return false;
    }
    return true;
}

bool sameInode(int fd, const std::string &path)
{
    struct stat open {}, named {};
    return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 && S_ISREG(named.st_mode)
           && open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

} // namespace

void RemoveLeftoverTemps(const std::string &dest)
{
    const std::string folder = folderOf(dest);
    const std::string prefix = tempPrefix(nameOf(dest));
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent *e = ::readdir(dir)) {
        const std::string entry = e->d_name;
        if (!isTempName(entry, prefix))
            continue;
        const std::string path = folder + "/" + entry;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A conversion that writes it holds the lock; taking it means nobody does. The name
        // must still be this file, or another conversion may have made a new one under it.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && sameInode(fd, path))
            ::unlink(path.c_str());
        ::close(fd);
    }
    ::closedir(dir);
}

bool checkOutputPath(const std::string &dest, std::string &errorText)
{
    struct stat st {};
    if (::stat(dest.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        errorText = "Cannot write the output \"" + dest + "\": it is a folder; choose a file name.";
        return false;
    }
    if (nameOf(dest).size() > NameMax) {
        errorText = "Cannot write the output \"" + dest + "\": its name is longer than " + std::to_string(NameMax) + " bytes.";
        return false;
    }
    const std::string folder = folderOf(dest);
    if (::stat(folder.c_str(), &st) != 0) {
        const std::string why = errno == ENOENT || errno == ENOTDIR ? std::string("does not exist") : "cannot be read (" + std::string(std::strerror(errno)) + ")";
        errorText = "Cannot write the output \"" + dest + "\": its folder \"" + folder + "\" " + why + ".";
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        errorText = "Cannot write the output \"" + dest + "\": \"" + folder + "\" is not a folder.";
        return false;
    }
    // The temporary file is made and renamed in the folder: it must be writable, not only the
    // output.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        errorText = "Cannot write the output \"" + dest + "\": its folder \"" + folder + "\" cannot be written (" + std::strerror(errno) + ").";
        return false;
    }
    return true;
}

bool TempOutput::create(const std::string &dest, std::string &errorText)
{
    release();
    RemoveLeftoverTemps(dest);
    const std::string base = folderOf(dest) + "/" + tempPrefix(nameOf(dest));
    std::random_device rd;
    for (int attempt = 0; attempt < 20; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, "%08x.part", unsigned(rd()));
        const std::string path = base + suffix;
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            errorText = "Cannot write the output \"" + dest + "\": " + std::strerror(errno);
            return false;
        }
        // Between creating and locking, another conversion's clean-up may have taken the
        // still unlocked file for a leftover; then the name is no longer ours.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && sameInode(fd, path)) {
            m_path = path;
            m_fd = fd;
            return true;
        }
        ::close(fd);
    }
    errorText = "Cannot write the output \"" + dest + "\": no temporary name is free";
    return false;
}

void TempOutput::release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_path.clear();
}

OutputFile::OutputFile(const OutputPlan &plan, std::string tempPath, std::string destPath, const AVIOInterruptCB &interrupt)
    : m_plan(plan), m_tempPath(std::move(tempPath)), m_destPath(std::move(destPath)), m_interrupt(interrupt)
{
}

OutputFile::~OutputFile()
{
    m_video.reset();
    m_sounds.clear();
    if (m_ctx) {
        if (m_ctx->pb)
            avio_closep(&m_ctx->pb);
        avformat_free_context(m_ctx);
    }
}

void OutputFile::fail(int code, const std::string &what, int err) const
{
    std::string text = what + " \"" + m_destPath + "\"";
    if (err < 0)
        text += ": " + avErrorText(err);
    throw Failure{code, text};
}

AVPixelFormat OutputFile::videoFormat() const { return m_video->pix_fmt; }
AVSampleFormat OutputFile::audioFormat() const { return m_sounds.front().encoder->sample_fmt; }
int OutputFile::audioRate() const { return m_sounds.front().encoder->sample_rate; }
const AVChannelLayout &OutputFile::audioLayout() const { return m_sounds.front().encoder->ch_layout; }

void OutputFile::open()
{
    int err = avformat_alloc_output_context2(&m_ctx, nullptr, m_plan.muxer.c_str(), m_tempPath.c_str());
    if (err < 0 || !m_ctx)
        fail(ErrSettings, "No muxer " + m_plan.muxer + " for the output", err);
    m_ctx->interrupt_callback = m_interrupt;
    if (m_plan.packetSize > 0)
        m_ctx->packet_size = unsigned(m_plan.packetSize);
    if (m_plan.muxRate > 0)
        av_opt_set_int(m_ctx->priv_data, "muxrate", m_plan.muxRate, 0);
    if (m_plan.preloadUs > 0)
        av_opt_set_int(m_ctx->priv_data, "preload", m_plan.preloadUs, 0);
    // AVI places pictures by count: shifted by the sound encoder's priming, the second picture
    // went one place late, and an empty picture lengthened the file by a frame (seconds, at
    // slideshow rates).
    if (m_plan.muxer == "avi")
        m_ctx->avoid_negative_ts = AVFMT_AVOID_NEG_TS_DISABLED;
    openVideo();
    openAudio();
    openSubpictures();
    m_packet = makePacket();
    m_audioFrame = makeFrame();
    // A first pass writes nothing: its muxer is the null one, which has no file.
    if (!(m_ctx->oformat->flags & AVFMT_NOFILE)) {
        err = avio_open2(&m_ctx->pb, m_tempPath.c_str(), AVIO_FLAG_WRITE, &m_ctx->interrupt_callback, nullptr);
        if (err < 0)
            fail(ErrOutput, "Cannot write the output", err);
    }
    err = avformat_write_header(m_ctx, nullptr);
    if (err < 0)
        fail(ErrOutput, "Cannot write the output", err);
    m_headerWritten = true;
}

void OutputFile::openVideo()
{
    const AVCodec *codec = avcodec_find_encoder_by_name(m_plan.videoEncoder.c_str());
    if (!codec)
        fail(ErrSettings, "The video encoder " + m_plan.videoEncoder + " is not installed, for", 0);
    m_video.reset(avcodec_alloc_context3(codec));
    AVCodecContext *c = m_video.get();
    c->width = m_plan.width;
    c->height = m_plan.height;
    c->framerate = m_plan.frameRate;
    c->time_base = av_inv_q(m_plan.frameRate);
    c->sample_aspect_ratio = m_plan.sampleAspect;
    // 4:2:0 where the codec has it (full range for JPEG), else the codec's first choice.
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    if (codec->pix_fmts) {
        c->pix_fmt = codec->pix_fmts[0];
        for (AVPixelFormat preferred : {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV420P}) {
            bool found = false;
            for (const AVPixelFormat *f = codec->pix_fmts; *f != AV_PIX_FMT_NONE && !found; ++f)
                found = *f == preferred;
            if (found) {
                c->pix_fmt = preferred;
                break;
            }
        }
    }
    c->gop_size = m_plan.gop;
    c->max_b_frames = m_plan.maxBFrames;
    if (m_plan.closedGop)
        c->flags |= AV_CODEC_FLAG_CLOSED_GOP;
    AVDictionary *opts = nullptr;
    if (m_plan.lossless) {
        // Nothing to rate-control.
    } else if (m_plan.constantQuality && m_plan.crf) {
        av_dict_set_int(&opts, "crf", m_plan.quantiser, 0);
    } else if (m_plan.constantQuality) {
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->global_quality = FF_QP2LAMBDA * m_plan.quantiser;
    } else {
        c->bit_rate = m_plan.bitRate;
        c->rc_max_rate = m_plan.maxRate;
        c->rc_min_rate = m_plan.minRate;
        c->rc_buffer_size = int(m_plan.bufferSize);
        // The default tolerance (4 Mbit) lets short or average-rate files stray far from the
        // rate the user set; the disc targets are held by their VBV buffer instead.
        if (m_plan.target == Target::Avi)
            c->bit_rate_tolerance = int(std::max<int64_t>(m_plan.bitRate / 4, 16000));
    }
    if (m_plan.videoTag)
        c->codec_tag = m_plan.videoTag;
    if (m_ctx->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The JPEG formats are full range by definition; everything else is video range. The
    // colour description is written where the format has one (MPEG-2's sequence display
    // extension, H.264's VUI).
    const Colour colour = OutputColour(m_plan, c->pix_fmt);
    c->color_range = colour.range;
    c->colorspace = colour.matrix;
    c->color_primaries = colour.primaries;
    c->color_trc = colour.transfer;
    if (codec->capabilities & AV_CODEC_CAP_OTHER_THREADS) {
        c->thread_count = m_plan.threads.encoder;
    } else if ((codec->capabilities & AV_CODEC_CAP_SLICE_THREADS) && m_plan.threads.encoder > 1) {
        c->thread_count = m_plan.threads.encoder;
        c->thread_type = FF_THREAD_SLICE;
    } else {
        c->thread_count = 1;
    }
    if (m_plan.videoEncoder == "libx264")
        av_dict_set(&opts, "preset", m_plan.high ? "medium" : "veryfast", 0);
    // The encoder refuses its own scene detection with closed GOPs: cuts are found before
    // it (SceneCut.h) and given an I-picture.
    if (m_plan.closedGop)
        av_dict_set(&opts, "sc_threshold", "1000000000", 0);
    if (m_plan.scanOffset)
        av_dict_set(&opts, "scan_offset", "1", 0);
    const bool mpeg12 = m_plan.videoEncoder == "mpeg1video" || m_plan.videoEncoder == "mpeg2video";
    const bool mpegFamily = mpeg12 || m_plan.videoEncoder == "mpeg4";
    const double bitsPerPixel = double(m_plan.bitRate) / (double(m_plan.width) * m_plan.height * std::max(1.0, av_q2d(m_plan.frameRate)));
    if (mpegFamily && !m_plan.constantQuality && !m_plan.lossless && bitsPerPixel >= 0.4) {
        // A quantiser floor of 1, not 2, where the rate is generous (DVD, VCD): the rate then
        // buys picture instead of going unused (DVD from 1080p: +0.4 dB). Where it is tight,
        // single pictures took too much of it (AVI at 0.15 bit per pixel: -0.7 dB; SVCD -0.1).
        c->qmin = 1;
        c->mb_lmin = FF_QP2LAMBDA;
        av_dict_set_int(&opts, "lmin", FF_QP2LAMBDA, 0);
    }
    if (mpeg12) {
        // Two more candidate vectors from the previous picture: about 0.3 dB where the rate
        // is tight (SVCD), for almost no time. Not with slices on several threads: they then
        // read vectors another thread is writing, and the same job gives different files.
        if (c->thread_count <= 1)
            av_dict_set(&opts, "last_pred", "2", 0);
        // B-frames only where they pay: on grainy pictures they cost more than they save
        // (SVCD from grainy 1080p: 0.9 dB), on clean ones they are kept.
        if (m_plan.maxBFrames > 0)
            av_dict_set(&opts, "b_strategy", "1", 0);
    }
    if (m_plan.high && mpegFamily && m_plan.width * m_plan.height > 720 * 576) {
        // Above DVD size trellis quantisation alone gave all of High's picture (MPEG-2 at
        // 1080p: +0.49 dB; rate-distortion decisions on top +0.03 dB for four times the time).
        av_dict_set(&opts, "trellis", "1", 0);
    } else if (m_plan.high && mpegFamily) {
        // DVD from 1080p: +0.9 dB over Fast. Per 0.1 dB: a wider diamond search (4, not 2)
        // cost a twentieth more time, rate-distortion skipping of residuals nothing, trying
        // the zero vector (mv0) a quarter, SATD comparisons (0.04 dB) a tenth; the last two
        // were left out. A rate that follows the pictures' complexity more closely (qcomp
        // 0.7): 0.03 dB.
        c->mb_decision = FF_MB_DECISION_RD;
        c->dia_size = 4;
        c->qcompress = 0.7f;
        av_dict_set(&opts, "trellis", "1", 0);
        av_dict_set(&opts, "mpv_flags", "+skip_rd", 0);
        av_dict_set(&opts, "bidir_refine", "1", 0);
    } else if (mpegFamily) {
        // Trellis quantisation is kept for High: at Fast it tripled the encoder's time (DVD
        // from 1080p: 0.6 s of a 10 s job's 6.8 s became 2.1 s) for 0.5 dB.
        // Refining both vectors of each bidirectional block took a tenth of the time at full
        // size and changed neither SSIM nor PSNR measurably.
        av_dict_set(&opts, "bidir_refine", "0", 0);
    }
    applyPass(c, &opts, m_plan, m_stats);
    const int err = avcodec_open2(c, codec, &opts);
    av_dict_free(&opts);
    if (err < 0)
        fail(ErrSettings, "The video encoder " + m_plan.videoEncoder + " refuses the settings for", err);
    m_videoStream = avformat_new_stream(m_ctx, nullptr);
    if (!m_videoStream)
        fail(ErrOutput, "Cannot write the output", AVERROR(ENOMEM));
    avcodec_parameters_from_context(m_videoStream->codecpar, c);
    m_videoStream->time_base = c->time_base;
    m_videoStream->avg_frame_rate = c->framerate;
    m_videoStream->sample_aspect_ratio = c->sample_aspect_ratio;
    // The MPEG muxers size their buffers from the encoder's VBV figures.
    for (int i = 0; i < c->nb_coded_side_data; ++i) {
        const AVPacketSideData &sd = c->coded_side_data[i];
        uint8_t *dst = av_stream_new_side_data(m_videoStream, sd.type, sd.size);
        if (dst)
            memcpy(dst, sd.data, sd.size);
    }
}

void OutputFile::openAudio()
{
    const AVCodec *codec = avcodec_find_encoder_by_name(m_plan.audioEncoder.c_str());
    if (!codec)
        fail(ErrSettings, "The audio encoder " + m_plan.audioEncoder + " is not installed, for", 0);
    int rate = m_plan.sampleRate;
    if (codec->supported_samplerates) {
        int best = codec->supported_samplerates[0];
        for (const int *r = codec->supported_samplerates; *r; ++r) {
            if (std::abs(*r - rate) < std::abs(best - rate))
                best = *r;
        }
        rate = best;
    }
    struct Layout {
        AVChannelLayout value{};
        ~Layout() { av_channel_layout_uninit(&value); }
    } chosen;
    AVChannelLayout &layout = chosen.value;
    av_channel_layout_default(&layout, m_plan.channels);
    // A layout the encoder does not take: its first with as many channels, else its first.
    if (codec->ch_layouts && codec->ch_layouts[0].nb_channels > 0) {
        const AVChannelLayout *pick = nullptr;
        for (const AVChannelLayout *l = codec->ch_layouts; l->nb_channels > 0 && !pick; ++l) {
            if (!av_channel_layout_compare(l, &layout))
                pick = l;
        }
        for (const AVChannelLayout *l = codec->ch_layouts; l->nb_channels > 0 && !pick; ++l) {
            if (l->nb_channels == m_plan.channels)
                pick = l;
        }
        if (!pick)
            pick = codec->ch_layouts;
        av_channel_layout_uninit(&layout);
        av_channel_layout_copy(&layout, pick);
    }
    m_sounds.resize(size_t(std::max(1, m_plan.soundStreams)));
    for (Sound &sound : m_sounds) {
        sound.encoder.reset(avcodec_alloc_context3(codec));
        AVCodecContext *c = sound.encoder.get();
        if (!c)
            fail(ErrOutput, "Cannot write the output", AVERROR(ENOMEM));
        c->sample_rate = rate;
        av_channel_layout_copy(&c->ch_layout, &layout);
        c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        c->bit_rate = m_plan.audioBitRate;
        c->time_base = AVRational{1, rate};
        if (m_ctx->oformat->flags & AVFMT_GLOBALHEADER)
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        const int err = avcodec_open2(c, codec, nullptr);
        if (err < 0)
            fail(ErrSettings, "The audio encoder " + m_plan.audioEncoder + " refuses the settings for", err);
        m_audioFrameSize = c->frame_size > 0 ? c->frame_size : 1024;
        sound.stream = avformat_new_stream(m_ctx, nullptr);
        if (!sound.stream)
            fail(ErrOutput, "Cannot write the output", AVERROR(ENOMEM));
        avcodec_parameters_from_context(sound.stream->codecpar, c);
        sound.stream->time_base = c->time_base;
        sound.fifo.reset(av_audio_fifo_alloc(c->sample_fmt, c->ch_layout.nb_channels, m_audioFrameSize * 4));
        if (!sound.fifo)
            fail(ErrOutput, "Cannot write the output", AVERROR(ENOMEM));
    }
}

void OutputFile::openSubpictures()
{
    // After the sound: the DVD muxer numbers subpicture streams 0x20 on in the order made.
    for (const SubpictureStream &s : m_plan.subpictures) {
        AVStream *st = avformat_new_stream(m_ctx, nullptr);
        if (!st)
            fail(ErrOutput, "Cannot write the output", AVERROR(ENOMEM));
        st->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
        st->codecpar->codec_id = AV_CODEC_ID_DVD_SUBTITLE;
        st->codecpar->width = m_plan.width;
        st->codecpar->height = m_plan.height;
        st->time_base = AVRational{1, 90000};
        if (!s.language.empty())
            av_dict_set(&st->metadata, "language", s.language.c_str(), 0);
        m_subpictureStreams.push_back(st);
    }
}

void OutputFile::writeSubpicture(size_t n, AVPacket *packet)
{
    if (n >= m_subpictureStreams.size())
        return;
    AVStream *st = m_subpictureStreams[n];
    av_packet_rescale_ts(packet, AVRational{1, 90000}, st->time_base);
    packet->stream_index = st->index;
    const int err = av_interleaved_write_frame(m_ctx, packet);
    if (err < 0)
        fail(ErrOutput, "Cannot write the output", err);
}

void OutputFile::writeVideo(AVFrame *frame)
{
    // The decoder's picture types must not force key frames on the encoder.
    frame->pict_type = AV_PICTURE_TYPE_NONE;
    // A new scene starts a new closed GOP; the encoder still closes each GOP at its limit.
    if (m_plan.closedGop && m_cuts.startsScene(*frame))
        frame->pict_type = AV_PICTURE_TYPE_I;
    if (m_plan.constantQuality)
        frame->quality = m_video->global_quality;
    encode(m_video.get(), m_videoStream, frame);
}

void OutputFile::writeAudio(int sound, const AVFrame *frame)
{
    Sound &s = m_sounds.at(size_t(sound));
    if (av_audio_fifo_write(s.fifo.get(), reinterpret_cast<void **>(const_cast<uint8_t **>(frame->extended_data)), frame->nb_samples) < frame->nb_samples)
        fail(ErrOutput, "Cannot write the output", AVERROR(ENOMEM));
    while (av_audio_fifo_size(s.fifo.get()) >= m_audioFrameSize)
        encodeAudio(s, m_audioFrameSize);
}

void OutputFile::encodeAudio(Sound &sound, int samples)
{
    const AVCodecContext *enc = sound.encoder.get();
    AVFrame *f = m_audioFrame.get();
    av_frame_unref(f);
    f->format = enc->sample_fmt;
    f->sample_rate = enc->sample_rate;
    av_channel_layout_copy(&f->ch_layout, &enc->ch_layout);
    // Encoders of fixed-size frames get a whole frame: the end is padded with silence.
    const bool variable = enc->codec->capabilities & (AV_CODEC_CAP_VARIABLE_FRAME_SIZE | AV_CODEC_CAP_SMALL_LAST_FRAME);
    f->nb_samples = (samples < m_audioFrameSize && !variable) ? m_audioFrameSize : samples;
    int err = av_frame_get_buffer(f, 0);
    if (err < 0)
        fail(ErrOutput, "Cannot write the output", err);
    av_samples_set_silence(f->extended_data, 0, f->nb_samples, f->ch_layout.nb_channels, AVSampleFormat(f->format));
    if (av_audio_fifo_read(sound.fifo.get(), reinterpret_cast<void **>(f->extended_data), samples) < samples)
        fail(ErrOutput, "Cannot write the output", AVERROR_BUG);
    f->pts = sound.pts;
    sound.pts += f->nb_samples;
    encode(sound.encoder.get(), sound.stream, f);
}

void OutputFile::encode(AVCodecContext *enc, AVStream *st, const AVFrame *frame)
{
    // A full encoder takes the frame again once its packets are out.
    for (bool resend = true; resend;) {
        const int sent = avcodec_send_frame(enc, frame);
        if (sent < 0 && sent != AVERROR_EOF && sent != AVERROR(EAGAIN))
            fail(ErrSettings, "Encoding failed for", sent);
        bool received = false;
        for (;;) {
            int err = avcodec_receive_packet(enc, m_packet.get());
            // Those two mean there is no packet now; neither is an error.
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF)
                break;
            if (err < 0)
                fail(ErrSettings, "Encoding failed for", err);
            if (enc->stats_out && (enc->flags & AV_CODEC_FLAG_PASS1))
                m_stats += enc->stats_out;
            av_packet_rescale_ts(m_packet.get(), enc->time_base, st->time_base);
            m_packet->stream_index = st->index;
            err = av_interleaved_write_frame(m_ctx, m_packet.get());
            if (err < 0)
                fail(ErrOutput, "Cannot write the output", err);
            received = true;
        }
        resend = sent == AVERROR(EAGAIN);
        if (resend && !received)
            fail(ErrSettings, "Encoding failed for", sent);
    }
}

void OutputFile::finish()
{
    for (Sound &sound : m_sounds) {
        const int left = av_audio_fifo_size(sound.fifo.get());
        if (left > 0)
            encodeAudio(sound, left);
    }
    encode(m_video.get(), m_videoStream, nullptr);
    for (Sound &sound : m_sounds)
        encode(sound.encoder.get(), sound.stream, nullptr);
    int err = av_write_trailer(m_ctx);
    if (err < 0)
        fail(ErrOutput, "Cannot write the output", err);
    if (m_ctx->pb) {
        err = avio_closep(&m_ctx->pb);
        if (err < 0)
            fail(ErrOutput, "Cannot write the output", err);
    }
}

} // namespace mcl
