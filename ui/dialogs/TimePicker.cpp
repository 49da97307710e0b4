/*
 * Whole seconds since midnight are the common form here: the day-fraction accessors convert to and
 * from them.
 */
#include "TimePicker.h"

#include "FormBuild.h"
#include "TimeOfDay.h"

TTimePicker::TTimePicker(QWidget *parent) : QTimeEdit(parent)
{
    setDisplayFormat(QStringLiteral("H:mm:ss"));
    setTimeRange(QTime(0, 0, 0), QTime(23, 59, 59));
    setTime(QTime(0, 0, 0));
    FormBuild::compactSpinBox(this);
}

double TTimePicker::timeOfDay() const
{
    return SecondsToTime(seconds());
}

void TTimePicker::setTimeOfDay(double timeOfDay)
{
    setSeconds(TimeToSeconds(timeOfDay));
}

int32_t TTimePicker::seconds() const
{
    return QTime(0, 0, 0).secsTo(time());
}

void TTimePicker::setSeconds(int32_t s)
{
    SecondsToTime(s); // the same range check and error as everywhere else
    // addSecs wraps past midnight, so 86400 would show as 0:00:00 if the check above let it
    // through.
    setTime(QTime(0, 0, 0).addSecs(s));
}
