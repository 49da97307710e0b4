// The AVI video codecs the engine offers, how a codec is written (its four-character code) and
// which one a new AVI task takes: one answer for the output panel and the terminal program.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace CodecCode {
constexpr int32_t LowerDivx = 0x78766964; // 'divx'
constexpr int32_t UpperDivx = 0x58564944; // 'DIVX'
constexpr int32_t Xvid = 0x44495658;      // 'XVID'
} // namespace CodecCode

struct AviCodec {
    int32_t code = 0; // four characters, the first in the lowest byte
    QString name;
};

// The engine's list, in its order.
std::vector<AviCodec> EngineAviCodecs();
// "divx" for 'divx': the four characters as they are.
QString FourccText(int32_t code);
// The code of four characters; nullopt for any other text.
std::optional<int32_t> FourccCode(const QString &text);
// The codec a new AVI task takes: the one remembered, else DivX ('divx' when the engine offers
// it, else 'DIVX').
int32_t DefaultAviCodec(int32_t remembered, const std::vector<AviCodec> &offered);
