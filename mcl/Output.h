// The output file: encoders, muxer and the temporary file it is written to. finish() writes
// the trailer and closes; the destructor only frees, it never finishes a file.
#pragma once

#include "AvOwners.h"
#include "SceneCut.h"
#include "Target.h"

#include <string>
#include <vector>

namespace mcl {

// Thrown inside the worker threads and turned into the conversion's error at their top.
struct Failure {
    int32_t code;
    std::string text;
};

// The temporary file an output is written to, ".NAME.xxxxxxxx.part" beside its destination (a
// long NAME shortened to its start and a hash, so that the temporary name stays legal). It
// is held under an advisory lock (flock) for as long as this object keeps it, so that a later
// conversion to the same destination can tell it from the leftover of a conversion that was
// killed, which nobody holds.
class TempOutput final {
public:
    TempOutput() = default;
    ~TempOutput() { release(); }
    TempOutput(const TempOutput &) = delete;
    TempOutput &operator=(const TempOutput &) = delete;

    // Removes the destination's leftovers that nobody holds, then creates and locks a new empty
    // file. False with the error text when none can be made.
    bool create(const std::string &dest, std::string &errorText);
    const std::string &path() const { return m_path; }
    // Lets go of the lock and forgets the path; call once the file has been renamed or removed.
    void release();

private:
    std::string m_path;
    int m_fd = -1;
};

// False with a user-worded text when `dest` cannot be an output: a folder, a name longer than
// a folder entry can be, or a folder that is missing or cannot be written.
bool checkOutputPath(const std::string &dest, std::string &errorText);

// Removes the temporary files of `dest` that no running conversion holds locked.
void RemoveLeftoverTemps(const std::string &dest);

class OutputFile final {
public:
    OutputFile(const OutputPlan &plan, std::string tempPath, std::string destPath, const AVIOInterruptCB &interrupt);
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    void open();
    // Video frames carry their index as pts; audio frames may have any number of samples.
    // `sound` is the sound stream, from 0 to the plan's soundStreams - 1.
    void writeVideo(AVFrame *frame);
    void writeAudio(int sound, const AVFrame *frame);
    // A DVD subpicture (times in 1/90000 s) for the plan's subpicture stream `n`.
    void writeSubpicture(size_t n, AVPacket *packet);
    void finish();

    AVPixelFormat videoFormat() const;
    // Every sound stream's encoder takes the same format, rate and layout.
    AVSampleFormat audioFormat() const;
    // The rate the audio encoder was opened with, which may differ from the one asked for.
    int audioRate() const;
    const AVChannelLayout &audioLayout() const;
    // The first of two passes: the video encoder's statistics of every picture, once finished.
    const std::string &passStats() const { return m_stats; }

private:
    // One sound stream: its encoder, the muxer's stream (made in order, so that a DVD's
    // AC-3 streams are numbered 0x80, 0x81, ... as given) and the samples waiting for a whole
    // encoder frame.
    struct Sound {
        AVCodecContextUPtr encoder;
        AVStream *stream = nullptr;
        AVAudioFifoUPtr fifo;
        int64_t pts = 0;
    };

    void openVideo();
    void openAudio();
    void openSubpictures();
    void encodeAudio(Sound &sound, int samples);
    void encode(AVCodecContext *enc, AVStream *st, const AVFrame *frame);
    [[noreturn]] void fail(int code, const std::string &what, int err) const;

    const OutputPlan &m_plan;
    std::string m_tempPath;
    std::string m_destPath;
    AVIOInterruptCB m_interrupt;
    // NOTE: the encoders are freed before the muxer context, which only copied their parameters.
    AVFormatContext *m_ctx = nullptr;
    AVCodecContextUPtr m_video;
    AVStream *m_videoStream = nullptr;
    std::vector<Sound> m_sounds;
    std::vector<AVStream *> m_subpictureStreams;
    AVFrameUPtr m_audioFrame;
    AVPacketUPtr m_packet;
    int m_audioFrameSize = 1152;
    SceneCuts m_cuts;
    // The first pass's statistics as they come, or the second's copy its encoder reads.
    std::string m_stats;
    bool m_headerWritten = false;
};

} // namespace mcl
