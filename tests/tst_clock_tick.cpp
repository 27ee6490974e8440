/*
 * Checks the clock's decisions: what a tick shows, beeps and requests, which second ticks next,
 * when the timer wakes, and when a countdown begins or is dropped. The functions under test take
 * the time, the previous tick and the controls as arguments, so nothing here waits or reads the
 * real clock. Tables hold worked cases as time strings, while the exhaustive loops compare against
 * a separate modulo calculation. Where ticks follow one another, the test hands the memory or
 * previous time of one step to the next.
 */
#include "clock_tick.h"

#include <QTest>
#include <QTimeZone>

// "hh:mm:ss" on day 0, or "d hh:mm:ss" on day d; "" for no previous tick.
static std::optional<WallTime> at(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QStringList parts = text.split(u' ');
    const QStringList hms = parts.last().split(u':');
    // "1 22:29:00" becomes {1, 22, 29, 0}; without a day, first and last part are the same and the
    // day is 0. All three fields must be present, as the indexes are not checked.
    return WallTime {parts.size() > 1 ? parts.first().toLongLong() : 0, hms[0].toInt(),
                     hms[1].toInt(), hms[2].toInt()};
}

// Goes through the total of seconds so that each field carries: {0, 23, 59, 59} plus 1 is 86400,
// which gives {1, 0, 0, 0}. The total must not be negative, since division and remainder round
// towards zero.
static WallTime stepped(WallTime t, int seconds)
{
    qint64 s = t.wallSeconds() + seconds;
    return {s / 86400, int(s % 86400 / 3600), int(s % 3600 / 60), int(s % 60)};
}

class TestClockTick : public QObject
{
    Q_OBJECT
private slots:
    void decide_data();
    void decide();
    void displayTexts();
    void wholeDay();
    void next_data();
    void next();
    void hiddenDays();
    void hiddenFromAnySecond();
    void wakeup_data();
    void wakeup();
    void countdownChanges_data();
    void countdownChanges();
    void spokenCounts_data();
    void spokenCounts();
    void plan_data();
    void plan();
    void answer();
};

// A previous time one second earlier is an ordinary tick; a larger gap stands for missed seconds,
// a sleep or a changed clock, and a later previous time for a clock set back.
void TestClockTick::decide_data()
{
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("previous");
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");
    QTest::addColumn<bool>("armed");
    QTest::addColumn<bool>("sound");
    QTest::addColumn<DigitColour>("colour");
    QTest::addColumn<bool>("beep");
    QTest::addColumn<bool>("powerOff");
    QTest::addColumn<StatusLine>("status");
    QTest::addColumn<QString>("text");

    using C = DigitColour;
    using S = StatusLine;
    const QString none;
    // clang-format off
    QTest::newRow("not armed: navy, line hidden")
        << "22:29:45" << "22:29:44" << 22 << 30 << false << true << C::Navy << false << false << S::Hidden << none;
    // An armed tick out of reach answers Unchanged, not Navy: it leaves the colour and the line as
    // they stand. Only the row that is not armed resets them.
    QTest::newRow("22:28:59 is 61 s ahead: nothing changes")
        << "22:28:59" << "22:28:58" << 22 << 30 << true << true << C::Unchanged << false << false << S::Unchanged << none;
    QTest::newRow("22:29:00 starts at -60")
        << "22:29:00" << "22:28:59" << 22 << 30 << true << true << C::Red << true << false << S::Shown << "Shutdown in -60 s.";
    QTest::newRow("22:29:45 counts -15")
        << "22:29:45" << "22:29:44" << 22 << 30 << true << true << C::Red << true << false << S::Shown << "Shutdown in -15 s.";
    // The minus sign is part of the text, so the last count reads -0.
    QTest::newRow("22:30:00 requests")
        << "22:30:00" << "22:29:59" << 22 << 30 << true << true << C::Red << true << true << S::Shown << "Shutdown in -0 s.";
    QTest::newRow("sound off: countdown without beep")
        << "22:29:45" << "22:29:44" << 22 << 30 << true << false << C::Red << false << false << S::Shown << "Shutdown in -15 s.";
    QTest::newRow("sound off: request without beep")
        << "22:30:00" << "22:29:59" << 22 << 30 << true << false << C::Red << false << true << S::Shown << "Shutdown in -0 s.";
    QTest::newRow("after the target: unchanged")
        << "22:30:01" << "22:30:00" << 22 << 30 << true << true << C::Unchanged << false << false << S::Unchanged << none;
    QTest::newRow("target earlier this hour: unchanged")
        << "22:45:00" << "22:44:59" << 22 << 30 << true << true << C::Unchanged << false << false << S::Unchanged << none;
    QTest::newRow("target in another hour: unchanged")
        << "21:29:45" << "21:29:44" << 22 << 30 << true << true << C::Unchanged << false << false << S::Unchanged << none;
    QTest::newRow("full hour: 22:58:59 is 61 s ahead")
        << "22:58:59" << "22:58:58" << 23 << 0 << true << true << C::Unchanged << false << false << S::Unchanged << none;
    QTest::newRow("full hour: countdown starts in the hour before")
        << "22:59:00" << "22:58:59" << 23 << 0 << true << true << C::Red << true << false << S::Shown << "Shutdown in -60 s.";
    QTest::newRow("full hour: counts -30")
        << "22:59:30" << "22:59:29" << 23 << 0 << true << true << C::Red << true << false << S::Shown << "Shutdown in -30 s.";
    QTest::newRow("full hour: requests on the hour")
        << "23:00:00" << "22:59:59" << 23 << 0 << true << true << C::Red << true << true << S::Shown << "Shutdown in -0 s.";
    QTest::newRow("full hour: after it, unchanged")
        << "23:00:01" << "23:00:00" << 23 << 0 << true << true << C::Unchanged << false << false << S::Unchanged << none;
    QTest::newRow("midnight: 23:58:59 is 61 s ahead")
        << "23:58:59" << "23:58:58" << 0 << 0 << true << true << C::Unchanged << false << false << S::Unchanged << none;
    QTest::newRow("midnight: countdown starts the day before")
        << "23:59:00" << "23:58:59" << 0 << 0 << true << true << C::Red << true << false << S::Shown << "Shutdown in -60 s.";
    QTest::newRow("midnight: counts -1")
        << "23:59:59" << "23:59:58" << 0 << 0 << true << true << C::Red << true << false << S::Shown << "Shutdown in -1 s.";
    // The tick before was on the target second itself and made the request, so this one owes
    // nothing.
    QTest::newRow("midnight target, just after midnight: unchanged")
        << "1 00:00:01" << "1 00:00:00" << 0 << 0 << true << true << C::Unchanged << false << false << S::Unchanged << none;
    // An hour of 0 means the coming midnight, 12 hours away here.
    QTest::newRow("target 00:00 while the clock reads noon: unchanged")
        << "12:00:00" << "11:59:59" << 0 << 0 << true << true << C::Unchanged << false << false << S::Unchanged << none;
    QTest::newRow("midnight: requests at 00:00:00")
        << "1 00:00:00" << "0 23:59:59" << 0 << 0 << true << true << C::Red << true << true << S::Shown << "Shutdown in -0 s.";
    QTest::newRow("arming late: count that remains")
        << "22:29:50" << "22:29:49" << 22 << 30 << true << true << C::Red << true << false << S::Shown << "Shutdown in -10 s.";
    // On the target second, but with no previous tick nothing was crossed: the count is shown and
    // no request made.
    QTest::newRow("first tick on the target second: no previous, no request")
        << "22:30:00" << "" << 22 << 30 << true << true << C::Red << true << false << S::Shown << "Shutdown in -0 s.";
    // The target lies after the previous tick and not after this one, so this tick does the
    // target's work and shows -0 although it is a second late.
    QTest::newRow("missed second: the late tick requests as the target tick")
        << "22:30:01" << "22:29:59" << 22 << 30 << true << true << C::Red << true << true << S::Shown << "Shutdown in -0 s.";
    QTest::newRow("missed midnight: the late tick requests")
        << "1 00:00:01" << "0 23:59:59" << 0 << 0 << true << true << C::Red << true << true << S::Shown << "Shutdown in -0 s.";
    // Previous and current second are the same, so the target was not crossed again and the
    // request is not doubled.
    QTest::newRow("two ticks in the target second: the second does not request")
        << "22:30:00" << "22:30:00" << 22 << 30 << true << true << C::Red << true << false << S::Shown << "Shutdown in -0 s.";
    // Exactly 60 s late is the last moment at which a crossed target still counts; the next row,
    // at 61 s, is too late.
    QTest::newRow("stopped across the target, continued a minute later: requests")
        << "22:31:00" << "22:29:58" << 22 << 30 << true << true << C::Red << true << true << S::Shown << "Shutdown in -0 s.";
    QTest::newRow("resume 61 s after the target: no request")
        << "22:31:01" << "22:29:58" << 22 << 30 << true << true << C::Unchanged << false << false << S::Unchanged << none;
    // The target was crossed during the gap but lies 8 h 42 min back, so it is given up.
    QTest::newRow("resume hours later: no request")
        << "1 07:12:03" << "0 22:10:00" << 22 << 30 << true << true << C::Unchanged << false << false << S::Unchanged << none;
    // The target crossed a day ago is given up as well, while today's is 10 s ahead and counts
    // down as usual.
    QTest::newRow("resume a day later inside the next countdown")
        << "1 22:29:50" << "0 22:10:00" << 22 << 30 << true << true << C::Red << true << false << S::Shown << "Shutdown in -10 s.";
    QTest::newRow("refused yesterday: requests again the next day")
        << "1 22:30:00" << "1 22:29:59" << 22 << 30 << true << true << C::Red << true << true << S::Shown << "Shutdown in -0 s.";
    // The previous tick is later than this one. That is no crossing, and the countdown simply
    // starts over 60 s ahead.
    QTest::newRow("clock stepped back across the target: no request")
        << "22:29:00" << "22:30:05" << 22 << 30 << true << true << C::Red << true << false << S::Shown << "Shutdown in -60 s.";
    // A jump of 40 s across the target, landing 20 s after it: handled like missed seconds.
    QTest::newRow("clock stepped forward across the target: one request")
        << "22:30:20" << "22:29:40" << 22 << 30 << true << true << C::Red << true << true << S::Shown << "Shutdown in -0 s.";
    // clang-format on
}

void TestClockTick::decide()
{
    QFETCH(QString, now);
    QFETCH(QString, previous);
    QFETCH(int, hour);
    QFETCH(int, minute);
    QFETCH(bool, armed);
    QFETCH(bool, sound);

    // The text for now must not be empty, as it is dereferenced unchecked; previous may be.
    const ClockTick tick = decideTick(*at(now), at(previous), {hour, minute, armed, sound});
    QTEST(tick.colour, "colour");
    QTEST(tick.beep, "beep");
    QTEST(tick.powerOff, "powerOff");
    QTEST(tick.status, "status");
    QTEST(tick.statusText, "text");
}

void TestClockTick::displayTexts()
{
    // Numbers below ten come without a leading zero. The controls are left at their defaults, as
    // the texts do not depend on them.
    const ClockTick tick = decideTick({0, 9, 5, 3}, std::nullopt, {});
    QCOMPARE(tick.hours, u"9");
    QCOMPARE(tick.minutes, u"5");
    QCOMPARE(tick.seconds, u"3");
    const ClockTick later = decideTick({0, 23, 59, 58}, std::nullopt, {});
    QCOMPARE(later.hours + later.minutes + later.seconds, u"235958");
}

// Every second of a day against every target minute: each target requests exactly once a day,
// on its own second, after a countdown of 61 ticks that may begin in the previous hour or on the
// previous day, and no other tick ever beeps, turns anything red or shows the line. The display
// texts follow from the time alone (displayTexts), so the 124 million ticks are decided without
// them.
void TestClockTick::wholeDay()
{
    for (int target = 0; target < 24 * 60; ++target) {
        const TickControls controls {target / 60, target % 60, true, true};
        const int targetSecond = target * 60;
        // The last second of the day before, so that second 0 has an ordinary predecessor and the
        // target 00:00 can make its request there.
        WallTime previous {-1, 23, 59, 59};
        for (int s = 0; s < 86400; ++s) {
            const WallTime now {0, s / 3600, s / 60 % 60, s % 60};
            const ClockTick tick = decideCountdown(now, previous, controls);
            previous = now;
            // Seconds until the next target. Adding a day first keeps the remainder from being
            // negative: for target 00:00 at 23:59:00, (0 - 86340 + 86400) % 86400 = 60, the first
            // second of the countdown.
            const int ahead = (targetSecond - s + 86400) % 86400;
            const bool counting = ahead <= CountdownSeconds;
            // Outside a countdown the text has to be null, not merely empty, and the three display
            // texts have to be null throughout, as decideCountdown does not fill them.
            if (tick.colour != (counting ? DigitColour::Red : DigitColour::Unchanged)
                || tick.beep != counting || tick.powerOff != (ahead == 0)
                || tick.status != (counting ? StatusLine::Shown : StatusLine::Unchanged)
                || (counting ? tick.statusText != countdownText(ahead) : !tick.statusText.isNull())
                || !tick.hours.isNull() || !tick.minutes.isNull() || !tick.seconds.isNull())
                QFAIL(qPrintable(QStringLiteral("target %1:%2 wrong at second %3")
                                     .arg(controls.hour)
                                     .arg(controls.minute)
                                     .arg(s)));
        }
    }
}

// A previous time equal to now means that this second has ticked already; an earlier one means
// that it is still due.
void TestClockTick::next_data()
{
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("previous");
    QTest::addColumn<bool>("armed");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<QString>("next"); // "" for no tick at all

    // Target 22:30 throughout.
    // clang-format off
    QTest::newRow("shown: the next second")
        << "12:00:00" << "12:00:00" << false << true << "12:00:01";
    // With no previous tick a visible window waits for the next full second, whereas the hidden
    // window further down ticks at once.
    QTest::newRow("shown, first tick: at the next boundary, as at start-up")
        << "12:00:00" << "" << false << true << "12:00:01";
    // The display is hours old, so it is brought up to date within the current second.
    QTest::newRow("shown again after hours: at once")
        << "12:00:00" << "07:13:20" << false << true << "12:00:00";
    QTest::newRow("shown again, armed far from the target: at once")
        << "12:00:00" << "07:13:20" << true << true << "12:00:00";
    // A previous tick in the future does not make the current second due, so the clock goes on
    // with the next one.
    QTest::newRow("clock stepped back under a shown window: the next second")
        << "12:00:00" << "12:05:00" << false << true << "12:00:01";
    QTest::newRow("hidden, not armed: none")
        << "12:00:00" << "12:00:00" << false << false << "";
    QTest::newRow("hidden, not armed, inside what would be the countdown: none")
        << "22:29:30" << "22:29:29" << false << false << "";
    // 22:30:00 less 60 s, the first red tick.
    QTest::newRow("hidden, armed: asleep until the countdown begins")
        << "12:00:00" << "12:00:00" << true << false << "22:29:00";
    QTest::newRow("hidden, armed, one second before the countdown")
        << "22:28:59" << "22:28:59" << true << false << "22:29:00";
    QTest::newRow("hidden, armed, in the countdown: the next second")
        << "22:29:00" << "22:29:00" << true << false << "22:29:01";
    QTest::newRow("hidden in the countdown, this second not ticked yet: at once")
        << "22:29:30" << "22:29:29" << true << false << "22:29:30";
    QTest::newRow("hidden, the last second before the target")
        << "22:29:59" << "22:29:59" << true << false << "22:30:00";
    // The target second has ticked, so the next wake-up is the start of the following day's
    // countdown.
    QTest::newRow("hidden, target ticked: tomorrow's countdown")
        << "22:30:00" << "22:30:00" << true << false << "1 22:29:00";
    QTest::newRow("hidden, target second not ticked yet: at once")
        << "22:30:00" << "22:29:59" << true << false << "22:30:00";
    QTest::newRow("hidden, target missed by 5 s: the owed request at once")
        << "22:30:05" << "22:29:58" << true << false << "22:30:05";
    // The same limit as in decide_data: at 60 s late the request is still due at once, at 61 s it
    // is dropped and the next countdown is tomorrow's.
    QTest::newRow("hidden, target missed by 60 s: still owed")
        << "22:31:00" << "22:29:58" << true << false << "22:31:00";
    QTest::newRow("hidden, target missed by 61 s: tomorrow")
        << "22:31:01" << "22:29:58" << true << false << "1 22:29:00";
    QTest::newRow("hidden, after the request: tomorrow")
        << "22:30:05" << "22:30:00" << true << false << "1 22:29:00";
    // A tick is wanted even with nothing armed, because no time has been recorded yet.
    QTest::newRow("hidden before the first tick: at once, to have the time when shown")
        << "12:00:00" << "" << false << false << "12:00:00";
    QTest::newRow("hidden and armed before the first tick: at once")
        << "22:29:30" << "" << true << false << "22:29:30";
    // The clock was set back from after the target to 50 s before it. The current second is
    // skipped and the countdown goes on with the next.
    QTest::newRow("hidden, clock stepped back into the countdown")
        << "22:29:10" << "22:30:20" << true << false << "22:29:11";
    // clang-format on
}

void TestClockTick::next()
{
    QFETCH(QString, now);
    QFETCH(QString, previous);
    QFETCH(bool, armed);
    QFETCH(bool, visible);
    QFETCH(QString, next);

    const std::optional<qint64> planned
        = nextTick(*at(now), at(previous), {22, 30, armed, true}, visible);
    // Comes first, so that the comparison below never dereferences an empty text.
    QCOMPARE(planned.has_value(), !next.isEmpty());
    if (planned)
        QCOMPARE(*planned, at(next)->wallSeconds());
}

// Steps of a hidden clock already checked: from a tick at a wall second (its previous tick in the
// same second) to the wall second of the next, which depend on nothing else.
using CheckedSteps = QHash<qint64, qint64>;

// Hidden and armed, waking only when told: the same countdowns and requests as a tick every
// second would give (see wholeDay), and no other wake-up at all. Each wake-up is checked as it
// comes against the next second that must tick, one of a countdown's 61.
static void sleepHidden(const TickControls &controls, WallTime start, int days,
                        CheckedSteps &checked)
{
    const qint64 end = start.wallSeconds() + days * 86400;
    const int targetSecond = controls.hour * 3600 + controls.minute * 60;
    // The expected wake-up, worked out independently: the first second after the given one that
    // lies in a countdown. For target 22:30 after 12:00:00, second is 43201 and ahead is 37799,
    // giving 43201 + 37799 - 60 = 80940, which is 22:29:00.
    const auto owed = [targetSecond](qint64 after) {
        const qint64 second = after + 1;
        // A remainder takes the sign of its dividend, so a second past the target or on a later
        // day needs the added day and a second remainder.
        const qint64 ahead = ((targetSecond - second) % 86400 + 86400) % 86400;
        return ahead <= CountdownSeconds ? second : second + ahead - CountdownSeconds;
    };
    for (WallTime now = start;;) {
        const qint64 second = now.wallSeconds();
        // A step checked before is followed without being decided again. That holds because the
        // previous tick is always the current second here; the table must therefore not be shared
        // between different targets.
        if (const auto step = checked.constFind(second); step != checked.cend()) {
            if (*step > end)
                break;
            now = stepped(now, int(*step - second));
            continue;
        }
        const std::optional<qint64> next = nextTick(now, now, controls, false);
        QVERIFY(next);
        // Must move forward, or this loop would never end.
        QVERIFY2(*next > second, "a tick never asks for another at once");
        const qint64 expected = owed(second);
        // Stops only when both answers lie past the end. If just one does, the comparison below
        // reports the difference.
        if (*next > end && expected > end)
            break;
        QCOMPARE(*next, expected);
        const WallTime woken = stepped(now, int(*next - second));
        // Only what the tick does matters here; its display texts follow from the time alone.
        const ClockTick tick = decideCountdown(woken, now, controls);
        if (tick.colour != DigitColour::Red)
            QFAIL(qPrintable(
                QStringLiteral("woke for nothing at second %1").arg(woken.secondOfDay())));
        // The request comes on the target second and on no other wake-up.
        QCOMPARE(tick.powerOff, woken.secondOfDay() == targetSecond);
        // Recorded only after the checks above have passed.
        checked.insert(second, *next);
        now = woken;
    }
}

void TestClockTick::hiddenDays()
{
    for (int target = 0; target < 24 * 60; ++target) {
        // A new table for each target, as the steps differ from one to the next.
        CheckedSteps checked;
        sleepHidden({target / 60, target % 60, true, true}, {0, 0, 0, 0}, 2, checked);
        // A failed check inside sleepHidden returns from that function alone, so the failure has
        // to be asked for here; it also adds the target to the report.
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("target %1").arg(target)));
    }
}

// Hidden at any second of the day, target 00:00: the countdown across midnight is never cut. After
// its first wake-up each hiding follows the path of those before it, so each step is checked once.
void TestClockTick::hiddenFromAnySecond()
{
    // Shared by all starting seconds, which is possible because the target stays the same.
    CheckedSteps checked;
    for (int s = 0; s < 86400; ++s) {
        // One day from any start, its end included, reaches the following midnight, so each run
        // meets the target.
        sleepHidden({0, 0, true, true}, stepped({0, 0, 0, 0}, s), 1, checked);
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("hidden at second %1").arg(s)));
    }
}

void TestClockTick::wakeup_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QDateTime>("wanted");
    QTest::addColumn<QDateTime>("wakeup");

    const QTimeZone berlin("Europe/Berlin");
    const QTimeZone utc = QTimeZone::utc();
    auto local = [&](int month, int day, int h, int m) {
        return QDateTime(QDate(2026, month, day), QTime(h, m), berlin);
    };
    // Berlin goes from +1 h to +2 h at 2026-03-29 02:00 and back at 2026-10-25 03:00.
    QTest::newRow("plain: the wall clock's second")
        << local(12, 16, 12, 0) << local(12, 16, 22, 29) << local(12, 16, 22, 29);
    // 01:00 is 00:00 UTC and the wanted 03:29 is 01:29 UTC. The change at 01:00 UTC lies between
    // them, so that is when to wake.
    QTest::newRow("clock springs forward first: wake at the change")
        << local(3, 29, 1, 0) << local(3, 29, 3, 29)
        << QDateTime(QDate(2026, 3, 29), QTime(1, 0), utc);
    // 01:00 is still summer time, 23:00 UTC on the day before, and 03:29 is 02:29 UTC. Again the
    // change at 01:00 UTC comes first.
    QTest::newRow("clock falls back first: wake at the change")
        << local(10, 25, 1, 0) << local(10, 25, 3, 29)
        << QDateTime(QDate(2026, 10, 25), QTime(1, 0), utc);
    // Now is the very moment of the change. It no longer lies ahead, so it does not cause a
    // wake-up of its own.
    QTest::newRow("after the change: the wall clock's second")
        << local(3, 29, 3, 0) << local(3, 29, 3, 29) << local(3, 29, 3, 29);
    QTest::newRow("next second, even across the change")
        << QDateTime(QDate(2026, 3, 29), QTime(0, 59, 59), utc)
        << QDateTime(QDate(2026, 3, 29), QTime(1, 0), utc).toTimeZone(berlin)
        << QDateTime(QDate(2026, 3, 29), QTime(1, 0), utc);
    QTest::newRow("no changes in UTC") << QDateTime(QDate(2026, 3, 29), QTime(0, 0), utc)
                                       << QDateTime(QDate(2026, 3, 30), QTime(3, 0), utc)
                                       << QDateTime(QDate(2026, 3, 30), QTime(3, 0), utc);
}

// What wall second to ask for is nextTick's business; here only the epoch second to wake at.
void TestClockTick::wakeup()
{
    QFETCH(QDateTime, now);
    QFETCH(QDateTime, wanted);
    QFETCH(QDateTime, wakeup);
    // The wanted time is read in the zone of now, since a wall second means something only within
    // one zone.
    const qint64 wall = WallTime::fromDateTime(wanted.toTimeZone(now.timeZone())).wallSeconds();
    // Both sides are compared in UTC, so equal means the same instant and not just the same clock
    // reading.
    QCOMPARE(QDateTime::fromSecsSinceEpoch(wakeupSecond(now, wall), QTimeZone::utc()),
             wakeup.toUTC());
}

// A reading of the clock on 2026-12-16 in UTC, or d days later for "d hh:mm:ss".
static QDateTime utcAt(const QString &text)
{
    const WallTime wall = *at(text);
    return QDateTime(QDate(2026, 12, 16).addDays(wall.day),
                     QTime(wall.hour, wall.minute, wall.second), QTimeZone::utc());
}

// Unlike at(), this counts days the way WallTime::fromDateTime does, so the result can be compared
// with the memory stepClock returns.
static std::optional<WallTime> wallAt(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    return WallTime::fromDateTime(utcAt(text));
}

void TestClockTick::countdownChanges_data()
{
    QTest::addColumn<QStringList>("ticks"); // "hh:mm:ss", then "| off" or "| hh:mm", a new target
    QTest::addColumn<QString>("changes"); // per tick: B began, D dropped, . neither

    // Armed for 22:30 unless a tick says otherwise.
    // clang-format off
    QTest::newRow("begins on its first red tick")
        << QStringList {"22:28:59", "22:29:00", "22:29:01"} << ".B.";
    // The drop is told on the first tick that finds the countdown gone, and not again.
    QTest::newRow("disarmed: dropped")
        << QStringList {"22:29:10", "22:29:11 | off", "22:29:12 | off"} << "BD.";
    // 23:00 is more than 30 minutes away, so the countdown ends although the shutdown is still
    // armed.
    QTest::newRow("target moved away: dropped")
        << QStringList {"22:29:10", "22:29:11 | 23:00"} << "BD";
    // The first tick is 30 s before 22:29, the second 55 s before 22:30. Both are in a countdown,
    // so it counts as one and nothing is told.
    QTest::newRow("target moved, still within reach: goes on")
        << QStringList {"22:28:30 | 22:29", "22:29:05"} << "B.";
    // The request at 22:30:00 completes the countdown, so unticking afterwards drops nothing.
    QTest::newRow("ended by its request: nothing to drop")
        << QStringList {"22:29:59", "22:30:00", "22:30:01", "22:30:02 | off"} << "B...";
    QTest::newRow("the next day's countdown starts afresh")
        << QStringList {"22:29:59", "22:30:00", "22:30:01", "1 22:29:00", "1 22:29:01 | off"} << "B..BD";
    // At 22:29:50 the count is running again, but its request has been made: it does not begin a
    // second time, and unticking it is no drop.
    QTest::newRow("clock set back after the request: the same countdown")
        << QStringList {"22:29:59", "22:30:00", "22:29:50", "22:29:51 | off"} << "B...";
    QTest::newRow("first tick inside a countdown: begins")
        << QStringList {"22:29:59"} << "B";
    // clang-format on
}

// The countdown's notices follow these changes: each one begun is told once, and one that ends
// without its request takes its notice with it.
void TestClockTick::countdownChanges()
{
    QFETCH(QStringList, ticks);
    QFETCH(QString, changes);

    // Empty to start with: no previous tick and no countdown under way.
    ClockMemory memory;
    QString seen;
    for (const QString &tick : ticks) {
        const QString time = tick.section(u'|', 0, 0).trimmed();
        const QString change = tick.section(u'|', 1).trimmed();
        // Set up anew for each tick, so a change written in the table holds for that tick alone
        // and the next one is back at 22:30, armed.
        TickControls controls {22, 30, change != u"off", true};
        if (change.contains(u':'))
            controls = {change.left(2).toInt(), change.right(2).toInt(), true, true};
        const ClockStep step = stepClock(utcAt(time), memory, controls, true);
        seen += step.countdown == CountdownChange::Began ? u'B'
            : step.countdown == CountdownChange::Dropped ? u'D'
                                                         : u'.';
        // The step must remember its own second, since the next tick's decision is based on it.
        QCOMPARE(step.memory.previous, wallAt(time));
        memory = step.memory;
    }
    QCOMPARE(seen, changes);
}

void TestClockTick::spokenCounts_data()
{
    QTest::addColumn<QString>("from"); // the first tick; one a second from there to 22:30:02
    QTest::addColumn<QStringList>("spoken");

    // clang-format off
    QTest::newRow("whole countdown: its start, -30 and -10")
        << "22:28:58" << QStringList {"Shutdown in -60 s.", "Shutdown in -30 s.", "Shutdown in -10 s."};
    // The start is read out whatever its count, here -15; the -30 has passed by then.
    QTest::newRow("armed late: the count then, and -10")
        << "22:29:45" << QStringList {"Shutdown in -15 s.", "Shutdown in -10 s."};
    // Start and fixed count fall on the same tick and give one announcement, not two.
    QTest::newRow("armed at -30: once")
        << "22:29:30" << QStringList {"Shutdown in -30 s.", "Shutdown in -10 s."};
    // The -0 is read out here only because the countdown starts on it; in the rows above the same
    // tick is silent.
    QTest::newRow("armed on the target second: its start")
        << "22:30:00" << QStringList {"Shutdown in -0 s."};
    // clang-format on
}

// A screen reader reads the line out at a countdown's start and at a few counts after it, never
// every second; the request's own tick says nothing more.
void TestClockTick::spokenCounts()
{
    QFETCH(QString, from);
    QFETCH(QStringList, spoken);

    const TickControls controls {22, 30, true, true};
    ClockMemory memory;
    QStringList heard;
    // Goes two seconds past the target, so that anything said after the countdown would be heard
    // as well.
    for (QDateTime now = utcAt(from); now <= utcAt("22:30:02"); now = now.addSecs(1)) {
        const ClockStep step = stepClock(now, memory, controls, true);
        if (step.tick.statusSpoken)
            heard << step.tick.statusText;
        memory = step.memory;
    }
    QCOMPARE(heard, spoken);
}

void TestClockTick::plan_data()
{
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("previous");
    QTest::addColumn<bool>("armed");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("at"); // for Wakeup::At

    // Target 22:30 throughout; nextTick's table covers which second, this one what the timer does.
    // clang-format off
    QTest::newRow("shown: every second")
        << "12:00:00" << "12:00:00" << false << true << int(Wakeup::EverySecond) << "";
    // The last tick was an hour ago, so the display cannot wait for the next full second.
    QTest::newRow("shown again, this second not ticked: now")
        << "12:00:00" << "11:00:00" << false << true << int(Wakeup::Now) << "";
    QTest::newRow("hidden, not armed: never")
        << "12:00:00" << "12:00:00" << false << false << int(Wakeup::Never) << "";
    QTest::newRow("hidden, armed: once, when the countdown begins")
        << "12:00:00" << "12:00:00" << true << false << int(Wakeup::At) << "22:29:00";
    // The countdown's first second is the very next one, so the timer goes straight to ticking
    // each second instead of being set for a single moment.
    QTest::newRow("hidden, a second before the countdown: every second")
        << "22:28:59" << "22:28:59" << true << false << int(Wakeup::EverySecond) << "";
    QTest::newRow("hidden, the target ticked: tomorrow's countdown")
        << "22:30:00" << "22:30:00" << true << false << int(Wakeup::At) << "1 22:29:00";
    // clang-format on
}

void TestClockTick::plan()
{
    QFETCH(QString, now);
    QFETCH(QString, previous);
    QFETCH(bool, armed);
    QFETCH(bool, visible);
    QFETCH(int, kind);
    // Hides the function at() within this test, which is why the times go through utcAt and
    // wallAt.
    QFETCH(QString, at);

    const TickControls controls {22, 30, armed, true};
    const Wakeup wakeup = planWakeup(utcAt(now), {wallAt(previous)}, controls, visible);
    QCOMPARE(int(wakeup.kind), kind);
    // The second to wake at is compared for this kind alone; the table leaves it empty for the
    // others.
    if (kind == Wakeup::At)
        QCOMPARE(wakeup.epochSecond, utcAt(at).toSecsSinceEpoch());

    // A tick run here plans from its own second: never at once, and else as the plan said.
    const ClockStep step = stepClock(utcAt(now), {wallAt(previous)}, controls, visible);
    // stepClock ticks the current second before it plans, so nothing can still be due at once. In
    // the rows that do not say Now, the previous tick is already this second, so both plans start
    // from the same state and must agree.
    QVERIFY(step.wakeup.kind != Wakeup::Now);
    if (wakeup.kind != Wakeup::Now)
        QCOMPARE(step.wakeup, wakeup);
}

void TestClockTick::answer()
{
    const TickControls armed {22, 30, true, true};
    const TickControls disarmed {22, 30, false, true};
    // A request that was accepted changes nothing, so the answer is the default one.
    QCOMPARE(answerRequest(true, armed), RequestAnswer {});
    // A refusal while still armed shows the line with its text and sets both flags; in the
    // disarmed case below only the last flag remains.
    QCOMPARE(answerRequest(false, armed),
             (RequestAnswer {StatusLine::Shown, QStringLiteral("Power-off refused"), true, true}));
    // Unticked while the answer was on its way: the line stays as the untick left it.
    QCOMPARE(answerRequest(false, disarmed), (RequestAnswer {StatusLine::Unchanged, {}, true}));
}

// No application object is created: these tests need neither an event loop nor a display.
QTEST_APPLESS_MAIN(TestClockTick)
#include "tst_clock_tick.moc"
