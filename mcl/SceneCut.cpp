#include "SceneCut.h"

#include <cstdlib>

namespace mcl {

namespace {

// A luma histogram hardly moves with motion, grain or a pan; across a cut most of it moves.
constexpr double CutDistance = 0.35;
// ... and it must stand out from the pictures' usual change (flicker, fades).
constexpr double CutOverUsual = 3.0;
// Two cuts in a row (a flash) get one new GOP.
constexpr int MinPicturesBetween = 4;
// Every fourth pixel of every fourth line: a DVD picture in about 26,000 samples.
constexpr int Step = 4;

} // namespace

bool SceneCuts::startsScene(const AVFrame &frame)
{
    std::array<int32_t, Bins> histogram{};
    int64_t samples = 0;
    for (int y = 0; y < frame.height; y += Step) {
        const uint8_t *line = frame.data[0] + int64_t(y) * frame.linesize[0];
        for (int x = 0; x < frame.width; x += Step)
            ++histogram[line[x] * Bins / 256];
        samples += (frame.width + Step - 1) / Step;
    }
    bool cut = false;
    if (m_havePrevious && samples == m_samples && samples > 0) {
        int64_t moved = 0;
        for (int i = 0; i < Bins; ++i)
            moved += std::abs(histogram[i] - m_previous[i]);
        const double distance = double(moved) / (2.0 * double(samples));
        cut = distance > CutDistance && distance > CutOverUsual * m_usual && m_sinceCut >= MinPicturesBetween;
        if (!cut)
            m_usual = 0.8 * m_usual + 0.2 * distance;
    }
    m_sinceCut = cut ? 0 : m_sinceCut + 1;
    m_previous = histogram;
    m_samples = samples;
    m_havePrevious = true;
    return cut;
}

} // namespace mcl
