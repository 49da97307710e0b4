/*
 * Turns a media file or a lone subtitle file into a flat list of track entries. listTracks chooses
 * by extension: subtitle files go through subtitleFileTrack, which yields one entry, and other
 * files are opened and handed to sourceTracks. That walks the streams in file order, then appends
 * what sideCarFiles finds in the folder, so stream numbers come before file numbers. The entries
 * hold copies of their text, so they outlive the opened input. sameLanguage stands apart and
 * compares language labels.
 */
#include "Tracks.h"

#include "MclDef.h"
#include "Source.h"
#include "SubtitleText.h"

#include <QLocale>
#include <QString>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace mcl {

namespace fs = std::filesystem;

namespace {

// A missing dictionary, key or value gives an empty string, so callers need no null checks.
std::string tag(const AVDictionary *metadata, const char *key)
{
    const AVDictionaryEntry *e = av_dict_get(metadata, key, nullptr, 0);
    return e && e->value ? std::string(e->value) : std::string();
}

std::string lower(std::string s)
{
    // tolower is undefined for negative values, so the bytes are taken as unsigned char; UTF-8
    // names can hold bytes above 127.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Expects the extension in lower case and without its dot.
bool isSubtitleExtension(const std::string &ext) { return ext == "srt" || ext == "ass" || ext == "ssa" || ext == "vtt" || ext == "idx"; }

// "film.en.forced.srt" beside "film.mkv": the parts between the base name and the extension
// carry the language and the forced mark.
std::vector<TrackEntry> sideCarFiles(const std::string &source)
{
    // An unreadable folder gives an empty list instead of an exception, because the directory walk
    // reports through ec.
    std::vector<TrackEntry> found;
    std::error_code ec;
    const fs::path src(source);
    const std::string base = src.stem().string();
    // A bare file name has no parent path, and iterating over an empty path would fail.
    const fs::path folder = src.has_parent_path() ? src.parent_path() : fs::path(".");
    std::vector<fs::path> names;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The dot is part of the compared prefix, so "film2.srt" does not match "film.mkv"; the
        // case must match too.
        if (name.size() <= base.size() + 1 || name.compare(0, base.size() + 1, base + ".") != 0)
            continue;
        // substr(1) throws on an empty string, hence the min for names without an extension.
        if (!isSubtitleExtension(lower(it->path().extension().string().substr(std::min<size_t>(1, it->path().extension().string().size())))))
            continue;
        // An error here skips just this entry: the increment that follows sets ec anew, so the
        // walk goes on.
        if (!it->is_regular_file(ec))
            continue;
        names.push_back(it->path());
    }
    // Directory order is unspecified; sorting keeps the track numbers the same from call to call.
    std::sort(names.begin(), names.end());
    for (const fs::path &p : names) {
        TrackEntry t;
        t.kind = MCL_TRACK_SUBTITLES;
        t.file = p.string();
        const std::string ext = lower(p.extension().string().substr(1));
        // Uses FFmpeg's codec names, as the stream entries do; "ass" and "ssa" already are such
        // names.
        t.codec = ext == "srt" ? "subrip" : ext == "vtt" ? "webvtt" : ext == "idx" ? "dvd_subtitle" : ext;
        t.picture = ext == "idx";
        t.styled = ext == "ass" || ext == "ssa";
        // The file is not opened here, so its stream index stays unknown.
        t.stream = -1;
        t.subtitleIndex = 0;
        const std::string name = p.filename().string();
        // Length of everything but the middle, both dots included. For "film.en.forced.srt" that
        // is 4+1+3+1 = 9 of 18 characters, leaving the 9 of "en.forced"; "film.srt" has 8, so its
        // middle is empty.
        const size_t inner = base.size() + 1 + ext.size() + 1;
        const std::string middle = name.size() > inner ? name.substr(base.size() + 1, name.size() - inner) : std::string();
        size_t from = 0;
        // Walks the dot-separated parts in any order. A part of two or three letters is taken as
        // the language, and a later one replaces an earlier one.
        while (from <= middle.size() && !middle.empty()) {
            const size_t dot = middle.find('.', from);
            const std::string part = lower(middle.substr(from, dot == std::string::npos ? std::string::npos : dot - from));
            if (part == "forced")
                t.forced = true;
            else if (part == "default")
                t.isDefault = true;
            else if ((part.size() == 2 || part.size() == 3) && std::all_of(part.begin(), part.end(), [](unsigned char c) { return std::isalpha(c); }))
                t.language = part;
            if (dot == std::string::npos)
                break;
            from = dot + 1;
        }
        t.title = p.filename().string();
        found.push_back(std::move(t));
    }
    return found;
}

} // namespace

bool isPictureSubtitle(AVCodecID id)
{
    // The descriptor is null for an id FFmpeg does not know, which then counts as not a picture.
    const AVCodecDescriptor *d = avcodec_descriptor_get(id);
    return d && (d->props & AV_CODEC_PROP_BITMAP_SUB);
}

bool isStyledSubtitle(AVCodecID id) { return id == AV_CODEC_ID_ASS || id == AV_CODEC_ID_SSA; }

std::vector<TrackEntry> sourceTracks(const AVFormatContext *ctx, const std::string &path)
{
    std::vector<TrackEntry> tracks;
    int sounds = 0, subtitles = 0;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream *st = ctx->streams[i];
        const AVMediaType type = st->codecpar->codec_type;
        if (type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_SUBTITLE)
            continue;
        TrackEntry t;
        t.kind = type == AVMEDIA_TYPE_AUDIO ? MCL_TRACK_SOUND : MCL_TRACK_SUBTITLES;
        // Sound and subtitles count separately, so a file can have both a sound track 1 and a
        // subtitle track 1.
        t.number = type == AVMEDIA_TYPE_AUDIO ? ++sounds : ++subtitles;
        t.isDefault = st->disposition & AV_DISPOSITION_DEFAULT;
        t.forced = st->disposition & AV_DISPOSITION_FORCED;
        t.language = tag(st->metadata, "language");
        // "und" is the ISO 639 code for undetermined; cleared, it compares as no language in
        // sameLanguage.
        if (t.language == "und")
            t.language.clear();
        t.title = tag(st->metadata, "title");
        t.codec = avcodec_get_name(st->codecpar->codec_id);
        t.stream = int(i);
        if (type == AVMEDIA_TYPE_SUBTITLE) {
            // Zero-based among the subtitle streams alone: subtitle track 3 has index 2, whatever
            // its stream index.
            t.subtitleIndex = subtitles - 1;
            t.picture = isPictureSubtitle(st->codecpar->codec_id);
            t.styled = isStyledSubtitle(st->codecpar->codec_id);
        }
        tracks.push_back(std::move(t));
    }
    // A subtitle file is its own track, not a source with files beside it.
    if (findPictureStream(ctx) >= 0 || findAudioStream(ctx) >= 0) {
        for (TrackEntry &t : sideCarFiles(path)) {
            // Continues the streams' count: after two subtitle streams the first file is number 3.
            t.number = ++subtitles;
            tracks.push_back(std::move(t));
        }
    } else {
        for (TrackEntry &t : tracks)
            if (t.kind == MCL_TRACK_SUBTITLES)
                t.file = path;
    }
    return tracks;
}

bool listTracks(const std::string &path, std::vector<TrackEntry> &tracks, std::string &errorText, const AVIOInterruptCB *interrupt)
{
    const std::string ext = lower(fs::path(path).extension().string());
    // The size test comes first because substr(1) would throw on an empty extension.
    if (ext.size() > 1 && isSubtitleExtension(ext.substr(1))) {
        // A subtitle file is read only as one.
        TrackEntry track;
        if (!subtitleFileTrack(path, track, errorText, interrupt))
            return false;
        // The caller's list is replaced only on success; a failure leaves it as it was.
        tracks = {track};
        return true;
    }
    AVInputUPtr in(openMediaFile(path, errorText, interrupt));
    if (!in)
        return false;
    tracks = sourceTracks(in.get(), path);
    return true;
}

bool subtitleFileTrack(const std::string &path, TrackEntry &track, std::string &errorText, const AVIOInterruptCB *interrupt)
{
    SubtitleInput input;
    if (!input.open(path, errorText, interrupt))
        return false;
    const AVFormatContext *in = input.get();
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const AVStream *st = in->streams[i];
        // Takes the first subtitle stream this FFmpeg build has a decoder for.
        if (st->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE || !avcodec_find_decoder(st->codecpar->codec_id))
            continue;
        // Clears whatever the caller's entry held, once a usable stream is found.
        track = TrackEntry{};
        track.kind = MCL_TRACK_SUBTITLES;
        track.number = 1;
        track.file = path;
        track.stream = int(i);
        track.subtitleIndex = 0;
        track.codec = avcodec_get_name(st->codecpar->codec_id);
        track.picture = isPictureSubtitle(st->codecpar->codec_id);
        track.styled = isStyledSubtitle(st->codecpar->codec_id);
        return true;
    }
    errorText = "The file \"" + path + "\" is not a subtitle file: it holds no subtitles that can be read.";
    return false;
}

bool sameLanguage(const std::string &a, const std::string &b)
{
    // Two missing languages match; a missing one never matches a named one.
    if (a.empty() || b.empty())
        return a.empty() && b.empty();
    // Equal labels match here even when Qt does not know them.
    if (lower(a) == lower(b))
        return true;
    // Resolves a code first ("de", "deu" and "ger" all give German), then falls back to comparing
    // with Qt's English language names, so "German" works as well.
    auto language = [](const std::string &code) {
        const QString s = QString::fromStdString(code);
        QLocale::Language l = QLocale::codeToLanguage(s, QLocale::AnyLanguageCode);
        if (l == QLocale::AnyLanguage) {
            for (int i = QLocale::Abkhazian; i <= QLocale::LastLanguage; ++i)
                if (QLocale::languageToString(QLocale::Language(i)).compare(s, Qt::CaseInsensitive) == 0)
                    return QLocale::Language(i);
        }
        return l;
    };
    const QLocale::Language la = language(a);
    // Unknown labels all resolve to AnyLanguage; without the first test two different unknown ones
    // would match.
    return la != QLocale::AnyLanguage && la == language(b);
}

} // namespace mcl
