#include "Codecs.h"

namespace mcl {

const std::vector<AviCodec> &knownAviCodecs()
{
    // MPEG-4 Part 2 under each tag players know it by; FFmpeg's own encoder writes them all.
    static const std::vector<AviCodec> codecs = {
        {fourcc('X', 'V', 'I', 'D'), "Xvid MPEG-4", "mpeg4", false, true},
        {fourcc('d', 'i', 'v', 'x'), "DivX MPEG-4 (divx)", "mpeg4", false, true},
        {fourcc('D', 'I', 'V', 'X'), "DivX MPEG-4 (DIVX)", "mpeg4", false, true},
        {fourcc('D', 'X', '5', '0'), "DivX 5 MPEG-4", "mpeg4", false, true},
        {fourcc('F', 'M', 'P', '4'), "FFmpeg MPEG-4", "mpeg4", false, true},
    };
    return codecs;
}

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
    for (const AviCodec &c : knownAviCodecs()) {
        if (avcodec_find_encoder_by_name(c.encoder))
            list.push_back({c.displayName, c.code});
    }
    return list;
}

std::string fourccText(uint32_t code)
{
    std::string s;
    for (int i = 0; i < 4; ++i) {
        const char ch = char((code >> (8 * i)) & 0xff);
        s += (ch >= 32 && ch < 127) ? ch : '?';
    }
    return s;
}

void showCodecConfigDialog(Settings &)
{
    setError(ErrNotAvailable, "The codec settings dialog is not available yet.");
}

} // namespace mcl
