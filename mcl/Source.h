// Everything about reading a source file: which files are accepted, how they are opened, which
// streams are used, where their time starts, how long they really present, how the picture is
// meant to be shown, and the decoding loop with its end detection.
#pragma once

#include "AvOwners.h"
#include "Engine.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mcl {

// Only regular files (or links to them) are sources: a FIFO or a device could block any read
// for ever, a folder means nothing. False with a user-worded text naming the file.
bool checkSourceFile(const std::string &path, std::string &errorText);

// Opens a media file for reading with the streams' parameters and start times known; nullptr
// and a user-worded text on failure. Every read goes through `interrupt` when given.
AVFormatContext *openMediaFile(const std::string &path, std::string &errorText, const AVIOInterruptCB *interrupt = nullptr);

// The default (else the first) video stream that is real video (not a cover picture) and has
// a decoder; -1 if none.
int findVideoStream(const AVFormatContext *ctx);
// The default (else the first) audio stream with a decoder; -1 if none. Given the picture's
// stream, only the sound of the programme that holds it counts, where the file has programmes.
int findAudioStream(const AVFormatContext *ctx, int video = -1);

// The first programme that holds stream `stream`; nullptr when the file has none that does.
const AVProgram *programmeOf(const AVFormatContext *ctx, int stream);

// The stream whose pictures a conversion shows: the real video, else the cover picture of a
// sound file; -1 if none.
int findPictureStream(const AVFormatContext *ctx);
bool isCoverPicture(const AVStream *st);

// A single picture (PNG, JPEG, ...) read by an image demuxer, not a video.
bool isStillPicture(const AVFormatContext *ctx);

// The text that refuses a file without a usable picture, saying what the file holds.
std::string noPictureText(const AVFormatContext *ctx, const std::string &path);

// Frame rate of a stream as FFmpeg knows it from the headers, 0 when unknown.
double streamFrameRate(const AVFormatContext *ctx, int stream);

// The rate a cover picture is shown at: it has none of its own.
constexpr double CoverFrameRate = 25;

// Sound that goes on after the last picture by at most this is the padding of its last packet
// or the encoder's priming, not something to hold the picture for.
constexpr double SoundPaddingSeconds = 0.1;

// Clockwise turn (0, 90, 180 or 270) that shows the stored picture upright.
int displayRotation(const AVStream *st);

// The stored picture's sample aspect ratio, 1:1 when unknown.
AVRational streamSampleAspect(const AVStream *st);

// The picture as displayed: the stored size corrected by the sample aspect and the rotation.
void displayedSize(int storedWidth, int storedHeight, AVRational sar, int rotation, int &width, int &height);

// Where the source's time starts (AV_TIME_BASE units): its first presentable timestamp, from
// the streams used or else the container.
int64_t sourceStartTime(const AVFormatContext *ctx, int video, int audio);

// How long the source presents from its start, in seconds, picture or sound (the longer);
// 0 when unknown.
double presentedSeconds(const AVFormatContext *ctx, int video, int audio, double frameRate);

// Receives what a MediaSource decodes. Timestamps are relative to the range's start, in the
// stream's time base, continuous across the source's own discontinuities. Return false once
// nothing more of that stream is wanted. `sound` is the output's sound stream the track
// feeds, from 0.
class DecodedSink {
public:
    virtual bool videoFrame(AVFrame *frame, int64_t rel) = 0;
    virtual bool audioFrame(int sound, AVFrame *frame, int64_t rel) = 0;
    // The sound has ended (its file reached its end) while the picture goes on.
    virtual void audioEnded(int sound) = 0;

protected:
    ~DecodedSink() = default;
};

// One source as the conversion reads it: its file (and a separate sound file, when given),
// the streams used, their decoders, the range, and the check that it was read to its end.
// Its sound tracks are those of SourceSpec::audioTracks, in order, else the one of
// SourceSpec::audioTrack (the default when none is chosen, and then none when it has no sound).
class MediaSource final {
public:
    MediaSource(const SourceSpec &desc, const AVIOInterruptCB &interrupt, const std::atomic<bool> &abort);

    // Opens files and decoders and seeks to the range's start. `tuneVideoDecoder` sets the
    // video decoder's options before it is opened. Throws Failure.
    void open(const std::function<void(AVCodecContext *, const AVStream *)> &tuneVideoDecoder);
    // Decodes to the range's end or the file's end, handing frames to `sink`. Throws Failure.
    void read(DecodedSink &sink);
    // After read(): fails with "ends early" when the file stopped short of what it claims.
    void checkEnd() const;

    // The sound tracks read, one for each of the output's sound streams.
    int soundCount() const { return int(m_sounds.size()); }
    bool hasAudio(int sound) const { return m_sounds[size_t(sound)].stream >= 0; }
    const AVStream *videoStream() const { return m_in->streams[m_videoStream]; }
    const AVStream *audioStream(int sound) const;
    AVRational videoTimeBase() const { return m_videoTb; }
    // The time base of a sound's timestamps: its first stream's, kept when the programme moves
    // to another.
    AVRational audioTimeBase(int sound) const { return m_sounds[size_t(sound)].tb; }
    double frameRate() const { return m_srcRate; }
    int rotation() const { return m_rotation; }
    bool interlaced() const;
    // The range's end in the video time base; AV_NOPTS_VALUE for the file's end.
    int64_t videoEnd() const { return m_videoEnd; }
    // Where the last picture read ends, in the video time base.
    int64_t lastVideoEnd() const { return m_lastVideoEnd; }
    // Where the source's presentation ends, in the video time base: its last picture's end, or
    // its sound's when that goes on after the picture.
    int64_t presentedEnd() const;
    const std::string &videoFile() const { return m_desc.videoFile; }
    const AVFormatContext *input() const { return m_in.get(); }
    // Where the range starts in the source's own clock (AV_TIME_BASE units).
    int64_t origin() const { return m_origin; }
    // Language of the first sound track (the output's default); empty when unknown.
    std::string soundLanguage() const;
    const std::string &soundFile() const { return m_audioIn ? m_desc.audioFile : m_desc.videoFile; }

private:
    // One sound track read: its stream, decoder and clock.
    struct Sound {
        int stream = -1;
        AVCodecContextUPtr decoder;
        AVRational tb{1, 44100};
        int64_t origin = 0;
        int64_t shift = 0; // keeps a broadcast's jumping clock continuous
        int64_t nextPts = AV_NOPTS_VALUE;
        double lastEnd = 0; // seconds
        // Where the container says the sound ends (seconds after the range's start): a codec's
        // last frame padded beyond it is no sound to hold the picture for.
        double stated = 0;
        bool done = false;  // the range's end reached
        bool ended = false; // its file's end reached while the picture goes on
    };
    // What decode() and deliver() are given for the picture instead of a sound's index.
    static constexpr int Picture = -1;

    AVCodecContextUPtr openDecoder(const AVStream *st, const std::function<void(AVCodecContext *, const AVStream *)> &tune, AVRational packetTb = {0, 1});
    void followProgramme(AVPacket *pkt, DecodedSink &sink);
    void decodeSound(int sound, AVPacket *pkt, DecodedSink &sink);
    void decode(AVCodecContext *dec, const AVPacket *pkt, int sound, DecodedSink &sink);
    bool deliver(AVFrame *frame, int sound, DecodedSink &sink);
    void endAudio(DecodedSink &sink);
    void checkAbort() const;
    int chosenAudioStream(int number) const;
    bool isSoundStream(int stream) const;
    bool soundOver() const;
    double lastAudioEnd() const;
    AVFormatContext *audioInput() const { return m_audioIn ? m_audioIn.get() : m_in.get(); }

    const SourceSpec &m_desc;
    AVIOInterruptCB m_interrupt;
    const std::atomic<bool> &m_abort;
    AVInputUPtr m_in;
    AVInputUPtr m_audioIn; // only when the sound comes from another file
    AVCodecContextUPtr m_videoDec;
    std::vector<Sound> m_sounds;
    AVPacketUPtr m_soundPacket; // a packet retimed for one sound's clock
    std::function<void(AVCodecContext *, const AVStream *)> m_tuneVideo;
    // The programme whose picture is converted; a broadcast may move it to other streams.
    const AVProgram *m_programme = nullptr;
    int m_videoStream = -1;
    int m_rotation = 0;
    bool m_cover = false; // the picture is a sound file's cover
    double m_srcRate = 25;
    double m_promised = 0; // seconds the file claims to present after the range's start
    AVRational m_videoTb{1, 25};
    int64_t m_videoOrigin = 0;
    int64_t m_origin = 0;
    // The range's start in the sound's clock, seconds: where a separate sound file is read.
    double m_audioOriginSeconds = 0;
    int64_t m_videoEnd = AV_NOPTS_VALUE;
    // Timestamps jump in broadcast streams: the shift that keeps them continuous.
    bool m_fixJumps = false;
    int64_t m_videoShift = 0;
    int64_t m_lastVideoPts = AV_NOPTS_VALUE;
    int64_t m_lastVideoEnd = 0;
    int64_t m_decodedVideo = 0;
    bool m_videoDone = false;
    bool m_reachedEof = false;
};

} // namespace mcl
