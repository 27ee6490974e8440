#pragma once

// The clock's reading and its zone as the shared decision takes them, from a QDateTime.

#include "local_time.h"

#include <QDateTime>
#include <QTimeZone>

// The zone a reading of the clock was made in: the system's local time, as the C library and
// QDateTime::currentDateTime() follow it, or the zone or offset a test's clock gives.
class DateTimeZone final : public LocalZone
{
public:
    explicit DateTimeZone(const QDateTime &reading);

    int offsetAt(std::int64_t epochSecond) const override;

private:
    Qt::TimeSpec timeSpec;
    QTimeZone zone;
    int fixedOffset = 0;
};

// The second since the epoch and what the wall clock showed, as the displays show it.
ClockReading clockReading(const QDateTime &local);
