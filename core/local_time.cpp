#include "local_time.h"

#include <algorithm>

// Howard Hinnant's days_from_civil: exact over the whole range, with no library's time zone data.
std::int64_t daysFromCivil(int year, int month, int day)
{
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int yearOfEra = int(year - era * 400);
    const int dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

static std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

WallTime wallTimeAt(std::int64_t epochSecond, const LocalZone &zone)
{
    const std::int64_t local = epochSecond + zone.offsetAt(epochSecond);
    const std::int64_t day = floorDiv(local, 86400);
    const int second = int(local - day * 86400);
    return {day, second / 3600, second / 60 % 60, second % 60};
}

ClockReading readClock(std::int64_t epochSecond, const LocalZone &zone)
{
    return {epochSecond, wallTimeAt(epochSecond, zone)};
}

// An offset holds for an instant when the zone gives that offset there. Every instant's offset
// is one that holds somewhere within a day of the wall time, as no zone is more than a day off
// UTC and none changes its offset twice in two days.
std::int64_t momentOfWallTime(std::int64_t day, int secondOfDay, const LocalZone &zone)
{
    const std::int64_t wall = day * 86400 + secondOfDay;
    const int before = zone.offsetAt(wall - 86400);
    const int after = zone.offsetAt(wall + 86400);
    const std::int64_t early = wall - before;
    const std::int64_t late = wall - after;
    const bool earlyHolds = zone.offsetAt(early) == before;
    const bool lateHolds = before != after && zone.offsetAt(late) == after;
    // Clocks fall back: the time comes twice, first on the earlier offset.
    if (earlyHolds && lateHolds)
        return std::min(early, late);
    if (earlyHolds)
        return early;
    if (lateHolds)
        return late;
    if (before == after)
        return early;
    // Clocks spring forward over the time: it never shows, and the first second to show a later
    // one is the jump itself, the first second on the new offset.
    std::int64_t low = std::min(early, late); // still on the old offset
    std::int64_t high = std::max(early, late); // on the new one
    while (high - low > 1) {
        const std::int64_t middle = low + (high - low) / 2;
        if (zone.offsetAt(middle) == before)
            low = middle;
        else
            high = middle;
    }
    return high;
}

std::int64_t LocalZone::momentOf(std::int64_t day, int secondOfDay) const
{
    return momentOfWallTime(day, secondOfDay, *this);
}

std::int64_t RememberedZone::momentOf(std::int64_t day, int secondOfDay) const
{
    for (std::size_t i = 0; i < count; ++i) {
        if (kept[i].day == day && kept[i].secondOfDay == secondOfDay)
            return kept[i].epochSecond;
    }
    const std::int64_t moment = momentOfWallTime(day, secondOfDay, zone);
    kept[next] = {day, secondOfDay, moment};
    next = (next + 1) % kept.size();
    count = std::min(count + 1, kept.size());
    return moment;
}

void RememberedZone::noteReading(const ClockReading &reading)
{
    const std::int64_t offset = reading.wall.wallSeconds() - reading.epochSecond;
    if (lastOffset && *lastOffset != offset)
        forget();
    lastOffset = offset;
}

void RememberedZone::forget()
{
    count = next = 0;
}
