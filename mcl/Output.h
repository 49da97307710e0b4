// The output file: encoders, muxer and the temporary file it is written to. finish() writes
// the trailer and closes; the destructor only frees, it never finishes a file.
#pragma once

#include "AvOwners.h"
#include "Target.h"

#include <string>

namespace mcl {

// Thrown inside the worker threads and turned into the conversion's error at their top.
struct Failure {
    int32_t code;
    std::string text;
};

class OutputFile final {
public:
    OutputFile(const OutputPlan &plan, std::string tempPath, std::string destPath, const AVIOInterruptCB &interrupt);
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    void open();
    // Video frames carry their index as pts; audio frames may have any number of samples.
    void writeVideo(AVFrame *frame);
    void writeAudio(const AVFrame *frame);
    void finish();

    AVPixelFormat videoFormat() const;
    AVSampleFormat audioFormat() const;
    // The rate the audio encoder was opened with, which may differ from the one asked for.
    int audioRate() const;
    const AVChannelLayout &audioLayout() const;

private:
    void openVideo();
    void openAudio();
    void encodeAudio(int samples);
    void encode(AVCodecContext *enc, AVStream *st, const AVFrame *frame);
    [[noreturn]] void fail(int code, const std::string &what, int err) const;

    const OutputPlan &m_plan;
    std::string m_tempPath;
    std::string m_destPath;
    AVIOInterruptCB m_interrupt;
    // NOTE: the encoders are freed before the muxer context, which only copied their parameters.
    AVFormatContext *m_ctx = nullptr;
    AVCodecContextUPtr m_video;
    AVCodecContextUPtr m_audio;
    AVStream *m_videoStream = nullptr;
    AVStream *m_audioStream = nullptr;
    AVAudioFifoUPtr m_fifo;
    AVFrameUPtr m_audioFrame;
    AVPacketUPtr m_packet;
    int64_t m_audioPts = 0;
    int m_audioFrameSize = 1152;
    bool m_headerWritten = false;
};

} // namespace mcl
