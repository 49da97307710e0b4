/*
 * Turns subtitles into four-colour DVD pictures and encodes them as packets. A script drawn by
 * libass and a set of decoded bitmaps both end up as a Coverage, two planes of fill and edge over
 * a box of the output frame, made by TextPainter::paint or pictureCoverage. reduceToFour sorts
 * that coverage into an indexed, cropped Subpicture, and SubpictureEncoder::encode makes a packet
 * of it. TextPainter::load has to succeed before paint draws anything, and SubpictureEncoder::open
 * before encode is called. The painter keeps its libass handles and last picture place between
 * calls, the encoder its codec context and output buffer.
 */
#include "Subpictures.h"

extern "C" {
#include <ass/ass.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>

namespace mcl {

namespace {

// The largest subpicture unit DVD players take (DVD-Video: 53220 bytes).
constexpr int MaxUnitBytes = 53220;

// The weights add up to 1000, so the result stays within 0-255, and alpha plays no part: pure red
// gives 299 * 255 / 1000 = 76. It is a signed int because callers subtract one from another.
int luma(uint32_t argb)
{
    return int((299 * ((argb >> 16) & 0xff) + 587 * ((argb >> 8) & 0xff) + 114 * (argb & 0xff)) / 1000);
}

// Each channel is masked out before it is added, so no carry reaches its neighbour; white and
// black give 0xff7f7f7f.
uint32_t between(uint32_t a, uint32_t b)
{
    uint32_t out = 0xff000000;
    for (int shift = 0; shift < 24; shift += 8)
        out |= ((((a >> shift) & 0xff) + ((b >> shift) & 0xff)) / 2) << shift;
    return out;
}

// libass's warnings and errors go where FFmpeg's go (the engine's log); its chatter nowhere.
void libassMessage(int level, const char *format, va_list args, void *)
{
    // In libass a smaller level is more serious; 2 is a warning.
    if (level > 2)
        return;
    char line[1024];
    // A message longer than the buffer is cut. It goes on through %s, so that a percent sign in it
    // is not read as a format.
    std::vsnprintf(line, sizeof line, format, args);
    av_log(nullptr, level <= 1 ? AV_LOG_ERROR : AV_LOG_WARNING, "libass: %s\n", line);
}

} // namespace

// x1 and y1 lie just outside the box. Corners that cross give a width or height of 0 and empty
// planes. The colours stay as they were.
void Coverage::reset(int x0, int y0, int x1, int y1)
{
    x = x0;
    y = y0;
    w = std::max(0, x1 - x0);
    h = std::max(0, y1 - y0);
    fill.assign(size_t(w) * size_t(h), 0);
    edge.assign(size_t(w) * size_t(h), 0);
}

// 480 lines give 1.67, rounded to 2; 1080 give 3.75, rounded to 4.
int outlineWidth(int frameHeight) { return std::max(2, int(std::lround(2.0 * frameHeight / 576))); }

// Works in three steps: each pixel gets an index from its coverage, the outline is grown around
// the letters, and the box is cropped to the pixels that are not 0.
Subpicture reduceToFour(const Coverage &c, int outline)
{
    Subpicture s;
    if (c.w <= 0 || c.h <= 0)
        return s;
    const size_t n = size_t(c.w) * size_t(c.h);
    std::vector<uint8_t> k(n, 0);
    // Fill is tested before edge, so a pixel with fill 100 and edge 200 becomes 3, not 2. Pixels
    // too faint for these tests keep 0.
    for (size_t i = 0; i < n; ++i) {
        // Mostly letter: fill; partly: the edge between fill and outline; else outline.
        if (c.fill[i] >= 140)
            k[i] = 1;
        else if (c.fill[i] >= 51)
            k[i] = 3;
        else if (c.edge[i] >= 90)
            k[i] = 2;
    }
    // Every letter gets an outline of at least `outline` pixels, so that it reads on any picture.
    std::vector<uint8_t> grown = k;
    // The extra 1 rounds the disc: for an outline of 2 the limit is 5, so an offset of (2, 1) is
    // inside and (2, 2), at 8, is outside.
    const int r2 = outline * outline + 1;
    for (int y = 0; y < c.h; ++y) {
        for (int x = 0; x < c.w; ++x) {
            const uint8_t v = k[size_t(y) * size_t(c.w) + size_t(x)];
            // Only letter pixels grow; an outline that came with the style is not widened again.
            if (v != 1 && v != 3)
                continue;
            for (int dy = -outline; dy <= outline; ++dy) {
                const int yy = y + dy;
                if (yy < 0 || yy >= c.h)
                    continue;
                for (int dx = -outline; dx <= outline; ++dx) {
                    const int xx = x + dx;
                    if (xx < 0 || xx >= c.w || dx * dx + dy * dy > r2)
                        continue;
                    uint8_t &g = grown[size_t(yy) * size_t(c.w) + size_t(xx)];
                    // Only transparent pixels are taken, so the outline of one letter does not
                    // cover the fill of its neighbour.
                    if (g == 0)
                        g = 2;
                }
            }
        }
    }
    int x0 = c.w, y0 = c.h, x1 = -1, y1 = -1;
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x)
            if (grown[size_t(y) * size_t(c.w) + size_t(x)]) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
    // x1 is still -1 when no pixel was set; the picture returned then has no size.
    if (x1 < 0)
        return s;
    s.x = c.x + x0;
    s.y = c.y + y0;
    s.w = x1 - x0 + 1;
    s.h = y1 - y0 + 1;
    s.index.resize(size_t(s.w) * size_t(s.h));
    for (int y = 0; y < s.h; ++y)
        std::memcpy(&s.index[size_t(y) * size_t(s.w)], &grown[size_t(y + y0) * size_t(c.w) + size_t(x0)], size_t(s.w));
    // The outline must stand apart from the fill: the style's own where it does, else black
    // around light letters and white around dark ones.
    const uint32_t fill = c.fillColour;
    uint32_t edge = c.edgeColour | 0xff000000;
    // A grey fill of luma 128 with an outline of luma 64 differs by just 64, so the outline
    // becomes black.
    if (!c.edgeGiven || std::abs(luma(edge) - luma(fill)) < 80)
        edge = luma(fill) >= 128 ? 0xff000000 : 0xffffffff;
    s.palette[0] = 0;
    // The fill keeps the alpha it came with, while the outline and the colour between are opaque.
    s.palette[1] = fill;
    s.palette[2] = edge;
    s.palette[3] = between(fill, edge);
    return s;
}

// The track and the renderer were made from the library, so it goes last. The checks cover a load
// that stopped part way.
TextPainter::~TextPainter()
{
    if (m_track)
        ass_free_track(m_track);
    if (m_renderer)
        ass_renderer_done(m_renderer);
    if (m_library)
        ass_library_done(m_library);
}

// To be called once per painter, as it sets the handles without releasing earlier ones. After a
// failure the handles made so far wait for the destructor, and with no track lineTimes and paint
// return nothing.
bool TextPainter::load(const std::string &script, const std::string &fontFolder, std::string &errorText)
{
    m_library = ass_library_init();
    if (!m_library) {
        errorText = "Text subtitles cannot be drawn: libass cannot start.";
        return false;
    }
    ass_set_message_cb(m_library, libassMessage, nullptr);
    if (!fontFolder.empty())
        ass_set_fonts_dir(m_library, fontFolder.c_str());
    m_renderer = ass_renderer_init(m_library);
    if (!m_renderer) {
        errorText = "Text subtitles cannot be drawn: libass cannot start.";
        return false;
    }
    ass_set_fonts(m_renderer, nullptr, nullptr, ASS_FONTPROVIDER_AUTODETECT, nullptr, 1);
    std::string copy = script; // libass may write into what it parses
    // No code page is named, so libass converts nothing and the script has to be UTF-8.
    m_track = ass_read_memory(m_library, copy.data(), copy.size(), nullptr);
    if (!m_track) {
        errorText = "Text subtitles cannot be drawn: libass cannot read their script.";
        return false;
    }
    return true;
}

std::vector<std::pair<int64_t, int64_t>> TextPainter::lineTimes() const
{
    std::vector<std::pair<int64_t, int64_t>> times;
    if (!m_track)
        return times;
    times.reserve(size_t(std::max(0, m_track->n_events)));
    for (int i = 0; i < m_track->n_events; ++i)
        times.emplace_back(m_track->events[i].Start, m_track->events[i].Start + m_track->events[i].Duration);
    return times;
}

Coverage TextPainter::paint(int64_t ms, const PicturePlace &place)
{
    Coverage c;
    if (!m_track || place.w <= 0 || place.h <= 0)
        return c;
    // m_place starts with width 0, which was refused above, so the first valid call does set the
    // sizes.
    if (!(place == m_place)) {
        m_place = place;
        // As the burning filter lays lines out: on the picture between the bars, for the
        // picture as displayed, so that letters keep their shape on non-square pixels.
        const int displayW = std::max(2, int(std::lround(place.w * av_q2d(place.sar))));
        // For a 720x576 picture with 16:15 pixels the displayed width is 768 and the pixel aspect
        // 720 / 768 = 0.9375.
        ass_set_frame_size(m_renderer, place.w, place.h);
        ass_set_pixel_aspect(m_renderer, double(place.w) / place.h / (double(displayW) / place.h));
        ass_set_storage_size(m_renderer, displayW, place.h);
    }
    int changed = 0;
    // The list belongs to the renderer, so both passes over it have to be done before the next
    // render call.
    const ASS_Image *images = ass_render_frame(m_renderer, m_track, ms, &changed);
    // Shadows are left out: four colours have no room for them.
    int x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
    for (const ASS_Image *i = images; i; i = i->next) {
        if (i->type == ASS_Image::IMAGE_TYPE_SHADOW || i->w <= 0 || i->h <= 0)
            continue;
        x0 = std::min(x0, i->dst_x);
        y0 = std::min(y0, i->dst_y);
        x1 = std::max(x1, i->dst_x + i->w);
        y1 = std::max(y1, i->dst_y + i->h);
    }
    // With no layer to show the bounds are still at their extremes, and adding to them below would
    // overflow.
    if (x1 <= x0)
        return c;
    const int grow = outlineWidth(place.frameH);
    // reduceToFour grows the outline only inside this box, so the box leaves room for it, up to
    // the frame's edges.
    c.reset(std::max(0, place.x + x0 - grow), std::max(0, place.y + y0 - grow), std::min(place.frameW, place.x + x1 + grow),
            std::min(place.frameH, place.y + y1 + grow));
    // Each colour is weighted by the area of its layers' boxes, so one small coloured word does
    // not decide for the whole picture.
    std::map<uint32_t, double> fills, edges;
    for (const ASS_Image *i = images; i; i = i->next) {
        if (i->type == ASS_Image::IMAGE_TYPE_SHADOW || i->w <= 0 || i->h <= 0)
            continue;
        const bool letter = i->type == ASS_Image::IMAGE_TYPE_CHARACTER;
        // The low byte of a libass colour is transparency, 0 being opaque: 0xffffff00 becomes the
        // ARGB value 0xffffffff.
        const unsigned opacity = 255 - (i->color & 0xff);
        const uint32_t argb = (opacity << 24) | (i->color >> 8);
        (letter ? fills : edges)[argb] += double(i->w) * i->h;
        std::vector<uint8_t> &plane = letter ? c.fill : c.edge;
        for (int y = 0; y < i->h; ++y) {
            const int yy = place.y + i->dst_y + y - c.y;
            if (yy < 0 || yy >= c.h)
                continue;
            for (int x = 0; x < i->w; ++x) {
                const int xx = place.x + i->dst_x + x - c.x;
                if (xx < 0 || xx >= c.w)
                    continue;
                // A bitmap value of 200 at opacity 127 counts as 99. Taking the larger value where
                // layers overlap keeps a faint one from erasing a strong one.
                const uint8_t v = uint8_t(unsigned(i->bitmap[y * i->stride + x]) * opacity / 255);
                uint8_t &p = plane[size_t(yy) * size_t(c.w) + size_t(xx)];
                p = std::max(p, v);
            }
        }
    }
    // The map must not be empty, as the result is dereferenced at once.
    const auto heaviest = [](const std::map<uint32_t, double> &m) {
        return std::max_element(m.begin(), m.end(), [](const auto &a, const auto &b) { return a.second < b.second; })->first;
    };
    if (!fills.empty())
        c.fillColour = heaviest(fills);
    if (!edges.empty()) {
        c.edgeColour = heaviest(edges);
        c.edgeGiven = true;
    }
    return c;
}

Coverage pictureCoverage(const std::vector<SubBitmap> &bitmaps, int canvasW, int canvasH, const PicturePlace &place, int outline)
{
    struct Placed {
        int x, y, w, h;
        std::vector<uint32_t> argb;
    };
    std::vector<Placed> placed;
    // On a canvas 1920 wide and a picture 720 wide the factor is 0.375, so x = 960 lands 360
    // pixels into the picture.
    const double sx = double(place.w) / std::max(1, canvasW);
    const double sy = double(place.h) / std::max(1, canvasH);
    int x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
    for (const SubBitmap &b : bitmaps) {
        Placed p;
        p.x = place.x + int(std::lround(b.x * sx));
        p.y = place.y + int(std::lround(b.y * sy));
        // At least one pixel each way, since a thin bitmap could otherwise round to a size of 0.
        p.w = std::max(1, int(std::lround(b.w * sx)));
        p.h = std::max(1, int(std::lround(b.h * sy)));
        p.argb.resize(size_t(p.w) * size_t(p.h));
        SwsContext *sws = sws_getContext(b.w, b.h, AV_PIX_FMT_BGRA, p.w, p.h, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        // A bitmap that cannot be scaled is skipped before it can widen the box.
        if (!sws)
            continue;
        const uint8_t *src[4] = {reinterpret_cast<const uint8_t *>(b.argb.data()), nullptr, nullptr, nullptr};
        const int srcStride[4] = {b.w * 4, 0, 0, 0};
        uint8_t *dst[4] = {reinterpret_cast<uint8_t *>(p.argb.data()), nullptr, nullptr, nullptr};
        const int dstStride[4] = {p.w * 4, 0, 0, 0};
        sws_scale(sws, src, srcStride, 0, b.h, dst, dstStride);
        sws_freeContext(sws);
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x + p.w);
        y1 = std::max(y1, p.y + p.h);
        placed.push_back(std::move(p));
    }
    Coverage c;
    if (placed.empty())
        return c;
    // The two most common colours that differ enough to be letter and outline.
    std::map<uint32_t, size_t> counts;
    // Keeping the top four bits of each channel counts close shades together: 0xfefefe and
    // 0xf5f5f5 both become 0xf0f0f0. Pixels less than half opaque do not vote.
    for (const Placed &p : placed)
        for (uint32_t v : p.argb)
            if ((v >> 24) >= 128)
                ++counts[v & 0xf0f0f0];
    if (counts.empty())
        return c;
    uint32_t a = 0, b = 0;
    size_t countA = 0, countB = 0;
    for (const auto &[colour, count] : counts)
        if (count > countA) {
            a = colour;
            countA = count;
        }
    // Without the distance in luma, a mere shade of the first colour could pass as the outline.
    // countB stays 0 when nothing is far enough.
    for (const auto &[colour, count] : counts)
        if (count > countB && std::abs(luma(colour) - luma(a)) >= 64) {
            b = colour;
            countB = count;
        }
    // Repeats each channel's upper four bits in the lower ones, so 0xf0f0f0 becomes full white
    // again.
    const auto exact = [](uint32_t binned) { return 0xff000000 | binned | ((binned >> 4) & 0x0f0f0f); };
    c.reset(std::max(0, x0 - outline), std::max(0, y0 - outline), std::min(place.frameW, x1 + outline), std::min(place.frameH, y1 + outline));
    c.edgeGiven = countB > 0;
    c.fillColour = exact(c.edgeGiven && luma(b) > luma(a) ? b : a);
    c.edgeColour = exact(c.edgeGiven && luma(b) > luma(a) ? a : b);
    const int yFill = luma(c.fillColour), yEdge = luma(c.edgeColour);
    for (const Placed &p : placed) {
        for (int y = 0; y < p.h; ++y) {
            const int yy = p.y + y - c.y;
            if (yy < 0 || yy >= c.h)
                continue;
            for (int x = 0; x < p.w; ++x) {
                const int xx = p.x + x - c.x;
                if (xx < 0 || xx >= c.w)
                    continue;
                const uint32_t v = p.argb[size_t(y) * size_t(p.w) + size_t(x)];
                const double alpha = v >> 24;
                // Splits alpha by where the pixel's luma lies between the two colours: with white
                // on black, an opaque pixel of luma 128 gives fill 128 and edge 127. With a single
                // colour all of it is fill.
                const double t = c.edgeGiven ? std::clamp(double(luma(v) - yEdge) / (yFill - yEdge), 0.0, 1.0) : 1.0;
                const size_t at = size_t(yy) * size_t(c.w) + size_t(xx);
                c.fill[at] = std::max(c.fill[at], uint8_t(std::lround(alpha * t)));
                c.edge[at] = std::max(c.edge[at], uint8_t(std::lround(alpha * (1 - t))));
            }
        }
    }
    return c;
}

bool SubpictureEncoder::open(int frameW, int frameH, std::string &errorText)
{
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_DVD_SUBTITLE);
    m_enc.reset(codec ? avcodec_alloc_context3(codec) : nullptr);
    if (!m_enc) {
        errorText = "Subtitle streams cannot be written: this FFmpeg has no DVD subtitle encoder.";
        return false;
    }
    m_enc->width = frameW;
    m_enc->height = frameH;
    m_enc->time_base = AVRational{1, 90000};
    AVDictionary *opts = nullptr;
    // Some players show a subpicture of an odd number of rows wrong.
    av_dict_set(&opts, "even_rows_fix", "1", 0);
    const int err = avcodec_open2(m_enc.get(), codec, &opts);
    av_dict_free(&opts);
    if (err < 0) {
        errorText = "Subtitle streams cannot be written: " + avErrorText(err);
        return false;
    }
    // Room for any picture the encoder may make; what is beyond a player's limit is refused below.
    m_buffer.resize(size_t(1) << 20);
    return true;
}

AVPacketUPtr SubpictureEncoder::encode(const Subpicture &s, int64_t start, int64_t duration, bool forced)
{
    AVSubtitleRect rect{};
    rect.type = SUBTITLE_BITMAP;
    rect.x = s.x;
    rect.y = s.y;
    rect.w = s.w;
    rect.h = s.h;
    rect.nb_colors = 4;
    // The rect only borrows the pixels and palette of `s`, so it must not be released with
    // avsubtitle_free.
    rect.data[0] = const_cast<uint8_t *>(s.index.data());
    rect.linesize[0] = s.w;
    rect.data[1] = reinterpret_cast<uint8_t *>(const_cast<uint32_t *>(s.palette));
    rect.flags = forced ? AV_SUBTITLE_FLAG_FORCED : 0;
    AVSubtitleRect *rects[1] = {&rect};
    AVSubtitle sub{};
    sub.num_rects = 1;
    sub.rects = rects;
    sub.pts = av_rescale_q(start, AVRational{1, 90000}, AV_TIME_BASE_Q);
    sub.start_display_time = 0;
    // The stop command's delay counts 1024/90000 s in 16 bits: rounded up, so that a line
    // never goes before its end (rounded down, a track re-encoded lost a unit each time).
    const int64_t units = std::clamp<int64_t>((duration + 1023) / 1024, 1, 65535);
    // One second is 90000 ticks, 88 units or 90112 ticks, and 1002 ms. Rounding up here too keeps
    // the time at 88 whole units when it is converted back.
    sub.end_display_time = uint32_t((units * 1024 + 89) / 90);
    const int size = avcodec_encode_subtitle(m_enc.get(), m_buffer.data(), int(m_buffer.size()), &sub);
    if (size <= 0 || size > MaxUnitBytes)
        return nullptr;
    AVPacketUPtr packet = makePacket();
    if (!packet || av_new_packet(packet.get(), size) < 0)
        return nullptr;
    std::memcpy(packet->data, m_buffer.data(), size_t(size));
    packet->pts = packet->dts = start;
    // The packet carries the duration asked for, not the rounded one.
    packet->duration = duration;
    return packet;
}

} // namespace mcl
