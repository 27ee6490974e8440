#include "clock_tick.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <array>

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

// The text of a display's number. Those a clock shows are made once and shared from then on, so
// that a tick builds no strings.
static QString numberText(int value)
{
    static const auto texts = [] {
        std::array<QString, 60> made;
        for (int i = 0; i < int(made.size()); ++i)
            made[i] = QString::number(i);
        return made;
    }();
    return value >= 0 && value < int(texts.size()) ? texts[value] : QString::number(value);
}

ClockTick decideTick(const WallTime &now, const std::optional<WallTime> &previous,
                     const TickControls &controls)
{
    ClockTick tick = decideCountdown(now, previous, controls);
    tick.hours = numberText(now.hour);
    tick.minutes = numberText(now.minute);
    tick.seconds = numberText(now.second);
    return tick;
}

ClockTick decideCountdown(const WallTime &now, const std::optional<WallTime> &previous,
                          const TickControls &controls)
{
    ClockTick tick;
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
    tick.statusSpoken = !due && std::ranges::find(SpokenCounts, remaining) != SpokenCounts.end();
    return tick;
}

std::optional<qint64> nextTick(const WallTime &now, const std::optional<WallTime> &previous,
                               const TickControls &controls, bool visible)
{
    const qint64 second = now.wallSeconds();
    const bool owed = previous && previous->wallSeconds() < second;
    const qint64 next = owed ? second : second + 1;
    // The first tick of a shown window comes at the next boundary, as at start-up; a window hidden
    // before it has one now, so that it has the time to show when it comes back.
    if (visible)
        return next;
    if (!previous)
        return second;
    if (!controls.armed)
        return std::nullopt;

    const int target = controls.hour * 3600 + controls.minute * 60;
    if (powerOffDue(now, previous, target))
        return second;
    const int remaining = secondsToTarget(now, target);
    if (remaining > CountdownSeconds)
        return second + remaining - CountdownSeconds;
    if (remaining > 0 || owed)
        return next;
    // The target second has had its tick: asleep until the next day's countdown.
    return second + 86400 - CountdownSeconds;
}

qint64 wakeupSecond(const QDateTime &now, qint64 wallSecond)
{
    const qint64 nowSecond = now.toSecsSinceEpoch();
    qint64 wakeup = nowSecond + (wallSecond - WallTime::fromDateTime(now).wallSeconds());
    if (wakeup > nowSecond + 1) {
        const QTimeZone zone = now.timeZone();
        if (zone.isValid() && zone.hasTransitions()) {
            const QDateTime change = zone.nextTransition(now).atUtc;
            if (change.isValid())
                wakeup = std::min(wakeup, std::max(nowSecond + 1, change.toSecsSinceEpoch()));
        }
    }
    return wakeup;
}

Wakeup planWakeup(const QDateTime &local, const ClockMemory &memory, const TickControls &controls,
                  bool visible)
{
    const WallTime now = WallTime::fromDateTime(local);
    const std::optional<qint64> next = nextTick(now, memory.previous, controls, visible);
    if (!next)
        return {};
    if (*next <= now.wallSeconds())
        return {Wakeup::Now};
    if (*next == now.wallSeconds() + 1)
        return {Wakeup::EverySecond};
    return {Wakeup::At, wakeupSecond(local, *next)};
}

ClockStep stepClock(const QDateTime &local, const ClockMemory &memory, const TickControls &controls,
                    bool visible)
{
    const WallTime now = WallTime::fromDateTime(local);
    ClockStep step;
    step.tick = decideTick(now, memory.previous, controls);

    const bool counting = step.tick.colour == DigitColour::Red;
    if (counting && !memory.countingDown) {
        step.countdown = CountdownChange::Began;
        step.tick.statusSpoken = true;
    } else if (!counting && memory.countingDown && !memory.requested)
        step.countdown = CountdownChange::Dropped;
    step.memory.previous = now;
    step.memory.countingDown = counting;
    step.memory.requested
        = step.tick.powerOff || (memory.requested && step.countdown != CountdownChange::Began);

    step.wakeup = planWakeup(local, step.memory, controls, visible);
    return step;
}

RequestAnswer answerRequest(bool accepted, const TickControls &controls)
{
    if (accepted)
        return {};
    if (!controls.armed)
        return {StatusLine::Unchanged, {}, true};
    return {StatusLine::Shown, QStringLiteral("Power-off refused"), true, true};
}
