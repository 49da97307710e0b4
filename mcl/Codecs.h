// The AVI video codecs this machine's FFmpeg can encode, and their settings dialog.
#pragma once

#include "Engine.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <vector>

namespace mcl {

constexpr uint32_t fourcc(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

struct AviCodec {
    uint32_t code;
    const char *displayName;
    const char *encoder;          // FFmpeg encoder name
    bool lossless;
    bool hasQuantiser;            // constant quality by quantiser
};

// Every AVI codec we know, whether installed or not.
const std::vector<AviCodec> &knownAviCodecs();
// The entry for `code` whose encoder is installed; nullptr when there is none.
const AviCodec *findAviCodec(uint32_t code);
// Installed ones, in display order.
std::vector<CodecEntry> installedAviCodecs();

std::string fourccText(uint32_t code);

// Modal dialog for the AVI codec last set on the instance; OK stores into its settings.
void showCodecConfigDialog(Settings &settings);

} // namespace mcl
