#pragma once

// The clock's whole decision, a pure function of the time, the previous tick and the controls:
// what a tick shows, sounds and requests, and when the next one is due. Standard C++ only, shared
// by every front-end.

#include "local_time.h"
#include "texts.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What the user has set in the window when a tick arrives.
struct TickControls
{
    int hour = 0; // selected index of the hour list
    int minute = 0; // selected index of the minute list
    bool armed = false; // "Shutdown at"
    bool sound = true; // "Countdown sound"

    bool operator==(const TickControls &) const = default;
};

enum class DigitColour { Unchanged, Navy, Red };
enum class StatusLine { Unchanged, Hidden, Shown };

// What one tick does, in the order the window applies it: display texts, digit colour, beep,
// power-off request, status line.
struct ClockTick
{
    // The hour, minute and second in decimal without a leading zero. They point at text that
    // lives as long as the program, so that a tick builds no strings for them.
    std::string_view hours;
    std::string_view minutes;
    std::string_view seconds;
    DigitColour colour = DigitColour::Unchanged;
    bool beep = false;
    bool powerOff = false;
    StatusLine status = StatusLine::Unchanged;
    std::string statusText;
    // A screen reader reads the line out: a countdown's first tick and a few counts after it, so
    // that the countdown is heard without a word every second.
    bool statusSpoken = false;

    bool operator==(const ClockTick &) const = default;
};

inline constexpr int CountdownSeconds = 60;
// The counts, besides the first, that a screen reader reads out.
inline constexpr std::array<int, 2> SpokenCounts = {30, 10};

// The target moment is the first second at which the wall clock reads the chosen hour and minute
// or later on a day (momentOfWallTime): on a night the clocks spring forward over it, the second
// they jump; where they fall back over it, its first coming. Remaining time and lateness are
// counted in real seconds, not on the wall clock, which jumps by an hour on those nights.

// Decides one tick from the clock, the previous tick's clock (none on the first tick) and the
// controls. The countdown is the 61 ticks of the last 60 real seconds before the target moment
// and the moment itself, whichever hour or day they fall in, so full hours and midnight get
// theirs too. The power-off is due on the first tick at or after the target moment, provided that
// moment came after the previous tick and no more than a minute ago, so a late, early or doubled
// tick still makes exactly one request per crossing of the target.
ClockTick decideTick(const ClockReading &now, const std::optional<ClockReading> &previous,
                     const TickControls &controls, const LocalZone &zone);
// The same decision without the display texts, which follow from now alone.
ClockTick decideCountdown(const ClockReading &now, const std::optional<ClockReading> &previous,
                          const TickControls &controls, const LocalZone &zone);

// When the next tick is needed, as a second since the epoch, or none at all; a second at or before
// now means at once. Only ticks that can be seen or heard are asked for: every second while the
// window is visible; while it is hidden, none unless armed, and then only the countdown's 61 and a
// request still owed. A tick is owed for the current second when the previous one came in an
// earlier second.
std::optional<std::int64_t> nextTick(const ClockReading &now,
                                     const std::optional<ClockReading> &previous,
                                     const TickControls &controls, bool visible,
                                     const LocalZone &zone);

// The whole clock, one step at a time: what a tick does, how it moves the countdown on and when
// the next one is due. The window keeps the memory each step returns and hands it to the next, and
// does what the step says; it decides nothing itself.

// What one tick leaves for the next.
struct ClockMemory
{
    std::optional<ClockReading> previous; // the last tick's reading of the clock
    bool countingDown = false; // the last tick was one of a countdown's
    bool requested = false; // that countdown has made its request

    bool operator==(const ClockMemory &) const = default;
};

enum class CountdownChange {
    None,
    Began, // the first tick of a countdown
    Dropped, // a countdown ended without its request: disarmed, or the target moved away
    // The countdown made its request on this tick and is over, whatever the answer: its warning
    // is moot. A first tick that is already the request's (a late wake-up) begins nothing.
    Requested,
};

// When the timer is to wake next.
struct Wakeup
{
    enum Kind {
        Never, // nothing can be seen or heard until the controls or the window change
        Now, // a tick is owed for this second
        EverySecond, // at each second's boundary from now on
        At, // once, at epochSecond; from there the plan is made again
    };
    Kind kind = Never;
    std::int64_t epochSecond = 0;

    bool operator==(const Wakeup &) const = default;
};

struct ClockStep
{
    ClockTick tick;
    CountdownChange countdown = CountdownChange::None;
    Wakeup wakeup; // never Now: a tick owes nothing for its own second
    ClockMemory memory;
};

// One tick at now, the clock's reading, given what the previous step left and the controls.
ClockStep stepClock(const ClockReading &now, const ClockMemory &memory,
                    const TickControls &controls, bool visible, const LocalZone &zone);

// What the memory keeps once "Shutdown at" is unticked, whether or not a tick comes before it is
// ticked again: no countdown goes on, so ticking it again within the same second begins a new
// one, with its notice.
ClockMemory afterDisarm(const ClockMemory &memory);

// When the next tick is due now that the controls or the window have changed, with no tick run.
Wakeup planWakeup(const ClockReading &now, const ClockMemory &memory, const TickControls &controls,
                  bool visible, const LocalZone &zone);

// What follows the answer to a power-off request: the status line says so when a refusal finds
// "Shutdown at" still ticked, and a screen reader reads it out; the user is told of every refusal,
// and an accepted request takes the countdown's notice away.
struct RequestAnswer
{
    StatusLine status = StatusLine::Unchanged;
    std::string statusText;
    bool tellRefusal = false;
    bool statusSpoken = false;
    // An accepted request leaves nothing to warn of: the countdown's notice goes.
    bool withdrawNotice = false;

    bool operator==(const RequestAnswer &) const = default;
};

RequestAnswer answerRequest(bool accepted, const TickControls &controls);
