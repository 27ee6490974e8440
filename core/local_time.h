#pragma once

// The clock as the decision reads it: an instant, what the local wall clock shows then, and the
// zone that links the two. Standard C++ only: each front-end reads its own system's clock and
// zone and hands them over.

#include <array>
#include <cstdint>
#include <optional>

// A reading of the local wall clock: the calendar day and the time of day.
struct WallTime
{
    std::int64_t day = 0; // days since 1970-01-01 in the local calendar
    int hour = 0;
    int minute = 0;
    int second = 0;

    int secondOfDay() const { return hour * 3600 + minute * 60 + second; }
    // Seconds on the wall clock since a fixed origin; they jump where the zone's offset changes.
    std::int64_t wallSeconds() const { return day * 86400 + secondOfDay(); }

    bool operator==(const WallTime &) const = default;
};

// One reading of the clock: the second since the epoch (UTC, no leap seconds) and what the local
// wall clock shows at that second. Real time runs in the first, the displays show the second.
struct ClockReading
{
    std::int64_t epochSecond = 0;
    WallTime wall;

    bool operator==(const ClockReading &) const = default;
};

// The local time zone, daylight saving included, as the front-end's system knows it. The decision
// asks it where the wall clock stands at a given instant; that is all it needs to find the
// instant at which a wall-clock time comes, also on nights when the clocks jump.
class LocalZone
{
public:
    virtual ~LocalZone() = default;
    // Seconds east of UTC that the local wall clock is ahead at this second since the epoch.
    virtual int offsetAt(std::int64_t epochSecond) const = 0;
    // momentOfWallTime in this zone.
    virtual std::int64_t momentOf(std::int64_t day, int secondOfDay) const;
};

// A zone whose offset never changes: UTC, or a clock kept on standard time.
class FixedOffsetZone final : public LocalZone
{
public:
    explicit FixedOffsetZone(int offsetSeconds = 0)
        : offset(offsetSeconds)
    { }
    int offsetAt(std::int64_t) const override { return offset; }

private:
    int offset;
};

// The zone as the target's moments need it: the moments it has worked out are kept, since the
// tick asks for the same few each second until the target, the day or the zone changes, and each
// asks the system's zone for several instants (a look at its files). A reading of the clock whose
// offset is not the one last seen (its zone changed, or the offset did) forgets them, and so does
// forget(), for a front-end told of a new zone.
class RememberedZone final : public LocalZone
{
public:
    explicit RememberedZone(const LocalZone &system)
        : zone(system)
    { }

    int offsetAt(std::int64_t epochSecond) const override { return zone.offsetAt(epochSecond); }
    std::int64_t momentOf(std::int64_t day, int secondOfDay) const override;
    // Each reading of the clock, made through the system's zone, as it comes.
    void noteReading(const ClockReading &reading);
    void forget();

private:
    struct Moment
    {
        std::int64_t day;
        int secondOfDay;
        std::int64_t epochSecond;
    };
    const LocalZone &zone;
    // A tick asks for the moments of up to three days; the oldest goes first.
    mutable std::array<Moment, 4> kept {};
    mutable std::size_t count = 0, next = 0;
    std::optional<std::int64_t> lastOffset;
};

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar (month 1-12, day 1-31).
std::int64_t daysFromCivil(int year, int month, int day);

// The wall clock's reading at this second since the epoch in this zone.
WallTime wallTimeAt(std::int64_t epochSecond, const LocalZone &zone);
ClockReading readClock(std::int64_t epochSecond, const LocalZone &zone);

// The first second since the epoch at which the local wall clock reads secondOfDay or later on
// this day. Where the clocks spring forward over that time, it is the second they jump at; where
// they fall back and the time comes twice, it is its first coming.
std::int64_t momentOfWallTime(std::int64_t day, int secondOfDay, const LocalZone &zone);
