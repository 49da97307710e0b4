#include "DiscFit.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

// The multiplex's share on top of the elementary streams: pack and packet headers, the DVD's
// navigation packs, padding. Measured on the engine's output; the loop corrects what is left.
double muxFactor(DiscTarget t)
{
    return t == DiscTarget::Dvd ? 1.025 : 1.02;
}

// Below these a fitted picture falls apart; fit says the tasks do not fit instead.
int32_t minVideoRate(DiscTarget t)
{
    return t == DiscTarget::Dvd ? 1000000 : 500000;
}

// A VCD track is written at a constant 75 sectors a second.
constexpr double VcdSectorsPerSecond = 75;

QString sizeText(int64_t bytes)
{
    return QLocale::c().toString(double(bytes) / 1e6, 'f', 1) + QStringLiteral(" MB");
}

} // namespace

std::optional<DiscTarget> DiscTargetFromName(const QString &name)
{
    if (name.compare(QLatin1String("DVD"), Qt::CaseInsensitive) == 0)
        return DiscTarget::Dvd;
    if (name.compare(QLatin1String("VCD"), Qt::CaseInsensitive) == 0)
        return DiscTarget::Vcd;
    if (name.compare(QLatin1String("SVCD"), Qt::CaseInsensitive) == 0)
        return DiscTarget::Svcd;
    return std::nullopt;
}

QString DiscTargetName(DiscTarget target)
{
    switch (target) {
    case DiscTarget::Dvd: return QStringLiteral("DVD");
    case DiscTarget::Vcd: return QStringLiteral("VCD");
    case DiscTarget::Svcd: return QStringLiteral("SVCD");
    }
    return QString();
}

std::optional<DiscCapacity> ParseDiscCapacity(const QString &text, DiscTarget target, QString *error)
{
    const auto fail = [error](const QString &why) -> std::optional<DiscCapacity> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const QString t = text.trimmed().toUpper();
    const bool cd = target != DiscTarget::Dvd;
    DiscCapacity c;
    c.name = t;
    if (t == QLatin1String("DVD-5") || t == QLatin1String("DVD-9")) {
        if (cd)
            return fail(QStringLiteral("%1 is a DVD size; a %2 goes on a CD (CD74, CD80 or a size).").arg(t, DiscTargetName(target)));
        c.bytes = t == QLatin1String("DVD-5") ? Dvd5Bytes : Dvd9Bytes;
        return c;
    }
    if (t == QLatin1String("CD74") || t == QLatin1String("CD80")) {
        if (!cd)
            return fail(QStringLiteral("%1 is a CD size; a DVD takes DVD-5, DVD-9 or a size.").arg(t));
        c.sectors = t == QLatin1String("CD74") ? Cd74Sectors : Cd80Sectors;
        return c;
    }
    static const QRegularExpression size(QStringLiteral("^(\\d+(?:\\.\\d+)?)\\s*(B|KB|MB|GB)?$"));
    const QRegularExpressionMatch m = size.match(t);
    if (!m.hasMatch())
        return fail(QStringLiteral("'%1' is not a disc size: give DVD-5, DVD-9, CD74, CD80 or a size such as 120MB or 4.3GB.").arg(text));
    const QString unit = m.captured(2);
    const double scale = unit == QLatin1String("GB") ? 1e9 : unit == QLatin1String("MB") ? 1e6 : unit == QLatin1String("KB") ? 1e3 : 1;
    const double bytes = m.captured(1).toDouble() * scale;
    // Room for the file system, the authoring and a second of picture at the least.
    if (!(bytes >= 5e6) || bytes > 1e12)
        return fail(QStringLiteral("'%1' is too small or too large for a disc (5MB to 1000GB).").arg(text));
    if (cd)
        c.sectors = int64_t(bytes) / CdRawSectorBytes;
    else
        c.bytes = int64_t(bytes) / 2048 * 2048;
    return c;
}

DiscCapacity DefaultDiscCapacity(DiscTarget target)
{
    DiscCapacity c;
    if (target == DiscTarget::Dvd) {
        c.name = QStringLiteral("DVD-5");
        c.bytes = Dvd5Bytes;
    } else {
        c.name = QStringLiteral("CD80");
        c.sectors = Cd80Sectors;
    }
    return c;
}

int32_t DiscNormalVideoRate(DiscTarget target)
{
    switch (target) {
    case DiscTarget::Dvd: return 6000000;
    case DiscTarget::Vcd: return 1150000;
    case DiscTarget::Svcd: return 2040000;
    }
    return 0;
}

int32_t DiscAudioRate(DiscTarget target)
{
    return target == DiscTarget::Dvd ? 448000 : 224000;
}

int32_t DiscFittedTopRate(DiscTarget target, int soundStreams)
{
    // The engine's: a DVD's average may reach three quarters of its picture's peak (9 Mbit/s,
    // less each further sound stream's rate); VCD and SVCD keep their own rate.
    if (target != DiscTarget::Dvd)
        return DiscNormalVideoRate(target);
    const int64_t peak = 9000000 - int64_t(std::max(1, soundStreams) - 1) * DiscAudioRate(target);
    return int32_t(std::max<int64_t>(DiscNormalVideoRate(target), peak * 3 / 4));
}

int32_t DiscMaxVideoRate(DiscTarget target)
{
    switch (target) {
    case DiscTarget::Dvd: return std::min(9800000, 10080000 - DiscAudioRate(target));
    case DiscTarget::Vcd: return 1150000;
    case DiscTarget::Svcd: return 2600000;
    }
    return 0;
}

DiscFit::DiscFit(DiscTarget target, DiscCapacity capacity, bool menu)
    : m_target(target), m_capacity(std::move(capacity)), m_menu(menu)
{
}

int64_t DiscFit::capacityBytes() const
{
    return m_capacity.isCd() ? m_capacity.sectors * CdForm2Bytes : m_capacity.bytes;
}

int64_t DiscFit::fixedBytes(size_t titles) const
{
    if (m_target == DiscTarget::Dvd) {
        // Measured on our own images: file system and VIDEO_TS.IFO/BUP, each title's IFO/BUP,
        // the menu's still picture with its silent sound and highlight.
        // File system with its end padding ~860 KB, 24 KB of IFO and BUP per title set, a
        // menu page of six pictures 160-200 KB.
        int64_t bytes = 900 * 1024 + int64_t(titles) * 32 * 1024;
        if (m_menu)
            bytes += int64_t((titles + 5) / 6) * 256 * 1024;
        return bytes;
    }
    // The ISO 9660 track with the VCD's own files (300 sectors), and each track's pregap and
    // margins (about 300).
    return (300 + int64_t(titles) * 310) * CdForm2Bytes;
}

double DiscFit::streamBytes(double seconds, int32_t videoRate, int soundStreams) const
{
    if (m_target == DiscTarget::Vcd)
        return seconds * VcdSectorsPerSecond * CdForm2Bytes;
    const int32_t v = videoRate > 0 ? videoRate : DiscNormalVideoRate(m_target);
    return seconds * (double(v) + double(DiscAudioRate(m_target)) * std::max(1, soundStreams)) / 8.0 * muxFactor(m_target);
}

double DiscFit::learnedRatio(const std::vector<DiscFitTask> &tasks) const
{
    double real = 0, model = 0;
    for (const DiscFitTask &t : tasks) {
        if (t.realBytes < 0 || t.seconds <= 0)
            continue;
        // A title that left much of its rate unused (colour bars, a still) says how easy it
        // was, not how the encoder and the multiplex keep a rate: learned from it, the titles
        // after it were predicted too small and the disc ran over.
        const double predicted = streamBytes(t.seconds, t.rate, t.soundStreams);
        if (double(t.realBytes) < UsedItsRate * predicted)
            continue;
        real += double(t.realBytes);
        model += predicted;
    }
    if (model <= 0)
        return 1;
    // One odd title (a still picture, a cartoon) must not swing the rest too far.
    return std::clamp(real / model, 0.8, 1.25);
}

int64_t DiscFit::predictedBytes(const std::vector<DiscFitTask> &tasks) const
{
    const double ratio = learnedRatio(tasks);
    double bytes = double(fixedBytes(tasks.size()));
    for (const DiscFitTask &t : tasks)
        bytes += t.realBytes >= 0 ? double(t.realBytes) : ratio * streamBytes(t.seconds, t.rate, t.soundStreams);
    return int64_t(std::ceil(bytes));
}

DiscFitResult DiscFit::measure(const std::vector<DiscFitTask> &tasks) const
{
    DiscFitResult r;
    r.share = double(predictedBytes(tasks)) / double(capacityBytes());
    r.fits = r.share <= 1.0;
    if (m_target == DiscTarget::Vcd) {
        const double free = double(capacityBytes() - fixedBytes(tasks.size()));
        r.minutesThatFit = free / (VcdSectorsPerSecond * CdForm2Bytes) / 60.0;
        double used = 0;
        for (const DiscFitTask &t : tasks) {
            used += t.realBytes >= 0 ? double(t.realBytes) : streamBytes(t.seconds, 0, t.soundStreams);
            if (used > free)
                r.leftOut << t.name;
        }
        if (!r.leftOut.isEmpty()) {
            r.fits = false;
            r.problem = QStringLiteral("A %1 holds %2 minutes of VCD; these do not go on it: %3.")
                            .arg(m_capacity.name, QLocale::c().toString(r.minutesThatFit, 'f', 1),
                                 r.leftOut.join(QStringLiteral(", ")));
        }
    } else if (!r.fits) {
        r.problem = QStringLiteral("The titles take about %1, more than the %2 of a %3.")
                        .arg(sizeText(predictedBytes(tasks)), sizeText(capacityBytes()), m_capacity.name);
    }
    return r;
}

DiscFitResult DiscFit::fit(std::vector<DiscFitTask> &tasks, double knownRatio) const
{
    if (m_target == DiscTarget::Vcd)
        return measure(tasks);
    const double ratio = knownRatio > 0 ? knownRatio : learnedRatio(tasks);
    double left = Aim * double(capacityBytes()) - double(fixedBytes(tasks.size()));
    double seconds = 0, soundBits = 0;
    for (const DiscFitTask &t : tasks) {
        if (t.realBytes >= 0) {
            left -= double(t.realBytes);
        } else {
            seconds += t.seconds;
            soundBits += t.seconds * double(DiscAudioRate(m_target)) * std::max(1, t.soundStreams);
        }
    }
    if (seconds <= 0)
        return measure(tasks);
    // Titles fitted below the target's rate that left some of it unused: the titles still to
    // be made may take those bits above the target's rate, so that the disc fills without
    // making a title again.
    bool catchingUp = false;
    for (const DiscFitTask &t : tasks)
        catchingUp = catchingUp || (t.realBytes >= 0 && t.rate > 0 && t.rate < DiscNormalVideoRate(m_target));
    int32_t top = catchingUp ? DiscMaxVideoRate(m_target) : std::min(DiscNormalVideoRate(m_target), DiscMaxVideoRate(m_target));
    if (catchingUp)
        for (const DiscFitTask &t : tasks)
            if (t.realBytes < 0)
                top = std::min(top, DiscFittedTopRate(m_target, t.soundStreams));
    // Every waiting title gets the same picture rate; their sound streams are what they are.
    const double rate = (left * 8.0 / (ratio * muxFactor(m_target)) - soundBits) / seconds;
    const int32_t chosen = int32_t(std::clamp<double>(std::floor(rate / 1000) * 1000, minVideoRate(m_target), top));
    // At the target's own rate the task keeps no rate of its own: its settings stay as ever.
    for (DiscFitTask &t : tasks)
        if (t.realBytes < 0)
            t.rate = chosen == DiscNormalVideoRate(m_target) ? 0 : chosen;
    DiscFitResult r = measure(tasks);
    if (rate < minVideoRate(m_target)) {
        r.fits = false;
        r.problem = QStringLiteral("The titles do not fit on a %1 even at %2 kbit/s of picture; leave some out or take a larger disc.")
                        .arg(m_capacity.name)
                        .arg(minVideoRate(m_target) / 1000);
    }
    return r;
}

std::vector<size_t> DiscFit::topUp(std::vector<DiscFitTask> &tasks) const
{
    if (m_target == DiscTarget::Vcd || measure(tasks).share >= Least)
        return {};
    std::vector<DiscFitTask> again = tasks;
    std::vector<size_t> redo;
    double real = 0, model = 0;
    for (size_t i = 0; i < tasks.size(); ++i) {
        const double predicted = streamBytes(tasks[i].seconds, tasks[i].rate, tasks[i].soundStreams);
        if (tasks[i].rate > 0 && tasks[i].realBytes >= UsedItsRate * predicted) {
            redo.push_back(i);
            real += double(tasks[i].realBytes);
            model += predicted;
            again[i].realBytes = -1;
        }
    }
    if (redo.empty())
        return {};
    fit(again, real / model);
    std::vector<size_t> changed;
    for (size_t i : redo) {
        if (again[i].rate == tasks[i].rate)
            continue;
        tasks[i] = again[i];
        changed.push_back(i);
    }
    return changed;
}
