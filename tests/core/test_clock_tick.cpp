#include "clock_tick.h"

#include "zones.h"

#include <doctest/doctest.h>

#include <map>
#include <string>
#include <vector>

using C = DigitColour;
using S = StatusLine;

TEST_CASE("the decision of one tick")
{
    struct Row
    {
        const char *name;
        const char *now;
        const char *previous;
        int hour, minute;
        bool armed, sound;
        C colour;
        bool beep, powerOff;
        S status;
        const char *text;
    };
    // clang-format off
    const Row rows[] = {
        {"not armed: navy, line hidden", "22:29:45", "22:29:44", 22, 30, false, true, C::Navy, false, false, S::Hidden, ""},
        {"22:28:59 is 61 s ahead: nothing changes", "22:28:59", "22:28:58", 22, 30, true, true, C::Unchanged, false, false, S::Unchanged, ""},
        {"22:29:00 starts at -60", "22:29:00", "22:28:59", 22, 30, true, true, C::Red, true, false, S::Shown, "Shutdown in -60 s."},
        {"22:29:45 counts -15", "22:29:45", "22:29:44", 22, 30, true, true, C::Red, true, false, S::Shown, "Shutdown in -15 s."},
        {"22:30:00 requests", "22:30:00", "22:29:59", 22, 30, true, true, C::Red, true, true, S::Shown, "Shutdown in -0 s."},
        {"sound off: countdown without beep", "22:29:45", "22:29:44", 22, 30, true, false, C::Red, false, false, S::Shown, "Shutdown in -15 s."},
        {"sound off: request without beep", "22:30:00", "22:29:59", 22, 30, true, false, C::Red, false, true, S::Shown, "Shutdown in -0 s."},
        {"after the target: unchanged", "22:30:01", "22:30:00", 22, 30, true, true, C::Unchanged, false, false, S::Unchanged, ""},
        {"target earlier this hour: unchanged", "22:45:00", "22:44:59", 22, 30, true, true, C::Unchanged, false, false, S::Unchanged, ""},
        {"target in another hour: unchanged", "21:29:45", "21:29:44", 22, 30, true, true, C::Unchanged, false, false, S::Unchanged, ""},
        {"full hour: 22:58:59 is 61 s ahead", "22:58:59", "22:58:58", 23, 0, true, true, C::Unchanged, false, false, S::Unchanged, ""},
        {"full hour: countdown starts in the hour before", "22:59:00", "22:58:59", 23, 0, true, true, C::Red, true, false, S::Shown, "Shutdown in -60 s."},
        {"full hour: counts -30", "22:59:30", "22:59:29", 23, 0, true, true, C::Red, true, false, S::Shown, "Shutdown in -30 s."},
        {"full hour: requests on the hour", "23:00:00", "22:59:59", 23, 0, true, true, C::Red, true, true, S::Shown, "Shutdown in -0 s."},
        {"full hour: after it, unchanged", "23:00:01", "23:00:00", 23, 0, true, true, C::Unchanged, false, false, S::Unchanged, ""},
        {"midnight: 23:58:59 is 61 s ahead", "23:58:59", "23:58:58", 0, 0, true, true, C::Unchanged, false, false, S::Unchanged, ""},
        {"midnight: countdown starts the day before", "23:59:00", "23:58:59", 0, 0, true, true, C::Red, true, false, S::Shown, "Shutdown in -60 s."},
        {"midnight: counts -1", "23:59:59", "23:59:58", 0, 0, true, true, C::Red, true, false, S::Shown, "Shutdown in -1 s."},
        {"midnight target, just after midnight: unchanged", "1 00:00:01", "1 00:00:00", 0, 0, true, true, C::Unchanged, false, false, S::Unchanged, ""},
        {"target 00:00 while the clock reads noon: unchanged", "12:00:00", "11:59:59", 0, 0, true, true, C::Unchanged, false, false, S::Unchanged, ""},
        {"midnight: requests at 00:00:00", "1 00:00:00", "0 23:59:59", 0, 0, true, true, C::Red, true, true, S::Shown, "Shutdown in -0 s."},
        {"arming late: count that remains", "22:29:50", "22:29:49", 22, 30, true, true, C::Red, true, false, S::Shown, "Shutdown in -10 s."},
        {"first tick on the target second: no previous, no request", "22:30:00", "", 22, 30, true, true, C::Red, true, false, S::Shown, "Shutdown in -0 s."},
        {"missed second: the late tick requests as the target tick", "22:30:01", "22:29:59", 22, 30, true, true, C::Red, true, true, S::Shown, "Shutdown in -0 s."},
        {"missed midnight: the late tick requests", "1 00:00:01", "0 23:59:59", 0, 0, true, true, C::Red, true, true, S::Shown, "Shutdown in -0 s."},
        {"two ticks in the target second: the second does not request", "22:30:00", "22:30:00", 22, 30, true, true, C::Red, true, false, S::Shown, "Shutdown in -0 s."},
        {"stopped across the target, continued a minute later: requests", "22:31:00", "22:29:58", 22, 30, true, true, C::Red, true, true, S::Shown, "Shutdown in -0 s."},
        {"resume 61 s after the target: no request", "22:31:01", "22:29:58", 22, 30, true, true, C::Unchanged, false, false, S::Unchanged, ""},
        {"resume hours later: no request", "1 07:12:03", "0 22:10:00", 22, 30, true, true, C::Unchanged, false, false, S::Unchanged, ""},
        {"resume a day later inside the next countdown", "1 22:29:50", "0 22:10:00", 22, 30, true, true, C::Red, true, false, S::Shown, "Shutdown in -10 s."},
        {"refused yesterday: requests again the next day", "1 22:30:00", "1 22:29:59", 22, 30, true, true, C::Red, true, true, S::Shown, "Shutdown in -0 s."},
        {"clock stepped back across the target: no request", "22:29:00", "22:30:05", 22, 30, true, true, C::Red, true, false, S::Shown, "Shutdown in -60 s."},
        {"clock stepped forward across the target: one request", "22:30:20", "22:29:40", 22, 30, true, true, C::Red, true, true, S::Shown, "Shutdown in -0 s."},
    };
    // clang-format on
    for (const Row &row : rows) {
        INFO(std::string(row.name));
        const ClockTick tick = decideTick(at(row.now), maybeAt(row.previous),
                                          {row.hour, row.minute, row.armed, row.sound}, utcZone());
        CHECK(tick.colour == row.colour);
        CHECK(tick.beep == row.beep);
        CHECK(tick.powerOff == row.powerOff);
        CHECK(tick.status == row.status);
        CHECK(tick.statusText == row.text);
    }
}

TEST_CASE("the displays show the time without leading zeros")
{
    const ClockTick tick = decideTick(at("09:05:03"), std::nullopt, {}, utcZone());
    CHECK(tick.hours == "9");
    CHECK(tick.minutes == "5");
    CHECK(tick.seconds == "3");
    const ClockTick later = decideTick(at("23:59:58"), std::nullopt, {}, utcZone());
    CHECK(std::string(later.hours) + std::string(later.minutes) + std::string(later.seconds)
          == "235958");
    const ClockTick midnight = decideTick(at("1 00:00:00"), std::nullopt, {}, utcZone());
    CHECK(std::string(midnight.hours) + std::string(midnight.minutes)
              + std::string(midnight.seconds)
          == "000");
}

// Every second of a day against every target minute: each target requests exactly once a day,
// on its own second, after a countdown of 61 ticks that may begin in the previous hour or on the
// previous day, and no other tick ever beeps, turns anything red or shows the line. The display
// texts follow from the time alone, so the 124 million ticks are decided without them.
TEST_CASE("a whole day against every target minute")
{
    for (int target = 0; target < 24 * 60; ++target) {
        const TickControls controls {target / 60, target % 60, true, true};
        const int targetSecond = target * 60;
        ClockReading previous = at("23:59:59");
        previous.epochSecond -= 86400;
        previous.wall.day -= 1;
        for (int s = 0; s < 86400; ++s) {
            const ClockReading now {s, {0, s / 3600, s / 60 % 60, s % 60}};
            const ClockTick tick = decideCountdown(now, previous, controls, utcZone());
            previous = now;
            const int ahead = (targetSecond - s + 86400) % 86400;
            const bool counting = ahead <= CountdownSeconds;
            if (tick.colour != (counting ? DigitColour::Red : DigitColour::Unchanged)
                || tick.beep != counting || tick.powerOff != (ahead == 0)
                || tick.status != (counting ? StatusLine::Shown : StatusLine::Unchanged)
                || tick.statusText != (counting ? countdownText(ahead) : std::string())
                || !tick.hours.empty() || !tick.minutes.empty() || !tick.seconds.empty())
                FAIL("target " << controls.hour << ":" << controls.minute << " wrong at second "
                               << s);
        }
    }
}

TEST_CASE("when the next tick is needed")
{
    struct Row
    {
        const char *name;
        const char *now;
        const char *previous;
        bool armed, visible;
        const char *next; // "" for no tick at all
    };
    // Target 22:30 throughout.
    // clang-format off
    const Row rows[] = {
        {"shown: the next second", "12:00:00", "12:00:00", false, true, "12:00:01"},
        {"shown, first tick: at the next boundary, as at start-up", "12:00:00", "", false, true, "12:00:01"},
        {"shown again after hours: at once", "12:00:00", "07:13:20", false, true, "12:00:00"},
        {"shown again, armed far from the target: at once", "12:00:00", "07:13:20", true, true, "12:00:00"},
        {"clock stepped back under a shown window: the next second", "12:00:00", "12:05:00", false, true, "12:00:01"},
        {"hidden, not armed: none", "12:00:00", "12:00:00", false, false, ""},
        {"hidden, not armed, inside what would be the countdown: none", "22:29:30", "22:29:29", false, false, ""},
        {"hidden, armed: asleep until the countdown begins", "12:00:00", "12:00:00", true, false, "22:29:00"},
        {"hidden, armed, one second before the countdown", "22:28:59", "22:28:59", true, false, "22:29:00"},
        {"hidden, armed, in the countdown: the next second", "22:29:00", "22:29:00", true, false, "22:29:01"},
        {"hidden in the countdown, this second not ticked yet: at once", "22:29:30", "22:29:29", true, false, "22:29:30"},
        {"hidden, the last second before the target", "22:29:59", "22:29:59", true, false, "22:30:00"},
        {"hidden, target ticked: tomorrow's countdown", "22:30:00", "22:30:00", true, false, "1 22:29:00"},
        {"hidden, target second not ticked yet: at once", "22:30:00", "22:29:59", true, false, "22:30:00"},
        {"hidden, target missed by 5 s: the owed request at once", "22:30:05", "22:29:58", true, false, "22:30:05"},
        {"hidden, target missed by 60 s: still owed", "22:31:00", "22:29:58", true, false, "22:31:00"},
        {"hidden, target missed by 61 s: tomorrow", "22:31:01", "22:29:58", true, false, "1 22:29:00"},
        {"hidden, after the request: tomorrow", "22:30:05", "22:30:00", true, false, "1 22:29:00"},
        {"hidden before the first tick: at once, to have the time when shown", "12:00:00", "", false, false, "12:00:00"},
        {"hidden and armed before the first tick: at once", "22:29:30", "", true, false, "22:29:30"},
        {"hidden, clock stepped back into the countdown", "22:29:10", "22:30:20", true, false, "22:29:11"},
    };
    // clang-format on
    for (const Row &row : rows) {
        INFO(std::string(row.name));
        const std::optional<std::int64_t> planned = nextTick(
            at(row.now), maybeAt(row.previous), {22, 30, row.armed, true}, row.visible, utcZone());
        REQUIRE(planned.has_value() == (*row.next != 0));
        if (planned)
            CHECK(*planned == at(row.next).epochSecond);
    }
}

// Steps of a hidden clock already checked: from a tick at a second (its previous tick in the same
// second) to the second of the next, which depend on nothing else.
using CheckedSteps = std::map<std::int64_t, std::int64_t>;

// Hidden and armed, waking only when told: the same countdowns and requests as a tick every
// second would give (see the whole day above), and no other wake-up at all. Each wake-up is
// checked as it comes against the next second that must tick, one of a countdown's 61.
static bool sleepHidden(const TickControls &controls, std::int64_t start, int days,
                        CheckedSteps &checked)
{
    const std::int64_t end = start + days * 86400;
    const int targetSecond = controls.hour * 3600 + controls.minute * 60;
    const auto owed = [targetSecond](std::int64_t after) {
        const std::int64_t second = after + 1;
        const std::int64_t ahead = ((targetSecond - second) % 86400 + 86400) % 86400;
        return ahead <= CountdownSeconds ? second : second + ahead - CountdownSeconds;
    };
    for (std::int64_t second = start;;) {
        if (const auto step = checked.find(second); step != checked.end()) {
            if (step->second > end)
                return true;
            second = step->second;
            continue;
        }
        const ClockReading now = readClock(second, utcZone());
        const std::optional<std::int64_t> next = nextTick(now, now, controls, false, utcZone());
        if (!next || *next <= second) {
            FAIL_CHECK("a hidden, armed tick asks for none or for one at once at " << second);
            return false;
        }
        const std::int64_t expected = owed(second);
        if (*next > end && expected > end)
            return true;
        if (*next != expected) {
            FAIL_CHECK("woken at " << *next << " instead of " << expected);
            return false;
        }
        const ClockReading woken = readClock(*next, utcZone());
        const ClockTick tick = decideCountdown(woken, now, controls, utcZone());
        if (tick.colour != DigitColour::Red
            || tick.powerOff != (woken.wall.secondOfDay() == targetSecond)) {
            FAIL_CHECK("woke for nothing, or requested wrongly, at " << woken.wall.secondOfDay());
            return false;
        }
        checked.emplace(second, *next);
        second = *next;
    }
}

TEST_CASE("hidden and armed for two days, every target minute")
{
    for (int target = 0; target < 24 * 60; ++target) {
        CAPTURE(target);
        CheckedSteps checked;
        if (!sleepHidden({target / 60, target % 60, true, true}, 0, 2, checked))
            break;
    }
}

// Hidden at any second of the day, target 00:00: the countdown across midnight is never cut. After
// its first wake-up each hiding follows the path of those before it, so each step is checked once.
TEST_CASE("hidden at any second of the day")
{
    CheckedSteps checked;
    for (int s = 0; s < 86400; ++s) {
        CAPTURE(s);
        if (!sleepHidden({0, 0, true, true}, s, 1, checked))
            break;
    }
}

// The countdown's notices follow these changes: each one begun is told once, one that ends
// without its request takes its notice with it, and one that makes its request is over there.
// A countdown is over at its request, so a clock set back over it or an expired notice brings
// no warning back.
TEST_CASE("a countdown begins and is dropped")
{
    struct Row
    {
        const char *name;
        std::vector<std::string> ticks; // "hh:mm:ss", then "| off" or "| hh:mm", a new target
        const char *changes; // per tick: B began, D dropped, R requested, . none
    };
    // Armed for 22:30 unless a tick says otherwise; "again": unticked and ticked again since the
    // tick before.
    // clang-format off
    const Row rows[] = {
        {"begins on its first red tick", {"22:28:59", "22:29:00", "22:29:01"}, ".B."},
        {"disarmed: dropped", {"22:29:10", "22:29:11 | off", "22:29:12 | off"}, "BD."},
        {"target moved away: dropped", {"22:29:10", "22:29:11 | 23:00"}, "BD"},
        {"target moved, still within reach: goes on", {"22:28:30 | 22:29", "22:29:05"}, "B."},
        {"ended by its request: nothing to drop", {"22:29:59", "22:30:00", "22:30:01", "22:30:02 | off"}, "BR.."},
        {"first tick late, on the request: nothing begun", {"22:28:00", "22:30:05", "22:30:06"}, ".R."},
        {"the next day's countdown starts afresh", {"22:29:59", "22:30:00", "22:30:01", "1 22:29:00", "1 22:29:01 | off"}, "BR.BD"},
        {"clock set back after the request: the same countdown", {"22:29:59", "22:30:00", "22:29:50", "22:29:51 | off"}, "BR.."},
        {"first tick inside a countdown: begins", {"22:29:59"}, "B"},
        {"unticked and ticked again between two ticks: begins anew", {"22:29:10", "22:29:11 | again", "22:29:12"}, "BB."},
    };
    // clang-format on
    for (const Row &row : rows) {
        INFO(std::string(row.name));
        ClockMemory memory;
        std::string seen;
        for (const std::string &tick : row.ticks) {
            const auto bar = tick.find('|');
            const std::string time = tick.substr(0, tick.find(' ', tick.find(':')));
            const std::string change = bar == std::string::npos ? "" : tick.substr(bar + 2);
            TickControls controls {22, 30, change != "off", true};
            if (change.find(':') != std::string::npos)
                controls
                    = {std::stoi(change.substr(0, 2)), std::stoi(change.substr(3, 2)), true, true};
            if (change == "again")
                memory = afterDisarm(memory);
            const ClockStep step = stepClock(at(time), memory, controls, true, utcZone());
            seen += step.countdown == CountdownChange::Began ? 'B'
                : step.countdown == CountdownChange::Dropped ? 'D'
                : step.countdown == CountdownChange::Requested ? 'R'
                                                               : '.';
            CHECK(step.memory.previous == at(time));
            memory = step.memory;
        }
        CHECK(seen == row.changes);
    }
}

// A screen reader reads the line out at a countdown's start and at a few counts after it, never
// every second; the request's own tick says nothing more.
TEST_CASE("the counts a screen reader reads out")
{
    struct Row
    {
        const char *name;
        const char *from; // the first tick; one a second from there to 22:30:02
        std::vector<std::string> spoken;
    };
    // clang-format off
    const Row rows[] = {
        {"whole countdown: its start, -30 and -10", "22:28:58", {"Shutdown in -60 s.", "Shutdown in -30 s.", "Shutdown in -10 s."}},
        {"armed late: the count then, and -10", "22:29:45", {"Shutdown in -15 s.", "Shutdown in -10 s."}},
        {"armed at -30: once", "22:29:30", {"Shutdown in -30 s.", "Shutdown in -10 s."}},
        {"armed on the target second: its start", "22:30:00", {"Shutdown in -0 s."}},
    };
    // clang-format on
    const TickControls controls {22, 30, true, true};
    for (const Row &row : rows) {
        INFO(std::string(row.name));
        ClockMemory memory;
        std::vector<std::string> heard;
        for (std::int64_t s = at(row.from).epochSecond; s <= at("22:30:02").epochSecond; ++s) {
            const ClockStep step
                = stepClock(readClock(s, utcZone()), memory, controls, true, utcZone());
            if (step.tick.statusSpoken)
                heard.push_back(step.tick.statusText);
            memory = step.memory;
        }
        CHECK(heard == row.spoken);
    }
}

TEST_CASE("what the timer does next")
{
    struct Row
    {
        const char *name;
        const char *now;
        const char *previous;
        bool armed, visible;
        Wakeup::Kind kind;
        const char *at; // for Wakeup::At
    };
    // Target 22:30 throughout; the table of the next tick covers which second, this one what the
    // timer does.
    // clang-format off
    const Row rows[] = {
        {"shown: every second", "12:00:00", "12:00:00", false, true, Wakeup::EverySecond, ""},
        {"shown again, this second not ticked: now", "12:00:00", "11:00:00", false, true, Wakeup::Now, ""},
        {"hidden, not armed: never", "12:00:00", "12:00:00", false, false, Wakeup::Never, ""},
        {"hidden, armed: once, when the countdown begins", "12:00:00", "12:00:00", true, false, Wakeup::At, "22:29:00"},
        {"hidden, a second before the countdown: every second", "22:28:59", "22:28:59", true, false, Wakeup::EverySecond, ""},
        {"hidden, the target ticked: tomorrow's countdown", "22:30:00", "22:30:00", true, false, Wakeup::At, "1 22:29:00"},
    };
    // clang-format on
    for (const Row &row : rows) {
        INFO(std::string(row.name));
        const TickControls controls {22, 30, row.armed, true};
        const ClockMemory memory {maybeAt(row.previous)};
        const Wakeup wakeup = planWakeup(at(row.now), memory, controls, row.visible, utcZone());
        CHECK(wakeup.kind == row.kind);
        if (row.kind == Wakeup::At)
            CHECK(wakeup.epochSecond == at(row.at).epochSecond);

        // A tick run here plans from its own second: never at once, and else as the plan said.
        const ClockStep step = stepClock(at(row.now), memory, controls, row.visible, utcZone());
        CHECK(step.wakeup.kind != Wakeup::Now);
        if (wakeup.kind != Wakeup::Now)
            CHECK(step.wakeup == wakeup);
    }
}

TEST_CASE("what the answer to a request means")
{
    const TickControls armed {22, 30, true, true};
    const TickControls disarmed {22, 30, false, true};
    CHECK(answerRequest(true, armed)
          == RequestAnswer {StatusLine::Unchanged, {}, false, false, true});
    CHECK(answerRequest(false, armed)
          == RequestAnswer {StatusLine::Shown, "Power-off refused", true, true});
    // Unticked while the answer was on its way: the line stays as the untick left it.
    CHECK(answerRequest(false, disarmed) == RequestAnswer {StatusLine::Unchanged, {}, true});
}
