/*
 * Moves the chosen settings into and out of a task record, holds the size and rate presets of the
 * fixed formats, and checks settings and typed numbers. A size or rate of 0 means "not given"
 * throughout: SettingsProblem lets it pass and ApplySettings fills it in. ApplySettings does no
 * checking of its own.
 */
#include "OutputSettings.h"

#include "FwError.h"

const QStringList &OutputFormats()
{
    static const QStringList formats{Format::Dvd,  Format::Avi,   Format::Vcd,
                                     Format::Svcd, Format::Mpeg1, Format::Mpeg2};
    return formats;
}

OutputSettings TaskSettings(const TTaskInfo &task)
{
    // The record's real size and rate are copied, so settings taken from a DVD, VCD or SVCD task
    // count as custom in SettingsProblem unless they are set back to 0.
    OutputSettings s;
    s.target = task.ConvertTo;
    s.tv = task.TV;
    s.quality = task.Quality;
    s.codec = task.Codec;
    s.width = task.X;
    s.height = task.Y;
    s.frameRate = task.Framerate;
    return s;
}

void ApplySettings(TTaskInfo &task, const OutputSettings &s)
{
    task.ConvertTo = s.target;
    task.Quality = s.quality;
    if (s.target == Format::Avi)
        task.Codec = s.codec;
    else
        task.TV = s.tv;
    // Each of the three values falls back by itself. VCD in PAL with all three at 0 becomes
    // 352x288 at 25, whatever the record held before.
    if (HasFixedFormat(s.target)) {
        const FormatPreset p = FixedPreset(s.target, s.tv == Format::Ntsc);
        task.X = s.width > 0 ? s.width : p.width;
        task.Y = s.height > 0 ? s.height : p.height;
        task.Framerate = s.frameRate > 0 ? s.frameRate : p.frameRate;
    } else {
        task.X = s.width > 0 ? s.width : task.X;
        task.Y = s.height > 0 ? s.height : task.Y;
        task.Framerate = s.frameRate > 0 ? s.frameRate : task.Framerate;
    }
}

FormatPreset FixedPreset(const QString &target, bool ntsc)
{
    if (target == Format::Vcd)
        return ntsc ? FormatPreset{352, 240, 30} : FormatPreset{352, 288, 25};
    if (target == Format::Svcd)
        return ntsc ? FormatPreset{480, 480, 30} : FormatPreset{480, 576, 25};
    // Every target other than VCD and SVCD ends here, so callers ask HasFixedFormat first.
    return ntsc ? FormatPreset{720, 480, 30} : FormatPreset{720, 576, 25};
}

bool HasFixedFormat(const QString &target)
{
    return target == Format::Dvd || target == Format::Vcd || target == Format::Svcd;
}

QString TargetExtension(const QString &target)
{
    return target == Format::Avi ? QStringLiteral("avi") : QStringLiteral("mpg");
}

QString SettingsProblem(const OutputSettings &s)
{
    if (!OutputFormats().contains(s.target))
        return QStringLiteral("Unknown target format \"%1\".").arg(s.target);
    if (s.target != Format::Avi && s.tv != Format::Ntsc && s.tv != Format::Pal)
        return QStringLiteral("Unknown TV standard \"%1\".").arg(s.tv);
    if (s.quality < 0 || s.quality > 1)
        return QStringLiteral("Unknown quality.");
    const bool custom = s.width != 0 || s.height != 0 || s.frameRate != 0;
    if (custom && HasFixedFormat(s.target))
        return QStringLiteral("The size and frame rate of %1 are fixed by its TV standard.").arg(s.target);
    if (s.width < 0 || s.width > 1024 || s.height < 0 || s.height > 1024)
        return QStringLiteral("Width and height must be from 1 to 1024.");
    // The range is written as a negated test so that NaN, which fails every comparison, is refused
    // too.
    if (s.frameRate != 0 && !(s.frameRate >= 1 && s.frameRate <= 600))
        return QStringLiteral("The frame rate must be from 1 to 600.");
    return QString();
}

double SourceRate(double frameRate)
{
    // Going through text gives the same double as reading the two-decimal number would: 23.976
    // becomes 23.98.
    return QString::number(frameRate, 'f', 2).toDouble();
}

int32_t ReadInteger(const QString &text)
{
    bool ok = false;
    // A number too large for an int also clears ok and is reported as not valid.
    const int value = text.toInt(&ok);
    if (!ok)
        throw FwError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return value;
}

double ReadReal(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok)
        throw FwError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return value;
}

std::optional<int32_t> ReadSizeBox(const QString &text)
{
    // "720 (Source)" leaves "720", and the suffix alone leaves nothing. Blanks alone are not empty
    // and make ReadInteger throw.
    const QString number = QString(text).remove(SourceEntrySuffix);
    return number.isEmpty() ? std::nullopt : std::optional<int32_t>(ReadInteger(number));
}

std::optional<double> ReadRateBox(const QString &text)
{
    const QString number = QString(text).remove(SourceEntrySuffix);
    return number.isEmpty() ? std::nullopt : std::optional<double>(ReadReal(number));
}
