// The engine's objects behind the C interface's handles, its settings and its error state.
#pragma once

#include "MclDef.h"
#include "Tracks.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace mcl {

// Error codes kept for MclGetError; 0 means the last call succeeded.
enum ErrorCode : int32_t {
    ErrNone = 0,
    ErrSourceOpen = 1,   // a source cannot be opened or has no usable video
    ErrSourceDecode = 2, // a source cannot be decoded
    ErrOutput = 3,       // the output cannot be written
    ErrSettings = 4,     // a setting no encoder or muxer accepts
    ErrNoSources = 5,
    ErrBusy = 6,         // MclConvert while this instance converts
    ErrAborted = 7,
    ErrHandle = 8,       // a handle that is not (or no longer) valid
    ErrNotAvailable = 9,
};

void setError(int32_t code, const std::string &text);
void clearError();

// Rate control and key-frame interval chosen in the codec dialog for one AVI codec.
struct AviCodecConfig {
    bool constantQuality = false;
    int32_t bitRateKbit = 0;   // 0: chosen from the frame size and rate
    int32_t quality = 4;       // quantiser, 2 (best) to 31, when constantQuality
    int32_t keyFrameInterval = 250;
};

enum class Target { Avi, Vcd, Svcd, Dvd, Mpeg1, Mpeg2 };

// Everything a conversion takes from the instance when it starts.
struct Settings {
    std::string videoFileName;
    std::string audioFileName;
    int32_t keepDuration = -1;
    Target target = Target::Dvd;
    int32_t tv = MCL_TV_NTSC;
    uint32_t codec = 0x44495658; // 'XVID'
    int32_t aspect = MCL_ASPECT_4_3;
    int32_t audioCodec = MCL_AUDIO_MP3;
    int32_t audioBitRateKbit = 128;
    int32_t width = 0, height = 0; // 0: the first source's size
    double frameRate = 0;          // 0: the first source's rate
    double quality = MCL_QUALITY_FAST;
    int64_t videoBitRate = 0; // bit/s for this conversion only; 0: the preset's
    int32_t audioRate = 44100, audioChannels = 2;
    std::map<uint32_t, AviCodecConfig> codecConfigs;
    // Track choice; for one conversion only.
    int32_t audioTrack = MCL_TRACK_AUTO;
    int32_t subtitleTrack = MCL_TRACK_AUTO;
    std::string subtitleFile;
    // Tracks kept side by side as streams (DVD only); for one conversion only.
    std::vector<int32_t> audioTracks;
    std::vector<int32_t> subtitleStreams;
    std::vector<std::string> subtitleStreamFiles;
};

struct Callbacks {
    MclSourceProc videoSource = nullptr;
    MclSourceProc audioSource = nullptr;
    MclFrameProc videoFrame = nullptr;
    MclFrameProc audioFrame = nullptr;
    MclProgressProc progress = nullptr;
    MclErrorProc error = nullptr;
};

// One piece of a conversion as the source callbacks gave it.
struct SourceSpec {
    std::string videoFile;
    std::string audioFile;
    double start = 0;
    double length = -1; // < 0: to the end of the file
    int32_t audioTrack = MCL_TRACK_AUTO;
    int32_t subtitleTrack = MCL_TRACK_AUTO;
    std::string subtitleFile; // chosen subtitle file, when one was
    // The sound tracks kept as the output's streams, in order (DVD only, two or more); empty:
    // audioTrack alone. collectSources (EngineRun.cpp) fills both from the settings.
    std::vector<int32_t> audioTracks;
};

// How many sound streams a conversion with these settings writes: those of MclAudioSetTracks
// where the target carries several (DVD), else one.
size_t soundStreamCount(const Settings &settings);

struct HandleObject {
    virtual ~HandleObject() = default;
};

struct SourceObject final : HandleObject {
    std::string file;
    bool finished = false;
};

struct ListObject final : HandleObject {
    std::vector<std::string> names;
};

struct CodecEntry {
    std::string name;
    uint32_t code = 0;
};

struct CodecListObject final : HandleObject {
    std::vector<CodecEntry> codecs;
};

struct TrackListObject final : HandleObject {
    std::vector<TrackEntry> tracks;
};

class Conversion;

struct EngineObject final : HandleObject {
    Settings settings;
    Callbacks callbacks;
    // Set while MclConvert runs on this instance.
    Conversion *running = nullptr;
    std::atomic<bool> abortRequested{false};
    // The source being asked for by a source callback, for the range calls.
    SourceSpec *askedSource = nullptr;
    bool freeAfterConvert = false;
    // What the last conversion left for the user to know.
    std::string notes;
};

int32_t addHandle(std::unique_ptr<HandleObject> object);
void removeHandle(int32_t handle);
HandleObject *findHandle(int32_t handle);

template <typename T>
T *lookup(int32_t handle)
{
    return dynamic_cast<T *>(findHandle(handle));
}

// Runs the engine's conversion on the calling thread until it ends (EngineRun.cpp): the
// sources asked for through the callbacks, progress reported. The error code, 0 when done.
int32_t runConversion(EngineObject &engine);

} // namespace mcl
