/*
 * Builds Convert, Split and Join task records from output settings and probed sources. Each maker
 * starts from baseTask, appends an item per range or source and fills the totals through
 * setLengths; DefaultClips lays out ranges that a Split can take. The caller owns the returned
 * task, which owns its items.
 */
#include "TaskBuild.h"

#include "JobConfig.h"
#include "OutputName.h"
#include "TimeOfDay.h"

#include <QString>

#include <cmath>

namespace {

std::unique_ptr<TTaskInfo> baseTask(const OutputSettings &settings, const SourceFacts &source, int32_t kind)
{
    auto task = std::make_unique<TTaskInfo>();
    task->Task = kind;
    task->SourceX = source.width;
    task->SourceY = source.height;
    task->SourceFramerate = SourceRate(source.frameRate);
    // Sizes and rate not chosen are the source's own.
    task->X = source.width;
    task->Y = source.height;
    task->Framerate = task->SourceFramerate;
    // Applied after the source's values, so that a chosen size or rate replaces them.
    ApplySettings(*task, settings);
    return task;
}

// RealFrame is the share of totalFrame that realLen covers: 30 of 120 seconds with 3000 frames
// gives 750. The cast to double keeps the fraction, and a zero total gives 0 instead of a division
// by zero.
void setLengths(TTaskInfo &task, int32_t realLen, int32_t totalLen, int32_t totalFrame)
{
    task.TotalLen = totalLen;
    task.TotalFrame = totalFrame;
    task.RealFrame = totalLen > 0 ? RoundHalfEven(double(realLen) / totalLen * totalFrame) : 0;
    task.Duration = SecondsToTime(realLen);
}

} // namespace

QString ConvertOutputName(const QString &source, const QString &target)
{
    return ChangeExtension(DefaultOutputName(source, QStringLiteral(".mpg")), TargetExtension(target));
}

QString ClipOutputName(const QString &source, int clip, const QString &target)
{
    return ChangeExtension(DefaultOutputName(source, QStringLiteral("(%1).mpg").arg(clip)), TargetExtension(target));
}

std::unique_ptr<TTaskInfo> MakeConvertTask(const OutputSettings &settings, const SourceFacts &source,
                                           int32_t from, int32_t to, const QString &dest)
{
    auto task = baseTask(settings, source, TaskConvert);
    const int32_t realLen = to - from;
    setLengths(*task, realLen, source.length, source.frames);
    auto item = std::make_unique<TItemInfo>();
    item->Source = source.path;
    item->Dest = dest;
    item->FromTime = from;
    item->ToTime = to;
    // Within a good range, a span as long as the source can only be the whole of it.
    item->IsFull = realLen >= source.length;
    task->Items.push_back(std::move(item));
    return task;
}

std::vector<ClipRange> DefaultClips(const SourceFacts &source, int clips, const QString &target)
{
    std::vector<ClipRange> out;
    if (clips < 1)
        return out;
    int32_t step = RoundHalfEven(double(source.length) / clips);
    // A step of 0 would leave the ranges empty. For 2 seconds in 5 clips, 0.4 rounds to 0; a step
    // of 1 then gives two clips.
    if (step == 0)
        step = 1;
    for (int i = 1; i <= clips; ++i) {
        ClipRange c;
        c.from = (i - 1) * step;
        c.dest = ClipOutputName(source.path, i, target);
        // A clip that reaches the source's end is cut there and ends the loop: 11 seconds in 3
        // clips has a step of 4 and gives 0-4, 4-8 and 8-11.
        const bool last = !(source.length > i * step);
        c.to = last ? source.length : i * step;
        if (c.to > c.from)
            out.push_back(c);
        if (last)
            break;
    }
    return out;
}

// The real length is the sum of the clips, so overlapping ranges count twice in RealFrame and
// Duration.
std::unique_ptr<TTaskInfo> MakeSplitTask(const OutputSettings &settings, const SourceFacts &source,
                                         const std::vector<ClipRange> &clips)
{
    auto task = baseTask(settings, source, TaskSplit);
    int32_t realLen = 0;
    for (const ClipRange &c : clips) {
        realLen += c.to - c.from;
        auto item = std::make_unique<TItemInfo>();
        item->Source = source.path;
        item->Dest = c.dest;
        item->FromTime = c.from;
        item->ToTime = c.to;
        item->IsFull = false;
        task->Items.push_back(std::move(item));
    }
    setLengths(*task, realLen, source.length, source.frames);
    return task;
}

// `sources` must hold at least one entry, since front() is read before the loop. All items share
// `dest`, and the real and total lengths are the same sum.
std::unique_ptr<TTaskInfo> MakeJoinTask(const OutputSettings &settings, const std::vector<SourceFacts> &sources,
                                        const QString &dest)
{
    auto task = baseTask(settings, sources.front(), TaskJoin);
    int32_t totalLen = 0;
    int32_t totalFrame = 0;
    for (const SourceFacts &s : sources) {
        totalLen += s.length;
        totalFrame += s.frames;
        auto item = std::make_unique<TItemInfo>();
        item->Source = s.path;
        item->Dest = dest;
        item->FromTime = 0;
        item->ToTime = s.length;
        item->IsFull = true;
        item->TimeLen = s.length;
        item->FrameLen = s.frames;
        task->Items.push_back(std::move(item));
    }
    setLengths(*task, totalLen, totalLen, totalFrame);
    return task;
}
