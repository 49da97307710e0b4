// Fast look at a media file: what the file-information record carries, without decoding the
// whole file.
#pragma once

#include <cstdint>
#include <string>

struct AVIOInterruptCB;

namespace mcl {

struct ProbeResult {
    int32_t frames = 0;
    double seconds = 0;
    double frameRate = 0; // 0: not media, or no video stream we can decode
    int32_t width = 0; // as displayed
    int32_t height = 0;
    double displayAspect = 0; // width / height as displayed
    bool hasAudio = false;
};

// Returns false with a user-worded text naming the file when it cannot be read as video. The
// size reported is the picture as displayed: the stored size corrected by the sample aspect
// and the rotation; a sound file's cover picture counts as its video. Every read goes through
// `interrupt` when given. Where the headers state no length, or one the file contradicts, the
// length is found by reading the whole file (no decoding); without `readWhenNeeded` it is then
// reported as 0, unknown.
bool probeFile(const std::string &path, ProbeResult &result, std::string &errorText, const AVIOInterruptCB *interrupt = nullptr,
               bool readWhenNeeded = true);

} // namespace mcl
