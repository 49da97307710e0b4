/*
 * Reads subtitle files through FFmpeg and rewrites ASS scripts so that drawing them has a bounded
 * cost. SubtitleInput::open loads a text file whole, prepares it and lets FFmpeg read it from
 * memory through readPacket and seek; a VobSub index is opened by its path instead. buildScript
 * first settles the script's size, then bounds the styles, then passes the lines in time order
 * through boundedLine. That function hands override blocks to boundedBlock and shapes to
 * boundedDrawing, while one LineState carries the current sizes from tag to tag. The cost it
 * returns decides which lines may share the screen.
 */
#include "SubtitleText.h"

#include "Source.h"

#include <uchardet/uchardet.h>

#include <QString>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>

namespace mcl {

// FFmpeg's own names for its readers. open passes them as the format whitelist, so a file that
// looks like another format is refused.
const char *const TextSubtitleFormats = "srt,ass,webvtt,microdvd,subviewer,subviewer1";

namespace {

std::string quotedPath(const std::string &path) { return "\"" + path + "\""; }

// The parameter is unsigned because std::tolower is undefined for negative char values.
std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::string trimmed(const std::string &s)
{
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos)
        return {};
    const size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// A string shorter than the prefix simply does not match. Case counts, so callers pass text
// through lower first where it should not.
bool startsWith(const std::string &s, const char *prefix) { return s.compare(0, std::strlen(prefix), prefix) == 0; }

// The loop also runs at the very end of the text, so "a\nb\n" gives "a", "b" and an empty line,
// and an empty text gives one empty line.
std::vector<std::string> splitLines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t from = 0;
    while (from <= text.size()) {
        size_t nl = text.find('\n', from);
        if (nl == std::string::npos)
            nl = text.size();
        std::string line = text.substr(from, nl - from);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        from = nl + 1;
    }
    return lines;
}

// WebVTT blocks FFmpeg 5.1's reader does not know make it drop every cue after them.
std::string withoutWebVttExtras(const std::string &text)
{
    const std::vector<std::string> lines = splitLines(text);
    std::string out;
    bool skipping = false;
    bool blockStart = false; // the next non-empty line starts a block
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        if (trimmed(line).empty()) {
            // A blank line ends a skipped block. It is written out all the same, so that the cues
            // on either side stay apart.
            skipping = false;
            blockStart = true;
            out += '\n';
            continue;
        }
        if (blockStart && i > 0) {
            blockStart = false;
            // The word must stand alone or be followed by a blank, so a line starting with "NOTES"
            // is kept. Only the first line of a block is tested, so cue text below a timing line
            // is left alone.
            for (const char *word : {"STYLE", "NOTE", "REGION"}) {
                const size_t n = std::strlen(word);
                if (line.compare(0, n, word) == 0 && (line.size() == n || line[n] == ' ' || line[n] == '\t'))
                    skipping = true;
            }
        }
        if (!skipping)
            out += line + '\n';
    }
    return out;
}

// Reads the number at the start and ignores what follows, so "20px" gives 20. No number, an
// infinity or a NaN gives the fallback.
double number(const std::string &s, double fallback)
{
    char *end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    return end != s.c_str() && std::isfinite(v) ? v : fallback;
}

// Six significant digits; a million comes out as "1e+06", a form that numberEnd reads as well.
std::string numberText(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

// The size of the script's own coordinate space, which the limits on sizes are relative to.
struct Bounds {
    double playResX = 384, playResY = 288;
};

// The largest magnitude a style field or override tag may have; 0 when it is not bounded.
double fieldLimit(const std::string &name, const Bounds &b)
{
    using namespace SubtitleLimits;
    // Sizes are in script pixels, so their limits are shares of the script's height; a scale is a
    // percentage and has a fixed one. Names are expected in lower case.
    if (name == "fontsize")
        return b.playResY * FontSizeOfHeight;
    if (name == "scalex" || name == "scaley")
        return MaxScalePercent;
    if (name == "outline" || name == "shadow")
        return b.playResY * BorderOfHeight;
    if (name == "spacing")
        return b.playResY * SpacingOfHeight;
    return 0;
}

// The counterpart of fieldLimit for override tags. A tag that gets 0 here passes through
// boundedBlock with its value as written.
double tagLimit(const std::string &name, const Bounds &b)
{
    using namespace SubtitleLimits;
    if (name == "fs")
        return b.playResY * FontSizeOfHeight;
    if (name == "fscx" || name == "fscy")
        return MaxScalePercent;
    if (name == "bord" || name == "xbord" || name == "ybord" || name == "shad" || name == "xshad" || name == "yshad")
        return b.playResY * BorderOfHeight;
    if (name == "blur")
        return b.playResY * BlurOfHeight;
    if (name == "be")
        return MaxEdgeBlur;
    if (name == "fsp")
        return b.playResY * SpacingOfHeight;
    if (name == "fax" || name == "fay")
        return MaxShear;
    if (name == "p")
        return MaxDrawingLevel;
    return 0;
}

// Reads a number at `i` ("-12.5", "1e9", as the renderer reads them); its end, or `i` when
// there is none.
size_t numberEnd(const std::string &s, size_t i)
{
    size_t j = i;
    if (j < s.size() && (s[j] == '-' || s[j] == '+'))
        ++j;
    const size_t digits = j;
    while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == '.'))
        ++j;
    // A sign with nothing after it is not a number.
    if (j == digits)
        return i;
    // An exponent counts only when digits follow it: "1e9" is read whole, while "12em" ends after
    // "12".
    if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
        size_t k = j + 1;
        if (k < s.size() && (s[k] == '-' || s[k] == '+'))
            ++k;
        const size_t exponent = k;
        while (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k])))
            ++k;
        if (k > exponent)
            j = k;
    }
    return j;
}

size_t skipBlanks(const std::string &s, size_t i)
{
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    return i;
}

// The sizes that decide what drawing a letter costs, as the tags of a line change them.
struct Ink {
    // Count sizes both arrays, so it has to stay last.
    enum { FontSize, ScaleX, ScaleY, Border, Shadow, Blur, Shear, Count };
    double now[Count] = {};
    double peak[Count] = {}; // the largest an animation reached so far

    // The order follows the enum. Blur and shear start at 0, as they are not taken from the style.
    explicit Ink(const InkSizes &s) : now{s.fontSize, s.scaleX, s.scaleY, s.border, s.shadow, 0, 0} {}

    // Absolute values, because a negative scale or shear is drawn just as large.
    double at(int i) const { return std::max(std::abs(now[i]), peak[i]); }
    // What `width` x `height` script pixels of letters or drawing cost with their outline,
    // shadow and blur.
    double cost(double width, double height) const
    {
        // The border lies on both sides and blur is counted as spreading further. A letter of size
        // 20 at 100 percent with a border of 2 costs (20 + 4) * (20 + 4) = 576, and 1152 with a
        // shadow.
        const double edge = 2 * at(Border) + 3 * at(Blur);
        return (width * at(ScaleX) / 100 * (1 + at(Shear)) + edge) * (height * at(ScaleY) / 100 + edge) * (at(Shadow) != 0 ? 2 : 1);
    }
    // A letter counts as a square of the font size, whatever its real shape.
    double letter() const { return cost(at(FontSize), at(FontSize)); }

    // The x and y forms of a tag share one slot, so the one set last counts. Tags that are not
    // listed leave the estimate unchanged.
    void set(const std::string &name, double v, bool animated)
    {
        int i = -1;
        if (name == "fs")
            i = FontSize;
        else if (name == "fscx")
            i = ScaleX;
        else if (name == "fscy")
            i = ScaleY;
        else if (name == "bord" || name == "xbord" || name == "ybord")
            i = Border;
        else if (name == "shad" || name == "xshad" || name == "yshad")
            i = Shadow;
        else if (name == "blur")
            i = Blur;
        else if (name == "fax" || name == "fay")
            i = Shear;
        if (i < 0)
            return;
        // An animation may reach its value at any time of the line: it counts from then on.
        if (animated)
            peak[i] = std::max(peak[i], std::abs(v));
        else
            now[i] = v;
    }
};

// What carries over from one part of a line to the next, so that a tag holds for the text after
// its block. The references are borrowed and must outlive it.
struct LineState {
    const Bounds &bounds;
    const std::map<std::string, InkSizes> &styles;
    const InkSizes &lineStyle;
    Ink ink;
    // The \p level in force; above 0, the text between blocks is a shape and not letters.
    int drawing = 0;
    double clips = 0; // the area of the vector clips drawn so far
};

// Declared ahead because boundedBlock needs it for clips drawn as shapes.
std::string boundedDrawing(const std::string &s, double limit, double &width, double &height);

// One override block's tags ("\fs20\bord2\t(\fscx300)") with the sizes bounded; the line's
// state follows them.
std::string boundedBlock(const std::string &block, LineState &line)
{
    // Characters outside a tag are copied one by one. At each backslash the tag's name and number
    // are read, and the number is replaced only when it is out of range.
    std::string out;
    size_t animationEnd = 0; // inside \t(...) up to here
    for (size_t i = 0; i < block.size();) {
        if (block[i] != '\\') {
            out += block[i++];
            continue;
        }
        size_t j = i + 1;
        while (j < block.size() && std::isalpha(static_cast<unsigned char>(block[j])))
            ++j;
        const std::string name = block.substr(i + 1, j - i - 1);
        // Parentheses are counted so that a clip inside the animation does not end it early. The
        // loop then goes on into the arguments, where tags before animationEnd are recorded as
        // animated; an unclosed animation lasts to the end of the block.
        if (name == "t" && j < block.size() && block[j] == '(') {
            int depth = 0;
            for (size_t k = j; k < block.size(); ++k) {
                depth += block[k] == '(' ? 1 : block[k] == ')' ? -1 : 0;
                if (depth == 0) {
                    animationEnd = k;
                    break;
                }
            }
            if (depth != 0)
                animationEnd = block.size();
        } else if (!name.empty() && name[0] == 'r') {
            // Back to the line's style or the named one.
            const size_t nameEnd = block.find('\\', i + 2);
            // The name runs up to the next backslash, and an unknown one falls back to the line's
            // style. The new Ink also forgets the peaks of earlier animations.
            const auto named = line.styles.find(trimmed(block.substr(i + 2, nameEnd == std::string::npos ? std::string::npos : nameEnd - i - 2)));
            line.ink = Ink(named != line.styles.end() ? named->second : line.lineStyle);
        }
        if ((name == "clip" || name == "iclip") && j < block.size() && block[j] == '(') {
            // A clip drawn as a shape is a picture of its own.
            const size_t close = block.find(')', j);
            const std::string args = block.substr(j + 1, close == std::string::npos ? std::string::npos : close - j - 1);
            // These letters are drawing commands. A rectangular clip has only numbers, so it falls
            // through and is copied unchanged.
            if (args.find_first_of("mnlbsp") != std::string::npos) {
                double w = 0, h = 0;
                const std::string bounded =
                    boundedDrawing(args, SubtitleLimits::DrawingOfSize * std::max(line.bounds.playResX, line.bounds.playResY), w, h);
                // Only added up here; boundedLine compares it with the budget.
                line.clips += w * h;
                out += "\\" + name + "(" + bounded + ")";
                i = close == std::string::npos ? block.size() : close + 1;
                continue;
            }
        }
        const double limit = tagLimit(name, line.bounds);
        // The renderer reads a tag's number after any blanks.
        const size_t from = skipBlanks(block, j);
        const size_t end = numberEnd(block, from);
        // Only the backslash and name are copied here. What follows is handled by the next turns
        // of the loop, so a tag nested in the arguments is still checked.
        if (limit <= 0 || end == from) {
            out += block.substr(i, j - i);
            i = j;
            continue;
        }
        const std::string text = block.substr(from, end - from);
        // A relative size ("\fs+10") multiplies what came before: repeated, it has no bound.
        if (name == "fs" && (text[0] == '+' || text[0] == '-')) {
            i = end;
            continue;
        }
        double v = number(text, 0);
        // A negative drawing level also counts as out of range and becomes 0; other tags may be
        // negative down to -limit.
        const bool bounded = std::abs(v) > limit || (name == "p" && v < 0);
        v = name == "p" ? std::clamp(v, 0.0, limit) : std::clamp(v, -limit, limit);
        if (name == "p")
            line.drawing = int(v);
        line.ink.set(name, v, i < animationEnd);
        // A number within range keeps its original spelling, "2.50" for instance. Blanks between
        // the name and the number are dropped.
        out += "\\" + name + (bounded ? numberText(v) : text);
        i = end;
    }
    return out;
}

// A drawing's numbers bounded, and the area it covers.
std::string boundedDrawing(const std::string &s, double limit, double &width, double &height)
{
    std::string out;
    // Numbers are taken in turn as x and y, and letters between them do not disturb the turn. "m 0
    // 0 l 100 0 100 50" covers x 0 to 100 and y 0 to 50, so the width is 100 and the height 50.
    double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
    int axis = 0;
    for (size_t i = 0; i < s.size();) {
        const size_t end = numberEnd(s, i);
        if (end == i) {
            out += s[i++];
            continue;
        }
        const std::string text = s.substr(i, end - i);
        const double v = std::clamp(number(text, 0), -limit, limit);
        out += std::abs(number(text, 0)) > limit ? numberText(v) : text;
        lo[axis] = std::min(lo[axis], v);
        hi[axis] = std::max(hi[axis], v);
        axis ^= 1;
        i = end;
    }
    // An axis that got no number still has its infinities and counts as 0.
    width = hi[0] >= lo[0] ? hi[0] - lo[0] : 0;
    height = hi[1] >= lo[1] ? hi[1] - lo[1] : 0;
    return out;
}

// Cuts `s` at `size` bytes without splitting a UTF-8 sequence.
void cutUtf8(std::string &s, size_t size)
{
    if (s.size() <= size)
        return;
    // Steps back over continuation bytes to the start of their character: the three bytes of "aé"
    // cut at 2 leave just "a".
    while (size > 0 && (static_cast<unsigned char>(s[size]) & 0xC0) == 0x80)
        --size;
    s.resize(size);
}

// A line's text with its tags bounded, cut at MaxLineBytes and where its letters would cost
// more than `budget`; `cost` gets what the kept text costs.
std::string boundedLine(const std::string &text, LineState &line, double budget, double *cost)
{
    std::string out;
    double spent = 0;
    bool full = false;
    for (size_t i = 0; i < text.size() && !full;) {
        // Looked at once per block or run, so one long run can still pass the limit; the cut after
        // the loop deals with that.
        if (out.size() >= SubtitleLimits::MaxLineBytes)
            break;
        if (text[i] == '{') {
            const size_t close = text.find('}', i);
            if (close != std::string::npos) {
                // Remembers the clip area so far, so that only what this block adds is charged.
                const double clips = line.clips;
                const std::string block = boundedBlock(text.substr(i + 1, close - i - 1), line);
                if (spent + line.clips - clips > budget)
                    break;
                spent += line.clips - clips;
                out += "{" + block + "}";
                i = close + 1;
                continue;
            }
        }
        // The search starts one past `i`, so a brace that is never closed goes along as ordinary
        // text and the loop still moves on.
        size_t next = text.find('{', i + 1);
        if (next == std::string::npos)
            next = text.size();
        const std::string run = text.substr(i, next - i);
        i = next;
        if (line.drawing > 0) {
            // Level \p3 divides coordinates by 4, so a shape 400 wide covers 100 script pixels.
            // The limit is raised by the same factor, and the cost is taken from the divided size.
            const double scale = std::ldexp(1.0, line.drawing - 1);
            double w = 0, h = 0;
            const std::string drawn = boundedDrawing(run, SubtitleLimits::DrawingOfSize * std::max(line.bounds.playResX, line.bounds.playResY) * scale, w, h);
            const double c = line.ink.cost(w / scale, h / scale);
            if (spent + c > budget) {
                // A shape over the budget is left out whole, as half its commands would draw
                // something else; letters below are cut one at a time.
                full = true;
                break;
            }
            spent += c;
            out += drawn;
            continue;
        }
        for (size_t k = 0; k < run.size();) {
            size_t len = 1;
            // Takes the continuation bytes along, so that a character of several bytes is charged
            // once and never split by the budget.
            while (k + len < run.size() && (static_cast<unsigned char>(run[k + len]) & 0xC0) == 0x80)
                ++len;
            // Line breaks and hard spaces are two bytes that belong together and, like blanks,
            // cost nothing.
            const bool escape = run[k] == '\\' && k + 1 < run.size() && (run[k + 1] == 'N' || run[k + 1] == 'n' || run[k + 1] == 'h');
            if (escape)
                len = 2;
            else if (run[k] != ' ' && run[k] != '\t') {
                const double c = line.ink.letter();
                if (spent + c > budget) {
                    full = true;
                    break;
                }
                spent += c;
            }
            out.append(run, k, len);
            k += len;
        }
    }
    if (out.size() > SubtitleLimits::MaxLineBytes) {
        // Never cut inside an override block: its tags would show as text.
        size_t cut = SubtitleLimits::MaxLineBytes;
        // Finds the last block opened at or before the cut. If it closes at or after the cut, or
        // not at all (npos is larger than any position), the cut moves in front of it.
        const size_t open = out.rfind('{', cut);
        if (open != std::string::npos && out.find('}', open) >= cut)
            cut = open;
        cutUtf8(out, cut);
    }
    if (cost)
        *cost = spent;
    return out;
}

// ASS times count hundredths of a second, so milliseconds are rounded: 3661237 becomes 1:01:01.24.
// Negative times become 0.
std::string assTime(int64_t ms)
{
    const int64_t cs = std::max<int64_t>(0, (ms + 5) / 10);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld.%02lld", static_cast<long long>(cs / 360000), static_cast<long long>(cs / 6000 % 60),
                  static_cast<long long>(cs / 100 % 60), static_cast<long long>(cs % 100));
    return buf;
}

// Splits at the first `count` commas; the last part keeps its commas.
std::vector<std::string> splitFields(const std::string &s, size_t count)
{
    // "a,b,c" with a count of 1 gives "a" and "b,c". There is at least one part, even for an empty
    // string, and a count of npos splits at every comma.
    std::vector<std::string> parts;
    size_t from = 0;
    while (parts.size() < count) {
        const size_t comma = s.find(',', from);
        if (comma == std::string::npos)
            break;
        parts.push_back(s.substr(from, comma - from));
        from = comma + 1;
    }
    parts.push_back(s.substr(from));
    return parts;
}

// "FontName=Liberation Sans,FontSize=20" as lower-case field names and values.
std::vector<std::pair<std::string, std::string>> styleOverrides(const std::string &forced)
{
    std::vector<std::pair<std::string, std::string>> out;
    // Parts without an equals sign are dropped. Order is kept, so of two values for one field
    // buildScript ends up with the later.
    for (const std::string &part : splitFields(forced, std::string::npos)) {
        const size_t eq = part.find('=');
        if (eq != std::string::npos)
            out.emplace_back(lower(trimmed(part.substr(0, eq))), trimmed(part.substr(eq + 1)));
    }
    return out;
}

} // namespace

// An empty result means that no conversion is called for: the text is ASCII or UTF-8, or the
// detector has no answer.
std::string detectTextCharset(const char *bytes, size_t size)
{
    uchardet_t detector = uchardet_new();
    // Subtitle files are small; the first megabyte tells.
    uchardet_handle_data(detector, bytes, std::min<size_t>(size, 1u << 20));
    uchardet_data_end(detector);
    // Copied into a string before the detector that owns the name is deleted.
    std::string charset = uchardet_get_charset(detector);
    uchardet_delete(detector);
    const std::string l = lower(charset);
    if (l.empty() || l == "ascii" || l == "utf-8")
        return {};
    return charset;
}

// Turns UTF-16 with a byte order mark into UTF-8 and strips WebVTT blocks. `converted` tells the
// caller that the encoding is settled and need not be detected.
std::string preparedSubtitleText(std::string bytes, bool &converted)
{
    converted = false;
    const auto *u = reinterpret_cast<const unsigned char *>(bytes.data());
    if (bytes.size() >= 2 && ((u[0] == 0xFF && u[1] == 0xFE) || (u[0] == 0xFE && u[1] == 0xFF))) {
        const bool big = u[0] == 0xFE;
        std::u16string units;
        units.reserve(bytes.size() / 2);
        // Starts after the mark and ignores an odd last byte. The bytes 00 41 in big-endian order
        // and 41 00 in little-endian order both give 0x0041.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            units.push_back(big ? char16_t(u[i] << 8 | u[i + 1]) : char16_t(u[i + 1] << 8 | u[i]));
        bytes = QString::fromUtf16(units.data(), qsizetype(units.size())).toStdString();
        converted = true;
    }
    // A UTF-8 mark is stepped over only for the comparison; it stays in the text.
    const size_t bom = startsWith(bytes, "\xEF\xBB\xBF") ? 3 : 0;
    if (bytes.compare(bom, 6, "WEBVTT") == 0)
        bytes = withoutWebVttExtras(bytes);
    return bytes;
}

// The format context goes first because it reads through m_io. The buffer is freed through m_io,
// since FFmpeg may have replaced the one it was given.
SubtitleInput::~SubtitleInput()
{
    m_ctx.reset();
    if (m_io) {
        av_freep(&m_io->buffer);
        avio_context_free(&m_io);
    }
}

// FFmpeg calls this whenever it wants more of m_data. The end is reported as AVERROR_EOF, not as 0
// bytes, and an abort as AVERROR_EXIT, for which open has its own message.
int SubtitleInput::readPacket(void *opaque, uint8_t *buf, int size)
{
    auto *self = static_cast<SubtitleInput *>(opaque);
    if (self->m_interrupt.callback && self->m_interrupt.callback(self->m_interrupt.opaque))
        return AVERROR_EXIT;
    const size_t n = std::min(size_t(size), self->m_data.size() - self->m_pos);
    if (n == 0)
        return AVERROR_EOF;
    std::memcpy(buf, self->m_data.data() + self->m_pos, n);
    self->m_pos += n;
    return int(n);
}

int64_t SubtitleInput::seek(void *opaque, int64_t offset, int whence)
{
    auto *self = static_cast<SubtitleInput *>(opaque);
    const int64_t size = int64_t(self->m_data.size());
    // A question about the size, which must not move the position.
    if (whence == AVSEEK_SIZE)
        return size;
    const int64_t base = (whence & ~AVSEEK_FORCE) == SEEK_CUR ? int64_t(self->m_pos) : (whence & ~AVSEEK_FORCE) == SEEK_END ? size : 0;
    const int64_t to = base + offset;
    // The position right after the last byte is allowed; the next read there reports the end.
    if (to < 0 || to > size)
        return AVERROR(EINVAL);
    self->m_pos = size_t(to);
    return to;
}

bool SubtitleInput::open(const std::string &path, std::string &errorText, const AVIOInterruptCB *interrupt)
{
    if (!checkSourceFile(path, errorText)) {
        // Keeps the reason from checkSourceFile's message, from its first colon on, so that
        // message has to contain one.
        errorText = "Cannot open the subtitle file " + quotedPath(path) + errorText.substr(errorText.find(':'));
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        errorText = "Cannot open the subtitle file " + quotedPath(path) + ": " + std::strerror(errno);
        return false;
    }
    file.seekg(0, std::ios::end);
    const int64_t size = int64_t(file.tellg());
    file.seekg(0);
    // Checked before memory is set aside for the content.
    if (size > SubtitleLimits::MaxFileBytes) {
        errorText = "The file " + quotedPath(path) + " is not a subtitle file: it is far too large for one.";
        return false;
    }
    std::string bytes(size_t(std::max<int64_t>(0, size)), '\0');
    if (!file.read(bytes.data(), std::streamsize(bytes.size()))) {
        errorText = "Cannot read the subtitle file " + quotedPath(path) + ".";
        return false;
    }
    // The callback is copied because readPacket goes on using it after this call has returned.
    if (interrupt)
        m_interrupt = *interrupt;

    AVFormatContext *raw = avformat_alloc_context();
    if (!raw) {
        errorText = "Out of memory.";
        return false;
    }
    raw->interrupt_callback = m_interrupt;
    AVDictionary *opts = nullptr;
    // Keeps FFmpeg to local files, whatever a subtitle file may refer to.
    av_dict_set(&opts, "protocol_whitelist", "file", 0);
    int err = 0;
    if (startsWith(bytes, "# VobSub index file")) {
        // The index names its pictures' file beside it, which the MPEG reader opens.
        av_dict_set(&opts, "format_whitelist", "vobsub,mpeg", 0);
        err = avformat_open_input(&raw, path.c_str(), nullptr, &opts);
    } else {
        bool converted = false;
        // m_data has to be in place before the input is opened, as readPacket serves it from then
        // on.
        m_data = preparedSubtitleText(std::move(bytes), converted);
        m_charset = converted ? std::string() : detectTextCharset(m_data.data(), m_data.size());
        const int bufferSize = 65536;
        auto *buffer = static_cast<unsigned char *>(av_malloc(bufferSize));
        // `this` is handed to the callbacks, so the object must stay at its address while m_io is
        // in use.
        m_io = buffer ? avio_alloc_context(buffer, bufferSize, 0, this, &SubtitleInput::readPacket, nullptr, &SubtitleInput::seek) : nullptr;
        if (!m_io) {
            // Without an I/O context nobody else owns the buffer; av_free accepts null when that
            // allocation was what failed.
            av_free(buffer);
            av_dict_free(&opts);
            avformat_free_context(raw);
            errorText = "Out of memory.";
            return false;
        }
        raw->pb = m_io;
        // Tells FFmpeg that closing the input must leave m_io to its owner.
        raw->flags |= AVFMT_FLAG_CUSTOM_IO;
        av_dict_set(&opts, "format_whitelist", TextSubtitleFormats, 0);
        // With pb set, the path serves only as a name; the content comes from readPacket.
        err = avformat_open_input(&raw, path.c_str(), nullptr, &opts);
    }
    av_dict_free(&opts);
    // avformat_open_input frees the context itself on failure.
    if (err < 0) {
        if (err == AVERROR_EXIT)
            errorText = "The conversion was aborted.";
        else if (err == AVERROR_INVALIDDATA)
            errorText = "The file " + quotedPath(path) + " is not a subtitle file: it is not in a subtitle format that can be read (SRT, ASS/SSA, WebVTT, MicroDVD, SubViewer, VobSub).";
        else
            errorText = "The file " + quotedPath(path) + " is not a subtitle file: " + avErrorText(err);
        return false;
    }
    // Owned from here on, so the failure below needs no clean-up of its own.
    m_ctx.reset(raw);
    if (std::strcmp(raw->iformat->name, "vobsub") == 0) {
        // Only the vobsub reader needs its streams' parameters found by reading.
        err = avformat_find_stream_info(raw, nullptr);
        if (err < 0) {
            errorText = "Cannot read the subtitle file " + quotedPath(path) + ": " + avErrorText(err);
            return false;
        }
    }
    return true;
}

// Bounds a single line outside a script. There are no named styles, so any \r goes back to
// `style`.
std::string boundedLineText(const std::string &text, double playResX, double playResY, const InkSizes &style, double budget, double *cost)
{
    Bounds b;
    b.playResX = playResX;
    b.playResY = playResY;
    const std::map<std::string, InkSizes> noStyles;
    LineState line{b, noStyles, style, Ink(style)};
    return boundedLine(text, line, budget, cost);
}

// Reads the header twice, once for its size and once to rewrite it, and then adds the lines that
// fit. leftOut counts the lines dropped, not those that were only shortened.
std::string buildScript(const std::string &header, const std::string &forcedStyle, std::vector<ScriptLine> lines, size_t &leftOut)
{
    leftOut = 0;
    const auto overrides = styleOverrides(forcedStyle);
    // The script's size first: every bound is relative to it.
    Bounds b;
    double resX = 0, resY = 0;
    std::vector<std::string> headerLines = splitLines(header);
    std::string section;
    for (const std::string &line : headerLines) {
        const std::string t = trimmed(line);
        if (!t.empty() && t[0] == '[')
            section = lower(t);
        else if (section == "[script info]" && startsWith(lower(t), "playresx:"))
            resX = number(t.substr(9), 0);
        else if (section == "[script info]" && startsWith(lower(t), "playresy:"))
            resY = number(t.substr(9), 0);
    }
    // As the renderer fills in a missing size.
    if (resX <= 0 && resY <= 0) {
        resX = 384;
        resY = 288;
    } else if (resY <= 0) {
        // A lone PlayResX of 640 gives a height of 480, and the other way round.
        resY = resX * 3 / 4;
    } else if (resX <= 0) {
        resX = resY * 4 / 3;
    }
    // A script far wider than tall (or the reverse) stretches every letter with it.
    const bool reshaped = resX > resY * 4 || resY > resX * 4;
    // A script of 1920x100 becomes 133.333x100. The height stays, since the limits on sizes are
    // relative to it.
    if (reshaped)
        resX = resY * 4 / 3;
    b.playResX = resX;
    b.playResY = resY;

    std::string out;
    std::vector<std::string> format;
    std::map<std::string, InkSizes> inks;
    std::string firstStyle;
    section.clear();
    // Anything ahead of the first section heading is dropped.
    bool keep = false;
    for (const std::string &line : headerLines) {
        const std::string t = trimmed(line);
        if (!t.empty() && t[0] == '[') {
            section = lower(t);
            // Only the settings and the styles: fonts, pictures and events come from elsewhere.
            keep = section == "[script info]" || section == "[v4+ styles]" || section == "[v4 styles]" || section == "[v4 styles+]";
            if (keep)
                out += line + "\n";
            continue;
        }
        if (!keep)
            continue;
        const std::string l = lower(t);
        if (section == "[script info]") {
            // libass would prefer these values to the storage size set on its renderer.
            if (startsWith(l, "layoutresx:") || startsWith(l, "layoutresy:"))
                continue;
            // A script is reshaped only when it gave both sizes, as one filled in above has a
            // ratio of 4:3, so there is a PlayResX line to replace.
            if (reshaped && startsWith(l, "playresx:")) {
                out += "PlayResX: " + numberText(resX) + "\n";
                continue;
            }
            out += line + "\n";
            continue;
        }
        if (startsWith(l, "format:")) {
            // These column names decide how the style lines after them are read; a style line
            // ahead of them is copied without being bounded.
            format.clear();
            for (const std::string &f : splitFields(t.substr(7), std::string::npos))
                format.push_back(lower(trimmed(f)));
            out += line + "\n";
            continue;
        }
        if (!startsWith(l, "style:") || format.empty()) {
            out += line + "\n";
            continue;
        }
        std::vector<std::string> values = splitFields(t.substr(6), format.size() - 1);
        bool changed = false;
        // Forced values are put in before the limit is applied, so they are bounded too.
        for (size_t i = 0; i < values.size() && i < format.size(); ++i) {
            for (const auto &[field, value] : overrides) {
                if (field == format[i]) {
                    values[i] = value;
                    changed = true;
                }
            }
            const double limit = fieldLimit(format[i], b);
            if (limit > 0) {
                const double v = number(trimmed(values[i]), 0);
                if (std::abs(v) > limit) {
                    values[i] = numberText(std::clamp(v, -limit, limit));
                    changed = true;
                }
            }
        }
        // Taken from the values after overriding and bounding, so the cost estimate matches the
        // style that is written.
        InkSizes ink;
        std::string styleName;
        for (size_t i = 0; i < values.size() && i < format.size(); ++i) {
            const std::string &f = format[i];
            const double v = number(trimmed(values[i]), 0);
            if (f == "name") {
                styleName = trimmed(values[i]);
                // The renderer ignores a leading '*'.
                if (!styleName.empty() && styleName[0] == '*')
                    styleName.erase(0, 1);
            } else if (f == "fontsize")
                ink.fontSize = v;
            else if (f == "scalex")
                ink.scaleX = v;
            else if (f == "scaley")
                ink.scaleY = v;
            else if (f == "outline")
                ink.border = v;
            else if (f == "shadow")
                ink.shadow = v;
        }
        if (firstStyle.empty())
            firstStyle = styleName;
        inks[styleName] = ink;
        // An untouched style keeps its original spelling.
        if (!changed) {
            out += line + "\n";
            continue;
        }
        std::string rebuilt = "Style: ";
        for (size_t i = 0; i < values.size(); ++i)
            rebuilt += (i ? "," : "") + (i == 0 ? trimmed(values[i]) : values[i]);
        out += rebuilt + "\n";
    }
    out += "\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";

    // In time order; of lines that would be on screen together beyond the limits, the later
    // ones are left out.
    std::stable_sort(lines.begin(), lines.end(), [](const ScriptLine &a, const ScriptLine &c) {
        return a.start != c.start ? a.start < c.start : a.order < c.order;
    });
    // Lines now on screen, ordered by their end so that the next to leave is first. A multiset,
    // because several lines may end together.
    struct Shown {
        int64_t end;
        size_t bytes;
        double cost;
        bool operator<(const Shown &o) const { return end < o.end; }
    };
    std::multiset<Shown> shown;
    size_t shownBytes = 0;
    double shownCost = 0;
    // In script pixels like the cost of a line, so the two can be compared whatever size the
    // script has.
    const double budget = SubtitleLimits::MaxInkScreens * resX * resY;
    // A line whose style is missing gets Default, else the first style.
    const auto styleOf = [&](const std::string &name) {
        for (const std::string &n : {trimmed(name), std::string("Default"), firstStyle}) {
            const auto it = inks.find(n);
            if (it != inks.end())
                return it->second;
        }
        return InkSizes{};
    };
    size_t written = 0;
    for (ScriptLine &line : lines) {
        // The fields come without times: layer, style, name, three margins, effect and text. Seven
        // commas make eight parts, and the text keeps its own commas.
        std::vector<std::string> fields = splitFields(line.fields, 7);
        if (fields.size() < 8) {
            ++leftOut;
            continue;
        }
        // A line break in a line's text would start a line of the script's own.
        for (std::string &f : fields)
            std::replace_if(f.begin(), f.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
        // Starts only grow from here on, so a line that has ended by this start cannot overlap a
        // later one.
        while (!shown.empty() && shown.begin()->end <= line.start) {
            shownBytes -= shown.begin()->bytes;
            shownCost -= shown.begin()->cost;
            shown.erase(shown.begin());
        }
        double cost = 0;
        // Brace initialisation keeps the temporary that lineStyle refers to alive as long as
        // `state`.
        LineState state{b, inks, styleOf(fields[1]), Ink(styleOf(fields[1]))};
        // A line is first cut to what could be drawn alone; the test below then adds what is
        // already on screen. With a budget of 10 and 6 in use, a line of 5 is left out, yet a
        // later one of 4 still fits.
        fields[7] = boundedLine(fields[7], state, budget, &cost);
        const size_t bytes = fields[7].size();
        if (written >= SubtitleLimits::MaxLines || int(shown.size()) >= SubtitleLimits::MaxLinesAtOnce
            || shownBytes + bytes > SubtitleLimits::MaxBytesAtOnce || shownCost + cost > budget) {
            ++leftOut;
            continue;
        }
        shown.insert(Shown{line.end, bytes, cost});
        shownBytes += bytes;
        shownCost += cost;
        ++written;
        // The times go in after the layer, as the Format line above has them.
        out += "Dialogue: " + fields[0] + "," + assTime(line.start) + "," + assTime(line.end);
        for (size_t i = 1; i < fields.size(); ++i)
            out += "," + fields[i];
        out += "\n";
    }
    return out;
}

} // namespace mcl
