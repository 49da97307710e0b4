// Scripted fake of the conversion engine: implements every call of MclDef.h, records each call
// in a log and answers from a script. One global script (the C interface has no context); call
// FakeMcl::reset() at the start of every test (never during a conversion) and use the
// reference it returns.
//
// Log entries are "Name(arg,arg,...)". The engine handle, when it is the first argument, is left
// out ("MclSetFormatPreset(2,1)", "MclAbort()"); other handles (lists, sources, codec lists) are
// written as numbers; strings as they are; doubles in their shortest form ("29.97", "30");
// callbacks as "set" or "null"; record pointers are left out ("MclGetFileInfo(/a.mpg,0,0,0)").
//
// A conversion (MclConvert) asks the video source callback for index 0, 1, ... until
// MclSourceFinished, then the audio source callback the same way, recording what it was given,
// then plays its script: progress reports, errors and test code. Test code attached to a
// progress report is posted to the event loop just before the progress callback is called, so
// it runs inside that callback when the callback lets events run, as a user's click would.
#pragma once

#include "MclDef.h"

#include <QList>
#include <QMap>
#include <QQueue>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

struct FakeStep {
    enum Kind { Progress, Error };
    Kind kind = Progress;
    int32_t code = 0;   // progress code, or error number
    int32_t frames = 0; // progress frames
    QString text;       // error text
    std::function<void()> action; // Progress: runs inside this progress callback
};

// The script of one MclConvert.
struct FakeConversion {
    QList<FakeStep> steps;
    // Error state left after the steps when nothing failed before: MclConvert returns it and
    // MclGetError reports it, without the error callback being called.
    int32_t endError = 0;
    QString endErrorText;
    // What MclGetNotes gives after this conversion.
    QString notes;

    // A progress report; the action runs inside its callback.
    FakeConversion &progress(int32_t code, int32_t frames = 0, std::function<void()> action = {})
    {
        steps.append({FakeStep::Progress, code, frames, QString(), std::move(action)});
        return *this;
    }
    // A code 3 report of frames converted so far in this conversion.
    FakeConversion &frames(int32_t frames, std::function<void()> action = {})
    {
        return progress(MCL_PROGRESS_FRAMES, frames, std::move(action));
    }
    // The engine fails: sets the error state, calls the error callback; the conversion ends when
    // the callback stores MCL_ERROR_END_CONVERSION, otherwise it goes on.
    FakeConversion &error(int32_t number, const QString &text)
    {
        steps.append({FakeStep::Error, number, 0, text, {}});
        return *this;
    }
    // Ends with this error state, without calling the error callback.
    FakeConversion &failAtEnd(int32_t number, const QString &text)
    {
        endError = number;
        endErrorText = text;
        return *this;
    }
    // Codes 0 and 1, then `reports` code 3 reports evenly up to `total` frames, then code 2.
    static FakeConversion upTo(int32_t total, int reports = 4)
    {
        FakeConversion c;
        c.progress(MCL_PROGRESS_OPENING).progress(MCL_PROGRESS_STARTING);
        for (int i = 1; i <= reports; ++i)
            c.frames(static_cast<int32_t>(int64_t(total) * i / reports));
        c.progress(MCL_PROGRESS_FINISHING);
        return c;
    }
};

// What a source callback handed the engine for one index.
struct FakeSource {
    QString file;           // empty when the callback set none
    bool finished = false;  // MclSourceFinished was called
    bool hasStart = false;
    double start = 0;
    bool hasLength = false;
    double length = 0;
};

// What one MclConvert was given and how it ended.
struct FakeConversionRecord {
    QString videoFileName; // MclVideoSetFileName in force when it started
    QString audioFileName;
    int32_t videoBitRate = 0; // MclVideoSetBitRate in force when it started; 0 when none
    QList<FakeSource> video; // by index, the finishing one included
    QList<FakeSource> audio;
    int stepsPlayed = 0;
    bool aborted = false;
    int32_t result = 0;      // what MclConvert returned

    // The files handed over, in index order.
    QStringList videoFiles() const;
    QStringList audioFiles() const;
};

struct FakeProbe {
    int32_t result = 0; // what MclGetFileInfo returns; non-zero: failed, frame rate 0
    int32_t frames = 0;
    double seconds = 0;
    double frameRate = 0;
    int32_t width = 0;
    int32_t height = 0;
    QString errorText;  // error state text of a failed probe
};

struct FakeTrack {
    int32_t kind = MCL_TRACK_SOUND;
    int32_t number = 1;
    bool isDefault = false;
    bool forced = false;
    bool picture = false;
    QString language;
    QString title;
    QString codec;
    QString file;
};

struct FakeCodec {
    QString name;
    int32_t code = 0;
};

class FakeMcl {
public:
    // Fresh script and log; returns the instance.
    static FakeMcl &reset();
    static FakeMcl &instance();

    // ---- call log
    QStringList log;
    // Entries whose call name is `name` ("MclListAdd"), in order.
    QStringList calls(const QString &name) const;
    int count(const QString &name) const { return static_cast<int>(calls(name).size()); }
    // Calls whose engine argument was not a live engine made by MclCreate.
    int badEngineCalls = 0;
    // Source calls made outside a source callback, or for another source than the one asked.
    int misplacedSourceCalls = 0;
    // Test actions that the progress callback did not run (it let no events run), run by the
    // fake after the callback returned.
    int actionsRunLate = 0;

    // ---- probing
    // Successful probe of `fileName`: frames, seconds, frame rate, width, height.
    void setProbe(const QString &fileName, int32_t frames, double seconds, double frameRate,
                  int32_t width, int32_t height);
    // Failed probe of `fileName`.
    void setProbeFailure(const QString &fileName, int32_t error, const QString &text);
    // Unknown names fail with error 1 and "Cannot open source <name>: No such file or directory".
    QMap<QString, FakeProbe> probes;

    // ---- tracks: what MclTracksCreate lists for a file; unknown names fail as a probe does
    QMap<QString, QList<FakeTrack>> tracks;

    // ---- stream formats: what MclGetStreamFormat gives for a file; unknown names fail
    QMap<QString, MclStreamFormat> formats;
    // ---- pictures and title tags: MclGetFramesRgb fills a known file's pictures with its colour (unknown
    // names fail), MclGetTitleTag gives its tag or ""
    QMap<QString, uint32_t> pictures; // 0xRRGGBB
    QMap<QString, QString> titleTags;

    // ---- AVI codecs
    QList<FakeCodec> codecs; // what MclCodecsVideoCreate lists, in order
    void addCodec(const QString &name, const char fourcc[4]) { codecs.append({name, fourCC(fourcc)}); }
    static int32_t fourCC(const char c[4]);
    int codecConfigDialogs = 0;                  // MclVideoAviCodecConfigDlg calls
    int32_t lastVideoCodec = 0;                  // value of the last MclVideoSetCodec
    QString lastVideoFileName;                   // value of the last MclVideoSetFileName
    std::function<void()> onCodecConfigDialog;   // runs inside MclVideoAviCodecConfigDlg

    // ---- conversions
    // Scripts for the next MclConvert calls, in order; when empty, `defaultConversion`.
    QQueue<FakeConversion> conversions;
    FakeConversion defaultConversion; // codes 0, 1, 2
    // Error state of an aborted conversion (MclConvert returns the number).
    int32_t abortError = 1;
    QString abortErrorText = QStringLiteral("Conversion aborted");
    QList<FakeConversionRecord> converted; // every MclConvert, in order
    bool converting() const; // inside MclConvert
    int abortCalls() const { return count(QStringLiteral("MclAbort")); }

    // ---- error state: each thread's own, as the engine's; read it with MclGetError /
    // MclGetErrorStr on the thread that made the call.

    // ---- the engine's own state, used by the C functions
    struct Internals;
    Internals &internals() { return *m_in; }

    ~FakeMcl();
    FakeMcl(const FakeMcl &) = delete;
    FakeMcl &operator=(const FakeMcl &) = delete;

private:
    FakeMcl();
    Internals *m_in;
};
