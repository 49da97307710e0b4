/*
 * Turns sound and subtitle choices, given as text, into track numbers or a file and hands them to
 * the engine. SoundChoiceKind and SubtitleChoiceKind classify the text, ReadTracks lists a file's
 * tracks, and ResolveTracks brings the two together. The TrackChoiceProblem functions return a
 * choice's problem as text, while TrackChoiceToEngine makes the engine calls and throws FwError.
 * For a DVD, which can carry several streams, PlanDvdStreams first matches the chosen tracks
 * across the task's sources. Nothing is cached between calls, so each of these reads the sources
 * it needs anew.
 */
#include "TrackChoice.h"

#include "FwError.h"
#include "OutputSettings.h"

#include <QFile>
#include <QHash>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <functional>

namespace {

// Tries the text as a language code first, then as Qt's English name for a language in any case,
// so "de" and "german" both give German. AnyLanguage means that neither matched.
QLocale::Language languageOf(const QString &code)
{
    QLocale::Language l = QLocale::codeToLanguage(code, QLocale::AnyLanguageCode);
    if (l != QLocale::AnyLanguage)
        return l;
    for (int i = QLocale::Abkhazian; i <= QLocale::LastLanguage; ++i)
        if (QLocale::languageToString(QLocale::Language(i)).compare(code, Qt::CaseInsensitive) == 0)
            return QLocale::Language(i);
    return QLocale::AnyLanguage;
}

// The engine's rule, so that a language chosen here is the one the engine finds.
bool sameLanguage(const QString &a, const QString &b)
{
    return MclSameLanguage(a.toUtf8().constData(), b.toUtf8().constData()) != 0;
}

// Track numbers start at 1, so "0" and "-1" are refused. toInt would accept "+2", hence the
// separate test for the sign.
bool isNumber(const QString &s)
{
    bool ok = false;
    const int n = s.toInt(&ok);
    return ok && n > 0 && !s.startsWith(QLatin1Char('+'));
}

// The length and letter tests come first and spare the walk over Qt's language names for text that
// cannot be one. They also refuse a code with a region, such as "pt-BR", because of its hyphen.
bool isLanguage(const QString &s)
{
    if (s.isEmpty() || s.size() > 40)
        return false;
    for (const QChar c : s)
        if (!c.isLetter() && c != QLatin1Char(' '))
            return false;
    return languageOf(s) != QLocale::AnyLanguage;
}

// Returns the first match in list order, or null. The pointer leads into `tracks`, so it must not
// outlive that list or a change to it.
const SourceTrack *find(const QList<SourceTrack> &tracks, int32_t kind, const std::function<bool(const SourceTrack &)> &match)
{
    for (const SourceTrack &t : tracks)
        if (t.kind == kind && match(t))
            return &t;
    return nullptr;
}

int count(const QList<SourceTrack> &tracks, int32_t kind)
{
    int n = 0;
    for (const SourceTrack &t : tracks)
        n += t.kind == kind;
    return n;
}

} // namespace

// Replaces what `tracks` held. False means the engine could make no list, with its text in `error`
// when given; a file without tracks is a success with an empty list. A track whose details cannot
// be got is skipped, so the result may be shorter than the engine's count.
bool ReadTracks(const QString &path, QList<SourceTrack> &tracks, QString *error)
{
    tracks.clear();
    const QByteArray name = path.toUtf8();
    const MclHandle list = MclTracksCreate(name.constData());
    if (!list) {
        if (error)
            *error = QString::fromUtf8(MclGetErrorStr());
        return false;
    }
    const int32_t n = MclTracksGetCount(list);
    for (int32_t i = 0; i < n; ++i) {
        MclTrackInfo info;
        if (!MclTracksGetInfo(list, i, &info))
            continue;
        SourceTrack t;
        t.kind = info.kind;
        t.number = info.number;
        t.isDefault = info.isDefault != 0;
        t.forced = info.forced != 0;
        t.picture = info.picture != 0;
        t.language = QString::fromUtf8(info.language);
        t.title = QString::fromUtf8(info.title);
        t.codec = QString::fromUtf8(info.codec);
        t.file = QString::fromUtf8(info.file);
        tracks.append(t);
    }
    // The strings were copied by fromUtf8, so the tracks stay valid after the handle is freed. Any
    // new early return above must free the handle too.
    MclTracksFree(list);
    return true;
}

// Builds one line for display, such as: 2  en  ac3  default  "Commentary". A track from a file of
// its own shows that file's name in place of its title.
QString TrackText(const SourceTrack &t)
{
    QStringList parts{QString::number(t.number)};
    parts << (t.language.isEmpty() ? QStringLiteral("(no language)") : t.language) << t.codec;
    if (t.isDefault)
        parts << QStringLiteral("default");
    if (t.forced)
        parts << QStringLiteral("forced");
    if (!t.file.isEmpty())
        parts << QFileInfo(t.file).fileName();
    else if (!t.title.isEmpty())
        parts << QStringLiteral("\"%1\"").arg(t.title);
    return parts.join(QStringLiteral("  "));
}

// Judges the text alone, without a source: "2" is a number, "fr" a language, and empty leaves the
// engine's own pick. A list such as "1,2" is Bad here; chooseSound splits lists before it asks.
ChoiceKind SoundChoiceKind(const QString &choice)
{
    if (choice.isEmpty())
        return ChoiceKind::Default;
    if (isNumber(choice))
        return ChoiceKind::Number;
    return isLanguage(choice) ? ChoiceKind::Language : ChoiceKind::Bad;
}

// The order of the tests decides what a text means. A file whose name has neither a dot nor a
// slash must be given with a folder: "subs" is tried as a language, "./subs" is a file.
ChoiceKind SubtitleChoiceKind(const QString &choice)
{
    if (choice.isEmpty())
        return ChoiceKind::Default;
    if (choice == QLatin1String("none"))
        return ChoiceKind::None;
    if (isNumber(choice))
        return ChoiceKind::Number;
    // A path names a file: anything with a folder or an extension in it.
    if (choice.contains(QLatin1Char('/')) || choice.contains(QLatin1Char('.')))
        return ChoiceKind::File;
    return isLanguage(choice) ? ChoiceKind::Language : ChoiceKind::Bad;
}

// Starts `out` afresh and leaves a part at its default when its choice is empty. On false,
// `problem` holds a sentence without the source's name, which callers put in front, and `out` may
// be half filled. An empty `tracks` lets numbers through unchecked, but a language then finds
// nothing and fails.
bool ResolveTracks(const QString &sound, const QString &subtitles, const QList<SourceTrack> &tracks, ResolvedTracks &out, QString &problem)
{
    out = ResolvedTracks{};
    switch (SoundChoiceKind(sound)) {
    case ChoiceKind::Default:
        break;
    case ChoiceKind::Number:
        out.sound = sound.toInt();
        // The comparison relies on sound tracks being numbered from 1 without gaps: with three of
        // them, 4 is refused. An empty list means that the tracks are not known.
        if (!tracks.isEmpty() && out.sound > count(tracks, MCL_TRACK_SOUND)) {
            problem = QStringLiteral("The source has no sound track %1; it has %2.").arg(sound).arg(count(tracks, MCL_TRACK_SOUND));
            return false;
        }
        break;
    case ChoiceKind::Language:
        if (const SourceTrack *t = find(tracks, MCL_TRACK_SOUND, [&](const SourceTrack &s) { return sameLanguage(s.language, sound); })) {
            out.sound = t->number;
        } else {
            problem = QStringLiteral("The source has no sound track in \"%1\".").arg(sound);
            return false;
        }
        break;
    default:
        problem = QStringLiteral("\"%1\" is neither a sound track number nor a language.").arg(sound);
        return false;
    }

    switch (SubtitleChoiceKind(subtitles)) {
    case ChoiceKind::Default:
        break;
    case ChoiceKind::None:
        out.subtitles = MCL_SUBTITLES_NONE;
        break;
    case ChoiceKind::Number:
        out.subtitles = subtitles.toInt();
        if (!tracks.isEmpty() && out.subtitles > count(tracks, MCL_TRACK_SUBTITLES)) {
            problem = QStringLiteral("The source has no subtitle track %1; it has %2.").arg(subtitles).arg(count(tracks, MCL_TRACK_SUBTITLES));
            return false;
        }
        break;
    case ChoiceKind::Language: {
        // A track of the language meant to be read whole comes before its forced lines.
        const auto language = [&](const SourceTrack &s) { return sameLanguage(s.language, subtitles); };
        const SourceTrack *t = find(tracks, MCL_TRACK_SUBTITLES, [&](const SourceTrack &s) { return language(s) && !s.forced; });
        // With a forced German track 1 and a full German track 2, "de" gives 2; if track 1 is the
        // only German one, it gives 1.
        if (!t)
            t = find(tracks, MCL_TRACK_SUBTITLES, language);
        if (!t) {
            problem = QStringLiteral("The source has no subtitles in \"%1\".").arg(subtitles);
            return false;
        }
        out.subtitles = t->number;
        break;
    }
    case ChoiceKind::File: {
        QList<SourceTrack> inFile;
        QString why;
        if (const QString why = SubtitleFileProblem(subtitles); !why.isEmpty()) {
            problem = why;
            return false;
        }
        if (!ReadTracks(subtitles, inFile, &why)) {
            problem = QStringLiteral("The file \"%1\" is not a subtitle file.").arg(subtitles);
            return false;
        }
        // Reading tracks from the file is not enough: a film with subtitles inside would pass too.
        // The file must hold at least one subtitle track and no sound.
        if (!find(inFile, MCL_TRACK_SUBTITLES, [](const SourceTrack &) { return true; }) || count(inFile, MCL_TRACK_SOUND) > 0) {
            problem = QStringLiteral("The file \"%1\" is not a subtitle file.").arg(subtitles);
            return false;
        }
        out.subtitleFile = subtitles;
        break;
    }
    default:
        problem = QStringLiteral("\"%1\" is neither a subtitle track number, a language, a file nor \"none\".").arg(subtitles);
        return false;
    }
    return true;
}

// exists() follows links, so a link whose target is gone needs isSymLink to be told from a missing
// file. The kind of file is tested before opening, because opening a pipe for reading can wait for
// a writer. The open itself is the test of whether the file can be read.
QString SubtitleFileProblem(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return QStringLiteral("The subtitle file \"%1\" does not exist.").arg(path);
    if (!info.exists())
        return QStringLiteral("The subtitle file \"%1\" is a link to nothing.").arg(path);
    if (info.isDir())
        return QStringLiteral("\"%1\" is a folder, not a subtitle file.").arg(path);
    if (!info.isFile())
        return QStringLiteral("\"%1\" is not a regular file (a device, a pipe or a socket), not a subtitle file.").arg(path);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("The subtitle file \"%1\" cannot be read: %2.").arg(path, f.errorString());
    return QString();
}

// Checks the choices against each distinct source, where TrackChoiceProblem resolves one-track
// choices against the first alone. Returns the first problem found, or an empty string. For a DVD
// with stream lists the whole plan is worked out first, just for its verdict, and then dropped.
QString TrackChoiceProblemEverySource(const TTaskInfo &task)
{
    if (task.ConvertTo == Format::Dvd && (!task.AudioTracks.isEmpty() || !task.SubtitleStreams.isEmpty())) {
        DvdStreamPlan plan;
        QString problem;
        if (!PlanDvdStreams(task, plan, problem))
            return problem;
    }
    const ChoiceKind sound = SoundChoiceKind(task.AudioTrack);
    const ChoiceKind subtitles = SubtitleChoiceKind(task.SubtitleTrack);
    if (sound == ChoiceKind::Default && subtitles == ChoiceKind::Default)
        return QString();
    // A choice that cannot be understood fails whatever the sources hold, so ResolveTracks is
    // asked for a message before the loop opens any of them.
    if (sound == ChoiceKind::Bad || subtitles == ChoiceKind::Bad) {
        ResolvedTracks ignored;
        QString problem;
        ResolveTracks(task.AudioTrack, task.SubtitleTrack, {}, ignored, problem);
        return problem;
    }
    // Each source's tracks are read once; a subtitle file, which serves the first source
    // only, is checked with it.
    QStringList seen;
    for (const auto &item : task.Items) {
        if (seen.contains(item->Source))
            continue;
        // Must be taken before the source is added to `seen`, or no source would count as the
        // first.
        const bool first = seen.isEmpty();
        seen << item->Source;
        QList<SourceTrack> tracks;
        QString problem;
        if (!ReadTracks(item->Source, tracks, &problem))
            return problem;
        const int sounds = count(tracks, MCL_TRACK_SOUND);
        const int subtitleTracks = count(tracks, MCL_TRACK_SUBTITLES);
        if (sound != ChoiceKind::Default && sounds == 0)
            return QStringLiteral("%1: the source has no sound; --audio cannot choose a track of it.").arg(item->Source);
        if (sound == ChoiceKind::Number && task.AudioTrack.toInt() > sounds)
            return QStringLiteral("%1: the source has no sound track %2; it has %3.").arg(item->Source, task.AudioTrack).arg(sounds);
        // Compared here because ResolveTracks skips this test for an empty list. Here the list has
        // been read, so empty means no tracks, and number 1 against a count of 0 must fail.
        if (subtitles == ChoiceKind::Number && task.SubtitleTrack.toInt() > subtitleTracks)
            return QStringLiteral("%1: the source has no subtitle track %2; it has %3.").arg(item->Source, task.SubtitleTrack).arg(subtitleTracks);
        const bool subtitlesHere = subtitles == ChoiceKind::Language || (first && subtitles == ChoiceKind::File);
        ResolvedTracks resolved;
        // Numbers were compared above, so just a language, or the first source's subtitle file, is
        // passed on. An empty string stands for no choice and passes.
        if (!ResolveTracks(sound == ChoiceKind::Language ? task.AudioTrack : QString(), subtitlesHere ? task.SubtitleTrack : QString(), tracks,
                           resolved, problem))
            return item->Source + QStringLiteral(": ") + problem;
    }
    return QString();
}

QString TrackChoiceProblem(const TTaskInfo &task)
{
    if (task.ConvertTo == Format::Dvd && (!task.AudioTracks.isEmpty() || !task.SubtitleStreams.isEmpty())) {
        DvdStreamPlan plan;
        QString problem;
        if (!PlanDvdStreams(task, plan, problem))
            return problem;
    }
    const ChoiceKind sound = SoundChoiceKind(task.AudioTrack);
    const ChoiceKind subtitles = SubtitleChoiceKind(task.SubtitleTrack);
    if (sound == ChoiceKind::Default && subtitles == ChoiceKind::Default)
        return QString();
    if (sound == ChoiceKind::Bad || subtitles == ChoiceKind::Bad) {
        ResolvedTracks ignored;
        QString problem;
        ResolveTracks(task.AudioTrack, task.SubtitleTrack, {}, ignored, problem);
        return problem;
    }
    // A number or "none" needs no track list here, so the source is opened only for a language or
    // a subtitle file.
    if (sound != ChoiceKind::Language && subtitles != ChoiceKind::Language && subtitles != ChoiceKind::File)
        return QString();
    if (task.Items.empty())
        return QString();
    const QString &source = task.Items.front()->Source;
    QList<SourceTrack> tracks;
    QString problem;
    if (!ReadTracks(source, tracks, &problem))
        return problem;
    ResolvedTracks resolved;
    if (!ResolveTracks(task.AudioTrack, task.SubtitleTrack, tracks, resolved, problem))
        return source + QStringLiteral(": ") + problem;
    return QString();
}

// Looks at the shape alone: "all" and "1,2" are lists, "1" is not, and the parts are not checked.
bool IsTrackList(const QString &choice)
{
    return choice == QLatin1String("all") || choice.contains(QLatin1Char(','));
}

namespace {

// The pointers lead into `tracks`, which must stay alive and unchanged while the result is in use.
QList<const SourceTrack *> ofKind(const QList<SourceTrack> &tracks, int32_t kind)
{
    QList<const SourceTrack *> out;
    for (const SourceTrack &t : tracks)
        if (t.kind == kind)
            out << &t;
    return out;
}

QString languageText(const SourceTrack &t)
{
    return t.language.isEmpty() ? QStringLiteral("no language") : t.language;
}

// The first source's sound tracks the choice names, default first when it names them all.
bool chooseSound(const TTaskInfo &task, const QList<const SourceTrack *> &sounds, QList<const SourceTrack *> &chosen, QString &problem)
{
    // The list meant for DVD streams wins over the one-track choice when both are set.
    const QString choice = task.AudioTracks.isEmpty() ? task.AudioTrack : task.AudioTracks;
    if (choice.isEmpty() || choice == QLatin1String("all")) {
        // The first default track leads and the others follow in source order: tracks 1, 2, 3 with
        // 2 as default give 2, 1, 3. Tracks beyond the limit are dropped here without a message,
        // while a written list that is too long is refused at the end.
        for (const SourceTrack *t : sounds)
            if (t->isDefault && chosen.isEmpty())
                chosen << t;
        for (const SourceTrack *t : sounds)
            if (!chosen.contains(t) && chosen.size() < MCL_MAX_SOUND_STREAMS)
                chosen << t;
        return true;
    }
    for (QString part : choice.split(QLatin1Char(','))) {
        part = part.trimmed();
        const SourceTrack *found = nullptr;
        switch (SoundChoiceKind(part)) {
        case ChoiceKind::Number:
            for (const SourceTrack *t : sounds)
                if (t->number == part.toInt())
                    found = t;
            if (!found) {
                problem = QStringLiteral("The source has no sound track %1; it has %2.").arg(part).arg(sounds.size());
                return false;
            }
            break;
        case ChoiceKind::Language:
            // Passing over tracks already chosen lets a language be repeated: "en,en" takes the
            // first and the second English track, and fails if there is only one.
            for (const SourceTrack *t : sounds)
                if (!found && !chosen.contains(t) && sameLanguage(t->language, part))
                    found = t;
            if (!found) {
                problem = QStringLiteral("The source has no sound track in \"%1\".").arg(part);
                return false;
            }
            break;
        // An empty part, as in "1,,2", counts as Default and ends here as well.
        default:
            problem = QStringLiteral("\"%1\" is neither a sound track number nor a language.").arg(part);
            return false;
        }
        // `found` is set by now, since each case above returns when it is null. A number given
        // twice yields one stream.
        if (!chosen.contains(found))
            chosen << found;
    }
    if (chosen.size() > MCL_MAX_SOUND_STREAMS) {
        problem = QStringLiteral("A DVD holds at most %1 sound tracks; %2 were chosen.").arg(MCL_MAX_SOUND_STREAMS).arg(chosen.size());
        return false;
    }
    return true;
}

// Fills the subtitle half of the plan, and must run after soundLanguages is filled, as it compares
// with the first of them. The plan gets either track numbers or one file, not both, so
// subtitleLanguages runs parallel to whichever list is filled. "none" adds nothing, and an empty
// choice takes the source's first tracks up to the limit.
bool chooseSubtitles(const TTaskInfo &task, const QList<SourceTrack> &tracks, DvdStreamPlan &plan, QString &problem)
{
    const QString choice = task.SubtitleStreams;
    const QList<const SourceTrack *> subtitles = ofKind(tracks, MCL_TRACK_SUBTITLES);
    QList<const SourceTrack *> chosen;
    if (choice == QLatin1String("none"))
        return true;
    if (choice.isEmpty()) {
        chosen = subtitles.mid(0, MCL_MAX_SUBTITLE_STREAMS);
    } else if (SubtitleChoiceKind(choice) == ChoiceKind::File) {
        ResolvedTracks resolved;
        // Called for its checks of the file, with an empty track list because the source's tracks
        // play no part. The file is then read again for the language of its first track.
        if (!ResolveTracks(QString(), choice, {}, resolved, problem))
            return false;
        QList<SourceTrack> inFile;
        ReadTracks(choice, inFile);
        plan.subtitleFiles << choice;
        plan.subtitleLanguages << (inFile.isEmpty() ? QString() : inFile.front().language);
        return true;
    } else {
        // The split comes after the test for a file, which looks at the whole text, so a comma in
        // a file's name does not break it up.
        for (QString part : choice.split(QLatin1Char(','))) {
            part = part.trimmed();
            ResolvedTracks resolved;
            if (SubtitleChoiceKind(part) == ChoiceKind::File || SubtitleChoiceKind(part) == ChoiceKind::None) {
                problem = QStringLiteral("\"%1\" cannot stand in a list of subtitle tracks.").arg(part);
                return false;
            }
            if (!ResolveTracks(QString(), part, tracks, resolved, problem))
                return false;
            // Goes from the resolved number back to the track, and keeps one stream when two parts
            // name the same track, as "en,1" does if track 1 is the English one.
            for (const SourceTrack *t : subtitles)
                if (t->number == resolved.subtitles && !chosen.contains(t))
                    chosen << t;
        }
        if (chosen.size() > MCL_MAX_SUBTITLE_STREAMS) {
            problem = QStringLiteral("A DVD holds at most %1 subtitle tracks; %2 were chosen.").arg(MCL_MAX_SUBTITLE_STREAMS).arg(chosen.size());
            return false;
        }
    }
    const QString soundLanguage = plan.soundLanguages.value(0);
    for (const SourceTrack *t : chosen) {
        // Marks the first forced track in the language of the first sound stream. The value is a
        // position in plan.subtitles, not a track number, so it is taken before the append: a full
        // English track 1 and a forced English track 3, with English sound, give 1. Without sound
        // streams the language is unknown, and nothing is marked.
        if (t->forced && plan.playingSubtitle < 0 && !plan.soundLanguages.isEmpty() && sameLanguage(t->language, soundLanguage))
            plan.playingSubtitle = int(plan.subtitles.size());
        plan.subtitles << t->number;
        plan.subtitleLanguages << t->language;
    }
    return true;
}

} // namespace

// Reads the sources, chooses sound tracks from the first, looks for their like in the source of
// each item, drops those that some source lacks, and then picks subtitles. In the result
// plan.sound has one row per item, all of the same length and in the order of plan.soundLanguages.
// A task without items succeeds with an empty plan. On false, `problem` begins with the source's
// path and the plan must not be used.
bool PlanDvdStreams(const TTaskInfo &task, DvdStreamPlan &plan, QString &problem)
{
    plan = DvdStreamPlan{};
    if (task.Items.empty())
        return true;
    QHash<QString, QList<SourceTrack>> bySource;
    for (const auto &item : task.Items) {
        // A Split names the same source in each item, so a source is read once however often it
        // appears.
        if (bySource.contains(item->Source))
            continue;
        QList<SourceTrack> tracks;
        if (!ReadTracks(item->Source, tracks, &problem)) {
            problem = item->Source + QStringLiteral(": ") + problem;
            return false;
        }
        bySource.insert(item->Source, tracks);
    }
    // The map must be complete by now: this reference and the track pointers taken below lead into
    // it, and a later insert could move what they point to.
    const QString &firstSource = task.Items.front()->Source;
    const QList<SourceTrack> &firstTracks = bySource[firstSource];
    QList<const SourceTrack *> chosen;
    if (!chooseSound(task, ofKind(firstTracks, MCL_TRACK_SOUND), chosen, problem)) {
        problem = firstSource + QStringLiteral(": ") + problem;
        return false;
    }

    // Each item's numbers for the chosen tracks; a track some source lacks is left out.
    QList<bool> kept(chosen.size(), true);
    QList<QList<int32_t>> numbers;
    for (const auto &item : task.Items) {
        const QList<const SourceTrack *> sounds = ofKind(bySource[item->Source], MCL_TRACK_SOUND);
        // Tracks are paired by language when each chosen track has one and this source names at
        // least one; otherwise by number. With 1 (en) and 2 (de) chosen, a source holding 1 (de)
        // and 2 (en) gives the row 2, 1.
        const bool byLanguage = std::all_of(chosen.begin(), chosen.end(), [](const SourceTrack *t) { return !t->language.isEmpty(); })
                                && std::any_of(sounds.begin(), sounds.end(), [](const SourceTrack *t) { return !t->language.isEmpty(); });
        QList<int32_t> here;
        for (qsizetype c = 0; c < chosen.size(); ++c) {
            const SourceTrack *match = nullptr;
            for (const SourceTrack *t : sounds) {
                if (match)
                    break;
                // The test against `here` keeps two chosen tracks of one language from both taking
                // the same track of this source.
                if (byLanguage ? sameLanguage(t->language, chosen[c]->language) && !here.contains(t->number) : t->number == chosen[c]->number)
                    match = t;
            }
            // A 0 holds the place of a missing track, so that a position means the same chosen
            // track in each row until the rows are shortened.
            here << (match ? match->number : 0);
            // The test of kept[c] limits the note to one per track, naming the first source that
            // lacks it.
            if (!match && kept[c]) {
                kept[c] = false;
                plan.notes << QStringLiteral("Sound track %1 (%2) is left out: %3 has none like it.")
                                  .arg(chosen[c]->number)
                                  .arg(languageText(*chosen[c]), item->Source);
            }
        }
        numbers << here;
    }
    // Shortening waits until all items are matched, since a later source can lack a track that the
    // earlier ones have. Rows 1,2,3 and 1,0,3 both lose the middle and become 1,3 and 1,3.
    for (QList<int32_t> &here : numbers) {
        QList<int32_t> left;
        for (qsizetype c = 0; c < here.size(); ++c)
            if (kept[c])
                left << here[c];
        here = left;
    }
    // The rows are equally long, so the first one tells whether any track is left. If none is,
    // plan.sound and soundLanguages stay empty.
    if (!numbers.isEmpty() && !numbers.front().isEmpty()) {
        plan.sound = numbers;
        for (qsizetype c = 0; c < chosen.size(); ++c)
            if (kept[c])
                plan.soundLanguages << chosen[c]->language;
    }
    // Subtitle streams follow one source's picture: a Join carries none.
    if (task.Task != TaskJoin && !chooseSubtitles(task, firstTracks, plan, problem)) {
        problem = firstSource + QStringLiteral(": ") + problem;
        return false;
    }
    return true;
}

namespace {
// The single sound track and burned-in subtitles a choice names, as every target takes them.
void oneTrackChoice(MclHandle engine, const TTaskInfo &task, const QString &soundChoice, const QString &subtitleChoice);
} // namespace

// Makes the engine's track calls for a task and throws FwError when a choice does not fit. A DVD
// gets its sound streams, then its subtitle streams, then the burned-in subtitles; other targets
// go straight to oneTrackChoice. `planOut`, when given, receives the plan for a DVD and is left
// untouched for other targets.
void TrackChoiceToEngine(MclHandle engine, const TTaskInfo &task, DvdStreamPlan *planOut)
{
    if (task.ConvertTo == Format::Dvd) {
        DvdStreamPlan plan;
        QString problem;
        const bool chosenStreams = !task.AudioTracks.isEmpty() || !task.SubtitleStreams.isEmpty();
        if (!PlanDvdStreams(task, plan, problem)) {
            // A source that cannot be read fails in the engine with its own words; a choice
            // that does not fit fails here.
            if (chosenStreams)
                throw FwError(problem);
            // Planning may have stopped half way, so the partial plan is cleared and no stream is
            // set from it.
            plan = DvdStreamPlan{};
        }
        if (planOut)
            *planOut = plan;
        // The engine gets the first item's numbers here; a caller that needs the rows of the other
        // items finds them in `planOut`.
        if (plan.soundStreams() > 1) {
            const QList<int32_t> &first = plan.sound.front();
            MclAudioSetTracks(engine, first.constData(), int32_t(first.size()));
        } else if (plan.soundStreams() == 1 && !IsTrackList(task.AudioTrack) && (!task.AudioTracks.isEmpty() || !task.AudioTrack.isEmpty())) {
            // Reached only when the user chose something. A lone stream without a choice makes no
            // call, which leaves the pick to the engine.
            MclAudioSetTrack(engine, plan.sound.front().front());
        }
        if (plan.subtitleStreams() > 0) {
            if (!plan.subtitles.isEmpty())
                MclSubtitleSetStreams(engine, plan.subtitles.constData(), int32_t(plan.subtitles.size()));
            for (const QString &file : plan.subtitleFiles)
                MclSubtitleAddStreamFile(engine, file.toUtf8().constData());
            // The forced lines are a stream of their own now, not burned in as well.
            if (task.SubtitleTrack.isEmpty())
                MclSubtitleSetTrack(engine, MCL_SUBTITLES_NONE);
        }
        // The sound is set; what is burned in follows the one-track rules.
        oneTrackChoice(engine, task, plan.soundStreams() > 0 ? QString() : task.AudioTrack, task.SubtitleTrack);
        return;
    }
    oneTrackChoice(engine, task, task.AudioTrack, task.SubtitleTrack);
}

namespace {

// Resolves both choices against the first source and sets them in the engine. An empty choice
// makes no call, so what was set before stays; the DVD branch passes an empty sound choice for
// that reason, to keep the streams it has just set.
void oneTrackChoice(MclHandle engine, const TTaskInfo &task, const QString &soundChoice, const QString &subtitleChoice)
{
    const ChoiceKind sound = SoundChoiceKind(soundChoice);
    const ChoiceKind subtitles = SubtitleChoiceKind(subtitleChoice);
    if (sound == ChoiceKind::Default && subtitles == ChoiceKind::Default)
        return;
    // Stays empty when no language is involved, which lets ResolveTracks pass numbers through. A
    // language in a task without items finds nothing in it and throws.
    QList<SourceTrack> tracks;
    QString problem;
    // Numbers are checked by the engine against every source; only languages need the list.
    if ((sound == ChoiceKind::Language || subtitles == ChoiceKind::Language) && !task.Items.empty()
        && !ReadTracks(task.Items.front()->Source, tracks, &problem))
        throw FwError(problem);
    ResolvedTracks resolved;
    if (!ResolveTracks(soundChoice, subtitleChoice, tracks, resolved, problem))
        throw FwError(problem);
    if (sound != ChoiceKind::Default)
        MclAudioSetTrack(engine, resolved.sound);
    // The file goes first because its kind is not Default either: the branch below would otherwise
    // set a track number that was never resolved. "none" takes that lower branch, as
    // MCL_SUBTITLES_NONE.
    if (!resolved.subtitleFile.isEmpty()) {
        const QByteArray file = resolved.subtitleFile.toUtf8();
        MclSubtitleSetFile(engine, file.constData());
    } else if (subtitles != ChoiceKind::Default) {
        MclSubtitleSetTrack(engine, resolved.subtitles);
    }
}

} // namespace
