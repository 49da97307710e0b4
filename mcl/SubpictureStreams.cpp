#include "SubpictureStreams.h"

#include "Pipeline.h"
#include "Source.h"
#include "Subtitles.h"
#include "Tracks.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace mcl {

namespace {

// The burning path's notes end in what it did; a stream's part is left empty instead.
std::string streamNote(std::string text)
{
    for (const char *tail : {"; converted without subtitles.", " Converted without it."}) {
        const size_t at = text.rfind(tail);
        if (at != std::string::npos && at + std::string(tail).size() == text.size())
            text.erase(at);
    }
    return text + "; its subpicture stream is left empty there.";
}

struct FrameSpan {
    int64_t from, to; // frames of the source's part of the output
    int64_t ms;       // when in the script the lines of the span are on
};

} // namespace

std::vector<SubpictureStream> chooseSubpictureStreams(const Settings &settings, const SourceSpec &first, const AVIOInterruptCB &interrupt)
{
    std::vector<SubpictureStream> out;
    if (settings.target != Target::Dvd || (settings.subtitleStreams.empty() && settings.subtitleStreamFiles.empty()))
        return out;
    const auto aborted = [&] {
        if (interrupt.callback && interrupt.callback(interrupt.opaque))
            throw Failure{ErrAborted, "The conversion was aborted."};
    };
    std::string errorText;
    if (!settings.subtitleStreams.empty()) {
        AVInputUPtr in(openMediaFile(first.videoFile, errorText, &interrupt));
        aborted();
        if (!in)
            throw Failure{ErrSourceOpen, errorText};
        const std::vector<TrackEntry> tracks = sourceTracks(in.get(), first.videoFile);
        const auto count = std::count_if(tracks.begin(), tracks.end(), [](const TrackEntry &t) { return t.kind == MCL_TRACK_SUBTITLES; });
        for (const int32_t number : settings.subtitleStreams) {
            const auto t = std::find_if(tracks.begin(), tracks.end(),
                                        [&](const TrackEntry &e) { return e.kind == MCL_TRACK_SUBTITLES && e.number == number; });
            if (t == tracks.end())
                throw Failure{ErrSettings, "The source " + quotedPath(first.videoFile) + " has no subtitle track " + std::to_string(number)
                                               + (count == 0 ? "; it has none." : "; it has " + std::to_string(count) + ".")};
            out.push_back(SubpictureStream{number, std::string(), t->language, t->forced});
        }
    }
    for (const std::string &file : settings.subtitleStreamFiles) {
        TrackEntry t;
        const bool read = subtitleFileTrack(file, t, errorText, &interrupt);
        aborted();
        if (!read)
            throw Failure{ErrSourceOpen, errorText};
        out.push_back(SubpictureStream{0, file, t.language, t.forced});
    }
    if (out.size() > MCL_MAX_SUBTITLE_STREAMS)
        out.resize(MCL_MAX_SUBTITLE_STREAMS);
    return out;
}

struct SubpictureStreams::Track {
    size_t stream = 0;
    bool forced = false;
    std::string file; // the track's file, for notes
    SubpictureEncoder encoder;
    // A text track: its lines drawn for each span of this source's frames in which the same
    // lines are on screen.
    std::unique_ptr<TextSubtitles> text;
    TextPainter painter;
    std::vector<FrameSpan> spans;
    size_t next = 0;
    // A picture track: read along with the pictures.
    std::unique_ptr<PictureSubtitles> picture;
    int64_t lastStart = -1;
    size_t tooLarge = 0;
};

namespace {

// The frame a time of the script falls on: the nearest, as the frame rate filter picks the
// source picture a burned-in line is drawn on.
int64_t frameAt(int64_t ms, AVRational rate)
{
    return std::max<int64_t>(0, av_rescale_rnd(ms, rate.num, int64_t(1000) * rate.den, AV_ROUND_NEAR_INF));
}

// Spans of frames in which the same lines are on, each with a time of the script at which
// they are: a line shorter than a frame shows on none, so there are never more spans than
// frames.
std::vector<FrameSpan> linesToSpans(const std::vector<std::pair<int64_t, int64_t>> &times, AVRational rate)
{
    struct Change {
        int delta = 0;
        int64_t ms = INT64_MIN; // the last change that falls on the frame
    };
    std::map<int64_t, Change> changes;
    for (const auto &[start, end] : times) {
        const int64_t from = frameAt(start, rate), to = frameAt(end, rate);
        if (to <= from)
            continue;
        Change &a = changes[from];
        ++a.delta;
        a.ms = std::max(a.ms, start);
        Change &b = changes[to];
        --b.delta;
        b.ms = std::max(b.ms, end);
    }
    std::vector<FrameSpan> spans;
    int on = 0;
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        on += it->second.delta;
        const auto next = std::next(it);
        if (on > 0 && next != changes.end())
            spans.push_back({it->first, next->first, std::max<int64_t>(0, it->second.ms)});
    }
    return spans;
}

} // namespace

SubpictureStreams::SubpictureStreams(Pipeline &p, const SourceSpec &desc, bool first, const AVFormatContext *source, int64_t origin, int videoW,
                                     int videoH, double seconds)
    : m_p(p), m_desc(desc), m_base(p.videoOut)
{
    const AVRational rate = p.plan.frameRate;
    if (seconds > 0)
        m_limit = std::llround(std::ceil(seconds * av_q2d(rate)));
    for (size_t i = 0; i < p.plan.subpictures.size(); ++i) {
        const SubpictureStream &s = p.plan.subpictures[i];
        m_tracks.push_back(std::make_unique<Track>());
        Track &t = *m_tracks.back();
        t.stream = i;
        t.forced = s.forced;
        std::string errorText;
        if (!t.encoder.open(p.plan.width, p.plan.height, errorText))
            throw Failure{ErrSettings, errorText};
        // Files go with the first source, as the chosen subtitle file does.
        if (s.track <= 0 && !first)
            continue;
        SourceSpec one;
        one.videoFile = desc.videoFile;
        one.subtitleTrack = s.track > 0 ? s.track : MCL_TRACK_AUTO;
        one.subtitleFile = s.track > 0 ? std::string() : s.file;
        SubtitleChoice choice;
        try {
            choice = chooseSubtitles(one, source, std::string(), p.interrupt);
        } catch (const Failure &f) {
            p.checkAbort();
            // A later source without the track leaves its part of the stream empty.
            if (first)
                throw;
            continue;
        }
        if (!choice.note.empty())
            p.conversion.addNote(streamNote(choice.note));
        if (!choice.on)
            continue;
        t.file = choice.file;
        // A track of the source runs on the source's clock; a file's lines count from the
        // film's start.
        const double subsOrigin = choice.sourceClock ? double(origin) / AV_TIME_BASE : std::max(0.0, desc.start);
        if (choice.track.picture) {
            t.picture = std::make_unique<PictureSubtitles>(choice, subsOrigin, p.interrupt);
            if (!t.picture->open(videoW, videoH, errorText)) {
                t.picture.reset();
                p.conversion.addNote(streamNote(errorText));
            }
            continue;
        }
        t.text = std::make_unique<TextSubtitles>(choice, subsOrigin, desc.length, p.interrupt);
        if (!t.text->read(errorText) || !t.painter.load(t.text->script(), t.text->fontFolder(), errorText)) {
            t.text.reset();
            p.conversion.addNote(streamNote(errorText));
            continue;
        }
        if (t.text->leftOut() > 0)
            p.conversion.addNote(std::to_string(t.text->leftOut()) + " subtitle lines of " + quotedPath(choice.file)
                                 + " were left out: too many or too long to be shown at once.");
        t.spans = linesToSpans(t.painter.lineTimes(), rate);
    }
    // A stream without packets does not exist for readers of the file (nor for the disc's
    // tools): each starts with a subpicture that shows nothing, which its first line, when it
    // starts there too, replaces.
    if (!first)
        return;
    Subpicture blank;
    blank.w = blank.h = 2;
    blank.index.assign(4, 0);
    for (auto &t : m_tracks) {
        if (t->text && !t->spans.empty() && t->spans.front().from == 0)
            continue;
        AVPacketUPtr packet = t->encoder.encode(blank, outputTime(0), outputTime(1) - outputTime(0), false);
        if (!packet)
            throw Failure{ErrSettings, "Subtitle streams cannot be written: the DVD subtitle encoder refuses an empty picture."};
        t->lastStart = outputTime(0);
        m_p.pushSubpicture(t->stream, std::move(packet));
    }
}

SubpictureStreams::~SubpictureStreams() = default;

int64_t SubpictureStreams::outputTime(int64_t frame) const
{
    const AVRational rate = m_p.plan.frameRate;
    return av_rescale(m_base + frame, int64_t(90000) * rate.den, rate.num);
}

void SubpictureStreams::advance(int64_t frames, const PicturePlace &place)
{
    // A second ahead of the pictures: the muxer has each subpicture before the pictures it
    // goes with, and never one far ahead of them.
    const int64_t lead = std::llround(std::ceil(av_q2d(m_p.plan.frameRate)));
    for (auto &t : m_tracks)
        emit(*t, frames + lead, m_limit, place);
}

void SubpictureStreams::finish(int64_t frames, const PicturePlace &place)
{
    m_limit = frames;
    for (auto &t : m_tracks) {
        emit(*t, INT64_MAX, frames, place);
        const int number = m_p.plan.subpictures[t->stream].track;
        const std::string track = number > 0 ? "The subtitle track " + std::to_string(number) + " of " : std::string("The subtitle file ");
        if (t->picture && !t->picture->anyDecoded())
            m_p.conversion.addNote(track + quotedPath(t->file) + " holds no lines that can be shown; its subpicture stream is left empty there.");
        if (t->tooLarge > 0)
            m_p.conversion.addNote(std::to_string(t->tooLarge) + " subtitle pictures of " + quotedPath(t->file)
                                   + " were left out of their subpicture stream: too large for a DVD player.");
    }
}

void SubpictureStreams::emit(Track &t, int64_t horizon, int64_t limit, const PicturePlace &place)
{
    if (place.w <= 0 || place.h <= 0)
        return;
    const int outline = outlineWidth(place.frameH);
    const AVRational rate = m_p.plan.frameRate;
    while (t.text && t.next < t.spans.size() && t.spans[t.next].from < horizon) {
        const FrameSpan span = t.spans[t.next++];
        if (span.from >= limit) {
            t.next = t.spans.size();
            break;
        }
        m_p.checkAbort();
        const Subpicture s = reduceToFour(t.painter.paint(span.ms, place), outline);
        if (!s.empty())
            push(t, s, outputTime(span.from), outputTime(std::min(span.to, limit)));
    }
    if (!t.picture)
        return;
    const double fps = av_q2d(rate);
    const double end = limit != INT64_MAX ? double(limit) / fps : double(horizon) / fps + 5;
    PictureSubtitles::Line line;
    while (t.picture->takeLine(horizon == INT64_MAX ? HUGE_VAL : double(horizon) / fps, end, line)) {
        m_p.checkAbort();
        const double from = std::max(0.0, line.start), to = std::min(line.end, end);
        if (from >= to)
            continue;
        const Subpicture s = reduceToFour(pictureCoverage(line.bitmaps, line.canvasW, line.canvasH, place, outline), outline);
        if (!s.empty())
            push(t, s, outputTime(0) + std::llround(from * 90000), outputTime(0) + std::llround(to * 90000));
    }
}

void SubpictureStreams::push(Track &t, const Subpicture &s, int64_t start, int64_t end)
{
    // The muxer takes each stream's packets in time order only; one at the same time replaces
    // the one before.
    if (end <= start || start < t.lastStart)
        return;
    AVPacketUPtr packet = t.encoder.encode(s, start, end - start, t.forced);
    if (!packet) {
        ++t.tooLarge;
        return;
    }
    t.lastStart = start;
    m_p.pushSubpicture(t.stream, std::move(packet));
}

} // namespace mcl
