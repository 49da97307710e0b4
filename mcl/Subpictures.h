// DVD subpictures: pictures of four colours (transparent, the letters' fill, an outline that
// contrasts with it and the colour between them for antialiased edges), made from the layers
// libass draws or from a decoded picture subtitle, and encoded by FFmpeg's dvdsub encoder.
#pragma once

#include "AvOwners.h"

#include <cstdint>
#include <string>
#include <vector>

struct ass_library;
struct ass_renderer;
struct ass_track;

namespace mcl {

// Where the picture lies in the output frame (between any bars), and the frame's pixel shape.
struct PicturePlace {
    int x = 0, y = 0, w = 0, h = 0;
    int frameW = 0, frameH = 0;
    AVRational sar{1, 1};
    bool operator==(const PicturePlace &o) const
    {
        return x == o.x && y == o.y && w == o.w && h == o.h && frameW == o.frameW && frameH == o.frameH && av_cmp_q(sar, o.sar) == 0;
    }
};

// How much of each pixel of a box of the output frame letters and their edges cover, 0-255,
// with the colours they have (ARGB, alpha 255 opaque).
struct Coverage {
    int x = 0, y = 0, w = 0, h = 0;
    std::vector<uint8_t> fill, edge;
    uint32_t fillColour = 0xffffffff;
    uint32_t edgeColour = 0xff000000;
    bool edgeGiven = false; // otherwise one is chosen to contrast with the fill
    void reset(int x0, int y0, int x1, int y1);
};

// Four colours in a box: index 0 transparent, 1 fill, 2 outline, 3 between.
struct Subpicture {
    int x = 0, y = 0, w = 0, h = 0;
    std::vector<uint8_t> index;
    uint32_t palette[4] = {};
    bool empty() const { return w <= 0 || h <= 0; }
};

// The outline every subpicture gets around its letters, in pixels: about two at 576 lines.
int outlineWidth(int frameHeight);

// Reduces coverage to four colours, with an outline at least `outline` pixels wide around
// everything filled, cropped to what shows; empty when nothing does.
Subpicture reduceToFour(const Coverage &c, int outline);

// A text track's script drawn by libass at the output's size and shape, as the burning filter
// draws it (fonts through fontconfig and the folder the source's fonts were kept in).
class TextPainter final {
public:
    TextPainter() = default;
    ~TextPainter();
    TextPainter(const TextPainter &) = delete;
    TextPainter &operator=(const TextPainter &) = delete;

    bool load(const std::string &script, const std::string &fontFolder, std::string &errorText);
    // Each line's start and end, milliseconds.
    std::vector<std::pair<int64_t, int64_t>> lineTimes() const;
    // What is on screen `ms` into the script, placed in the output frame.
    Coverage paint(int64_t ms, const PicturePlace &place);

private:
    ass_library *m_library = nullptr;
    ass_renderer *m_renderer = nullptr;
    ass_track *m_track = nullptr;
    PicturePlace m_place;
};

// A picture subtitle's bitmap on its own display (`canvasW` x `canvasH`).
struct SubBitmap {
    int x = 0, y = 0, w = 0, h = 0;
    std::vector<uint32_t> argb;
};

// The bitmaps scaled onto the picture as the burning path places them; the fill is the
// brighter of the two most common colours that differ, the outline the other.
Coverage pictureCoverage(const std::vector<SubBitmap> &bitmaps, int canvasW, int canvasH, const PicturePlace &place, int outline);

class SubpictureEncoder final {
public:
    // False with the reason when FFmpeg has no dvdsub encoder.
    bool open(int frameW, int frameH, std::string &errorText);
    // A packet (times in 1/90000 s) showing `s` from `start` for `duration`; nullptr when it
    // does not fit the largest subpicture a DVD player takes.
    AVPacketUPtr encode(const Subpicture &s, int64_t start, int64_t duration, bool forced);

private:
    AVCodecContextUPtr m_enc;
    std::vector<uint8_t> m_buffer;
};

} // namespace mcl
