// What the numbers of a picture mean, for the source and for the output, and the filters that
// turn one into the other. Players of standard definition decode with BT.601's matrix whatever
// the file says, so an HD picture must be re-matrixed for them; HDR pictures are tone-mapped.
#pragma once

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <string>

struct AVStream;

namespace mcl {

struct OutputPlan;

struct Colour {
    AVColorSpace matrix = AVCOL_SPC_BT709;
    AVColorPrimaries primaries = AVCOL_PRI_BT709;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_BT709;
    AVColorRange range = AVCOL_RANGE_MPEG;
    double peakNits = 0; // HDR: the brightest light the stream says it holds; 0 when unsaid

    bool hdr() const { return transfer == AVCOL_TRC_SMPTE2084 || transfer == AVCOL_TRC_ARIB_STD_B67; }
    // The peak is left out: streams repeat it only now and then, and a picture without it is
    // no change of colours.
    bool sameSpace(const Colour &o) const { return matrix == o.matrix && primaries == o.primaries && transfer == o.transfer && range == o.range; }
};

// A decoded picture's colours: its own tags, then its stream's, then what players assume for
// an untagged picture (BT.601 below 720 lines, BT.709 from 720 up; video range unless the
// pixel format is a full-range one).
Colour SourceColour(const AVFrame *frame, const AVStream *stream);

// What the output is written in: BT.601 for standard-definition outputs (the disc targets,
// and the others at 576 lines or fewer), BT.709 above. Video range, or full range for the
// full-range (JPEG) pixel formats.
Colour OutputColour(const OutputPlan &plan, AVPixelFormat encoderFormat);

// The filters that scale a picture of `in` to w x h (lanczos) and convert it to `out`, ending
// in `outFormat`. SDR pictures keep the scaler alone when the matrices agree and are
// re-matrixed after it, on the output's pixels, when they differ; HDR pictures are scaled,
// taken to linear light, tone-mapped and brought to `out` with zscale, dithered to 8 bits.
std::string ColourScaleFilters(const Colour &in, const Colour &out, int w, int h, AVPixelFormat outFormat);

} // namespace mcl
