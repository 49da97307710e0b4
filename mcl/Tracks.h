// A source's sound and subtitle tracks: its streams, and the subtitle files beside it.
#pragma once

#include "AvOwners.h"

#include <string>
#include <vector>

namespace mcl {

struct TrackEntry {
    int kind = 0;   // MCL_TRACK_SOUND or MCL_TRACK_SUBTITLES
    int number = 0; // 1-based within its kind
    bool isDefault = false;
    bool forced = false;
    bool picture = false;
    bool styled = false; // ASS/SSA: its own styles are kept
    std::string language;
    std::string title;
    std::string codec;
    std::string file;       // a subtitle file; empty for a stream of the source
    int stream = -1;        // index in the file that holds it
    int subtitleIndex = -1; // among that file's subtitle streams
};

bool isPictureSubtitle(AVCodecID id);
bool isStyledSubtitle(AVCodecID id);

// The tracks of a media file or of a subtitle file itself; false with a user-worded text when
// the file cannot be read.
bool listTracks(const std::string &path, std::vector<TrackEntry> &tracks, std::string &errorText, const AVIOInterruptCB *interrupt = nullptr);
// The tracks of an already opened source, with the subtitle files beside it.
std::vector<TrackEntry> sourceTracks(const AVFormatContext *ctx, const std::string &path);
// The subtitle track a subtitle file gives; false with a text naming the file when it holds
// none that can be read.
bool subtitleFileTrack(const std::string &path, TrackEntry &track, std::string &errorText, const AVIOInterruptCB *interrupt = nullptr);

// Whether two language codes ("en", "eng", "English") name the same language.
bool sameLanguage(const std::string &a, const std::string &b);

} // namespace mcl
