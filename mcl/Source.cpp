/*
 * Opens media files, picks their picture and sound streams, and decodes a source into frames timed
 * from the start of the requested range. The free functions answer questions about an opened file,
 * such as stream, shape and length, and MediaSource builds on them. open() comes first: it fixes
 * the streams, decoders and origins the rest depends on. read() then sends packets through
 * decode() to deliver(), which repairs broadcast clocks, trims to the range and feeds the sink.
 * The positions deliver() records are what presentedEnd() and checkEnd() judge, so those two
 * belong after read().
 */
#include "Source.h"

#include "Output.h"

extern "C" {
#include <libavutil/display.h>
}

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace mcl {

namespace {

std::string quotedPath(const std::string &path) { return "\"" + path + "\""; }

bool isDefault(const AVStream *st) { return st->disposition & AV_DISPOSITION_DEFAULT; }

// The default stream among those `usable` accepts, else the first of them.
template <typename Usable>
int chooseStream(const AVFormatContext *ctx, Usable usable)
{
    // Stays -1 when `usable` accepts nothing; callers test for a negative index.
    int first = -1;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream *st = ctx->streams[i];
        if (!usable(st))
            continue;
        if (isDefault(st))
            return int(i);
        if (first < 0)
            first = int(i);
    }
    return first;
}

bool holdsStream(const AVProgram *programme, int stream)
{
    for (unsigned i = 0; i < programme->nb_stream_indexes; ++i) {
        if (int(programme->stream_index[i]) == stream)
            return true;
    }
    return false;
}

// FFmpeg names this demuxer with a list, "matroska,webm", so the name is searched, not compared.
bool isMatroska(const AVFormatContext *ctx) { return std::strstr(ctx->iformat->name, "matroska") != nullptr; }

// 180000 in a 1/90000 time base gives 2.0. AV_NOPTS_VALUE is not recognised here and would come
// out as a huge negative time, so callers test for it first.
double seconds(int64_t ts, AVRational tb) { return double(ts) * av_q2d(tb); }

} // namespace

// Runs before FFmpeg touches the path, because opening a FIFO can block until somebody writes to
// it. stat() follows symbolic links, so a link to a regular file passes.
bool checkSourceFile(const std::string &path, std::string &errorText)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        errorText = "Cannot open source " + quotedPath(path) + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISREG(st.st_mode))
        return true;
    const char *what = S_ISDIR(st.st_mode)    ? "it is a folder"
                       : S_ISFIFO(st.st_mode) ? "it is a pipe (FIFO)"
                       : S_ISSOCK(st.st_mode) ? "it is a socket"
                                              : "it is a device";
    errorText = "Cannot open source " + quotedPath(path) + ": " + what + ", not a regular file.";
    return false;
}

// The caller owns the returned context. On failure the result is null and `errorText` is set. The
// interrupt structure is copied into the context, but whatever its `opaque` points to must live as
// long as the context does.
AVFormatContext *openMediaFile(const std::string &path, std::string &errorText, const AVIOInterruptCB *interrupt)
{
    if (!checkSourceFile(path, errorText))
        return nullptr;
    AVFormatContext *raw = avformat_alloc_context();
    if (!raw) {
        errorText = "Cannot open source " + quotedPath(path) + ": out of memory";
        return nullptr;
    }
    // The context is allocated by hand so that the callback is in place before
    // avformat_open_input, which can then be interrupted as well.
    if (interrupt)
        raw->interrupt_callback = *interrupt;
    // avformat_open_input frees the context itself on failure.
    int err = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    if (err < 0) {
        errorText = "Cannot open source " + quotedPath(path) + ": " + avErrorText(err);
        return nullptr;
    }
    // Owned from here on, so the early return below closes the file; release() at the end passes
    // it to the caller.
    AVInputUPtr ctx(raw);
    // Even containers with complete headers need this: only the first packets tell where the
    // streams' time really starts.
    err = avformat_find_stream_info(ctx.get(), nullptr);
    if (err < 0) {
        errorText = "Cannot read source " + quotedPath(path) + ": " + avErrorText(err);
        return nullptr;
    }
    return ctx.release();
}

int findVideoStream(const AVFormatContext *ctx)
{
    // An attached picture is a single still and would otherwise pass as video. A stream without a
    // decoder is passed over in favour of a later one that has it.
    return chooseStream(ctx, [](const AVStream *st) {
        return st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)
            && avcodec_find_decoder(st->codecpar->codec_id);
    });
}

const AVProgram *programmeOf(const AVFormatContext *ctx, int stream)
{
    // A stream may be listed in several programmes; the first one counts.
    for (unsigned i = 0; i < ctx->nb_programs; ++i) {
        if (holdsStream(ctx->programs[i], stream))
            return ctx->programs[i];
    }
    return nullptr;
}

// With a picture stream given, sound from its programme is preferred, even over a default stream
// elsewhere in the file. If that programme has no usable sound, or `video` is negative, the whole
// file is searched.
int findAudioStream(const AVFormatContext *ctx, int video)
{
    auto usable = [](const AVStream *st) {
        return st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && st->codecpar->sample_rate > 0 && avcodec_find_decoder(st->codecpar->codec_id);
    };
    // A broadcast carries several services: a radio's sound is not the television's.
    if (const AVProgram *programme = video >= 0 ? programmeOf(ctx, video) : nullptr) {
        const int own = chooseStream(ctx, [&](const AVStream *st) { return usable(st) && holdsStream(programme, st->index); });
        if (own >= 0)
            return own;
    }
    return chooseStream(ctx, usable);
}

bool isCoverPicture(const AVStream *st) { return st->disposition & AV_DISPOSITION_ATTACHED_PIC; }

int findPictureStream(const AVFormatContext *ctx)
{
    const int video = findVideoStream(ctx);
    // A cover counts as the picture only when there is sound to go with it. Without usable sound
    // the result stays -1.
    if (video >= 0 || findAudioStream(ctx) < 0)
        return video;
    return chooseStream(ctx, [](const AVStream *st) {
        return st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && isCoverPicture(st) && avcodec_find_decoder(st->codecpar->codec_id);
    });
}

bool isStillPicture(const AVFormatContext *ctx)
{
    const std::string name = ctx->iformat->name;
    // FFmpeg's demuxers for single images have names such as "png_pipe". The size test keeps
    // `size() - 5` from wrapping around on short names.
    return name == "image2" || (name.size() > 5 && name.compare(name.size() - 5, 5, "_pipe") == 0);
}

// Meant for after findPictureStream() has failed: what is left to tell apart is a file with sound
// alone and one with nothing usable.
std::string noPictureText(const AVFormatContext *ctx, const std::string &path)
{
    if (findAudioStream(ctx) >= 0)
        return "The file " + quotedPath(path) + " holds only sound, no picture; only files with a picture can be converted.";
    return "The file " + quotedPath(path) + " has no video stream that can be decoded.";
}

double streamFrameRate(const AVFormatContext *ctx, int stream)
{
    const AVStream *st = ctx->streams[stream];
    // The average rate is tried first, then FFmpeg's guess. A rate of 1000 or more is passed over:
    // 90000/1 is refused, 1/10 is taken as 0.1. Zero means neither was usable, and callers must
    // handle it before dividing.
    for (AVRational r : {st->avg_frame_rate, st->r_frame_rate}) {
        if (r.num > 0 && r.den > 0) {
            // Slideshows show a picture for seconds: any rate above zero is one.
            const double rate = av_q2d(r);
            if (rate > 0 && rate < 1000)
                return rate;
        }
    }
    return 0;
}

// The result is the clockwise turn that shows the picture upright: 0, 90, 180 or 270.
int displayRotation(const AVStream *st)
{
    const auto *matrix = reinterpret_cast<const int32_t *>(av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
    if (!matrix)
        return 0;
    // The matrix gives the counter-clockwise angle; a quarter turn is what players honour.
    const double angle = -av_display_rotation_get(matrix);
    if (std::isnan(angle))
        return 0;
    // The remainder keeps its sign in C++, hence the correction below. A matrix angle of 90
    // counter-clockwise gives -90 here, quarter -1, then 3, so 270 clockwise. Both 180 and -180
    // end up as 180.
    int quarter = int(std::lround(angle / 90.0)) % 4;
    if (quarter < 0)
        quarter += 4;
    return quarter * 90;
}

AVRational streamSampleAspect(const AVStream *st)
{
    // The container's aspect wins over the codec's. An unset one has a numerator of 0 and ends up
    // as square pixels.
    AVRational sar = st->sample_aspect_ratio.num > 0 ? st->sample_aspect_ratio : st->codecpar->sample_aspect_ratio;
    if (sar.num <= 0 || sar.den <= 0)
        return AVRational{1, 1};
    return sar;
}

void displayedSize(int storedWidth, int storedHeight, AVRational sar, int rotation, int &width, int &height)
{
    width = storedWidth;
    height = storedHeight;
    // The sample aspect belongs to the stored axes, so the width is corrected before the swap.
    // 720x576 at 16:15 becomes 768x576, and with a quarter turn 576x768.
    if (sar.num > 0 && sar.den > 0 && av_cmp_q(sar, AVRational{1, 1}) != 0)
        width = std::max(1, int(std::lround(storedWidth * av_q2d(sar))));
    if (rotation == 90 || rotation == 270)
        std::swap(width, height);
}

// The result is in AV_TIME_BASE units (microseconds). A negative index leaves that stream out.
// Picture from 1.4 s and sound from 1.3 s give 1300000; the file's own start time is used only
// when neither stream states one.
int64_t sourceStartTime(const AVFormatContext *ctx, int video, int audio)
{
    int64_t start = INT64_MAX;
    for (int s : {video, audio}) {
        if (s < 0)
            continue;
        const AVStream *st = ctx->streams[s];
        if (st->start_time != AV_NOPTS_VALUE)
            start = std::min(start, av_rescale_q(st->start_time, st->time_base, AV_TIME_BASE_Q));
    }
    if (start == INT64_MAX)
        start = ctx->start_time != AV_NOPTS_VALUE ? ctx->start_time : 0;
    return start;
}

double presentedSeconds(const AVFormatContext *ctx, int video, int audio, double frameRate)
{
    const AVStream *st = ctx->streams[video];
    double length = 0;
    // Sound that goes on after the last picture is shown with the last picture held.
    if (audio >= 0 && ctx->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE) {
        const AVStream *as = ctx->streams[audio];
        if (as->duration > 0 && as->duration != AV_NOPTS_VALUE) {
            const int64_t start = sourceStartTime(ctx, isCoverPicture(st) ? -1 : video, audio);
            const int64_t from = as->start_time != AV_NOPTS_VALUE ? av_rescale_q(as->start_time, as->time_base, AV_TIME_BASE_Q) : start;
            // The sound's end measured from the common start, not its bare duration: 60 s of sound
            // that begins 0.5 s after the picture ends at 60.5.
            length = seconds(as->duration, as->time_base) + double(from - start) / AV_TIME_BASE;
        }
    }
    // A cover has no length of its own, so the sound's or the container's counts, whichever is
    // longer.
    if (isCoverPicture(st))
        return std::max(length, ctx->duration > 0 ? double(ctx->duration) / AV_TIME_BASE : 0.0);
    // Set aside while the picture's length is worked out; the two are compared at the end.
    const double sound = length;
    length = 0;
    if (st->duration > 0 && st->duration != AV_NOPTS_VALUE) {
        length = seconds(st->duration, st->time_base);
    } else if (ctx->duration > 0) {
        length = double(ctx->duration) / AV_TIME_BASE;
        // Matroska's segment duration counts from the segment's zero, not from its first
        // timestamp.
        if (isMatroska(ctx) && ctx->start_time != AV_NOPTS_VALUE && ctx->start_time > 0)
            length = std::max(0.0, length - double(ctx->start_time) / AV_TIME_BASE);
    }
    // Measured from the first time stamp to the last one's end (FFmpeg counts the last
    // frame's own length already).
    if (ctx->duration_estimation_method == AVFMT_DURATION_FROM_PTS && frameRate > 0 && ctx->duration > 0)
        length = std::max(length, double(ctx->duration) / AV_TIME_BASE);
    // A small overhang of sound is ignored; only one longer than SoundPaddingSeconds sets the
    // length. presentedEnd() applies the same rule to what was really decoded.
    return sound > length + SoundPaddingSeconds ? sound : length;
}

MediaSource::MediaSource(const SourceSpec &desc, const AVIOInterruptCB &interrupt, const std::atomic<bool> &abort)
    : m_desc(desc), m_interrupt(interrupt), m_abort(abort)
{
}

// An interrupted FFmpeg call returns an ordinary error. The places that get one call this first,
// so that an abort is reported as an abort and not as an unreadable file.
void MediaSource::checkAbort() const
{
    if (m_abort.load())
        throw Failure{ErrAborted, "The conversion was aborted."};
}

bool MediaSource::interlaced() const
{
    // Needs an opened source. The four orders differ in which field is coded and which is shown
    // first; an unknown order counts as progressive.
    const AVFieldOrder order = videoStream()->codecpar->field_order;
    return order == AV_FIELD_TT || order == AV_FIELD_BB || order == AV_FIELD_TB || order == AV_FIELD_BT;
}

// The steps build on each other: streams, then decoders (a sound that cannot be decoded drops
// out), then the origins of the remaining streams, then the length the file promises. Failure is
// thrown when the picture cannot be used.
void MediaSource::open(const std::function<void(AVCodecContext *, const AVStream *)> &tuneVideoDecoder)
{
    std::string errorText;
    m_in.reset(openMediaFile(m_desc.videoFile, errorText, &m_interrupt));
    if (!m_in) {
        checkAbort();
        throw Failure{ErrSourceOpen, errorText};
    }
    m_videoStream = findPictureStream(m_in.get());
    if (m_videoStream < 0)
        throw Failure{ErrSourceOpen, noPictureText(m_in.get(), m_desc.videoFile)};
    m_cover = isCoverPicture(m_in->streams[m_videoStream]);
    // A sound file that is the video file itself is not opened twice. An empty m_audioIn means
    // from here on that the sound is in the picture's file.
    if (!m_desc.audioFile.empty() && m_desc.audioFile != m_desc.videoFile) {
        // The sound comes from a file of its own.
        m_audioIn.reset(openMediaFile(m_desc.audioFile, errorText, &m_interrupt));
        if (!m_audioIn) {
            checkAbort();
            throw Failure{ErrSourceOpen, errorText};
        }
    }
    // The list of tracks wins over the single one. There is at least one entry even for a silent
    // source, so m_sounds is not empty and the loop below that finds the file's start runs at
    // least once.
    const std::vector<int32_t> numbers = m_desc.audioTracks.empty() ? std::vector<int32_t>{m_desc.audioTrack} : m_desc.audioTracks;
    m_sounds.resize(numbers.size());
    // The position in m_sounds is the sound's number towards the sink, so an entry without a
    // stream keeps its place. Track numbers count from 1; zero or less leaves the choice to
    // findAudioStream(). For a separate sound file the picture's index is withheld, because it
    // means nothing there.
    for (size_t k = 0; k < numbers.size(); ++k)
        m_sounds[k].stream = numbers[k] > 0 ? chosenAudioStream(numbers[k]) : findAudioStream(audioInput(), m_audioIn ? -1 : m_videoStream);
    const AVStream *vs = m_in->streams[m_videoStream];
    m_srcRate = m_cover ? CoverFrameRate : streamFrameRate(m_in.get(), m_videoStream);
    // The rate is a divisor further on, so it must not stay zero.
    if (m_srcRate <= 0)
        m_srcRate = 25;
    m_rotation = displayRotation(vs);
    // Only formats whose clock may be discontinuous, such as MPEG transport streams, get their
    // jumps repaired. Elsewhere a gap in the time stamps is kept as it is.
    m_fixJumps = m_in->iformat->flags & AVFMT_TS_DISCONT;

    // Kept for followProgramme(), which may have to open another video decoder in the middle of
    // the file.
    m_tuneVideo = tuneVideoDecoder;
    m_programme = programmeOf(m_in.get(), m_videoStream);
    // A picture listed in no programme is taken to belong to the file's only one. With several,
    // m_programme stays null and streams are not followed.
    if (!m_programme && m_in->nb_programs == 1)
        m_programme = m_in->programs[0];
    m_videoDec = openDecoder(vs, tuneVideoDecoder);
    // A sound that cannot be decoded loses its stream and the picture goes on without it. This
    // must precede the sound origins below, which skip such entries.
    for (Sound &a : m_sounds) {
        if (a.stream < 0)
            continue;
        a.decoder = openDecoder(audioInput()->streams[a.stream], nullptr);
        if (!a.decoder)
            a.stream = -1;
    }
    m_soundPacket = makePacket();
    if (!m_videoDec)
        throw Failure{ErrSourceDecode, "Cannot decode the video of source " + quotedPath(m_desc.videoFile) + "."};

    // Time starts at the first presentable timestamp; the range counts from there.
    // A cover's time stamp means nothing: the sound's time counts.
    int64_t fileStart = INT64_MAX;
    for (const Sound &a : m_sounds)
        fileStart = std::min(fileStart, sourceStartTime(m_in.get(), m_cover ? -1 : m_videoStream, m_audioIn ? -1 : a.stream));
    // With a file start of 1.4 s and a range start of 10 s the origin is 11.4 s, and a frame
    // stamped 12.0 s is delivered at 0.6 s.
    const int64_t startOffset = int64_t(std::llround(m_desc.start * AV_TIME_BASE));
    const int64_t origin = fileStart + startOffset;
    m_origin = origin;
    if (m_desc.start > 0) {
        // To the key frame at or before the start; frames before it are decoded and dropped.
        avformat_seek_file(m_in.get(), -1, INT64_MIN, origin, origin, 0);
    }
    // These stay in the first picture stream's time base for the whole run, even when the picture
    // moves to another stream. m_videoEnd is a length counted from the origin, not a time stamp.
    m_videoOrigin = av_rescale_q(origin, AV_TIME_BASE_Q, vs->time_base);
    m_videoTb = vs->time_base;
    if (m_desc.length > 0)
        m_videoEnd = av_rescale_q(int64_t(std::llround(m_desc.length * AV_TIME_BASE)), AV_TIME_BASE_Q, vs->time_base);
    // A separate sound file's tracks share its clock, which starts at the first of them.
    int64_t audioOrigin = origin;
    bool anySound = false;
    if (m_audioIn) {
        int64_t soundStart = INT64_MAX;
        for (const Sound &a : m_sounds) {
            if (a.stream >= 0)
                soundStart = std::min(soundStart, sourceStartTime(m_audioIn.get(), -1, a.stream));
        }
        // The range start counts from the sound file's own beginning. With the picture's file
        // starting at 1.4 s, the sound file at 0 and a range start of 10 s, the picture begins at
        // 11.4 s and the sound at 10 s, and both are delivered as zero.
        if (soundStart != INT64_MAX) {
            audioOrigin = soundStart + startOffset;
            if (m_desc.start > 0)
                avformat_seek_file(m_audioIn.get(), -1, INT64_MIN, audioOrigin, audioOrigin, 0);
        }
    }
    for (Sound &a : m_sounds) {
        if (a.stream < 0)
            continue;
        const AVStream *as = audioInput()->streams[a.stream];
        a.origin = av_rescale_q(audioOrigin, AV_TIME_BASE_Q, as->time_base);
        a.tb = as->time_base;
        // `stated` is where the stream's headers say its sound ends, counted from the range's
        // start: 60 s from time zero with an origin of 10 s gives 50. deliver() caps the recorded
        // end with it. It is set only where the durations come from the streams, not from an
        // estimate.
        const AVFormatContext *ain = audioInput();
        if (ain->duration_estimation_method == AVFMT_DURATION_FROM_STREAM && as->duration > 0 && as->duration != AV_NOPTS_VALUE)
            a.stated = seconds((as->start_time != AV_NOPTS_VALUE ? as->start_time : 0) + as->duration - a.origin, as->time_base);
        // All tracks share audioOrigin, so the first usable one serves to measure how far the
        // sound file has been read.
        if (!anySound)
            m_audioOriginSeconds = seconds(a.origin, a.tb);
        anySound = true;
    }

    // What the file claims to present after the range's start, for the end check.
    double length = 0;
    // With a separate sound file only the picture's file is asked, as checkEnd() judges that file
    // alone.
    for (const Sound &a : m_sounds)
        length = std::max(length, presentedSeconds(m_in.get(), m_videoStream, m_audioIn ? -1 : a.stream, m_srcRate));
    // Without its index an AVI's stream length is what could be read; its header still counts
    // the frames it was written with.
    if (std::strcmp(m_in->iformat->name, "avi") == 0 && vs->nb_frames > 0)
        length = std::max(length, double(vs->nb_frames) / m_srcRate);
    // A length guessed from the bit rate promises nothing; zero switches off the comparison in
    // checkEnd().
    if (m_in->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE)
        length = 0;
    m_promised = std::max(0.0, length - m_desc.start);
}

int MediaSource::chosenAudioStream(int number) const
{
    const AVFormatContext *in = audioInput();
    int count = 0;
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const AVStream *st = in->streams[i];
        // The order of the tests matters: only sound streams raise the count. In a file of video,
        // sound, subtitles, sound, number 2 is stream 3. Tracks that cannot be decoded are counted
        // too, so choosing one is an error and not a silent shift to the next.
        if (st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO || ++count != number)
            continue;
        if (st->codecpar->sample_rate <= 0 || !avcodec_find_decoder(st->codecpar->codec_id))
            throw Failure{ErrSourceDecode, "The sound track " + std::to_string(count) + " of source " + quotedPath(soundFile()) + " cannot be decoded."};
        return int(i);
    }
    throw Failure{ErrSettings, "The source " + quotedPath(soundFile()) + " has no sound track " + std::to_string(number)
                                   + (count == 0 ? "; it has no sound." : "; it has " + std::to_string(count) + ".")};
}

const AVStream *MediaSource::audioStream(int sound) const
{
    const int stream = m_sounds[size_t(sound)].stream;
    // Null for a sound without a stream. After a programme has moved, this is the stream in use
    // now, not the first one.
    return stream >= 0 ? audioInput()->streams[stream] : nullptr;
}

bool MediaSource::isSoundStream(int stream) const
{
    return std::any_of(m_sounds.begin(), m_sounds.end(), [&](const Sound &a) { return a.stream >= 0 && a.stream == stream; });
}

bool MediaSource::soundOver() const
{
    // `done` means the range is full or the sink wants no more; `ended` means the separate sound
    // file ran out. A source without sound is over from the start, so the picture alone decides
    // when read() stops.
    return std::all_of(m_sounds.begin(), m_sounds.end(), [](const Sound &a) { return a.stream < 0 || a.done || a.ended; });
}

double MediaSource::lastAudioEnd() const
{
    // Seconds from the range's start; zero when no sound was delivered.
    double end = 0;
    for (const Sound &a : m_sounds)
        end = std::max(end, a.lastEnd);
    return end;
}

// Only the first sound is asked. "und" is the standard code for an undetermined language and
// counts as none.
std::string MediaSource::soundLanguage() const
{
    const AVStream *st = audioStream(0);
    if (!st)
        return {};
    const AVDictionaryEntry *e = av_dict_get(st->metadata, "language", nullptr, 0);
    return e && e->value && std::strcmp(e->value, "und") != 0 ? std::string(e->value) : std::string();
}

AVCodecContextUPtr MediaSource::openDecoder(const AVStream *st, const std::function<void(AVCodecContext *, const AVStream *)> &tune, AVRational packetTb)
{
    const AVCodec *codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec)
        return nullptr;
    AVCodecContextUPtr c(avcodec_alloc_context3(codec));
    if (!c || avcodec_parameters_to_context(c.get(), st->codecpar) < 0)
        return nullptr;
    // A stream taken over from another has its packets converted to the first one's time base
    // before decoding, so the decoder must be told that base and not the stream's own.
    c->pkt_timebase = packetTb.num > 0 ? packetTb : st->time_base;
    // The settings have to be made before avcodec_open2, which sets up the threads. Null is
    // returned on failure, and the caller decides what that costs.
    if (tune)
        tune(c.get(), st);
    else
        c->thread_count = 1;
    if (avcodec_open2(c.get(), codec, nullptr) < 0)
        return nullptr;
    return c;
}

// Packets are read until the picture and the sounds are complete or the files end; afterwards the
// decoders are emptied. With a separate sound file the two are read in step, so that neither runs
// far ahead.
void MediaSource::read(DecodedSink &sink)
{
    AVPacketUPtr pkt = makePacket();
    bool eof = false;               // of the source's own file
    bool audioEof = !m_audioIn;     // of a separate sound file, when there is one
    double videoPos = 0;
    double audioPos = 0;
    const auto soundWanted = [&] { return std::any_of(m_sounds.begin(), m_sounds.end(), [](const Sound &a) { return !a.done; }); };
    while (!(m_videoDone && soundOver())) {
        checkAbort();
        // With a separate sound file, read whichever file is behind.
        const bool fromAudio = !audioEof && soundWanted() && (eof || m_videoDone || audioPos < videoPos);
        // The picture's file is finished and nothing more is wanted from a sound file.
        if (!fromAudio && eof)
            break;
        // Sound that ended before the range's end would have the rest of the file read for
        // nothing.
        if (!fromAudio && m_videoDone && m_videoEnd != AV_NOPTS_VALUE && videoPos > seconds(m_videoEnd, m_videoTb) + 5.0)
            break;
        AVFormatContext *in = fromAudio ? m_audioIn.get() : m_in.get();
        const int err = av_read_frame(in, pkt.get());
        if (err == AVERROR_EOF) {
            if (fromAudio) {
                audioEof = true;
                // Its silence then follows the picture as it goes on.
                endAudio(sink);
            } else {
                eof = true;
            }
            // Without a separate sound file audioEof was true from the start, so the end of the
            // one file ends the loop.
            if (eof && audioEof)
                break;
            continue;
        }
        if (err < 0) {
            checkAbort();
            throw Failure{ErrSourceDecode, "Cannot read source " + quotedPath(fromAudio ? m_desc.audioFile : m_desc.videoFile) + ": " + avErrorText(err)};
        }
        // Decoding time stamps rise in file order, which presentation stamps do not with reordered
        // pictures. Both positions count from the range's start and can be compared although the
        // files' clocks differ. Packets of other streams in the picture's file move its position
        // too.
        if (pkt->dts != AV_NOPTS_VALUE)
            (fromAudio ? audioPos : videoPos) = seconds(pkt->dts, in->streams[pkt->stream_index]->time_base)
                - (fromAudio ? m_audioOriginSeconds : seconds(m_videoOrigin, m_videoTb));
        // Stream indexes are valid only within their own file: with separate sound, stream 1 of
        // the picture's file must not be taken for stream 1 of the sound file.
        const bool audioHere = (in == audioInput());
        const bool sound = audioHere && isSoundStream(pkt->stream_index);
        // Comes before the picture test below, because it may make this very packet's stream the
        // new picture stream.
        if (!fromAudio && m_programme && pkt->stream_index != m_videoStream && !sound)
            followProgramme(pkt.get(), sink);
        if (!fromAudio && pkt->stream_index == m_videoStream) {
            // A stream taken over from another keeps the first one's clock.
            const AVRational tb = in->streams[pkt->stream_index]->time_base;
            if (av_cmp_q(tb, m_videoTb) != 0)
                av_packet_rescale_ts(pkt.get(), tb, m_videoTb);
        }
        if (!fromAudio && pkt->stream_index == m_videoStream && !m_videoDone) {
            decode(m_videoDec.get(), pkt.get(), Picture, sink);
        } else if (sound) {
            // Two sounds may read the same track.
            for (size_t k = 0; k < m_sounds.size(); ++k) {
                if (m_sounds[k].stream == pkt->stream_index && !m_sounds[k].done && !m_sounds[k].ended)
                    decodeSound(int(k), pkt.get(), sink);
            }
        }
        av_packet_unref(pkt.get());
    }
    // Decoders hold frames back for reordering, and a null packet brings them out; without it the
    // last pictures would be lost.
    if (!m_videoDone)
        decode(m_videoDec.get(), nullptr, Picture, sink);
    // Sounds marked as ended were already emptied by endAudio().
    for (size_t k = 0; k < m_sounds.size(); ++k) {
        const Sound &a = m_sounds[k];
        if (a.stream >= 0 && !a.done && !a.ended)
            decode(a.decoder.get(), nullptr, int(k), sink);
    }
    // Stays false when reading stopped because the range was full; checkEnd() then does not
    // compare lengths.
    m_reachedEof = eof;
}

// A sound's packet on that sound's clock: a stream taken over from another keeps the first
// one's.
void MediaSource::decodeSound(int sound, AVPacket *pkt, DecodedSink &sink)
{
    const Sound &a = m_sounds[size_t(sound)];
    const AVRational tb = audioInput()->streams[pkt->stream_index]->time_base;
    if (av_cmp_q(tb, a.tb) == 0) {
        decode(a.decoder.get(), pkt, sound, sink);
        return;
    }
    // Converted on a second packet, since the caller may hand the same one to another sound with a
    // clock of its own.
    if (av_packet_ref(m_soundPacket.get(), pkt) < 0)
        throw Failure{ErrSourceDecode, "Out of memory while decoding " + quotedPath(soundFile()) + "."};
    av_packet_rescale_ts(m_soundPacket.get(), tb, a.tb);
    decode(a.decoder.get(), m_soundPacket.get(), sound, sink);
    av_packet_unref(m_soundPacket.get());
}

// A broadcast's programme can move to new streams (an advertising break with its own PIDs):
// the streams the programme no longer holds are left for its new ones of the same kind. New
// sound streams take the places of the old ones in the order of the old streams.
void MediaSource::followProgramme(AVPacket *pkt, DecodedSink &sink)
{
    const int s = pkt->stream_index;
    // Looked up for each packet, because the programme's stream list can change while the file is
    // being read.
    if (!holdsStream(m_programme, s))
        return;
    const AVStream *st = m_in->streams[s];
    const AVMediaType type = st->codecpar->codec_type;
    // A second video stream in the same programme does not take over as long as the programme
    // still lists the current one.
    if (type == AVMEDIA_TYPE_VIDEO && !m_videoDone && !m_cover && !isCoverPicture(st) && !holdsStream(m_programme, m_videoStream)) {
        // The new decoder is opened before the old one is given up, so if that fails the current
        // one stays in place.
        AVCodecContextUPtr dec = openDecoder(st, m_tuneVideo, m_videoTb);
        if (!dec)
            return;
        // The old decoder's remaining frames come before those of the new stream, so they are
        // delivered before it is replaced.
        decode(m_videoDec.get(), nullptr, Picture, sink);
        m_videoDec = std::move(dec);
        m_videoStream = s;
    } else if (type == AVMEDIA_TYPE_AUDIO && !m_audioIn) {
        // Picks the abandoned sound with the lowest stream index. If the sounds used streams 3 and
        // 5 and both are gone, the first new stream replaces 3. That sound is then in the
        // programme again, so the next new stream replaces 5.
        int left = -1;
        for (size_t k = 0; k < m_sounds.size(); ++k) {
            const Sound &a = m_sounds[k];
            if (a.stream >= 0 && !a.done && !a.ended && !holdsStream(m_programme, a.stream)
                && (left < 0 || a.stream < m_sounds[size_t(left)].stream))
                left = int(k);
        }
        if (left < 0)
            return;
        Sound &a = m_sounds[size_t(left)];
        AVCodecContextUPtr dec = openDecoder(st, nullptr, a.tb);
        if (!dec)
            return;
        decode(a.decoder.get(), nullptr, left, sink);
        a.decoder = std::move(dec);
        a.stream = s;
    }
}

void MediaSource::endAudio(DecodedSink &sink)
{
    for (size_t k = 0; k < m_sounds.size(); ++k) {
        Sound &a = m_sounds[k];
        if (a.stream < 0 || a.ended)
            continue;
        // The decoder is emptied before the sink is told, so audioEnded() follows the sound's last
        // frame. Sounds already done are reported too, and `ended` keeps the report to one for
        // each sound.
        if (!a.done)
            decode(a.decoder.get(), nullptr, int(k), sink);
        a.ended = true;
        sink.audioEnded(int(k));
    }
}

// `sound` is an index into m_sounds, or Picture. A null `pkt` empties the decoder, which then
// accepts no more packets, so that is for the end of reading or just before the decoder is
// replaced.
void MediaSource::decode(AVCodecContext *dec, const AVPacket *pkt, int sound, DecodedSink &sink)
{
    AVFrameUPtr frame = makeFrame();
    for (;;) {
        const int sent = avcodec_send_packet(dec, pkt);
        if (sent == AVERROR(ENOMEM))
            throw Failure{ErrSourceDecode, "Out of memory while decoding " + quotedPath(sound == Picture ? m_desc.videoFile : soundFile()) + "."};
        // A damaged packet costs its frame, not the conversion. A full decoder takes the
        // packet again once its frames are out.
        bool received = false;
        for (;;) {
            const int err = avcodec_receive_frame(dec, frame.get());
            // Covers a decoder that needs more input, one that is empty and one that failed: in
            // each case this packet yields nothing further.
            if (err < 0)
                break;
            received = true;
            const bool more = deliver(frame.get(), sound, sink);
            av_frame_unref(frame.get());
            // The stream is complete, so frames still inside the decoder are left there.
            if (!more)
                return;
        }
        // EAGAIN means the packet was not taken. It is sent again only if a frame came out in
        // between; otherwise nothing has changed and the loop would not end.
        if (sent != AVERROR(EAGAIN) || !received)
            return;
    }
}

// Puts a frame on the range's clock and passes it on. False means this stream needs no more
// frames; the picture or the sound is then marked done.
bool MediaSource::deliver(AVFrame *frame, int sound, DecodedSink &sink)
{
    if (sound == Picture) {
        // Frames before the range count too, so checkEnd() can tell a picture that cannot be
        // decoded from one outside the range.
        ++m_decodedVideo;
        // One picture's duration in the picture's time base: 3600 at 25 pictures a second and
        // 1/90000. At least 1, so that time still advances in a coarse time base.
        const int64_t step = std::max<int64_t>(1, av_rescale_q(1, av_inv_q(av_d2q(m_srcRate, 100000)), m_videoTb));
        int64_t pts = m_cover ? AV_NOPTS_VALUE : frame->best_effort_timestamp;
        // A frame without a time stamp follows the last one by a step; the first, and so a cover,
        // lands on the origin.
        if (pts == AV_NOPTS_VALUE)
            pts = m_lastVideoPts == AV_NOPTS_VALUE ? m_videoOrigin : m_lastVideoPts + step;
        else
            pts += m_videoShift;
        if (m_fixJumps && m_lastVideoPts != AV_NOPTS_VALUE) {
            // A broadcast's clock that jumps would freeze the picture or drop it until the
            // time catches up: carry on from the last frame instead.
            const double jump = seconds(pts - (m_lastVideoPts + step), m_videoTb);
            // After a frame at 100.00 s with a step of 0.04, a stamp of 5.00 is a jump of -95.04
            // s. The shift grows by 95.04, the frame lands on 100.04, and the next one, stamped
            // 5.04, on 100.08. Smaller gaps are left as they are.
            if (jump > 3.0 || jump < -0.5) {
                const int64_t fix = m_lastVideoPts + step - pts;
                m_videoShift += fix;
                pts += fix;
            }
        }
        m_lastVideoPts = pts;
        const int64_t rel = pts - m_videoOrigin;
        m_lastVideoEnd = std::max(m_lastVideoEnd, rel + step);
        // The range's end is exclusive: for 10 s at 1/90000 the frame at 900000 is the first one
        // left out.
        if (m_videoEnd != AV_NOPTS_VALUE && rel >= m_videoEnd) {
            m_videoDone = true;
            return false;
        }
        // Key-frame lead-in before the range: only the last frame before the start can be
        // needed, for the first output frame.
        if (rel < -step)
            return true;
        if (!sink.videoFrame(frame, rel))
            m_videoDone = true;
        return !m_videoDone;
    }
    Sound &a = m_sounds[size_t(sound)];
    // Taken from the sample count: 1024 samples at 48000 Hz are 1920 units of 1/90000.
    const int64_t length = av_rescale_q(frame->nb_samples, AVRational{1, std::max(1, frame->sample_rate)}, a.tb);
    int64_t pts = frame->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE)
        pts = a.nextPts == AV_NOPTS_VALUE ? a.origin : a.nextPts;
    else
        pts += a.shift;
    if (m_fixJumps && a.nextPts != AV_NOPTS_VALUE) {
        const double jump = seconds(pts - a.nextPts, a.tb);
        // The same limits as for the picture, but measured from where this sound's last frame
        // ended. Each sound has its own shift, independent of the picture's.
        if (jump > 3.0 || jump < -0.5) {
            a.shift += a.nextPts - pts;
            pts = a.nextPts;
        }
    }
    a.nextPts = pts + length;
    const int64_t rel = pts - a.origin;
    // The end is kept in the picture's time base only; av_compare_ts compares across the two bases
    // without converting either.
    if (m_videoEnd != AV_NOPTS_VALUE && av_compare_ts(rel, a.tb, m_videoEnd, m_videoTb) >= 0) {
        a.done = true;
        return false;
    }
    double end = seconds(rel + length, a.tb);
    // A last frame may be padded beyond the real sound: with 50.00 s stated, a frame that ends at
    // 50.02 is recorded as 50.00. The frame itself is still passed on whole.
    if (a.stated > 0)
        end = std::min(end, a.stated);
    a.lastEnd = std::max(a.lastEnd, end);
    // Sound from before the range is not dropped here as pictures are; the sink gets it with a
    // negative `rel`.
    if (!sink.audioFrame(sound, frame, rel))
        a.done = true;
    return !a.done;
}

// The longest sound counts: no sound stream is cut short.
int64_t MediaSource::presentedEnd() const
{
    // The result is in the picture's time base, counted from the range's start. Sound moves the
    // end only when it outlasts the picture by more than SoundPaddingSeconds.
    const double audioEnd = lastAudioEnd();
    if (audioEnd <= seconds(m_lastVideoEnd, m_videoTb) + SoundPaddingSeconds)
        return m_lastVideoEnd;
    return av_rescale_q(std::llround(audioEnd * AV_TIME_BASE), AV_TIME_BASE_Q, m_videoTb);
}

void MediaSource::checkEnd() const
{
    if (m_decodedVideo == 0)
        throw Failure{ErrSourceDecode, "Cannot decode the video of source " + quotedPath(m_desc.videoFile) + "."};
    // A clock that jumped makes the length measured from the timestamps meaningless.
    if (!m_reachedEof || m_promised <= 0 || m_videoShift != 0
        || std::any_of(m_sounds.begin(), m_sounds.end(), [](const Sound &a) { return a.shift != 0; }))
        return;
    // A range that reaches past the file's end is measured against what the file holds. Sound from
    // a separate file does not count as reached, since the promise was made for the picture's file
    // alone.
    const double wanted = m_desc.length > 0 ? std::min(m_desc.length, m_promised) : m_promised;
    // The longer of picture and sound: a file whose sound outlasts its picture is whole.
    const double reached = std::max(seconds(m_lastVideoEnd, m_videoTb), m_audioIn ? 0.0 : lastAudioEnd());
    // The tolerance is a tenth of the length but at least a second: of 60 s more than 6 may not be
    // missing, of 5 s not more than 1.
    if (wanted - reached > std::max(1.0, 0.1 * wanted)) {
        char text[64];
        std::snprintf(text, sizeof text, "%.1f s of %.1f s", std::max(0.0, reached), wanted);
        throw Failure{ErrSourceDecode, "The source " + quotedPath(m_desc.videoFile) + " ends early, after " + text + ": the file is truncated or damaged."};
    }
}

} // namespace mcl
