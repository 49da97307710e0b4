// A time-of-day picker (0:00:00 to 23:59:59, whole seconds) shown as "H:mm:ss".
#pragma once

#include <QTimeEdit>

#include <cstdint>

class TTimePicker final : public QTimeEdit {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TTimePicker)
public:
    explicit TTimePicker(QWidget *parent = nullptr);

    // The time as a fraction of a day, as the task records and TimeOfDay.h keep it.
    double timeOfDay() const;
    void setTimeOfDay(double timeOfDay);
    int32_t seconds() const;
    // Throws FwError for a value outside 0..86399, as SecondsToTime does.
    void setSeconds(int32_t s);
};
