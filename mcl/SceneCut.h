// Hard cuts in the pictures on their way to an MPEG encoder, so that a new scene starts its
// own closed GOP: FFmpeg's MPEG-1/2 encoder refuses its own scene detection with closed GOPs,
// and without it the first pictures of a scene were predicted from the last one's.
#pragma once

extern "C" {
#include <libavutil/frame.h>
}

#include <array>
#include <cstdint>

namespace mcl {

class SceneCuts final {
public:
    // True when `frame` (planar YUV, luma first) looks nothing like the picture before it.
    bool startsScene(const AVFrame &frame);

private:
    static constexpr int Bins = 32;
    std::array<int32_t, Bins> m_previous{};
    int64_t m_samples = 0;
    bool m_havePrevious = false;
    double m_usual = 0; // how far pictures usually are from the one before, lately
    int m_sinceCut = 1000;
};

} // namespace mcl
