#include "local_zone.h"

#include <windows.h>

namespace {

constexpr std::int64_t EpochIn1601 = 11644473600; // seconds from 1601-01-01 to 1970-01-01
constexpr std::int64_t TicksPerSecond = 10000000;

std::int64_t secondsOf(const SYSTEMTIME &time)
{
    FILETIME file;
    SystemTimeToFileTime(&time, &file);
    const std::int64_t ticks
        = std::int64_t((ULONGLONG(file.dwHighDateTime) << 32) | file.dwLowDateTime);
    return ticks / TicksPerSecond;
}

} // namespace

// The zone's daylight-saving rules applied to that instant, so that one on the other side of a
// change gets the offset it will have then.
int WindowsZone::offsetAt(std::int64_t epochSecond) const
{
    const ULONGLONG ticks = ULONGLONG(epochSecond + EpochIn1601) * TicksPerSecond;
    const FILETIME file = {DWORD(ticks), DWORD(ticks >> 32)};
    SYSTEMTIME utc, local;
    if (!FileTimeToSystemTime(&file, &utc)
        || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
        return 0;
    return int(secondsOf(local) - secondsOf(utc));
}
