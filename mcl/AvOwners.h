// Owners of FFmpeg objects, so that no error path can leak, and the one error-text helper.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/error.h>
}

#include <memory>
#include <string>

namespace mcl {

template <typename T, void (*Free)(T **)>
struct AvDeleter {
    void operator()(T *p) const
    {
        if (p)
            Free(&p);
    }
};

inline void closeInput(AVFormatContext **ctx) { avformat_close_input(ctx); }
inline void freeFifo(AVAudioFifo **fifo)
{
    av_audio_fifo_free(*fifo);
    *fifo = nullptr;
}

using AVFrameUPtr = std::unique_ptr<AVFrame, AvDeleter<AVFrame, av_frame_free>>;
using AVPacketUPtr = std::unique_ptr<AVPacket, AvDeleter<AVPacket, av_packet_free>>;
using AVCodecContextUPtr = std::unique_ptr<AVCodecContext, AvDeleter<AVCodecContext, avcodec_free_context>>;
using AVFilterGraphUPtr = std::unique_ptr<AVFilterGraph, AvDeleter<AVFilterGraph, avfilter_graph_free>>;
using AVInputUPtr = std::unique_ptr<AVFormatContext, AvDeleter<AVFormatContext, closeInput>>;
using AVAudioFifoUPtr = std::unique_ptr<AVAudioFifo, AvDeleter<AVAudioFifo, freeFifo>>;

inline AVFrameUPtr makeFrame() { return AVFrameUPtr(av_frame_alloc()); }
inline AVPacketUPtr makePacket() { return AVPacketUPtr(av_packet_alloc()); }

// av_err2str takes the address of a temporary array, which C++ does not allow.
inline std::string avErrorText(int err)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_make_error_string(buf, sizeof buf, err);
    return buf;
}

} // namespace mcl
