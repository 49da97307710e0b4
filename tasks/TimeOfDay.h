// Times of day are doubles counting days (only the fraction is used); task items and
// computations use whole seconds.
#pragma once

#include <QString>

#include <cstdint>

// Hours, minutes and seconds of the time of day; whole days and milliseconds are dropped.
int32_t TimeToSeconds(double timeOfDay);
// The time of day of s seconds. Throws FwError("Invalid argument to time encode") when s is
// negative or 24 hours or more.
double SecondsToTime(int32_t s);
// "H:mm:ss" (0:01:30), the long time form used everywhere a time is shown.
QString FormatTimeOfDay(double timeOfDay);
// Reads "H:mm:ss" (or "H:mm"); false when the text is not such a time below 24 hours.
bool ParseTimeOfDay(const QString &text, double *timeOfDay);
// Real numbers rounded to the nearest integer, halves to the even neighbour.
int32_t RoundHalfEven(double v);
