#include "clock_tick.h"

#include "zones.h"

#include <doctest/doctest.h>

#include <string>
#include <vector>

// Seconds listed in a failure's message.
template<>
struct doctest::StringMaker<std::vector<std::int64_t>>
{
    static String convert(const std::vector<std::int64_t> &seconds)
    {
        std::string text = "{";
        for (const std::int64_t s : seconds)
            text += (text.size() > 1 ? ", " : "") + std::to_string(s);
        return (text + "}").c_str();
    }
};

namespace {

// A night on which the clocks change, and a span of real time around it.
struct Night
{
    const char *name;
    const LocalZone &zone;
    std::int64_t day; // the local day of the change
    std::int64_t from, to; // seconds since the epoch: from the evening before to the morning after
};

const Night nights[] = {
    {"Berlin, clocks forward", berlin2024(), daysFromCivil(2024, 3, 31), utc(2024, 3, 30, 20),
     utc(2024, 3, 31, 6)},
    {"Berlin, clocks back", berlin2024(), daysFromCivil(2024, 10, 27), utc(2024, 10, 26, 20),
     utc(2024, 10, 27, 6)},
    {"New York, clocks forward", newYork2024(), daysFromCivil(2024, 3, 10), utc(2024, 3, 10, 2),
     utc(2024, 3, 10, 12)},
    {"New York, clocks back", newYork2024(), daysFromCivil(2024, 11, 3), utc(2024, 11, 3, 2),
     utc(2024, 11, 3, 12)},
};

// What a clock ticking once a second did through a night.
struct Run
{
    std::vector<std::int64_t> red; // seconds of the ticks that showed a countdown
    std::vector<std::string> texts; // the status line of those ticks
    std::vector<std::int64_t> requests;
};

// The decision's zone is the night's own, or one that remembers it as the front-ends' do.
Run everySecond(const Night &night, const TickControls &controls,
                RememberedZone *remembered = nullptr)
{
    Run run;
    ClockMemory memory;
    for (std::int64_t s = night.from; s <= night.to; ++s) {
        const ClockReading now = readClock(s, night.zone);
        if (remembered)
            remembered->noteReading(now);
        const ClockStep step = stepClock(now, memory, controls, true,
                                         remembered ? *remembered : night.zone);
        memory = step.memory;
        if (step.tick.colour == DigitColour::Red) {
            run.red.push_back(s);
            run.texts.push_back(step.tick.statusText);
        }
        if (step.tick.powerOff)
            run.requests.push_back(s);
    }
    return run;
}

// The first second of the night whose wall clock reads the target or later on the day of the
// change: found by reading the clock, second by second.
std::int64_t firstReading(const Night &night, int targetSecond)
{
    for (std::int64_t s = night.from; s <= night.to; ++s) {
        const WallTime wall = wallTimeAt(s, night.zone);
        if (wall.day == night.day && wall.secondOfDay() >= targetSecond)
            return s;
    }
    return -1;
}

// The system's zone, counting how often it is asked; it can be set to another zone meanwhile.
class SystemZone final : public LocalZone
{
public:
    explicit SystemZone(const LocalZone &initial)
        : zone(&initial)
    { }
    int offsetAt(std::int64_t epochSecond) const override
    {
        ++asked;
        return zone->offsetAt(epochSecond);
    }
    void set(const LocalZone &other) { zone = &other; }
    mutable int asked = 0;

private:
    const LocalZone *zone;
};

} // namespace

// Every target from 00:00 to 05:59, one tick a second through the night: one countdown of 60 real
// seconds and one request, on the first second whose wall clock reads the target or later. A
// target that the clocks skip comes when they jump, a target that comes twice the first time,
// and the hour that comes again brings no second countdown or request.
TEST_CASE("nights the clocks change, every target minute")
{
    for (const Night &night : nights) {
        INFO(std::string(night.name));
        for (int target = 0; target < 6 * 60; ++target) {
            INFO("target ", target / 60, ":", target % 60);
            const Run run = everySecond(night, {target / 60, target % 60, true, true});
            const std::int64_t moment = firstReading(night, target * 60);
            REQUIRE(run.requests.size() == 1);
            REQUIRE(run.requests[0] == moment);
            REQUIRE(run.red.size() == CountdownSeconds + 1);
            for (int i = 0; i <= CountdownSeconds; ++i) {
                REQUIRE(run.red[i] == moment - CountdownSeconds + i);
                REQUIRE(run.texts[i] == countdownText(CountdownSeconds - i));
            }
        }
    }
}

TEST_CASE("the request's second and what the displays show then")
{
    struct Row
    {
        const char *name;
        const Night &night;
        int hour, minute;
        std::int64_t request;
        const char *shown; // the displays at the request, "h m s"
    };
    // clang-format off
    const Row rows[] = {
        {"the last minute before the jump", nights[0], 1, 59, utc(2024, 3, 31, 0, 59), "1 59 0"},
        {"02:00 is skipped: at the jump", nights[0], 2, 0, utc(2024, 3, 31, 1), "3 0 0"},
        {"02:30 is skipped: at the jump", nights[0], 2, 30, utc(2024, 3, 31, 1), "3 0 0"},
        {"03:00 comes with the jump", nights[0], 3, 0, utc(2024, 3, 31, 1), "3 0 0"},
        {"03:01 on summer time", nights[0], 3, 1, utc(2024, 3, 31, 1, 1), "3 1 0"},
        {"02:30 comes twice: the first time", nights[1], 2, 30, utc(2024, 10, 27, 0, 30), "2 30 0"},
        {"03:00 after the hour that came again", nights[1], 3, 0, utc(2024, 10, 27, 2), "3 0 0"},
        {"New York skips 02:30", nights[2], 2, 30, utc(2024, 3, 10, 7), "3 0 0"},
        {"New York repeats 01:30: the first time", nights[3], 1, 30, utc(2024, 11, 3, 5, 30), "1 30 0"},
        {"New York's 02:00 after the hour that came again", nights[3], 2, 0, utc(2024, 11, 3, 7), "2 0 0"},
    };
    // clang-format on
    for (const Row &row : rows) {
        INFO(std::string(row.name));
        const Run run = everySecond(row.night, {row.hour, row.minute, true, true});
        REQUIRE(run.requests.size() == 1);
        CHECK(run.requests[0] == row.request);
        const ClockTick tick
            = decideTick(readClock(row.request, row.night.zone), std::nullopt, {}, row.night.zone);
        CHECK(std::string(tick.hours) + ' ' + std::string(tick.minutes) + ' '
                  + std::string(tick.seconds)
              == row.shown);
    }
}

// A refused request leaves "Shutdown at" ticked; the hour that comes again must not bring another.
TEST_CASE("a refused request is not made again when the hour comes again")
{
    const Night &night = nights[1];
    const TickControls controls {2, 30, true, true};
    ClockMemory memory;
    int requests = 0;
    int countingAfter = 0; // ticks that showed a countdown after the refusal
    for (std::int64_t s = night.from; s <= night.to; ++s) {
        const ClockStep step
            = stepClock(readClock(s, night.zone), memory, controls, true, night.zone);
        memory = step.memory;
        if (step.tick.powerOff) {
            ++requests;
            CHECK(answerRequest(false, controls).status == StatusLine::Shown);
        } else if (requests > 0 && step.tick.colour == DigitColour::Red) {
            ++countingAfter;
        }
    }
    CHECK(requests == 1);
    CHECK(countingAfter == 0);
}

// Hidden and armed, waking only when told: the same countdown and request as a tick every second,
// and no other wake-up, also when the clocks change between the plan and the wake-up.
TEST_CASE("hidden through nights the clocks change")
{
    for (const Night &night : nights) {
        INFO(std::string(night.name));
        for (int target = 0; target < 6 * 60; target += 10) {
            INFO("target ", target / 60, ":", target % 60);
            const TickControls controls {target / 60, target % 60, true, true};
            const Run expected = everySecond(night, controls);
            Run woken;
            ClockMemory memory;
            for (std::int64_t s = night.from; s <= night.to;) {
                const ClockStep step
                    = stepClock(readClock(s, night.zone), memory, controls, false, night.zone);
                memory = step.memory;
                if (s != night.from)
                    woken.red.push_back(s);
                if (step.tick.powerOff)
                    woken.requests.push_back(s);
                REQUIRE(step.wakeup.kind != Wakeup::Now);
                if (step.wakeup.kind == Wakeup::Never)
                    break;
                s = step.wakeup.kind == Wakeup::At ? step.wakeup.epochSecond : s + 1;
            }
            CHECK(woken.red == expected.red);
            CHECK(woken.requests == expected.requests);
        }
    }
}

// The target's moments are the same instants every second until the day, the target or the zone
// changes: remembered, the ticks through a night are the same, and the system's zone is asked
// again only when the offset moves and when a new day's moments are needed.
TEST_CASE("the target's moments remembered through nights the clocks change")
{
    for (const Night &night : nights) {
        INFO(std::string(night.name));
        for (const auto &[hour, minute] : std::initializer_list<std::pair<int, int>> {
                 {0, 0}, {1, 30}, {1, 59}, {2, 0}, {2, 30}, {3, 0}, {3, 1}, {5, 59}}) {
            INFO("target ", hour, ":", minute);
            const TickControls controls {hour, minute, true, true};
            SystemZone system(night.zone);
            RememberedZone remembered(system);
            const Run run = everySecond(night, controls, &remembered);
            const Run expected = everySecond(night, controls);
            CHECK(run.red == expected.red);
            CHECK(run.texts == expected.texts);
            CHECK(run.requests == expected.requests);
            // Ten hours of ticks; each would ask for eight or more instants anew.
            CHECK(system.asked < 100);
        }
    }
}

// A new zone moves the target: noticed from the clock's reading when the offset changes with it,
// and from the front-end's forget() when only the zone's rules do.
TEST_CASE("a new zone moves the remembered target")
{
    const FixedOffsetZone london(0), paris(3600);
    // Like London until 11:30 UTC, then an hour ahead: 12:00 never shows, the jump comes instead.
    static const TableZone jumping(0, {{utc(2024, 6, 1, 11, 30), 3600}});
    struct Row
    {
        const char *name;
        const LocalZone &to;
        bool told;
        std::int64_t request;
    };
    const Row rows[] = {
        {"an hour ahead, seen in the reading", paris, false, utc(2024, 6, 1, 11)},
        {"the same offset now, another later, told", jumping, true, utc(2024, 6, 1, 11, 30)},
        {"no new zone", london, false, utc(2024, 6, 1, 12)},
    };
    for (const Row &row : rows) {
        INFO(std::string(row.name));
        SystemZone system(london);
        RememberedZone remembered(system);
        const TickControls controls {12, 0, true, true};
        ClockMemory memory;
        std::vector<std::int64_t> requests;
        for (std::int64_t s = utc(2024, 6, 1, 10); s <= utc(2024, 6, 1, 13); ++s) {
            if (s == utc(2024, 6, 1, 10, 40)) {
                system.set(row.to);
                if (row.told)
                    remembered.forget();
            }
            const ClockReading now = readClock(s, system);
            remembered.noteReading(now);
            const ClockStep step = stepClock(now, memory, controls, true, remembered);
            memory = step.memory;
            if (step.tick.powerOff)
                requests.push_back(s);
        }
        CHECK(requests == std::vector<std::int64_t> {row.request});
    }
}

TEST_CASE("the wall clock read through a zone")
{
    // Berlin's clocks read 01:59:59 and then 03:00:00, and 02:59:59 twice in the autumn.
    CHECK(wallTimeAt(utc(2024, 3, 31, 0, 59, 59), berlin2024())
          == WallTime {daysFromCivil(2024, 3, 31), 1, 59, 59});
    CHECK(wallTimeAt(utc(2024, 3, 31, 1), berlin2024())
          == WallTime {daysFromCivil(2024, 3, 31), 3, 0, 0});
    CHECK(wallTimeAt(utc(2024, 10, 27, 0, 59, 59), berlin2024())
          == wallTimeAt(utc(2024, 10, 27, 1, 59, 59), berlin2024()));
    // West of UTC the local day begins later.
    CHECK(wallTimeAt(utc(2024, 1, 1, 3), newYork2024())
          == WallTime {daysFromCivil(2023, 12, 31), 22, 0, 0});
    CHECK(daysFromCivil(1970, 1, 1) == 0);
    CHECK(daysFromCivil(2000, 3, 1) == 11017);
    CHECK(daysFromCivil(1969, 12, 31) == -1);
}
