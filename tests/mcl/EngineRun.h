// Drives one engine conversion the way the queue runner does: source lists, the six
// callbacks, ranges set inside the source callbacks. Records what the callbacks saw.
#pragma once

#include "MclDef.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

struct SourceItem {
    QString file;
    double start = -1; // < 0: the whole file
    double length = -1;
    QString audioFile; // what the sound callback names; empty: the same file
};

struct EngineRun {
    QList<SourceItem> sources;
    QString output;
    // Setting calls before MclConvert (after the output name).
    std::function<void(MclHandle)> configure;
    // Runs inside every progress callback.
    std::function<void(MclHandle, int code, int frames)> onProgress;

    int32_t result = 0;
    int errorCalls = 0;
    int32_t errorCode = 0;
    QString errorText;
    int progressCalls = 0;
    int lastFrames = 0;
    bool callbackOffThread = false;
    QList<int> codes;

    int32_t run(MclHandle engine);
};

// Configuration calls of each target, as the job configuration makes them.
void ConfigureMpeg(MclHandle engine, int preset, int tv, int aspect, int quality, int width = 0, int height = 0, double rate = 0);
void ConfigureAvi(MclHandle engine, int32_t fourcc, int width, int height, double rate);

constexpr int32_t FourCC(char a, char b, char c, char d)
{
    return int32_t(uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24);
}
