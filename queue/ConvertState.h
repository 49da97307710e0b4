// The state the queue, its commands and the engine callbacks share. One object, owned by the
// main window, so every test starts from fresh state.
#pragma once

#include "MclDef.h"
#include "TaskInfo.h"

#include <cstdint>

struct ConvertState {
    MclHandle EngineHandle = 0; // the one engine instance; 0 until created, never replaced
    ::TaskInfoList TaskInfoList;

    // Source lists of the conversion being run: created at the start of an Execute command,
    // freed at its end.
    MclHandle VideoSourceList = 0;
    MclHandle AudioSourceList = 0;

    int32_t CurrentTaskId = -1; // Index of the running task
    int32_t CurrentClip = 0;    // Split: position in Items of the clip being converted

    bool AbortQueue = false;    // no further task or clip is to be started
    bool StopTask = false;      // the running task was interrupted
    bool StoppedByUser = false; // ... and ends "Stopped" rather than "Waiting"

    // A conversion of the running task failed (engine error state or error callback); the
    // task ends "Failed" unless it was interrupted. FailureText is the first failure's text.
    bool TaskFailed = false;
    QString FailureText;

    // Progress counters; times are times of day (fractions of a day).
    int32_t TotalFrames = 0;
    int32_t FramesDone = 0;
    int32_t FramesBase = 0;
    double ElapsedTime = 0;
    double ElapsedBase = 0;
    double TimeLeft = 0;
};
