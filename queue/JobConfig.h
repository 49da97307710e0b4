// Job configuration: a task's output settings turned into setting calls on the engine.
#pragma once

#include "MclDef.h"
#include "TaskInfo.h"
#include "TrackChoice.h"

#include <QString>

#include <cstdint>

// Preset code of a target format name (second argument of MclSetFormatPreset), -1 for "AVI"
// and for names outside the list.
int32_t FormatPresetCode(const QString &convertTo);
// TV standard code (third argument of MclSetFormatPreset), -1 when neither "NTSC" nor "PAL".
int32_t TvStandardCode(const QString &tv);
// Display aspect code for the task's target and source shape. A source of unknown shape
// (width or height 0) gets 4:3, the standard shape of these discs.
int32_t AspectRatioCode(const TTaskInfo &task);

// Why the task's settings cannot be handed to the engine (a target or TV standard outside the
// known names, no source item, a source path the engine's list cannot carry, a track choice the
// first source cannot give), or empty. The
// dialogs refuse such tasks; a hand-edited task-list file can still hold one.
QString JobProblem(const TTaskInfo &task);

// Sets every output setting of the task on the engine, in the engine's expected order, then its
// track choice when it carries one (for the next conversion only); neither the file names nor
// the sources. Throws FwError when JobProblem is not empty.
// `planOut` as TrackChoiceToEngine gives it.
void TaskToEngine(MclHandle engine, const TTaskInfo &task, DvdStreamPlan *planOut = nullptr);
