/*
 * Converts between fractions of a day, whole seconds and clock text; formatting goes through
 * TimeToSeconds, so shown text and computed seconds agree.
 */
#include "TimeOfDay.h"

#include "FwError.h"

#include <QRegularExpression>

#include <cmath>

namespace {
constexpr double SecondsPerDay = 86400.0;
}

int32_t TimeToSeconds(double timeOfDay)
{
    double fraction = std::fabs(timeOfDay) - std::floor(std::fabs(timeOfDay));
    // Whole milliseconds first, as the date-time decoder does, so 0:01:30 stored as a
    // fraction of a day does not come back as 89.999 seconds.
    const auto ms = static_cast<int64_t>(std::llround(fraction * SecondsPerDay * 1000.0));
    // A fraction just below 1 can round up to 86400000 ms; the remainder turns that into 0 instead
    // of 24:00:00.
    return static_cast<int32_t>((ms / 1000) % 86400);
}

double SecondsToTime(int32_t s)
{
    if (s < 0 || s >= 86400)
        throw FwError(QStringLiteral("Invalid argument to time encode"));
    return s / SecondsPerDay;
}

QString FormatTimeOfDay(double timeOfDay)
{
    const int32_t s = TimeToSeconds(timeOfDay);
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg((s % 3600) / 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

bool ParseTimeOfDay(const QString &text, double *timeOfDay)
{
    static const QRegularExpression re(QStringLiteral("^\\s*(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}))?\\s*$"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return false;
    const int h = m.captured(1).toInt();
    const int min = m.captured(2).toInt();
    const int sec = m.captured(3).isEmpty() ? 0 : m.captured(3).toInt();
    // Checked before the result is written, so a refused text such as 24:00 leaves *timeOfDay as
    // it was.
    if (h > 23 || min > 59 || sec > 59)
        return false;
    *timeOfDay = (h * 3600 + min * 60 + sec) / SecondsPerDay;
    return true;
}

int32_t RoundHalfEven(double v)
{
    // Relies on the default floating-point rounding mode: 2.5 gives 2, 3.5 gives 4. The result
    // must fit 32 bits.
    return static_cast<int32_t>(std::nearbyint(v));
}
