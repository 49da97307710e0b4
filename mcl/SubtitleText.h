// Subtitle files read as data: opened only by the subtitle demuxers we accept, text files from a
// cleaned copy in memory, and the lines of a text track made into a script of our own whose
// every line is bounded in what it may cost to draw.
#pragma once

#include "AvOwners.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace mcl {

// What one line, and the lines on screen at once, may cost. Sizes are in the script's own
// pixels, relative to its height (PlayResY), which the renderer maps onto the picture.
namespace SubtitleLimits {
constexpr double FontSizeOfHeight = 0.5;   // \fs, style Fontsize: half the picture's height
constexpr double MaxScalePercent = 200;    // \fscx, \fscy, style ScaleX / ScaleY
constexpr double BorderOfHeight = 1.0 / 20; // \bord \xbord \ybord \shad \xshad \yshad, Outline, Shadow
constexpr double BlurOfHeight = 1.0 / 20;  // \blur
constexpr double MaxEdgeBlur = 20;         // \be passes
constexpr double SpacingOfHeight = 1.0 / 8; // \fsp, style Spacing
constexpr double MaxShear = 2;             // \fax, \fay
constexpr int MaxDrawingLevel = 4;         // \p
constexpr double DrawingOfSize = 2;        // drawing coordinates: twice the script's size
constexpr double MaxInkScreens = 8;        // letters on screen at once: eight times the picture's area
constexpr size_t MaxLineBytes = 8192;      // one line's text with its tags
constexpr int MaxLinesAtOnce = 64;
constexpr size_t MaxBytesAtOnce = 16384;   // text of all lines on screen at once
constexpr size_t MaxLines = 100000;        // lines of the converted range
constexpr int64_t MaxFileBytes = 64 << 20; // a subtitle file
} // namespace SubtitleLimits

// The demuxers a text subtitle file may be read by.
extern const char *const TextSubtitleFormats;

// A subtitle file opened for reading: a VobSub index through the file system, any other file
// from a copy in memory (UTF-16 made UTF-8, WebVTT without its STYLE, NOTE and REGION blocks).
class SubtitleInput final {
public:
    SubtitleInput() = default;
    ~SubtitleInput();
    SubtitleInput(const SubtitleInput &) = delete;
    SubtitleInput &operator=(const SubtitleInput &) = delete;

    // False with a user-worded text naming the file. Reads go through `interrupt` when given.
    bool open(const std::string &path, std::string &errorText, const AVIOInterruptCB *interrupt);
    AVFormatContext *get() const { return m_ctx.get(); }
    // The character set of the text as handed to the demuxer; empty for UTF-8.
    const std::string &charset() const { return m_charset; }

private:
    static int readPacket(void *opaque, uint8_t *buf, int size);
    static int64_t seek(void *opaque, int64_t offset, int whence);

    std::string m_data;
    size_t m_pos = 0;
    std::string m_charset;
    AVIOInterruptCB m_interrupt{};
    AVIOContext *m_io = nullptr;
    // NOTE: closed before m_io is freed; the destructor does it in that order.
    AVInputUPtr m_ctx;
};

// Text of a subtitle file as the demuxer gets it: UTF-16 with a byte order mark made UTF-8
// (`converted` says so), WebVTT without the blocks FFmpeg's reader stops at.
std::string preparedSubtitleText(std::string bytes, bool &converted);

// The character set uchardet finds in `bytes`, empty for UTF-8 and ASCII.
std::string detectTextCharset(const char *bytes, size_t size);

// One line of a text track, its times in milliseconds from the range's start.
struct ScriptLine {
    int64_t start = 0;
    int64_t end = 0;
    int64_t order = 0;
    std::string fields; // "Layer,Style,Name,MarginL,MarginR,MarginV,Effect,Text"
};

// Builds an ASS script from a decoder's header and lines: only the script's settings and
// styles of the header are kept, plain text gets `forcedStyle` ("Field=value,..."), every size
// is bounded by SubtitleLimits, lines are cut where they would cover too much, and lines beyond
// the limits are left out (`leftOut` counts them).
std::string buildScript(const std::string &header, const std::string &forcedStyle, std::vector<ScriptLine> lines, size_t &leftOut);

// The sizes of a style that decide what its letters cost to draw, in the script's pixels.
struct InkSizes {
    double fontSize = 20, scaleX = 100, scaleY = 100, border = 1, shadow = 0;
};

// One line's text with its override tags bounded for a script of the given size, and cut
// where its letters (each as a box of its size with outline, shadow and blur) would cover
// more than `budget` square pixels of the script; `cost` gets what the kept text covers.
std::string boundedLineText(const std::string &text, double playResX, double playResY, const InkSizes &style = {}, double budget = HUGE_VAL,
                            double *cost = nullptr);

} // namespace mcl
