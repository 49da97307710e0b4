/*
 * Reads the engine's codec list into AviCodec records and converts codes to and from text. Both
 * conversions rely on the first character being in the lowest byte: 0x78766964 yields 0x64 'd'
 * first, then 'i', 'v' and 'x'.
 */
#include "AviCodecs.h"

#include "MclDef.h"

#include <array>
#include <cstring>

std::vector<AviCodec> EngineAviCodecs()
{
    std::vector<AviCodec> codecs;
    // The arguments are the engine's own conventions for "any size and rate".
    const MclHandle list = MclCodecsVideoCreate(MCL_FILE_FORMAT_AVI, 100, 100, 24);
    const int32_t n = MclCodecsGetCount(list);
    std::array<char, MCL_CODECINFO_SIZE> record{};
    for (int32_t i = 0; i < n; ++i) {
        // Cleared each time so that bytes the engine leaves unwritten do not show the previous
        // codec's data.
        record.fill(0);
        MclCodecsGetInfo(list, record.data(), i);
        const char *name = record.data() + MCL_CODECINFO_NAME;
        AviCodec c;
        std::memcpy(&c.code, record.data() + MCL_CODECINFO_CODE, sizeof c.code);
        // The length is bounded by the field, so a name that fills it needs no terminating zero.
        c.name = QString::fromUtf8(name, static_cast<qsizetype>(strnlen(name, MCL_CODECINFO_NAME_SIZE)));
        codecs.push_back(c);
    }
    MclCodecsFree(list);
    return codecs;
}

QString FourccText(int32_t code)
{
    QString text;
    for (int i = 0; i < 4; ++i)
        text += QLatin1Char(char((uint32_t(code) >> (8 * i)) & 0xff));
    return text;
}

std::optional<int32_t> FourccCode(const QString &text)
{
    const QByteArray bytes = text.toLatin1();
    if (bytes.size() != 4 || text.size() != 4)
        return std::nullopt;
    int32_t code = 0;
    // Starts from the last character so that the first one ends up in the lowest byte.
    for (int i = 3; i >= 0; --i)
        code = int32_t((uint32_t(code) << 8) | uint8_t(bytes[i]));
    return code;
}

int32_t DefaultAviCodec(int32_t remembered, const std::vector<AviCodec> &offered)
{
    // Zero stands for nothing remembered; any other code is kept without looking at the offered
    // list.
    if (remembered != 0)
        return remembered;
    for (const AviCodec &c : offered)
        if (c.code == CodecCode::LowerDivx)
            return CodecCode::LowerDivx;
    return CodecCode::UpperDivx;
}
