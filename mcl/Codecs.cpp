/*
 * Holds the table of AVI codecs and answers from it which ones can be used, by asking FFmpeg for
 * each encoder by name. It also supplies the default bit rate and codec settings, and stores the
 * process-wide callback for the codec settings dialog.
 */
#include "Codecs.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <atomic>

namespace mcl {

const std::vector<AviCodec> &knownAviCodecs()
{
    // MPEG-4 Part 2 under each tag players know it by: FFmpeg's own encoder writes them all,
    // faster than the Xvid library at the same quality.
    static const std::vector<AviCodec> codecs = {
        {fourcc('X', 'V', 'I', 'D'), "Xvid MPEG-4", "mpeg4", false, QualityScale::Quantiser},
        {fourcc('d', 'i', 'v', 'x'), "DivX MPEG-4", "mpeg4", false, QualityScale::Quantiser},
        {fourcc('D', 'I', 'V', 'X'), "DivX 4 MPEG-4", "mpeg4", false, QualityScale::Quantiser},
        {fourcc('D', 'X', '5', '0'), "DivX 5 MPEG-4", "mpeg4", false, QualityScale::Quantiser},
        {fourcc('F', 'M', 'P', '4'), "FFmpeg MPEG-4", "mpeg4", false, QualityScale::Quantiser},
        {fourcc('H', '2', '6', '4'), "H.264 (x264)", "libx264", false, QualityScale::Crf},
        {fourcc('M', 'J', 'P', 'G'), "Motion JPEG", "mjpeg", false, QualityScale::Quantiser},
        {fourcc('M', 'P', '4', '2'), "Microsoft MPEG-4 v2", "msmpeg4v2", false, QualityScale::Quantiser},
        {fourcc('M', 'P', '4', '3'), "Microsoft MPEG-4 v3", "msmpeg4", false, QualityScale::Quantiser},
        {fourcc('W', 'M', 'V', '1'), "Windows Media Video 7", "wmv1", false, QualityScale::Quantiser},
        {fourcc('W', 'M', 'V', '2'), "Windows Media Video 8", "wmv2", false, QualityScale::Quantiser},
        {fourcc('H', 'F', 'Y', 'U'), "HuffYUV (lossless)", "huffyuv", true, QualityScale::None},
        {fourcc('F', 'F', 'V', '1'), "FFV1 (lossless)", "ffv1", true, QualityScale::None},
        {fourcc('I', '4', '2', '0'), "Uncompressed YUV 4:2:0", "rawvideo", true, QualityScale::None},
    };
    return codecs;
}

// Null for an unknown code and also for a listed codec whose encoder this FFmpeg build lacks. The
// pointer leads into the static table, so it stays valid and must not be freed.
const AviCodec *findAviCodec(uint32_t code)
{
    for (const AviCodec &c : knownAviCodecs()) {
        if (c.code == code && avcodec_find_encoder_by_name(c.encoder))
            return &c;
    }
    return nullptr;
}

std::vector<CodecEntry> installedAviCodecs()
{
    std::vector<CodecEntry> list;
    // The list keeps the table's order.
    for (const AviCodec &c : knownAviCodecs()) {
        if (avcodec_find_encoder_by_name(c.encoder))
            list.push_back({c.displayName, c.code});
    }
    return list;
}

// Reads the lowest byte first, so 0x44495658 gives XVID; bytes outside printable ASCII become
// question marks.
std::string fourccText(uint32_t code)
{
    std::string s;
    for (int i = 0; i < 4; ++i) {
        const char ch = char((code >> (8 * i)) & 0xff);
        s += (ch >= 32 && ch < 127) ? ch : '?';
    }
    return s;
}

int64_t defaultAviBitRate(int width, int height, double rate)
{
    // Converted to double before multiplying, so large frames cannot overflow int.
    const double pixelsPerSecond = double(width) * height * rate;
    // 640x480 at 25 gives 7,680,000 pixels a second and so 1,152,000; 320x240 at 25 would give
    // 288,000 and is raised to 400,000.
    return std::clamp<int64_t>(int64_t(pixelsPerSecond * 0.15), 400000, 12000000);
}

AviCodecConfig aviCodecConfig(const Settings &settings, const AviCodec &codec)
{
    // A stored configuration is used whole, without filling in defaults; the quality of 23 applies
    // only to a Crf codec with none stored.
    if (auto it = settings.codecConfigs.find(codec.code); it != settings.codecConfigs.end())
        return it->second;
    AviCodecConfig config;
    if (codec.quality == QualityScale::Crf)
        config.quality = 23;
    return config;
}

namespace {
// Null until one is set; atomic, so it can be set and read from different threads.
std::atomic<MclCodecConfigDlgProc> s_dialog{nullptr};
}

MclCodecConfigDlgProc codecConfigDlgProc()
{
    return s_dialog.load();
}

void setCodecConfigDlgProc(MclCodecConfigDlgProc proc)
{
    s_dialog.store(proc);
}

} // namespace mcl
