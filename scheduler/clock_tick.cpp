#include "clock_tick.h"

#include <QDateTime>

WallTime WallTime::fromDateTime(const QDateTime &local)
{
    const QTime time = local.time();
    return {local.date().toJulianDay(), time.hour(), time.minute(), time.second()};
}

QString countdownText(int remaining)
{
    return QStringLiteral("Shutdown in -%1 s.").arg(remaining);
}

// Seconds from now to the next target moment, today's or, once that has passed, tomorrow's. The
// countdown before it may begin in the previous hour or on the previous day.
static int secondsToTarget(const WallTime &now, int target)
{
    const int remaining = target - now.secondOfDay();
    return remaining >= 0 ? remaining : remaining + 86400;
}

static bool powerOffDue(const WallTime &now, const std::optional<WallTime> &previous, int target)
{
    if (!previous)
        return false;
    // The latest target moment at or before now.
    qint64 moment = now.day * 86400 + target;
    if (moment > now.wallSeconds())
        moment -= 86400;
    return moment > previous->wallSeconds() && now.wallSeconds() - moment <= CountdownSeconds;
}

ClockTick decideTick(const WallTime &now, const std::optional<WallTime> &previous,
                     const TickControls &controls)
{
    ClockTick tick;
    tick.hours = QString::number(now.hour);
    tick.minutes = QString::number(now.minute);
    tick.seconds = QString::number(now.second);

    if (!controls.armed) {
        tick.colour = DigitColour::Navy;
        tick.status = StatusLine::Hidden;
        return tick;
    }

    const int target = controls.hour * 3600 + controls.minute * 60;
    const int remaining = secondsToTarget(now, target);
    const bool due = powerOffDue(now, previous, target);
    const bool inWindow = remaining <= CountdownSeconds;
    if (!due && !inWindow)
        return tick;

    tick.colour = DigitColour::Red;
    tick.beep = controls.sound;
    tick.powerOff = due;
    tick.status = StatusLine::Shown;
    tick.statusText = countdownText(due ? 0 : remaining);
    return tick;
}
