// The sound and subtitle tracks of a source as the engine lists them, and a task's track
// choice ("2", "eng", "none", "/films/film.srt") turned into the engine's track calls.
#pragma once

#include "MclDef.h"
#include "TaskInfo.h"

#include <QList>
#include <QString>
#include <QStringList>

struct SourceTrack {
    int32_t kind = MCL_TRACK_SOUND;
    int32_t number = 0;
    bool isDefault = false;
    bool forced = false;
    bool picture = false;
    QString language;
    QString title;
    QString codec;
    QString file; // a subtitle file beside the source; empty for a stream of the source
};

// The file's tracks; false with the engine's reason. Any thread.
bool ReadTracks(const QString &path, QList<SourceTrack> &tracks, QString *error = nullptr);

// One line for a list or a combo box: "2  deu  mp2  default".
QString TrackText(const SourceTrack &track);

// What a choice asks for, without looking at any file.
enum class ChoiceKind { Default, Number, Language, None, File, Bad };
ChoiceKind SoundChoiceKind(const QString &choice);
ChoiceKind SubtitleChoiceKind(const QString &choice);

// The engine's numbers for a choice against the source's tracks: sound track number (0 for the
// default), subtitle track number (MCL_TRACK_AUTO, MCL_SUBTITLES_NONE or a number) and
// subtitle file. False with a text for the user when the source has no such track or the file
// holds no subtitles. Numbers are checked against `tracks` only when it lists any: the engine
// checks them against every source.
struct ResolvedTracks {
    int32_t sound = MCL_TRACK_AUTO;
    int32_t subtitles = MCL_TRACK_AUTO;
    QString subtitleFile;
};
bool ResolveTracks(const QString &sound, const QString &subtitles, const QList<SourceTrack> &tracks, ResolvedTracks &out, QString &problem);

// Why the task's track choice cannot be used with its first source, or empty. Reads the source's
// tracks only when the task carries a choice by language or file.
QString TrackChoiceProblem(const TTaskInfo &task);

// The same for every source of the task, numbers included and a source without sound refusing
// a sound choice: for callers that refuse before anything runs. Reads every source's tracks.
QString TrackChoiceProblemEverySource(const TTaskInfo &task);

// Why `path` cannot be read as a subtitle file (missing, a folder, a device or pipe, unreadable),
// or empty. Does not look inside it.
QString SubtitleFileProblem(const QString &path);

// The streams a DVD task's output carries side by side: its sound tracks (default first, each
// its own stream) and its subtitle streams, with their languages for the disc.
struct DvdStreamPlan {
    // Sound track numbers for each item of the task, in stream order; empty: the engine's
    // default track alone. A Join keeps the tracks every source has, matched by language
    // where the tracks carry languages, else by number.
    QList<QList<int32_t>> sound;
    QStringList soundLanguages;
    // The first source's subtitle tracks, then subtitle files, each a subpicture stream.
    QList<int32_t> subtitles;
    QStringList subtitleFiles;
    QStringList subtitleLanguages;
    int playingSubtitle = -1; // the stream shown with the default sound (a forced track)
    QStringList notes;        // tracks a Join left out, for the user
    int soundStreams() const { return sound.isEmpty() ? 0 : int(sound.front().size()); }
    int subtitleStreams() const { return int(subtitles.size() + subtitleFiles.size()); }
};
// Whether a sound choice is a list ("all", "2,1", "deu,eng") and not one track.
bool IsTrackList(const QString &choice);
// The plan for a DVD task; false with a text for the user when its choice does not fit its
// sources. Reads every source's tracks.
bool PlanDvdStreams(const TTaskInfo &task, DvdStreamPlan &plan, QString &problem);

// Issues the track calls for the task's choice, only when it carries one; they hold for the
// next conversion only. A DVD task's tracks kept side by side are set too where there is more
// than its one default sound track; `planOut`, when given, gets their plan (a Join's sources
// may hold the sound tracks under different numbers: the caller sets them as each is asked for). Throws FwError
// when TrackChoiceProblem is not empty.
void TrackChoiceToEngine(MclHandle engine, const TTaskInfo &task, DvdStreamPlan *planOut = nullptr);
