/*
 * Turns a clock reading, the controls and what the last step left into one tick's decision and the
 * next wake-up. stepClock is the path of a whole tick: it takes the decision from decideTick,
 * compares it with the old memory to see whether a countdown began or was dropped, writes the new
 * memory and plans from that. The decision and the plan both rest on targetMoments and
 * powerOffDue, so they agree on when a request is due. No state is kept here, so the caller must
 * hand each step's memory to the next.
 */
#include "clock_tick.h"

#include <algorithm>

// "0" to "59" back to back, two characters each: a number's text is a view into it.
static constexpr auto NumberDigits = [] {
    std::array<char, 120> digits {};
    for (int i = 0; i < 60; ++i) {
        digits[2 * i] = char('0' + i / 10);
        digits[2 * i + 1] = char('0' + i % 10);
    }
    return digits;
}();

static std::string_view numberText(int value)
{
    // A value outside the table gives an empty text. In range, 7 is the one character at offset 15
    // and 42 the two at offset 84.
    if (value < 0 || value >= 60)
        return {};
    const char *digits = NumberDigits.data() + 2 * value;
    return value < 10 ? std::string_view(digits + 1, 1) : std::string_view(digits, 2);
}

namespace {

// The target moments around a reading of the clock, in seconds since the epoch.
struct TargetMoments
{
    std::int64_t last; // the latest at or before now
    std::int64_t next; // the first at or after now
    std::int64_t nextDay; // the day whose moment next is
};

} // namespace

// With a target of 07:00, a reading of 06:59:30 has yesterday's 07:00 as last and today's as next.
// At 07:00:00 both are today's, so the remaining time is 0.
static TargetMoments targetMoments(const ClockReading &now, const TickControls &controls,
                                   const LocalZone &zone)
{
    const int target = controls.hour * 3600 + controls.minute * 60;
    const std::int64_t day = now.wall.day;
    const std::int64_t today = zone.momentOf(day, target);
    if (today == now.epochSecond)
        return {today, today, day};
    if (today > now.epochSecond)
        return {zone.momentOf(day - 1, target), today, day};
    return {today, zone.momentOf(day + 1, target), day + 1};
}

// With the target at second 1000 and the previous tick at 999, a tick at 1000 or as late as 1060
// is due, but one at 1061 is not. After a tick at 1000, one at 1001 is not due again, as last no
// longer lies after the previous tick.
static bool powerOffDue(const ClockReading &now, const std::optional<ClockReading> &previous,
                        const TargetMoments &moments)
{
    return previous && moments.last > previous->epochSecond
        && now.epochSecond - moments.last <= CountdownSeconds;
}

ClockTick decideTick(const ClockReading &now, const std::optional<ClockReading> &previous,
                     const TickControls &controls, const LocalZone &zone)
{
    ClockTick tick = decideCountdown(now, previous, controls, zone);
    tick.hours = numberText(now.wall.hour);
    tick.minutes = numberText(now.wall.minute);
    tick.seconds = numberText(now.wall.second);
    return tick;
}

ClockTick decideCountdown(const ClockReading &now, const std::optional<ClockReading> &previous,
                          const TickControls &controls, const LocalZone &zone)
{
    ClockTick tick;
    if (!controls.armed) {
        tick.colour = DigitColour::Navy;
        tick.status = StatusLine::Hidden;
        return tick;
    }

    const TargetMoments moments = targetMoments(now, controls, zone);
    const std::int64_t remaining = moments.next - now.epochSecond;
    const bool due = powerOffDue(now, previous, moments);
    const bool inWindow = remaining <= CountdownSeconds;
    if (!due && !inWindow)
        return tick;

    // On a late tick next is already the following day's moment, so remaining would be about a
    // day; the count is 0 instead.
    const int count = due ? 0 : int(remaining);
    tick.colour = DigitColour::Red;
    tick.beep = controls.sound;
    tick.powerOff = due;
    tick.status = StatusLine::Shown;
    tick.statusText = countdownText(count);
    tick.statusSpoken = !due && std::ranges::find(SpokenCounts, count) != SpokenCounts.end();
    return tick;
}

std::optional<std::int64_t> nextTick(const ClockReading &now,
                                     const std::optional<ClockReading> &previous,
                                     const TickControls &controls, bool visible,
                                     const LocalZone &zone)
{
    const std::int64_t second = now.epochSecond;
    const bool owed = previous && previous->epochSecond < second;
    const std::int64_t next = owed ? second : second + 1;
    // The first tick of a shown window comes at the next boundary, as at start-up; a window hidden
    // before it has one now, so that it has the time to show when it comes back.
    if (visible)
        return next;
    if (!previous)
        return second;
    if (!controls.armed)
        return std::nullopt;

    const TargetMoments moments = targetMoments(now, controls, zone);
    if (powerOffDue(now, previous, moments))
        return second;
    const std::int64_t remaining = moments.next - second;
    if (remaining > CountdownSeconds)
        return moments.next - CountdownSeconds;
    if (remaining > 0 || owed)
        return next;
    // The target second has had its tick: asleep until the next day's countdown.
    const int target = controls.hour * 3600 + controls.minute * 60;
    // nextDay is still today in the target second, hence the 1. The moment is looked up by day
    // because adding 86400 would miss it when the clocks change.
    return zone.momentOf(moments.nextDay + 1, target) - CountdownSeconds;
}

Wakeup planWakeup(const ClockReading &now, const ClockMemory &memory, const TickControls &controls,
                  bool visible, const LocalZone &zone)
{
    const std::optional<std::int64_t> next
        = nextTick(now, memory.previous, controls, visible, zone);
    if (!next)
        return {};
    if (*next <= now.epochSecond)
        return {Wakeup::Now};
    // This also covers a hidden window's countdown; once its target second is over, nextTick gives
    // a far second and the plan becomes At.
    if (*next == now.epochSecond + 1)
        return {Wakeup::EverySecond};
    return {Wakeup::At, *next};
}

ClockStep stepClock(const ClockReading &now, const ClockMemory &memory,
                    const TickControls &controls, bool visible, const LocalZone &zone)
{
    ClockStep step;
    step.tick = decideTick(now, memory.previous, controls, zone);

    const bool counting = step.tick.colour == DigitColour::Red;
    // The first tick is spoken whatever its count, such as 42 when the box is ticked 42 seconds
    // ahead.
    if (counting && !memory.countingDown)
        step.tick.statusSpoken = true;
    if (step.tick.powerOff)
        step.countdown = CountdownChange::Requested;
    else if (counting && !memory.countingDown)
        step.countdown = CountdownChange::Began;
    else if (!counting && memory.countingDown && !memory.requested)
        step.countdown = CountdownChange::Dropped;
    step.memory.previous = now;
    step.memory.countingDown = counting;
    // The request is remembered past the target second, so the next tick, no longer counting, is
    // not taken for a dropped countdown. A new countdown clears it.
    step.memory.requested
        = step.tick.powerOff || (memory.requested && step.countdown != CountdownChange::Began);

    // Planned from the new memory, whose previous tick is now; the old one would make this second
    // look owed and wake the timer at once.
    step.wakeup = planWakeup(now, step.memory, controls, visible, zone);
    return step;
}

RequestAnswer answerRequest(bool accepted, const TickControls &controls)
{
    if (accepted)
        return {StatusLine::Unchanged, {}, false, false, true};
    if (!controls.armed)
        return {StatusLine::Unchanged, {}, true};
    return {StatusLine::Shown, std::string(RefusedText), true, true};
}

ClockMemory afterDisarm(const ClockMemory &memory)
{
    // The last reading stays, because without one nextTick asks for a tick at once even when the
    // window is hidden.
    return {memory.previous, false, false};
}
