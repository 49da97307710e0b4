// The AVI video codecs this machine's FFmpeg can encode, and the program's settings dialog for them.
#pragma once

#include "Engine.h"

#include <string>
#include <vector>

namespace mcl {

constexpr uint32_t fourcc(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

// How a codec's constant-quality mode is expressed, if it has one.
enum class QualityScale { None, Quantiser, Crf };

struct AviCodec {
    uint32_t code;
    const char *displayName;
    const char *encoder; // FFmpeg encoder name
    bool lossless;       // nothing to set: no bit rate, no quality
    QualityScale quality;
};

// Every AVI codec we know, whether installed or not, in display order.
const std::vector<AviCodec> &knownAviCodecs();
// The entry for `code` whose encoder is installed; nullptr when there is none.
const AviCodec *findAviCodec(uint32_t code);
// Installed ones, in display order.
std::vector<CodecEntry> installedAviCodecs();

std::string fourccText(uint32_t code);

// The bit rate an AVI codec gets when none was set, from the picture's size and rate.
int64_t defaultAviBitRate(int width, int height, double rate);

// The codec's settings as a conversion would use them.
AviCodecConfig aviCodecConfig(const Settings &settings, const AviCodec &codec);

// The settings dialog the program installed; null when it has none (the terminal program).
MclCodecConfigDlgProc codecConfigDlgProc();
void setCodecConfigDlgProc(MclCodecConfigDlgProc proc);

} // namespace mcl
