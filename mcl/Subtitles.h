// Subtitles burned into the picture: which track a source shows, text subtitles (and teletext
// as text) decoded here and drawn by libass, picture subtitles (DVD, DVB, Blu-ray) decoded and
// laid over the converted picture.
#pragma once

#include "AvOwners.h"
#include "Engine.h"
#include "SubtitleText.h"
#include "Subpictures.h"
#include "Tracks.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace mcl {

struct SubtitleChoice {
    bool on = false;
    TrackEntry track;
    std::string file;        // the file that holds the track: the source or a subtitle file
    bool sourceClock = true; // its times are the source's own; a file's count from the film's start
    std::string note;        // why subtitles that were wanted are left out
};

// The subtitles a source shows: the chosen track or file, else a forced track in the
// language of the sound. Throws Failure for a track number the source lacks or a chosen file
// that holds no subtitles.
SubtitleChoice chooseSubtitles(const SourceSpec &desc, const AVFormatContext *source, const std::string &soundLanguage,
                               const AVIOInterruptCB &interrupt);

// A text track's lines of the converted range made into a script of our own, which the burning
// stage (libavfilter's "ass" filter) reads without any format detection of its own.
class TextSubtitles final {
public:
    // `origin`: the range's start in the track's clock, seconds; `length`: the range's length,
    // 0 or less for the rest of the film.
    TextSubtitles(const SubtitleChoice &choice, double origin, double length, const AVIOInterruptCB &interrupt);
    ~TextSubtitles();
    TextSubtitles(const TextSubtitles &) = delete;
    TextSubtitles &operator=(const TextSubtitles &) = delete;
    // Reads and decodes the track; false with the reason when it cannot be read. Throws
    // Failure when the conversion is aborted meanwhile.
    bool read(std::string &errorText);
    // Lines left out because they were beyond SubtitleLimits.
    size_t leftOut() const { return m_leftOut; }
    // The filter drawing the lines, made in `graph` and not yet linked, for a picture of
    // `width` x `height` pixels of aspect `sar` (the part of the output frame the picture
    // fills); nullptr with the reason when it cannot be made.
    AVFilterContext *makeFilter(AVFilterGraph *graph, int width, int height, AVRational sar, std::string &errorText) const;
    // The bounded script and the folder of the fonts it may name (empty when none), for a
    // renderer of one's own.
    const std::string &script() const { return m_script; }
    const std::string &fontFolder() const { return m_fontFolder; }

private:
    // Attached fonts beyond this are not used: a film's fonts are a few megabytes.
    static constexpr size_t MaxFontBytes = 64u << 20;
    void keepFonts(const AVFormatContext *in);

    SubtitleChoice m_choice;
    double m_origin = 0;
    double m_length = 0;
    AVIOInterruptCB m_interrupt;
    std::string m_script;
    std::string m_fontFolder; // fonts the source carries for its styles
    size_t m_fontCount = 0;
    size_t m_leftOut = 0;
};

// A picture subtitle track read along with the conversion: only the lines around the current
// time are kept decoded.
class PictureSubtitles final {
public:
    // `origin`: the range's start in the track's clock, seconds.
    PictureSubtitles(const SubtitleChoice &choice, double origin, const AVIOInterruptCB &interrupt);
    // False with the reason when the track cannot be decoded. `videoWidth` and `videoHeight`
    // are the canvas when the track names none.
    bool open(int videoWidth, int videoHeight, std::string &errorText);
    // Lays the lines shown `seconds` after the range's start over `frame`, whose picture fills
    // the rectangle (x, y, w, h). The frame must be writable.
    void draw(AVFrame *frame, double seconds, int x, int y, int w, int h);

    // One line for a stream of its own, with its end: its own, else when the next line starts,
    // else `lastEnd`.
    struct Line {
        double start = 0, end = 0;
        int canvasW = 0, canvasH = 0;
        std::vector<SubBitmap> bitmaps;
    };
    // Takes the next line with pictures that starts before `horizon` (seconds after the
    // range's start); false when there is none (yet). Not to be mixed with draw().
    bool takeLine(double horizon, double lastEnd, Line &line);
    // Whether any line was decoded at all.
    bool anyDecoded() const { return m_decoded > 0; }

private:
    using Bitmap = SubBitmap;
    struct Placed {
        int x = 0, y = 0, w = 0, h = 0;
        std::vector<uint8_t> y8, u8, v8, a8;
    };
    struct Event {
        double start = 0;
        double end = 0;
        bool endKnown = false; // otherwise until the next event
        std::vector<Bitmap> bitmaps;
        int canvasW = 0, canvasH = 0; // the display the positions are for
        int placedFor[4] = {-1, -1, -1, -1};
        std::vector<Placed> placed;
    };
    void advance(double seconds);
    void readOne();
    void place(Event &e, int x, int y, int w, int h);

    SubtitleChoice m_choice;
    double m_origin = 0;
    AVIOInterruptCB m_interrupt;
    AVInputUPtr m_in;                    // the source itself
    std::unique_ptr<SubtitleInput> m_file; // or a subtitle file
    AVFormatContext *m_ctx = nullptr;    // whichever of the two is read
    AVCodecContextUPtr m_dec;
    AVPacketUPtr m_packet;
    int m_stream = -1;
    int m_videoW = 0, m_videoH = 0;
    bool m_eof = false;
    int64_t m_decoded = 0;
    std::deque<Event> m_events;
};

} // namespace mcl
