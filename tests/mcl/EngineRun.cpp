/*
 * Runs one MclConvert over a set of source files and stores what the engine reported in the
 * EngineRun. The callbacks are plain functions that reach their run through file-level globals, so
 * only one run can be active at a time and the globals must be set before MclConvert. Two engine
 * lists, one for picture and one for sound, are filled in step with `sources`, so a callback's
 * index serves for both the list and `sources`.
 */
#include "EngineRun.h"

#include <QCoreApplication>
#include <QThread>

namespace {

EngineRun *g_run = nullptr;
MclHandle g_engine = 0;
MclHandle g_videoList = 0;
MclHandle g_audioList = 0;

// Sets the flag when a callback arrives on a thread other than the application object's. Nothing
// here clears it, so one stray call marks the whole run.
void checkThread()
{
    if (QThread::currentThread() != QCoreApplication::instance()->thread())
        g_run->callbackOffThread = true;
}

void source(MclHandle list, MclHandle src, int32_t index)
{
    checkThread();
    char buffer[MCL_LIST_NAME_SIZE] = {};
    // Zero means the index is past the end of the list, which is how the engine learns that there
    // are no more sources.
    if (MclListGetName(list, index, buffer) == 0) {
        MclSourceFinished(src);
        return;
    }
    const SourceItem &item = g_run->sources.at(index);
    const QByteArray name = (list == g_audioList && !item.audioFile.isEmpty() ? item.audioFile : item.file).toUtf8();
    // A name too long for the list holds its place there and is handed over by itself.
    MclSourceSetFile(src, name.size() >= MCL_LIST_NAME_SIZE ? name.constData() : buffer);
    // A negative start means the whole file, so no range is set. A start of 0 is still a range:
    // start 0 with length 10 makes both calls.
    if (item.start >= 0) {
        MclSourceSetStartTime(g_engine, item.start);
        MclSourceSetLenTime(g_engine, item.length);
    }
}

void videoSource(MclHandle src, int32_t index) { source(g_videoList, src, index); }
void audioSource(MclHandle src, int32_t index) { source(g_audioList, src, index); }
void frameProc(int32_t, int32_t, int32_t) { checkThread(); }

void progress(int32_t, int32_t code, int32_t frames, int32_t)
{
    checkThread();
    ++g_run->progressCalls;
    // Repeats in a row are stored once: reports 0, 1, 3, 3, 3, 2 leave 0, 1, 3, 2.
    if (g_run->codes.isEmpty() || g_run->codes.last() != code)
        g_run->codes << code;
    if (code == MCL_PROGRESS_FRAMES)
        g_run->lastFrames = frames;
    if (g_run->onProgress)
        g_run->onProgress(g_engine, code, frames);
}

void error(int32_t, int32_t, int32_t *result)
{
    checkThread();
    ++g_run->errorCalls;
    g_run->errorText = QString::fromUtf8(MclGetErrorStr());
    *result = MCL_ERROR_END_CONVERSION;
}

} // namespace

int32_t EngineRun::run(MclHandle engine)
{
    g_run = this;
    g_engine = engine;
    g_videoList = MclListCreate();
    g_audioList = MclListCreate();
    // The size is counted in UTF-8 bytes. A name of exactly MCL_LIST_NAME_SIZE bytes is already
    // too long, because the buffer must also hold the ending zero.
    auto listed = [](const QString &name) { return name.toUtf8().size() >= MCL_LIST_NAME_SIZE ? QByteArray("-") : name.toUtf8(); };
    for (const SourceItem &s : sources) {
        MclListAdd(g_videoList, listed(s.file).constData(), MCL_LIST_ADD_ALL, 0, 0);
        MclListAdd(g_audioList, listed(s.audioFile.isEmpty() ? s.file : s.audioFile).constData(), MCL_LIST_ADD_ALL, 0, 0);
    }
    MclAssignVideoSource(engine, videoSource);
    MclAssignVideoFunc(engine, frameProc);
    MclAssignAudioSource(engine, audioSource);
    MclAssignAudioFunc(engine, frameProc);
    MclAssignProgress(engine, progress);
    MclAssignError(engine, error);
    MclVideoSetFileName(engine, output.toUtf8().constData());
    MclAudioSetFileName(engine, output.toUtf8().constData());
    if (configure)
        configure(engine);
    result = MclConvert(engine);
    errorCode = MclGetError();
    // Keeps the text taken in the error callback; the engine is asked only when that left none, as
    // when a conversion fails without calling it.
    if (errorText.isEmpty())
        errorText = QString::fromUtf8(MclGetErrorStr());
    MclListFree(g_videoList);
    MclListFree(g_audioList);
    g_run = nullptr;
    return result;
}

// Width, height and rate reach the engine only for the MPEG-1 and MPEG-2 presets; with other
// presets they are ignored and can stay 0.
void ConfigureMpeg(MclHandle engine, int preset, int tv, int aspect, int quality, int width, int height, double rate)
{
    MclVideoSetKeepDuration(engine, -1);
    MclSetFormatPreset(engine, preset, tv);
    if (preset == MCL_PRESET_MPEG1 || preset == MCL_PRESET_MPEG2) {
        MclVideoSetFormat(engine, width, height, 24);
        MclVideoSetFrameRate(engine, rate);
    }
    MclVideoSetAspectRatio(engine, aspect);
    MclVideoSetQuality(engine, quality);
}

void ConfigureAvi(MclHandle engine, int32_t fourcc, int width, int height, double rate)
{
    MclVideoSetKeepDuration(engine, -1);
    MclVideoSetFileFormat(engine, MCL_FILE_FORMAT_AVI);
    MclVideoSetCodec(engine, fourcc);
    MclVideoSetFormat(engine, width, height, 24);
    MclVideoSetFrameRate(engine, rate);
    MclAudioSetCodec(engine, MCL_AUDIO_MP3);
    MclAudioSetFormat(engine, 44100, 2, 16);
    MclAudioSetBitRate(engine, 128);
}
