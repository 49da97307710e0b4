/*
 * Turns a task record into engine calls. TaskToEngine first runs JobProblem and throws its text as
 * an FwError before touching the engine, so a rejected task leaves the settings as they were. AVI
 * tasks then set codec, size and audio one by one, while the other targets start from a preset and
 * adjust it.
 */
#include "JobConfig.h"

#include "FwError.h"
#include "OutputSettings.h"
#include "SourceProbe.h"
#include "TrackChoice.h"

// Returns -1 when there is no preset. AVI gets -1 too, so JobProblem has to let it through before
// treating a negative code as an unknown format.
int32_t FormatPresetCode(const QString &convertTo)
{
    if (convertTo == Format::Vcd)
        return MCL_PRESET_VCD;
    if (convertTo == Format::Svcd)
        return MCL_PRESET_SVCD;
    if (convertTo == Format::Dvd)
        return MCL_PRESET_DVD;
    if (convertTo == Format::Mpeg1)
        return MCL_PRESET_MPEG1;
    if (convertTo == Format::Mpeg2)
        return MCL_PRESET_MPEG2;
    return -1;
}

int32_t TvStandardCode(const QString &tv)
{
    if (tv == Format::Ntsc)
        return MCL_TV_NTSC;
    if (tv == Format::Pal)
        return MCL_TV_PAL;
    return -1;
}

int32_t AspectRatioCode(const TTaskInfo &task)
{
    if (task.ConvertTo == Format::Mpeg2)
        return MCL_ASPECT_16_9;
    if (task.ConvertTo == Format::Svcd || task.ConvertTo == Format::Dvd) {
        // Unknown dimensions count as 4:3, which also keeps a zero height out of the division
        // below.
        if (task.SourceX <= 0 || task.SourceY <= 0)
            return MCL_ASPECT_4_3;
        const double r = double(task.SourceX) / double(task.SourceY);
        if (task.ConvertTo == Format::Svcd)
            return r < 1.56 ? MCL_ASPECT_4_3 : MCL_ASPECT_16_9;
        // Only DVD gets here, tested from the widest down: 1920x800 is 2.40 and gives 2.21:1,
        // 1920x1080 is 1.78 and gives 16:9, 720x576 is 1.25 and gives 4:3, 480x480 is 1.00 and
        // gives 1:1.
        if (r > 1.99)
            return MCL_ASPECT_221_1;
        if (r >= 1.56)
            return MCL_ASPECT_16_9;
        if (r >= 1.16)
            return MCL_ASPECT_4_3;
        return MCL_ASPECT_1_1;
    }
    return MCL_ASPECT_1_1; // "MPEG-1" and "VCD"
}

QString JobProblem(const TTaskInfo &task)
{
    if (task.Items.empty())
        return QStringLiteral("The task has no source file.");
    for (const auto &item : task.Items)
        if (const QString tooLong = SourcePathProblem(item->Source); !tooLong.isEmpty())
            return item->Source + QStringLiteral(": ") + tooLong;
    if (const QString tracks = TrackChoiceProblem(task); !tracks.isEmpty())
        return tracks;
    // AVI uses neither a preset nor a TV standard, so its TV value is not examined; the source and
    // track checks above still apply.
    if (task.ConvertTo == Format::Avi)
        return QString();
    if (FormatPresetCode(task.ConvertTo) < 0)
        return QStringLiteral("Unknown target format \"%1\".").arg(task.ConvertTo);
    if (TvStandardCode(task.TV) < 0)
        return QStringLiteral("Unknown TV standard \"%1\".").arg(task.TV);
    return QString();
}

void TaskToEngine(MclHandle engine, const TTaskInfo &task, DvdStreamPlan *planOut)
{
    const QString problem = JobProblem(task);
    if (!problem.isEmpty())
        throw FwError(problem);

    // The record's output settings, mapped to the engine's calls in its expected order.
    const OutputSettings s = TaskSettings(task);
    MclVideoSetKeepDuration(engine, -1);
    if (s.target == Format::Avi) {
        MclVideoSetFileFormat(engine, MCL_FILE_FORMAT_AVI);
        MclVideoSetCodec(engine, s.codec);
        MclVideoSetFormat(engine, s.width, s.height, 24);
        MclVideoSetFrameRate(engine, s.frameRate);
        MclAudioSetCodec(engine, MCL_AUDIO_MP3);
        MclAudioSetFormat(engine, 44100, 2, 16);
        MclAudioSetBitRate(engine, 128);
        TrackChoiceToEngine(engine, task, planOut);
        return;
    }
    MclSetFormatPreset(engine, FormatPresetCode(s.target), TvStandardCode(s.tv));
    if (s.target == Format::Mpeg1 || s.target == Format::Mpeg2) {
        MclVideoSetFormat(engine, s.width, s.height, 24);
        MclVideoSetFrameRate(engine, s.frameRate);
    }
    // The ratio comes from the source's dimensions in the task, not from the output size in s.
    MclVideoSetAspectRatio(engine, AspectRatioCode(task));
    MclVideoSetQuality(engine, static_cast<double>(s.quality));
    TrackChoiceToEngine(engine, task, planOut);
    // A bit rate of zero or less makes no call here, and VCD, MPEG-1 and MPEG-2 ignore the value
    // altogether.
    if (task.VideoBitRate > 0 && (s.target == Format::Dvd || s.target == Format::Svcd))
        MclVideoSetBitRate(engine, task.VideoBitRate);
}
