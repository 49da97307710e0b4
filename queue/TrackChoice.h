// The sound and subtitle tracks of a source as the engine lists them, and a task's track
// choice ("2", "eng", "none", "/films/film.srt") turned into the engine's track calls.
#pragma once

#include "MclDef.h"
#include "TaskInfo.h"

#include <QList>
#include <QString>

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

// Issues the track calls for the task's choice, only when it carries one; they hold for the
// next conversion only. Throws FwError when TrackChoiceProblem is not empty.
void TrackChoiceToEngine(MclHandle engine, const TTaskInfo &task);
