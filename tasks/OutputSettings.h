// What a task is to make, as the output panel, Convert Files and the terminal program choose it:
// the target format, TV standard, quality, AVI codec, and the size and rate of the formats that
// let the user set them. The format names and the fixed formats' presets are written here only;
// the job configuration maps them to the engine's calls.
#pragma once

#include "TaskInfo.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace Format {
inline const QString Dvd = QStringLiteral("DVD");
inline const QString Avi = QStringLiteral("AVI");
inline const QString Vcd = QStringLiteral("VCD");
inline const QString Svcd = QStringLiteral("SVCD");
inline const QString Mpeg1 = QStringLiteral("MPEG-1");
inline const QString Mpeg2 = QStringLiteral("MPEG-2");
inline const QString Ntsc = QStringLiteral("NTSC");
inline const QString Pal = QStringLiteral("PAL");
} // namespace Format

// Every target, in the order the panel's buttons show them.
const QStringList &OutputFormats();

struct OutputSettings {
    QString target = Format::Dvd; // one of OutputFormats()
    QString tv = Format::Ntsc;    // NTSC or PAL; not used by AVI
    int32_t quality = 0;          // 0 Fast, 1 High
    int32_t codec = 0;            // AVI four-character code
    // MPEG-1, MPEG-2 and AVI only; 0 stands for the source's own value (the source entry).
    int32_t width = 0;
    int32_t height = 0;
    double frameRate = 0;
};

// The settings a task record carries (its sizes and rate as they stand, never 0 for "source").
OutputSettings TaskSettings(const TTaskInfo &task);
// Writes the settings into the record, the one rule every task is built by: target and quality;
// the TV standard, or for AVI the codec (the other is kept, so a record that changes target and
// back finds it again); a size or rate given is taken, one not given (0) is the fixed target's
// preset or else what the record holds (a new task holds its source's own values).
void ApplySettings(TTaskInfo &task, const OutputSettings &settings);

// The size and rate a fixed-format target has in the TV standard.
struct FormatPreset {
    int32_t width;
    int32_t height;
    double frameRate;
};
FormatPreset FixedPreset(const QString &target, bool ntsc);

// True for the targets whose size and rate are fixed by their TV standard.
bool HasFixedFormat(const QString &target);
// "mpg", or "avi" for AVI.
QString TargetExtension(const QString &target);
// Why the settings cannot make a task (unknown target or TV standard, size or rate outside the
// panel's limits, a size or rate for a fixed-format target), or empty.
QString SettingsProblem(const OutputSettings &settings);

// The source's frame rate as the panel keeps it: rounded to two decimals.
double SourceRate(double frameRate);

// The mark of a size or rate box's first entry, the source's own value: "720 (Source)".
inline const QString SourceEntrySuffix = QStringLiteral(" (Source)");

// Numbers typed into the panel or given to the terminal program, read by one rule: a text that
// is not a number throws FwError "'<text>' is not a valid integer value" (or "floating point").
int32_t ReadInteger(const QString &text);
double ReadReal(const QString &text);
// A size or rate box's text, its source mark taken off: nothing when no number is left (the
// source entry of Convert Files, which shows none: each source's own; an emptied box), else
// the number, read as above.
std::optional<int32_t> ReadSizeBox(const QString &text);
std::optional<double> ReadRateBox(const QString &text);
