#pragma once

// The wall clock the program reads, and the seam that lets tests set it.

#include <QDateTime>

// The local wall clock, time zone and daylight saving applied. Tests put a clock of their own in
// its place.
class WallClock
{
public:
    virtual ~WallClock() = default;
    virtual QDateTime localTime() const = 0;
};

class SystemClock final : public WallClock
{
public:
    QDateTime localTime() const override { return QDateTime::currentDateTime(); }
};
