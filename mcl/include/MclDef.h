// The conversion engine's C interface. The application reaches the engine only through this
// header; the program links the real engine (mcl/), tests link it or the scripted fake.
//
// Handles are 32-bit integers; 0 is never a valid handle. Names are zero-terminated 8-bit
// (UTF-8) strings, times are seconds as doubles. Every call is made from the thread that
// created the engine (the GUI thread), except MclGetFileInfo, which any thread may call. No call
// throws: failures end up in the error state of the calling thread, read on that thread with
// MclGetError / MclGetErrorStr; a probe on another thread neither sees nor changes it.
#ifndef FRAMEWELL_MCLDEF_H
#define FRAMEWELL_MCLDEF_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t MclHandle;

// Record layouts shared with the caller.
enum {
    MCL_LIST_NAME_SIZE = 264, // buffer of MclListGetName; names this long or longer are not listed

    MCL_FILEINFO_SIZE = 764,
    MCL_FILEINFO_FRAMES = 540,    // int32: frame count of the first video stream
    MCL_FILEINFO_SECONDS = 544,   // double: length in seconds
    MCL_FILEINFO_FRAMERATE = 560, // double: frames per second; 0 = not media / no usable video
    MCL_FILEINFO_WIDTH = 568,     // int32
    MCL_FILEINFO_HEIGHT = 572,    // int32

    MCL_CODECINFO_SIZE = 220,
    MCL_CODECINFO_NAME = 4,       // char[128], zero-terminated display name
    MCL_CODECINFO_NAME_SIZE = 128,
    MCL_CODECINFO_CODE = 136,     // int32: four-character code, first character in the lowest byte
};

// Settings codes.
enum {
    MCL_FILE_FORMAT_AVI = 6,
    MCL_PRESET_VCD = 0,
    MCL_PRESET_SVCD = 1,
    MCL_PRESET_DVD = 2,
    MCL_PRESET_MPEG1 = 5,
    MCL_PRESET_MPEG2 = 6,
    MCL_TV_PAL = 0,
    MCL_TV_NTSC = 1,
    MCL_ASPECT_1_1 = 1,
    MCL_ASPECT_4_3 = 2,
    MCL_ASPECT_16_9 = 3,
    MCL_ASPECT_221_1 = 4,
    MCL_QUALITY_FAST = 0,
    MCL_QUALITY_HIGH = 1,
    MCL_AUDIO_MP3 = 85,
    MCL_LIST_ADD_ALL = 2147483647,
};

// Progress codes: 0-2 mark stages (opening, starting, finishing); 3 carries the count of source
// video frames consumed from the used ranges since MclConvert started.
enum {
    MCL_PROGRESS_OPENING = 0,
    MCL_PROGRESS_STARTING = 1,
    MCL_PROGRESS_FINISHING = 2,
    MCL_PROGRESS_FRAMES = 3,
};

// Value the error callback stores to end the conversion.
enum { MCL_ERROR_END_CONVERSION = 2 };

// Callbacks. All run on the thread that called MclConvert, only while MclConvert runs, and
// must not throw. They may call back into the engine: the source calls below, MclAbort,
// MclAudioSetTracks (from a source callback, see there), and
// (from the progress callback, which may run the window's event loop) any call on the same
// instance; settings made then apply to the next conversion, not to the running one.
typedef void (*MclSourceProc)(MclHandle source, int32_t index);
typedef void (*MclFrameProc)(int32_t, int32_t, int32_t);
typedef void (*MclProgressProc)(int32_t, int32_t code, int32_t frames, int32_t);
typedef void (*MclErrorProc)(int32_t, int32_t, int32_t *result);

// Instance
MclHandle MclCreate(void);
void MclFree(MclHandle engine);

// Source lists: names in the order added, indices from 0.
MclHandle MclListCreate(void);
// Non-zero when the name was listed; 0 when not (a name of MCL_LIST_NAME_SIZE bytes or longer:
// the error state then names the limit).
int32_t MclListAdd(MclHandle list, const char *name, int32_t count, int32_t reserved1, int32_t reserved2);
// Copies the name of entry `index` into buffer (MCL_LIST_NAME_SIZE bytes); 0 when there is none.
int32_t MclListGetName(MclHandle list, int32_t index, char *buffer);
// Removes `count` entries from `from`; a count at least the entry count empties the list.
void MclListDelete(MclHandle list, int32_t from, int32_t count);
void MclListFree(MclHandle list);

// Output settings; each holds until set again.
void MclVideoSetFileName(MclHandle engine, const char *name);
void MclAudioSetFileName(MclHandle engine, const char *name);
void MclVideoSetKeepDuration(MclHandle engine, int32_t keep);
void MclVideoSetFileFormat(MclHandle engine, int32_t format);
void MclVideoSetCodec(MclHandle engine, int32_t fourcc);
void MclVideoSetAspectRatio(MclHandle engine, int32_t aspect);
void MclAudioSetCodec(MclHandle engine, int32_t codec);
void MclAudioSetBitRate(MclHandle engine, int32_t kbits);
void MclVideoSetFormat(MclHandle engine, int32_t width, int32_t height, int32_t bits);
void MclVideoSetFrameRate(MclHandle engine, double rate);
void MclVideoSetQuality(MclHandle engine, double quality);
void MclSetFormatPreset(MclHandle engine, int32_t preset, int32_t tv);
void MclAudioSetFormat(MclHandle engine, int32_t rate, int32_t channels, int32_t bits);
// Average video bit rate of the next conversion of a DVD or SVCD preset, in bit/s, for fitting
// a disc. A DVD's may go above the preset's rate up to three quarters of its peak (the rate a
// title gets when easier titles before it left bits unused); an SVCD's is held to the preset's
// rate. Unlike the settings above it
// holds for one conversion: MclConvert returning clears it, so no task passes it to the next.
void MclVideoSetBitRate(MclHandle engine, int32_t bitsPerSecond);

// Callback registration.
void MclAssignVideoSource(MclHandle engine, MclSourceProc proc);
void MclAssignAudioSource(MclHandle engine, MclSourceProc proc);
void MclAssignVideoFunc(MclHandle engine, MclFrameProc proc);
void MclAssignAudioFunc(MclHandle engine, MclFrameProc proc);
void MclAssignProgress(MclHandle engine, MclProgressProc proc);
void MclAssignError(MclHandle engine, MclErrorProc proc);

// Inside a source callback, for the source being asked for. Start and length take the engine
// instance, not the source.
void MclSourceSetFile(MclHandle source, const char *name);
void MclSourceSetStartTime(MclHandle engine, double seconds);
void MclSourceSetLenTime(MclHandle engine, double seconds);
void MclSourceFinished(MclHandle source);

// Run. MclConvert returns when the conversion has ended, failed or been aborted; it returns
// 0 on success. MclAbort may be called from a callback, or while idle (harmless).
int32_t MclConvert(MclHandle engine);
void MclAbort(MclHandle engine);
// Error state of this thread's last call that failed: 0 when its last conversion or probe
// succeeded. Each thread has its own; the text stays valid until this thread's next call.
int32_t MclGetError(void);
const char *MclGetErrorStr(void);

// Probe: fills the MCL_FILEINFO_SIZE-byte record. Returns 0 on success; on failure the record's
// frame rate is 0 and the error state says why.
int32_t MclGetFileInfo(const char *name, int32_t reserved1, void *record, int32_t reserved2, int32_t reserved3);

// Installed AVI video codecs.
MclHandle MclCodecsVideoCreate(int32_t format, int32_t reserved1, int32_t reserved2, int32_t bits);
int32_t MclCodecsGetCount(MclHandle list);
// Fills an MCL_CODECINFO_SIZE-byte record; returns 0 when index is out of range.
int32_t MclCodecsGetInfo(MclHandle list, void *record, int32_t index);
void MclCodecsFree(MclHandle list);
// Modal settings dialog of the AVI codec last set with MclVideoSetCodec on this engine. The
// engine has no windows of its own: the dialog is the one the program installed with
// MclSetCodecConfigDlgProc; without one the call fails.
void MclVideoAviCodecConfigDlg(MclHandle engine);

// What the codec settings dialog shows and returns.
enum { MCL_QUALITY_SCALE_NONE = 0, MCL_QUALITY_SCALE_QUANTISER = 1, MCL_QUALITY_SCALE_CRF = 2 };
typedef struct MclCodecDlgInfo {
    const char *displayName; /* UTF-8 */
    int32_t lossless;        /* nothing to set */
    int32_t qualityScale;    /* MCL_QUALITY_SCALE_* */
} MclCodecDlgInfo;
typedef struct MclCodecConfig {
    int32_t constantQuality;
    int32_t bitRateKbit; /* 0: chosen from the frame size and rate */
    int32_t quality;
    int32_t keyFrameInterval;
} MclCodecConfig;
// Shows the dialog over *config; returns nonzero with the new values in *config on OK.
typedef int32_t (*MclCodecConfigDlgProc)(const MclCodecDlgInfo *codec, MclCodecConfig *config);
// Installs the program's codec settings dialog for every engine instance; 0 removes it.
void MclSetCodecConfigDlgProc(MclCodecConfigDlgProc proc);

// Sound and subtitle tracks of a source: its sound and subtitle streams in file order, then
// the subtitle files beside it with the same base name ("film.srt", "film.en.srt",
// "film.forced.ass", "film.vtt", "film.idx"), sorted by name. Numbers count from 1 within
// each kind, the files after the streams.
enum {
    MCL_TRACK_SOUND = 1,
    MCL_TRACK_SUBTITLES = 2,
    MCL_TRACK_LANGUAGE_SIZE = 16,
    MCL_TRACK_TEXT_SIZE = 256,
    MCL_TRACK_FILE_SIZE = 4096,
};

typedef struct MclTrackInfo {
    int32_t kind;     // MCL_TRACK_SOUND or MCL_TRACK_SUBTITLES
    int32_t number;   // 1-based within its kind; what MclAudioSetTrack / MclSubtitleSetTrack take
    int32_t isDefault;
    int32_t forced;   // subtitles meant to be shown with this language's sound (foreign lines)
    int32_t picture;  // subtitles stored as pictures (DVD, DVB, Blu-ray), not text
    char language[MCL_TRACK_LANGUAGE_SIZE]; // as stored ("eng", "de"); empty when unknown
    char title[MCL_TRACK_TEXT_SIZE];
    char codec[MCL_TRACK_TEXT_SIZE];        // FFmpeg's codec name
    char file[MCL_TRACK_FILE_SIZE];         // the subtitle file; empty for a stream of the source
} MclTrackInfo;

// Any thread, like MclGetFileInfo. 0 with the error state when the file cannot be read; a
// subtitle file itself lists as one subtitle track.
MclHandle MclTracksCreate(const char *name);
int32_t MclTracksGetCount(MclHandle tracks);
// Fills `info`; 0 when index (from 0) is out of range.
int32_t MclTracksGetInfo(MclHandle tracks, int32_t index, MclTrackInfo *info);
void MclTracksFree(MclHandle tracks);

// Track choice for the next conversion only: MclConvert forgets it when it returns. Without a
// choice the sound is the source's default track, and subtitles are burned in only when a
// track is marked forced in that sound's language. A number applies to every source of the
// conversion; a number a source does not have fails the conversion naming the source.
enum { MCL_TRACK_AUTO = 0, MCL_SUBTITLES_NONE = -1 };
void MclAudioSetTrack(MclHandle engine, int32_t number);
// A subtitle track number, MCL_SUBTITLES_NONE, or MCL_TRACK_AUTO.
void MclSubtitleSetTrack(MclHandle engine, int32_t number);
// Subtitles from this file (SRT, ASS/SSA, WebVTT, VobSub .idx) for the conversion's first
// source; an empty name takes the choice back. A file that holds no subtitles fails the
// conversion naming it.
void MclSubtitleSetFile(MclHandle engine, const char *name);
// Several tracks kept side by side, for the next conversion only, as MclAudioSetTrack's choice
// is. Only a DVD preset carries them: each sound track becomes its own AC-3 stream and each
// subtitle track its own subpicture stream, in the order given (the first sound stream is the
// disc's default); other presets keep the first sound track and ignore the subtitle streams.
// Numbers are track numbers as MclTracksGetInfo gives them; sound numbers apply to every
// source of the conversion and one a source lacks fails it naming the source. Subtitle numbers
// are the first source's tracks (its streams and the files beside it); a track marked forced
// keeps its lines forced, so that a player shows them with its stream chosen and display off.
// A count of 0 takes the choice back. The burned-in choice (MclSubtitleSetTrack / File) stays
// apart: a caller that writes streams sets it to MCL_SUBTITLES_NONE unless it burns one in.
enum { MCL_MAX_SOUND_STREAMS = 8, MCL_MAX_SUBTITLE_STREAMS = 32 };
// A sound list overrides MclAudioSetTrack. On a DVD each sound stream after the first lowers the
// picture's peak rate by its 448 kbit/s, so that the programme stays within the disc's rate,
// and from the fourth on the picture's average rate with it (to three quarters of the peak).
// It may also be called from a source callback with as many numbers: they then hold from the
// source being asked for on (a Join's sources may hold a language under another number).
void MclAudioSetTracks(MclHandle engine, const int32_t *numbers, int32_t count);
void MclSubtitleSetStreams(MclHandle engine, const int32_t *numbers, int32_t count);
// A subtitle file (as MclSubtitleSetFile takes it) written as one more subpicture stream after
// those of MclSubtitleSetStreams; "" takes every such file back. For the next conversion only.
void MclSubtitleAddStreamFile(MclHandle engine, const char *name);
// How a file is stored, so that a caller can tell whether it must be converted at all: the
// container and the codecs of its first picture and first sound stream, by FFmpeg's names
// ("mpeg", "mpeg2video", "ac3", "mp2", "pcm_dvd"), its stored picture size and frame rate, its
// sound's sample rate. Any thread, like MclGetFileInfo. Returns 0 on success; on failure the
// record is zeroed and the error state says why.
enum { MCL_FORMAT_NAME_SIZE = 64 };
typedef struct MclStreamFormat {
    char container[MCL_FORMAT_NAME_SIZE];
    char videoCodec[MCL_FORMAT_NAME_SIZE]; // empty without a picture
    int32_t width;                         // stored, not as displayed
    int32_t height;
    int32_t frameRateNum;
    int32_t frameRateDen;
    char audioCodec[MCL_FORMAT_NAME_SIZE]; // empty without sound
    int32_t sampleRate;
    int32_t channels;
    int32_t videoStreams;
    int32_t audioStreams;
} MclStreamFormat;
int32_t MclGetStreamFormat(const char *name, MclStreamFormat *format);

// Pictures of a file at `count` times (seconds after its first presentable time, ascending;
// a time past its end gives its last picture), decoded in one pass where they are near each
// other, each scaled into `width` x `height` upright in its display shape with black bars
// around it, as packed RGB24 rows of width * 3 bytes: picture i at rgb + i * width * height * 3.
// Any thread; opens the file the way a conversion opens a source. Returns 0 on success; on
// failure `rgb` is left black and the error state says why.
int32_t MclGetFramesRgb(const char *name, const double *seconds, int32_t count, int32_t width, int32_t height, uint8_t *rgb);
// The title the file's tags give it (UTF-8, cut to `size` - 1 bytes), or "" when it has none.
// Any thread. Returns 0 on success, else the error state says why.
int32_t MclGetTitleTag(const char *name, char *buffer, int32_t size);

// What the last conversion on this instance wants the user to know although it succeeded
// (subtitles that could not be decoded and were left out); empty when nothing. Valid until the
// next call on the instance.
const char *MclGetNotes(MclHandle engine);

// Whether two track languages are the same language: ISO 639 codes of either length and
// English names, any case ("de", "deu", "ger", "German"); two tracks without a language match,
// one without never matches one with. The one rule for the engine's forced subtitles and the
// program's track choice. Any thread; no error state.
int32_t MclSameLanguage(const char *a, const char *b);

// Where FFmpeg's own diagnostic lines go: appended to the file `path` (created if missing)
// from now on; NULL or "" stops writing them. Without a file they are dropped. They are also
// written to standard error while the environment variable FRAMEWELL_VERBOSE is set (non-empty)
// as MclCreate or MclSetLogFile last saw it. For every instance, from any thread; the lines
// may come from the engine's worker threads. Returns 0, or the error code with the error state
// saying why.
int32_t MclSetLogFile(const char *path);

#ifdef __cplusplus
}
#endif

#endif
