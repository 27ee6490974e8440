#pragma once

// Time zones with the rules written out, and readings of their clocks, so that the core's tests
// need no time zone database: the same tests run wherever the core builds.

#include "local_time.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Seconds since the epoch of a UTC date and time.
inline std::int64_t utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

// A zone's offset from a list of its changes: the offset before the first, then each change's
// from its second on.
class TableZone final : public LocalZone
{
public:
    TableZone(int first, std::initializer_list<std::pair<std::int64_t, int>> changes)
        : initial(first)
        , steps(changes)
    { }

    int offsetAt(std::int64_t epochSecond) const override
    {
        int offset = initial;
        for (const auto &[from, to] : steps) {
            if (epochSecond >= from)
                offset = to;
        }
        return offset;
    }

private:
    int initial;
    std::vector<std::pair<std::int64_t, int>> steps;
};

// Central European Time in 2024: summer time from 31 March 01:00 UTC, when 02:00 becomes 03:00,
// to 27 October 01:00 UTC, when 03:00 becomes 02:00.
inline const TableZone &berlin2024()
{
    static const TableZone zone(3600, {{utc(2024, 3, 31, 1), 7200}, {utc(2024, 10, 27, 1), 3600}});
    return zone;
}

// US Eastern Time in 2024: daylight time from 10 March 07:00 UTC (02:00 local becomes 03:00) to
// 3 November 06:00 UTC (02:00 local becomes 01:00).
inline const TableZone &newYork2024()
{
    static const TableZone zone(-18000,
                                {{utc(2024, 3, 10, 7), -14400}, {utc(2024, 11, 3, 6), -18000}});
    return zone;
}

inline const FixedOffsetZone &utcZone()
{
    static const FixedOffsetZone zone;
    return zone;
}

// "hh:mm:ss" on day 0, or "d hh:mm:ss" on day d, of a clock on UTC.
inline ClockReading at(const std::string &text)
{
    const auto space = text.find(' ');
    const std::int64_t day = space == std::string::npos ? 0 : std::stoll(text.substr(0, space));
    const std::string time = space == std::string::npos ? text : text.substr(space + 1);
    const std::int64_t second = day * 86400 + std::stoi(time.substr(0, 2)) * 3600
        + std::stoi(time.substr(3, 2)) * 60 + std::stoi(time.substr(6, 2));
    return readClock(second, utcZone());
}

inline std::optional<ClockReading> maybeAt(const std::string &text)
{
    if (text.empty())
        return std::nullopt;
    return at(text);
}
