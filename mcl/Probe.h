// Fast look at a media file: what the file-information record carries, without decoding the
// whole file.
#pragma once

#include <cstdint>
#include <string>

struct AVFormatContext;
struct AVIOInterruptCB;

namespace mcl {

struct ProbeResult {
    int32_t frames = 0;
    double seconds = 0;
    double frameRate = 0; // 0: not media, or no video stream we can decode
    int32_t width = 0;
    int32_t height = 0;
    double displayAspect = 0; // width / height as displayed
    bool hasAudio = false;
};

// Returns false with a user-worded text naming the file when it cannot be read as video.
bool probeFile(const std::string &path, ProbeResult &result, std::string &errorText);

// Opens a media file for reading with the streams' parameters known; nullptr and a user-worded
// text on failure. Also used by the converter.
AVFormatContext *openMediaFile(const std::string &path, std::string &errorText, const AVIOInterruptCB *interrupt = nullptr);

// The first video stream that is real video (not a cover picture) and has a decoder; -1 if none.
int findVideoStream(const AVFormatContext *ctx);

// Frame rate of a stream as FFmpeg knows it from the headers, 0 when unknown.
double streamFrameRate(const AVFormatContext *ctx, int stream);

} // namespace mcl
