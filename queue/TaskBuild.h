// Task records made without a dialog, by the rules the Convert, Split and Join dialogs follow:
// the panel's presets and source entries, the default output names, the whole-length ranges and
// the frame estimates. Used by the batch dialog and the terminal program.
#pragma once

#include "OutputSettings.h"
#include "SourceProbe.h"
#include "TaskInfo.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

// Output names the dialogs propose for a source: the Convert and Join name, and clip i (from 1)
// of a Split; with the target's extension.
QString ConvertOutputName(const QString &source, const QString &target);
QString ClipOutputName(const QString &source, int clip, const QString &target);

// A Convert task of the range from..to (whole seconds; the whole source when from is 0 and to
// its length). The source must be usable and the range good (to > from, to <= length).
std::unique_ptr<TTaskInfo> MakeConvertTask(const OutputSettings &settings, const SourceFacts &source,
                                           int32_t from, int32_t to, const QString &dest);

// One clip of a Split: its range and output.
struct ClipRange {
    int32_t from = 0;
    int32_t to = 0;
    QString dest;
};
// The Split dialog's default layout of n clips over the source, with the output names given by
// destFor(i) for clip i from 1. Rows the layout leaves empty (more clips than seconds) are left
// out; so the result may hold fewer than n clips.
std::vector<ClipRange> DefaultClips(const SourceFacts &source, int clips, const QString &target);
std::unique_ptr<TTaskInfo> MakeSplitTask(const OutputSettings &settings, const SourceFacts &source,
                                         const std::vector<ClipRange> &clips);

// A Join of the whole sources in order; the panel's source values come from the first.
std::unique_ptr<TTaskInfo> MakeJoinTask(const OutputSettings &settings, const std::vector<SourceFacts> &sources,
                                        const QString &dest);
