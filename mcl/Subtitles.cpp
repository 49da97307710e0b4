/*
 * Picks the subtitles for one conversion and turns them into something that can be shown.
 * chooseSubtitles settles on a track or file and returns a SubtitleChoice, which either of two
 * readers then takes. TextSubtitles decodes its lines up front in read(), which builds a bounded
 * ASS script in memory, and makeFilter() later hands that script to FFmpeg's "ass" filter.
 * PictureSubtitles decodes bitmaps as they are needed into a queue of events, which draw() blends
 * into frames and takeLine() hands out one by one. Both readers open the file for themselves and
 * count time from the start of the converted range.
 */
#include "Subtitles.h"

#include "MclDef.h"
#include "Output.h"
#include "Source.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace mcl {

namespace {

std::string quotedPath(const std::string &path) { return "\"" + path + "\""; }

// Made to stand in the middle of a sentence, for example: subtitle track 3 (subrip, eng). The
// language is left out with its comma when it is empty.
std::string trackName(const TrackEntry &t)
{
    return "subtitle track " + std::to_string(t.number) + " (" + t.codec + (t.language.empty() ? "" : ", " + t.language) + ")";
}

// Turns a subtitle file (or a subtitle file beside the source) into the choice, or a text
// saying why it cannot be.
bool fileChoice(const std::string &path, const TrackEntry *listed, SubtitleChoice &c, std::string &errorText, const AVIOInterruptCB &interrupt)
{
    // Filled apart from `c`, so a file that cannot be used leaves the caller's choice as it was.
    TrackEntry t;
    if (!subtitleFileTrack(path, t, errorText, &interrupt))
        return false;
    // A file that was listed beside the source keeps the number, language and forced mark of the
    // listing, since those are what it was chosen by. The rest, such as codec and stream index,
    // comes from opening the file itself.
    if (listed) {
        const int number = listed->number;
        t.number = number;
        t.language = listed->language;
        t.forced = listed->forced;
    }
    c.on = true;
    c.track = t;
    c.file = path;
    // False makes the readers open the file through SubtitleInput instead of openMediaFile. For
    // text it also means no seek before reading and no early stop past the range.
    c.sourceClock = false;
    return true;
}

} // namespace

// An explicit file comes first, then a track number above zero, and otherwise the first forced
// track in the language of the sound. A file or number that was asked for and cannot be had throws
// Failure. For an automatic pick an unreadable file only leaves a note, and finding no forced
// track leaves the choice off without one.
SubtitleChoice chooseSubtitles(const SourceSpec &desc, const AVFormatContext *source, const std::string &soundLanguage,
                               const AVIOInterruptCB &interrupt)
{
    SubtitleChoice c;
    if (desc.subtitleTrack == MCL_SUBTITLES_NONE)
        return c;
    std::string errorText;
    if (!desc.subtitleFile.empty()) {
        if (!fileChoice(desc.subtitleFile, nullptr, c, errorText, interrupt))
            throw Failure{ErrSourceOpen, errorText};
        return c;
    }
    const std::vector<TrackEntry> tracks = sourceTracks(source, desc.videoFile);
    const TrackEntry *chosen = nullptr;
    int count = 0;
    for (const TrackEntry &t : tracks) {
        if (t.kind != MCL_TRACK_SUBTITLES)
            continue;
        // Counted before the test below, so that the message about a wrong number can say how many
        // subtitle tracks there are.
        ++count;
        if (desc.subtitleTrack > 0 ? t.number == desc.subtitleTrack : (!chosen && t.forced && sameLanguage(t.language, soundLanguage)))
            chosen = &t;
    }
    if (!chosen) {
        if (desc.subtitleTrack > 0)
            throw Failure{ErrSettings, "The source " + quotedPath(desc.videoFile) + " has no subtitle track " + std::to_string(desc.subtitleTrack)
                                           + (count == 0 ? "; it has none." : "; it has " + std::to_string(count) + ".")};
        return c;
    }
    if (!chosen->file.empty()) {
        if (!fileChoice(chosen->file, chosen, c, errorText, interrupt)) {
            if (desc.subtitleTrack > 0)
                throw Failure{ErrSourceOpen, errorText};
            c = SubtitleChoice{};
            c.note = errorText + " Converted without it.";
        }
        return c;
    }
    const AVStream *st = source->streams[chosen->stream];
    // A track inside the source without a decoder gives a note and no subtitles, whether it was
    // asked for by number or picked automatically.
    if (!avcodec_find_decoder(st->codecpar->codec_id)) {
        c.note = "The " + trackName(*chosen) + " of " + quotedPath(desc.videoFile) + " cannot be decoded; converted without subtitles.";
        return c;
    }
    c.on = true;
    // Copied, because `chosen` points into the local list of tracks, which ends with this
    // function.
    c.track = *chosen;
    c.file = desc.videoFile;
    c.sourceClock = true;
    return c;
}

TextSubtitles::TextSubtitles(const SubtitleChoice &choice, double origin, double length, const AVIOInterruptCB &interrupt)
    : m_choice(choice), m_origin(origin), m_length(length), m_interrupt(interrupt)
{
}

// Returns false with errorText set when the track cannot be used, and throws Failure when the
// conversion is aborted. A source track that merely has no lines in the range still returns true,
// with a script without lines. It has to succeed before makeFilter() has a script to show.
bool TextSubtitles::read(std::string &errorText)
{
    const auto aborted = [this] { return m_interrupt.callback && m_interrupt.callback(m_interrupt.opaque); };
    const auto cannotRead = [&](const std::string &why) {
        errorText = "The " + trackName(m_choice.track) + " of " + quotedPath(m_choice.file) + " cannot be read" + (why.empty() ? "" : " (" + why + ")");
        return false;
    };
    AVInputUPtr source;
    SubtitleInput file;
    AVFormatContext *in = nullptr;
    std::string charset;
    if (m_choice.sourceClock) {
        source.reset(openMediaFile(m_choice.file, errorText, &m_interrupt));
        in = source.get();
    } else if (file.open(m_choice.file, errorText, &m_interrupt)) {
        in = file.get();
        charset = file.charset();
    }
    // Asked before looking at `in`: an abort also makes the opening fail, and would otherwise be
    // reported as an unreadable file.
    if (aborted())
        throw Failure{ErrAborted, "The conversion was aborted."};
    if (!in)
        return false;
    const int stream = m_choice.track.stream;
    // The index comes from an earlier opening of the file, so it is checked again against this
    // one. The test for a negative value has to precede the cast to unsigned.
    if (stream < 0 || unsigned(stream) >= in->nb_streams || in->streams[stream]->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE)
        return cannotRead("it is missing");
    for (unsigned i = 0; i < in->nb_streams; ++i)
        in->streams[i]->discard = int(i) == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    // Has to happen while `in` is open, as the font data belongs to its streams. Discarding their
    // packets above does not matter, because attachments are read from extradata.
    keepFonts(in);
    const AVStream *st = in->streams[stream];
    const AVCodec *codec = avcodec_find_decoder(st->codecpar->codec_id);
    AVCodecContextUPtr dec(codec ? avcodec_alloc_context3(codec) : nullptr);
    if (!dec || avcodec_parameters_to_context(dec.get(), st->codecpar) < 0)
        return cannotRead("no decoder");
    // The decoder needs the time base to turn packet times into sub.pts, which is used first when
    // a line is timed below.
    dec->pkt_timebase = st->time_base;
    AVDictionary *opts = nullptr;
    // Lets the decoder convert the text to UTF-8. The set is known only for files read through
    // SubtitleInput; for a track of the source it stays empty.
    if (!charset.empty())
        av_dict_set(&opts, "sub_charenc", charset.c_str(), 0);
    if (st->codecpar->codec_id == AV_CODEC_ID_DVB_TELETEXT) {
        // Teletext as text, and only the pages a broadcaster marks as subtitles.
        av_dict_set(&opts, "txt_format", "text", 0);
        av_dict_set(&opts, "txt_page", "subtitle", 0);
    }
    const int opened = avcodec_open2(dec.get(), codec, &opts);
    // avcodec_open2 leaves the options it did not use in the dictionary, so it is freed whether or
    // not the opening worked.
    av_dict_free(&opts);
    if (opened < 0)
        return cannotRead(avErrorText(opened));

    // A line shown a little before the range's start may still be on at its start. A subtitle
    // file is read whole by its reader anyway.
    if (m_choice.sourceClock && m_origin - 30 > 0) {
        // The wanted time is also the upper bound, so the seek lands at or before it. With an
        // origin of 100 s it asks for 70 s, or 70000000 in AV_TIME_BASE units.
        const int64_t ts = int64_t((m_origin - 30) * AV_TIME_BASE);
        avformat_seek_file(in, -1, INT64_MIN, ts, ts, 0);
    }
    const int64_t originMs = std::llround(m_origin * 1000);
    // Without a length the range is open. A quarter of INT64_MAX stands for that, so that adding
    // the 5000 ms of slack further down cannot overflow.
    const int64_t lengthMs = m_length > 0 ? std::llround(m_length * 1000) : INT64_MAX / 4;
    // One decoded page, in milliseconds from the range's start, so `start` is negative for a line
    // that began earlier. `end` means nothing until endKnown is set or the pass after sorting
    // fills it in. A page without texts is kept, because its start ends an open line before it.
    struct Decoded {
        int64_t start, end;
        bool endKnown;
        std::vector<std::string> texts;
    };
    std::vector<Decoded> decoded;
    int64_t packets = 0, subtitles = 0;
    AVPacketUPtr pkt = makePacket();
    // Decodes one packet and returns true when the decoder gave a subtitle, even if that one is
    // then dropped for starting past the range. The draining loop at the end relies on this to
    // know when to stop.
    auto take = [&](const AVPacket *p) {
        AVSubtitle sub{};
        int got = 0;
        if (avcodec_decode_subtitle2(dec.get(), &sub, &got, const_cast<AVPacket *>(p)) < 0 || !got)
            return false;
        ++subtitles;
        // The decoder's own time is preferred, then the packet's, each brought to milliseconds
        // from its own unit. With neither, the line counts from zero on the file's clock.
        int64_t at = 0;
        if (sub.pts != AV_NOPTS_VALUE)
            at = av_rescale_q(sub.pts, AV_TIME_BASE_Q, AVRational{1, 1000});
        else if (p->pts != AV_NOPTS_VALUE)
            at = av_rescale_q(p->pts, st->time_base, AVRational{1, 1000});
        Decoded d{at + sub.start_display_time - originMs, 0, false, {}};
        // UINT32_MAX means the line stays until the next one, so it is not taken as an end.
        // Example: a subtitle at 12500 ms with display times 0 and 2000 and an origin of 10000 ms
        // runs from 2500 to 4500. Failing that, the packet's duration is used, and failing both
        // the end stays open.
        if (sub.end_display_time > sub.start_display_time && sub.end_display_time != UINT32_MAX) {
            d.end = at + sub.end_display_time - originMs;
            d.endKnown = true;
        } else if (p->duration > 0) {
            d.end = at + av_rescale_q(p->duration, st->time_base, AVRational{1, 1000}) - originMs;
            d.endKnown = true;
        }
        for (unsigned i = 0; i < sub.num_rects; ++i) {
            const AVSubtitleRect *r = sub.rects[i];
            if (r->type == SUBTITLE_ASS && r->ass) {
                // "ReadOrder,Layer,Style,...": the read order is ours to give.
                const char *comma = std::strchr(r->ass, ',');
                // Keeps what follows the first comma, so "7,0,Default,..." becomes
                // "0,Default,...", the field order ScriptLine expects. A text without a comma is
                // dropped.
                if (comma)
                    d.texts.emplace_back(comma + 1);
            } else if (r->type == SUBTITLE_TEXT && r->text) {
                std::string text;
                // An event of a script is a single line, so a raw line break would cut it short;
                // \N is the break ASS draws. The fields put in front name the style Default, which
                // the fallback header below defines.
                for (const char *c = r->text; *c; ++c)
                    text += *c == '\n' ? std::string("\\N") : std::string(1, *c);
                d.texts.push_back("0,Default,,0,0,0,," + text);
            }
        }
        // Lines far past the range are of no use; an empty page still ends the one before.
        if (d.start < lengthMs)
            decoded.push_back(std::move(d));
        avsubtitle_free(&sub);
        return true;
    };
    for (;;) {
        const int err = av_read_frame(in, pkt.get());
        if (aborted())
            throw Failure{ErrAborted, "The conversion was aborted."};
        // The abort is tested first, as an interrupted read also comes back as an error and would
        // pass for the end of the file.
        if (err < 0)
            break; // a damaged end costs its lines, never the conversion
        if (pkt->stream_index == stream) {
            ++packets;
            // Worked out before the packet is unreferenced, which resets its time. In a range of
            // 60000 ms the first packet later than 65000 ms is still decoded, and then reading
            // stops. The five seconds allow for packets that are not quite in order.
            const bool past = pkt->pts != AV_NOPTS_VALUE && av_rescale_q(pkt->pts, st->time_base, AVRational{1, 1000}) - originMs > lengthMs + 5000;
            take(pkt.get());
            av_packet_unref(pkt.get());
            // The source's other streams need not be read past the range for its lines.
            if (past && m_choice.sourceClock)
                break;
            continue;
        }
        av_packet_unref(pkt.get());
    }
    // Such decoders hold subtitles back and give them out when fed empty packets. The bound of 64
    // keeps a decoder that goes on producing from looping without end.
    if (codec->capabilities & AV_CODEC_CAP_DELAY) {
        AVPacketUPtr empty = makePacket();
        for (int i = 0; i < 64 && take(empty.get()); ++i) {
        }
    }

    // A file without lines, or a track whose data gives none (teletext without subtitle
    // pages), is worth a note; a track may just have no lines in the range.
    if (subtitles == 0 && (!m_choice.sourceClock || packets > 0)) {
        errorText = "The " + trackName(m_choice.track) + " of " + quotedPath(m_choice.file) + " holds no lines that can be shown";
        return false;
    }
    // Open ends are taken from the next entry, so the pages must be in order of time. A stable
    // sort keeps pages with the same start in the order they were decoded, which `order` then
    // records.
    std::stable_sort(decoded.begin(), decoded.end(), [](const Decoded &a, const Decoded &b) { return a.start < b.start; });
    std::vector<ScriptLine> lines;
    int64_t order = 0;
    for (size_t i = 0; i < decoded.size(); ++i) {
        Decoded &d = decoded[i];
        // Without an end of its own a line stays until the next one.
        if (!d.endKnown)
            d.end = i + 1 < decoded.size() ? decoded[i + 1].start : std::min<int64_t>(d.start + 86400000, lengthMs);
        // Lines wholly outside the range, or with no duration, go; the others are cut to it below.
        // A line from -1500 to 2500 becomes 0 to 2500.
        if (d.end <= 0 || d.start >= lengthMs || d.end <= d.start)
            continue;
        for (std::string &text : d.texts)
            lines.push_back(ScriptLine{std::max<int64_t>(0, d.start), std::min(d.end, lengthMs), order++, std::move(text)});
    }
    // Taken by its stated size. It supplies the settings and styles that buildScript reads.
    std::string header = dec->subtitle_header ? std::string(reinterpret_cast<const char *>(dec->subtitle_header), size_t(dec->subtitle_header_size))
                                              : std::string();
    if (header.empty())
        header = "[Script Info]\nScriptType: v4.00+\nPlayResX: 384\nPlayResY: 288\n\n[V4+ Styles]\n"
                 "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, "
                 "StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
                 "Style: Default,Arial,16,&Hffffff,&Hffffff,&H0,&H0,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,1\n";
    // Plain text gets letters big and outlined enough for a television across the room, and
    // stays inside the part of the picture every set shows. ASS keeps its own styles.
    const std::string forced =
        m_choice.track.styled ? std::string() : "FontName=Liberation Sans,FontSize=20,Outline=1.5,Shadow=0.75,MarginV=24,MarginL=20,MarginR=20";
    // The script is kept as a member because makeFilter() writes it out later, when this reading
    // of the file is long closed.
    m_script = buildScript(header, forced, std::move(lines), m_leftOut);
    return true;
}

// Removes just the names keepFonts() made, then the folder, which goes only if it is empty by
// then. The error code forms are used so that nothing is thrown from a destructor, and a font file
// that was never written does no harm. Filters reading the folder should be finished first.
TextSubtitles::~TextSubtitles()
{
    if (m_fontFolder.empty())
        return;
    std::error_code ec;
    for (size_t i = 0; i < m_fontCount; ++i)
        std::filesystem::remove(m_fontFolder + "/font" + std::to_string(i), ec);
    std::filesystem::remove(m_fontFolder, ec);
}

void TextSubtitles::keepFonts(const AVFormatContext *in)
{
    // Styled tracks name fonts the film carries (Matroska attachments), as players use them.
    // The renderer takes them only from a folder, which it reads while it draws: one of ours,
    // with names we make, kept until the conversion of this source ends.
    std::vector<std::pair<const uint8_t *, size_t>> fonts;
    // Gathers first and creates the folder only when there is a font to put in it. The list holds
    // pointers into the streams' extradata, so it must not outlive `in`.
    size_t total = 0;
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const AVStream *st = in->streams[i];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_ATTACHMENT || !st->codecpar->extradata || st->codecpar->extradata_size <= 0)
            continue;
        const AVDictionaryEntry *mime = av_dict_get(st->metadata, "mimetype", nullptr, 0);
        const AVDictionaryEntry *name = av_dict_get(st->metadata, "filename", nullptr, 0);
        // Lowercased below, so that "ARIAL.TTF" counts as ttf. The ending decides when the MIME
        // type is absent or does not name a font.
        std::string ext = name && name->value && std::strrchr(name->value, '.') ? std::strrchr(name->value, '.') + 1 : "";
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        const bool font = (mime && mime->value && (std::strstr(mime->value, "font") || std::strstr(mime->value, "opentype")))
            || ext == "ttf" || ext == "otf" || ext == "ttc";
        const size_t size = size_t(st->codecpar->extradata_size);
        // A font that would take the total over MaxFontBytes is passed over by itself; a smaller
        // one after it may still fit.
        if (!font || total + size > MaxFontBytes)
            continue;
        total += size;
        fonts.emplace_back(st->codecpar->extradata, size);
    }
    if (fonts.empty())
        return;
    std::error_code ec;
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "framewell-fonts-XXXXXX").string();
    // mkdtemp writes the final name over the X's in `pattern` and creates the folder. m_fontFolder
    // is set only after that worked, so an empty one tells the destructor and makeFilter() that
    // there are no fonts. Failure here is not reported: the lines are then drawn with other fonts.
    if (ec || !::mkdtemp(pattern.data()))
        return;
    m_fontFolder = pattern;
    for (const auto &[data, size] : fonts) {
        std::ofstream f(m_fontFolder + "/font" + std::to_string(m_fontCount++), std::ios::binary);
        f.write(reinterpret_cast<const char *>(data), std::streamsize(size));
    }
}

// Returns a filter that belongs to `graph` and is ready to be linked, or null with errorText set.
// It changes nothing in this object, so it can be called again for another graph, each call making
// its own copy of the script.
AVFilterContext *TextSubtitles::makeFilter(AVFilterGraph *graph, int width, int height, AVRational sar, std::string &errorText) const
{
    const AVFilter *filter = avfilter_get_by_name("ass");
    if (!filter) {
        errorText = "Text subtitles cannot be shown: this FFmpeg was built without libass.";
        return nullptr;
    }
    // The script lives in memory only: nothing is left behind, whatever ends the conversion,
    // and no name of the user's reaches the filter.
    const int fd = memfd_create("framewell-subtitles", MFD_CLOEXEC);
    bool written = fd >= 0;
    // write() may take only part of the script, so `done` moves on by what was taken. A call
    // interrupted by a signal is repeated; any other error, or a write of nothing, ends the loop
    // as failed.
    for (size_t done = 0; written && done < m_script.size();) {
        const ssize_t n = ::write(fd, m_script.data() + done, m_script.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        written = n > 0;
        done += size_t(std::max<ssize_t>(0, n));
    }
    if (!written) {
        if (fd >= 0)
            ::close(fd);
        errorText = "Text subtitles cannot be shown: " + std::string(std::strerror(errno));
        return nullptr;
    }
    AVFilterContext *ctx = avfilter_graph_alloc_filter(graph, filter, "subtitles");
    if (!ctx) {
        ::close(fd);
        errorText = "Out of memory.";
        return nullptr;
    }
    // Opening this path gives the filter a file position of its own at the start, so the
    // descriptor need not be rewound after writing. It must stay open until the filter has been
    // initialised.
    const std::string name = "/proc/self/fd/" + std::to_string(fd);
    // The options have to be set before the initialisation below, which is when the filter reads
    // them. The search flag reaches those kept in the filter's private part.
    av_opt_set(ctx, "filename", name.c_str(), AV_OPT_SEARCH_CHILDREN);
    if (!m_fontFolder.empty())
        av_opt_set(ctx, "fontsdir", m_fontFolder.c_str(), AV_OPT_SEARCH_CHILDREN);
    // The size the lines are laid out for is the picture as displayed, so that letters keep
    // their shape on the output's non-square pixels.
    const int displayW = std::max(2, int(std::lround(width * av_q2d(sar))));
    // Example: 720x576 with a sample aspect ratio of 64:45 is displayed 1024 wide, so the size
    // given is "1024x576".
    const std::string size = std::to_string(displayW) + "x" + std::to_string(height);
    av_opt_set(ctx, "original_size", size.c_str(), AV_OPT_SEARCH_CHILDREN);
    // The filter reads the whole script here.
    const int err = avfilter_init_str(ctx, nullptr);
    ::close(fd);
    if (err < 0) {
        // Also takes the filter out of the graph, so the caller has nothing to clean up after a
        // null.
        avfilter_free(ctx);
        errorText = "The " + trackName(m_choice.track) + " of " + quotedPath(m_choice.file) + " cannot be shown (" + avErrorText(err) + ")";
        return nullptr;
    }
    return ctx;
}

PictureSubtitles::PictureSubtitles(const SubtitleChoice &choice, double origin, const AVIOInterruptCB &interrupt)
    : m_choice(choice), m_origin(origin), m_interrupt(interrupt), m_packet(makePacket())
{
}

// Must succeed before draw() or takeLine() is called, since both read through the context and
// decoder set up here. m_ctx only borrows the context; m_in or m_file owns it and has to live as
// long as packets are read.
bool PictureSubtitles::open(int videoWidth, int videoHeight, std::string &errorText)
{
    if (m_choice.sourceClock) {
        m_in.reset(openMediaFile(m_choice.file, errorText, &m_interrupt));
        m_ctx = m_in.get();
    } else {
        m_file = std::make_unique<SubtitleInput>();
        if (m_file->open(m_choice.file, errorText, &m_interrupt))
            m_ctx = m_file->get();
    }
    if (!m_ctx)
        return false;
    m_stream = m_choice.track.stream;
    if (m_stream < 0 || unsigned(m_stream) >= m_ctx->nb_streams) {
        errorText = "The " + trackName(m_choice.track) + " of " + quotedPath(m_choice.file) + " is missing";
        return false;
    }
    // Only the subtitle packets are wanted from this reading of the file.
    for (unsigned i = 0; i < m_ctx->nb_streams; ++i)
        m_ctx->streams[i]->discard = int(i) == m_stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    const AVStream *st = m_ctx->streams[m_stream];
    const AVCodec *codec = avcodec_find_decoder(st->codecpar->codec_id);
    m_dec.reset(codec ? avcodec_alloc_context3(codec) : nullptr);
    if (!m_dec || avcodec_parameters_to_context(m_dec.get(), st->codecpar) < 0) {
        errorText = "The " + trackName(m_choice.track) + " of " + quotedPath(m_choice.file) + " cannot be decoded";
        return false;
    }
    m_dec->pkt_timebase = st->time_base;
    if (avcodec_open2(m_dec.get(), codec, nullptr) < 0) {
        errorText = "The " + trackName(m_choice.track) + " of " + quotedPath(m_choice.file) + " cannot be decoded";
        return false;
    }
    // Kept as the canvas for tracks that give no display size of their own.
    m_videoW = videoWidth;
    m_videoH = videoHeight;
    // A line shown a little before the range's start may still be on at its start.
    const double from = m_origin - 10;
    if (from > 0) {
        const int64_t ts = int64_t(from * AV_TIME_BASE);
        avformat_seek_file(m_ctx, -1, INT64_MIN, ts, ts, 0);
    }
    return true;
}

// Reads one packet and adds at most one event, so callers loop until the queue reaches far enough
// or m_eof is set. Packets of other streams that still come through are dropped.
void PictureSubtitles::readOne()
{
    const int err = av_read_frame(m_ctx, m_packet.get());
    if (err < 0) {
        // A damaged subtitle track costs its lines, never the conversion.
        m_eof = true;
        return;
    }
    if (m_packet->stream_index != m_stream) {
        av_packet_unref(m_packet.get());
        return;
    }
    AVSubtitle sub{};
    int got = 0;
    const AVRational tb = m_ctx->streams[m_stream]->time_base;
    if (avcodec_decode_subtitle2(m_dec.get(), &sub, &got, m_packet.get()) >= 0 && got) {
        double at = 0;
        if (sub.pts != AV_NOPTS_VALUE)
            at = double(sub.pts) / AV_TIME_BASE;
        else if (m_packet->pts != AV_NOPTS_VALUE)
            at = double(m_packet->pts) * av_q2d(tb);
        Event e;
        // The display the positions are for: the track's own, else for DVB the standard
        // 720x576 one (EN 300 743), else the picture.
        if (m_dec->width > 0 && m_dec->height > 0) {
            e.canvasW = m_dec->width;
            e.canvasH = m_dec->height;
        } else if (m_dec->codec_id == AV_CODEC_ID_DVB_SUBTITLE) {
            e.canvasW = 720;
            e.canvasH = 576;
        } else {
            e.canvasW = m_videoW;
            e.canvasH = m_videoH;
        }
        // Seconds from the range's start, negative for a line that began before it.
        e.start = at + sub.start_display_time / 1000.0 - m_origin;
        if (sub.end_display_time > sub.start_display_time && sub.end_display_time != UINT32_MAX) {
            e.end = at + sub.end_display_time / 1000.0 - m_origin;
            e.endKnown = true;
        } else if (m_packet->duration > 0 && sub.num_rects > 0) {
            e.end = at + double(m_packet->duration) * av_q2d(tb) - m_origin;
            e.endKnown = true;
        }
        for (unsigned i = 0; i < sub.num_rects; ++i) {
            const AVSubtitleRect *r = sub.rects[i];
            // Only paletted bitmaps are taken: data[0] holds one index per pixel and data[1] the
            // 32-bit colours they stand for.
            if (r->type != SUBTITLE_BITMAP || r->w <= 0 || r->h <= 0 || !r->data[0] || !r->data[1])
                continue;
            Bitmap b;
            b.x = r->x;
            b.y = r->y;
            b.w = r->w;
            b.h = r->h;
            // Stored without padding between rows, whereas the source rows are linesize[0] bytes
            // apart. That is why the two indexes below are worked out differently.
            b.argb.resize(size_t(r->w) * size_t(r->h));
            const auto *palette = reinterpret_cast<const uint32_t *>(r->data[1]);
            for (int j = 0; j < r->h; ++j)
                for (int i2 = 0; i2 < r->w; ++i2)
                    b.argb[size_t(j) * size_t(r->w) + size_t(i2)] = palette[r->data[0][j * r->linesize[0] + i2]];
            e.bitmaps.push_back(std::move(b));
        }
        // Queued even without bitmaps, because the start of an empty event is what clears the one
        // before.
        m_events.push_back(std::move(e));
        ++m_decoded;
        avsubtitle_free(&sub);
    }
    av_packet_unref(m_packet.get());
}

// Brings the queue to `seconds`, which must not go backwards from call to call, as events that
// have ended are dropped for good.
void PictureSubtitles::advance(double seconds)
{
    // One event past `seconds` tells when the ones before it end.
    while (!m_eof && (m_events.empty() || m_events.back().start <= seconds))
        readOne();
    // An event gives way when the next starts, whatever end it had: one from 1 to 5 s followed by
    // one at 3 s ends at 3 s. The last event is left alone, so with an open end it stays on until
    // another arrives, or to the end if none does. Writing i + 1 < size() also copes with an empty
    // queue.
    for (size_t i = 0; i + 1 < m_events.size(); ++i) {
        if (!m_events[i].endKnown || m_events[i].end > m_events[i + 1].start) {
            m_events[i].end = m_events[i + 1].start;
            m_events[i].endKnown = true;
        }
    }
    while (!m_events.empty() && m_events.front().endKnown && m_events.front().end <= seconds)
        m_events.pop_front();
}

// Hands out the next line starting no later than `horizon`, or returns false when there is none
// yet. Events are taken off the same queue draw() uses, so using both on one object would make
// each lose lines to the other.
bool PictureSubtitles::takeLine(double horizon, double lastEnd, Line &line)
{
    for (;;) {
        // One line past the front tells when the front one ends.
        while (!m_eof && (m_events.empty() || m_events.back().start <= horizon))
            readOne();
        if (m_events.empty() || m_events.front().start > horizon)
            return false;
        Event &e = m_events.front();
        // An open end becomes `lastEnd`, then the next event's start cuts it if that is earlier.
        // With a known end of 9 s and a next start of 6 s the line ends at 6 s, so lines handed
        // out in order do not overlap.
        double end = e.endKnown ? e.end : lastEnd;
        if (m_events.size() > 1)
            end = std::min(end, m_events[1].start);
        line.start = e.start;
        line.end = end;
        line.canvasW = e.canvasW;
        line.canvasH = e.canvasH;
        // The bitmaps are moved out and the rest copied before pop_front(), after which `e` refers
        // to nothing.
        line.bitmaps = std::move(e.bitmaps);
        m_events.pop_front();
        // Empty pages, lines with no duration and lines over before the range starts are consumed
        // here and the search goes on.
        if (!line.bitmaps.empty() && line.end > line.start && line.end > 0)
            return true;
    }
}

// Scales an event's bitmaps from its canvas to the picture's rectangle in the frame and converts
// them to YUV with alpha. The result is kept in the event and made again only when the rectangle
// changes, so a line on screen for many frames is scaled once.
void PictureSubtitles::place(Event &e, int x, int y, int w, int h)
{
    const int key[4] = {x, y, w, h};
    if (std::equal(key, key + 4, e.placedFor))
        return;
    std::copy(key, key + 4, e.placedFor);
    e.placed.clear();
    // Example: a 720 wide canvas on a picture 1440 wide at x = 10 doubles sizes, so a bitmap at 90
    // that is 180 wide lands at 190 and is 360 wide.
    const double sx = double(w) / std::max(1, e.canvasW);
    const double sy = double(h) / std::max(1, e.canvasH);
    for (const Bitmap &b : e.bitmaps) {
        Placed p;
        p.x = x + int(std::lround(b.x * sx));
        p.y = y + int(std::lround(b.y * sy));
        // At least one pixel each way, since a small bitmap could round to zero and the scaler
        // takes no empty size.
        p.w = std::max(1, int(std::lround(b.w * sx)));
        p.h = std::max(1, int(std::lround(b.h * sy)));
        std::vector<uint32_t> scaled(size_t(p.w) * size_t(p.h));
        // The pixels are 32-bit ARGB numbers, which lie in memory as B, G, R, A on a little-endian
        // machine, hence BGRA. The alpha is scaled along with the colours.
        SwsContext *sws = sws_getContext(b.w, b.h, AV_PIX_FMT_BGRA, p.w, p.h, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!sws)
            continue;
        const uint8_t *src[4] = {reinterpret_cast<const uint8_t *>(b.argb.data()), nullptr, nullptr, nullptr};
        const int srcStride[4] = {b.w * 4, 0, 0, 0};
        uint8_t *dst[4] = {reinterpret_cast<uint8_t *>(scaled.data()), nullptr, nullptr, nullptr};
        const int dstStride[4] = {p.w * 4, 0, 0, 0};
        sws_scale(sws, src, srcStride, 0, b.h, dst, dstStride);
        sws_freeContext(sws);
        const size_t n = scaled.size();
        p.y8.resize(n);
        p.u8.resize(n);
        p.v8.resize(n);
        p.a8.resize(n);
        for (size_t i = 0; i < n; ++i) {
            const uint32_t c = scaled[i];
            // The three luma weights add up to 219, so white comes to about 235 and black to 16.
            // Each row of chroma weights adds up to zero, which leaves greys at 128.
            const double R = (c >> 16) & 0xff, G = (c >> 8) & 0xff, B = c & 0xff;
            // BT.601, limited range: what the targets' encoders expect.
            p.y8[i] = uint8_t(std::clamp(16 + (65.481 * R + 128.553 * G + 24.966 * B) / 255, 0.0, 255.0));
            p.u8[i] = uint8_t(std::clamp(128 + (-37.797 * R - 74.203 * G + 112.0 * B) / 255, 0.0, 255.0));
            p.v8[i] = uint8_t(std::clamp(128 + (112.0 * R - 93.786 * G - 18.214 * B) / 255, 0.0, 255.0));
            p.a8[i] = uint8_t(c >> 24);
        }
        e.placed.push_back(std::move(p));
    }
}

// Blends the lines on at `seconds` into the frame's own buffers, with x, y, w and h giving the
// picture's rectangle inside the frame. RGB and packed formats, those with fewer than three
// components and those whose luma is not 8 bits are left untouched, though the queue has moved on
// by then.
void PictureSubtitles::draw(AVFrame *frame, double seconds, int x, int y, int w, int h)
{
    advance(seconds);
    const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
    if (!d || (d->flags & AV_PIX_FMT_FLAG_RGB) || !(d->flags & AV_PIX_FMT_FLAG_PLANAR) || d->nb_components < 3 || d->comp[0].depth != 8)
        return;
    // Luma pixels per chroma sample across and down, 2 and 2 for 4:2:0.
    const int cw = 1 << d->log2_chroma_w, ch = 1 << d->log2_chroma_h;
    for (size_t k = 0; k < m_events.size(); ++k) {
        Event &e = m_events[k];
        if (e.start > seconds || (e.endKnown && e.end <= seconds) || e.bitmaps.empty())
            continue;
        place(e, x, y, w, h);
        for (const Placed &p : e.placed) {
            // Clipped to the frame, as a bitmap may reach past its edges. The index into the
            // bitmap still counts from p.x and p.y, so the cut part is skipped and not shifted.
            const int x0 = std::max(0, p.x), y0 = std::max(0, p.y);
            const int x1 = std::min(frame->width, p.x + p.w), y1 = std::min(frame->height, p.y + p.h);
            for (int j = y0; j < y1; ++j) {
                uint8_t *row = frame->data[0] + ptrdiff_t(j) * frame->linesize[0];
                for (int i = x0; i < x1; ++i) {
                    const size_t s = size_t(j - p.y) * size_t(p.w) + size_t(i - p.x);
                    const int a = p.a8[s];
                    // Adding 127 rounds to the nearest value. With alpha 128, luma 235 over 16
                    // gives 32239 / 255, which is 126.
                    row[i] = uint8_t((row[i] * (255 - a) + p.y8[s] * a + 127) / 255);
                }
            }
            // Each chroma sample takes the mean of the pixels it covers.
            for (int cj = y0 / ch; cj * ch < y1; ++cj) {
                uint8_t *urow = frame->data[1] + ptrdiff_t(cj) * frame->linesize[1];
                uint8_t *vrow = frame->data[2] + ptrdiff_t(cj) * frame->linesize[2];
                for (int ci = x0 / cw; ci * cw < x1; ++ci) {
                    int sumA = 0, sumU = 0, sumV = 0, count = 0;
                    for (int j = cj * ch; j < (cj + 1) * ch; ++j)
                        for (int i = ci * cw; i < (ci + 1) * cw; ++i) {
                            ++count;
                            // Pixels outside the bitmap are counted but add no alpha, so a chroma
                            // sample only partly covered at an edge is tinted only in part.
                            if (i < x0 || i >= x1 || j < y0 || j >= y1)
                                continue;
                            const size_t s = size_t(j - p.y) * size_t(p.w) + size_t(i - p.x);
                            sumA += p.a8[s];
                            sumU += p.a8[s] * p.u8[s];
                            sumV += p.a8[s] * p.v8[s];
                        }
                    if (sumA == 0)
                        continue;
                    // The colour sums are already weighted by alpha, so they are not multiplied by
                    // `a` again. Example for 2x2: two opaque pixels with U 200 give a = 510 / 4 =
                    // 127 and sumU / count = 25500; over a sample of 128 the result is 42011 / 255
                    // = 164, halfway between the two.
                    const int a = sumA / count;
                    urow[ci] = uint8_t((urow[ci] * (255 - a) + sumU / count + 127) / 255);
                    vrow[ci] = uint8_t((vrow[ci] * (255 - a) + sumV / count + 127) / 255);
                }
            }
        }
    }
}

} // namespace mcl
