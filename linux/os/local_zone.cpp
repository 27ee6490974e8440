/*
 * Splits a QDateTime into its zone, which can be asked for the offset at other seconds, and its
 * reading.
 */
#include "local_zone.h"

// Days between the Julian day number Qt counts in and 1970-01-01.
static constexpr qint64 EpochJulianDay = 2440588;

DateTimeZone::DateTimeZone(const QDateTime &reading)
    : timeSpec(reading.timeSpec())
{
    if (timeSpec == Qt::TimeZone)
        zone = reading.timeZone();
    else if (timeSpec != Qt::LocalTime)
        fixedOffset = reading.offsetFromUtc();
}

int DateTimeZone::offsetAt(std::int64_t epochSecond) const
{
    // Local time and named zones are looked up for each second, so daylight-saving changes count;
    // other readings keep their one offset.
    switch (timeSpec) {
    case Qt::LocalTime:
        return QDateTime::fromSecsSinceEpoch(epochSecond, Qt::LocalTime).offsetFromUtc();
    case Qt::TimeZone:
        return zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(epochSecond, Qt::UTC));
    default:
        return fixedOffset;
    }
}

ClockReading clockReading(const QDateTime &local)
{
    const QTime time = local.time();
    // The date becomes days since 1970-01-01: Julian day 2440589 gives 1.
    return {
        local.toSecsSinceEpoch(),
        {local.date().toJulianDay() - EpochJulianDay, time.hour(), time.minute(), time.second()}};
}
