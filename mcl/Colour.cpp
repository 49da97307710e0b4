#include "Colour.h"

#include "Target.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstdio>

namespace mcl {

namespace {

// The scaler's name of a matrix; nullptr for one it cannot convert.
const char *scalerMatrix(AVColorSpace m)
{
    switch (m) {
    case AVCOL_SPC_BT709: return "bt709";
    case AVCOL_SPC_FCC: return "fcc";
    case AVCOL_SPC_BT470BG: return "bt470";
    case AVCOL_SPC_SMPTE170M: return "smpte170m";
    case AVCOL_SPC_SMPTE240M: return "smpte240m";
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return "bt2020";
    default: return nullptr;
    }
}

bool sameMatrix(AVColorSpace a, AVColorSpace b)
{
    const auto bt601 = [](AVColorSpace m) { return m == AVCOL_SPC_SMPTE170M || m == AVCOL_SPC_BT470BG; };
    return a == b || (bt601(a) && bt601(b));
}

// The colorspace filter takes planar YUV of 8, 10 or 12 bits; anything else is converted to
// the output's format after it.
AVPixelFormat colourspaceFormat(AVPixelFormat outFormat)
{
    switch (outFormat) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUV420P10:
    case AV_PIX_FMT_YUV422P10:
    case AV_PIX_FMT_YUV444P10: return outFormat;
    case AV_PIX_FMT_YUVJ422P: return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: return AV_PIX_FMT_YUV444P;
    default: return AV_PIX_FMT_YUV420P;
    }
}

bool fullRangeFormat(int format)
{
    return format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P || format == AV_PIX_FMT_YUVJ440P
        || format == AV_PIX_FMT_YUVJ411P;
}

bool rgbFormat(int format)
{
    const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(AVPixelFormat(format));
    return d && (d->flags & AV_PIX_FMT_FLAG_RGB);
}

const AVFrameSideData *frameSide(const AVFrame *frame, AVFrameSideDataType type) { return frame ? av_frame_get_side_data(frame, type) : nullptr; }

const uint8_t *streamSide(const AVStream *st, AVPacketSideDataType type)
{
    return st ? av_stream_get_side_data(st, type, nullptr) : nullptr;
}

// The brightest light of an HDR stream: its content light level, else its mastering display.
double peakNits(const AVFrame *frame, const AVStream *st)
{
    const AVContentLightMetadata *cll = nullptr;
    if (const AVFrameSideData *sd = frameSide(frame, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL))
        cll = reinterpret_cast<const AVContentLightMetadata *>(sd->data);
    else
        cll = reinterpret_cast<const AVContentLightMetadata *>(streamSide(st, AV_PKT_DATA_CONTENT_LIGHT_LEVEL));
    if (cll && cll->MaxCLL > 0)
        return cll->MaxCLL;
    const AVMasteringDisplayMetadata *md = nullptr;
    if (const AVFrameSideData *sd = frameSide(frame, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA))
        md = reinterpret_cast<const AVMasteringDisplayMetadata *>(sd->data);
    else
        md = reinterpret_cast<const AVMasteringDisplayMetadata *>(streamSide(st, AV_PKT_DATA_MASTERING_DISPLAY_METADATA));
    if (md && md->has_luminance && md->max_luminance.den > 0 && av_q2d(md->max_luminance) > 0)
        return av_q2d(md->max_luminance);
    return 0;
}

} // namespace

Colour SourceColour(const AVFrame *frame, const AVStream *stream)
{
    const AVCodecParameters *par = stream ? stream->codecpar : nullptr;
    Colour c;
    const bool hd = frame->height >= 720;

    c.matrix = frame->colorspace;
    if (!scalerMatrix(c.matrix) && par)
        c.matrix = par->color_space;
    if (!scalerMatrix(c.matrix))
        c.matrix = hd ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;

    c.transfer = frame->color_trc;
    if ((c.transfer == AVCOL_TRC_UNSPECIFIED || c.transfer == AVCOL_TRC_RESERVED || c.transfer == AVCOL_TRC_RESERVED0) && par)
        c.transfer = par->color_trc;
    if (c.transfer == AVCOL_TRC_UNSPECIFIED || c.transfer == AVCOL_TRC_RESERVED || c.transfer == AVCOL_TRC_RESERVED0)
        c.transfer = AVCOL_TRC_BT709;

    c.primaries = frame->color_primaries;
    if ((c.primaries == AVCOL_PRI_UNSPECIFIED || c.primaries == AVCOL_PRI_RESERVED || c.primaries == AVCOL_PRI_RESERVED0) && par)
        c.primaries = par->color_primaries;
    if (c.primaries == AVCOL_PRI_UNSPECIFIED || c.primaries == AVCOL_PRI_RESERVED || c.primaries == AVCOL_PRI_RESERVED0) {
        if (c.matrix == AVCOL_SPC_BT2020_NCL || c.matrix == AVCOL_SPC_BT2020_CL)
            c.primaries = AVCOL_PRI_BT2020;
        else
            c.primaries = hd ? AVCOL_PRI_BT709 : AVCOL_PRI_SMPTE170M;
    }

    c.range = frame->color_range;
    if (c.range == AVCOL_RANGE_UNSPECIFIED && par)
        c.range = par->color_range;
    if (fullRangeFormat(frame->format) || rgbFormat(frame->format))
        c.range = AVCOL_RANGE_JPEG;
    else if (c.range != AVCOL_RANGE_JPEG)
        c.range = AVCOL_RANGE_MPEG;
    if (rgbFormat(frame->format))
        c.matrix = AVCOL_SPC_RGB;

    if (c.hdr())
        c.peakNits = peakNits(frame, stream);
    return c;
}

Colour OutputColour(const OutputPlan &plan, AVPixelFormat encoderFormat)
{
    Colour c;
    const bool sd = plan.target == Target::Dvd || plan.target == Target::Vcd || plan.target == Target::Svcd || plan.height <= 576;
    if (sd) {
        const bool pal = plan.height == 576 || plan.height == 288 || av_cmp_q(plan.frameRate, AVRational{25, 1}) == 0
            || av_cmp_q(plan.frameRate, AVRational{50, 1}) == 0;
        c.matrix = pal ? AVCOL_SPC_BT470BG : AVCOL_SPC_SMPTE170M;
        c.primaries = pal ? AVCOL_PRI_BT470BG : AVCOL_PRI_SMPTE170M;
        // BT.470BG's own transfer tag means a gamma of 2.8 that players would apply; the
        // curve pictures are made with is BT.709's, which SMPTE 170M names for 525 lines.
        c.transfer = pal ? AVCOL_TRC_BT709 : AVCOL_TRC_SMPTE170M;
    }
    c.range = fullRangeFormat(encoderFormat) ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    return c;
}

std::string ColourScaleFilters(const Colour &in, const Colour &out, int w, int h, AVPixelFormat outFormat)
{
    char buf[512];
    const char *outRange = out.range == AVCOL_RANGE_JPEG ? "pc" : "tv";
    if (!in.hdr()) {
        const char *inRange = in.range == AVCOL_RANGE_JPEG ? "pc" : "tv";
        if (in.matrix == AVCOL_SPC_RGB || sameMatrix(in.matrix, out.matrix)) {
            // RGB goes straight to the output's matrix; equal matrices need the range only.
            // An untagged picture's matrix is named too, or the scaler would take BT.601's.
            int n = std::snprintf(buf, sizeof buf, "scale=w=%d:h=%d:flags=lanczos", w, h);
            if (const char *m = scalerMatrix(in.matrix))
                n += std::snprintf(buf + n, sizeof buf - size_t(n), ":in_color_matrix=%s", m);
            std::snprintf(buf + n, sizeof buf - size_t(n), ":in_range=%s:out_color_matrix=%s:out_range=%s", inRange, scalerMatrix(out.matrix), outRange);
            return buf;
        }
        // The matrix is changed after scaling, on the output's pixels: the scaler's own
        // conversion goes through 16-bit RGB at a loss of up to 5 in a channel, the colorspace
        // filter keeps within 1 for about the same time. Primaries and transfer are given as
        // equal on both sides, so they stay: 709's and 601's are close enough that players of
        // standard definition never convert them, and converting them moved colours further.
        const AVPixelFormat mid = colourspaceFormat(outFormat);
        std::snprintf(buf, sizeof buf,
                      "scale=w=%d:h=%d:flags=lanczos:in_range=%s:out_range=%s,format=pix_fmts=%s,"
                      "colorspace=ispace=%d:space=%d:irange=%s:range=%s:iprimaries=bt709:primaries=bt709:itrc=bt709:trc=bt709",
                      w, h, inRange, outRange, av_get_pix_fmt_name(mid), int(in.matrix), int(out.matrix), outRange, outRange);
        return buf;
    }
    // HDR: scaled first, so that the float work is done on the output's pixels only. Mobius
    // keeps everything below its knee as it is (skin, mid-greys) and bends only the highlights
    // towards the peak; with the knee at half of SDR white, rather than its default of 0.3, a
    // 75 % grey stays as it is and SDR white keeps 87 % of its level instead of 82 %. An
    // unsaid peak is taken as the 1000 nits most HDR video is graded for; one said below
    // 200 nits is no HDR grade and would bend SDR's own range.
    const double peak = (in.peakNits > 0 ? std::max(in.peakNits, 200.0) : 1000.0) / 100.0;
    std::snprintf(buf, sizeof buf,
                  "zscale=w=%d:h=%d:f=lanczos:tin=%d:pin=%d:min=%d:rin=%d:t=linear:p=bt709:npl=100,format=pix_fmts=gbrpf32le,"
                  "tonemap=tonemap=mobius:param=0.5:desat=0:peak=%.6g,"
                  "zscale=t=%d:p=bt709:m=%d:r=%s:d=error_diffusion,format=pix_fmts=%s",
                  w, h, int(in.transfer), int(in.primaries), int(in.matrix), in.range == AVCOL_RANGE_JPEG ? 1 : 0, peak, int(out.transfer),
                  int(out.matrix), outRange, av_get_pix_fmt_name(outFormat));
    return buf;
}

} // namespace mcl
