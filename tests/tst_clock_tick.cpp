#include "clock_tick.h"

#include <QTest>

// "hh:mm:ss" on day 0, or "d hh:mm:ss" on day d; "" for no previous tick.
static std::optional<WallTime> at(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QStringList parts = text.split(u' ');
    const QStringList hms = parts.last().split(u':');
    return WallTime {parts.size() > 1 ? parts.first().toLongLong() : 0, hms[0].toInt(),
                     hms[1].toInt(), hms[2].toInt()};
}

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
};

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
    QTest::newRow("22:28:59 is 61 s ahead: nothing changes")
        << "22:28:59" << "22:28:58" << 22 << 30 << true << true << C::Unchanged << false << false << S::Unchanged << none;
    QTest::newRow("22:29:00 starts at -60")
        << "22:29:00" << "22:28:59" << 22 << 30 << true << true << C::Red << true << false << S::Shown << "Shutdown in -60 s.";
    QTest::newRow("22:29:45 counts -15")
        << "22:29:45" << "22:29:44" << 22 << 30 << true << true << C::Red << true << false << S::Shown << "Shutdown in -15 s.";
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
    QTest::newRow("midnight target, just after midnight: unchanged")
        << "1 00:00:01" << "1 00:00:00" << 0 << 0 << true << true << C::Unchanged << false << false << S::Unchanged << none;
    QTest::newRow("target 00:00 while the clock reads noon: unchanged")
        << "12:00:00" << "11:59:59" << 0 << 0 << true << true << C::Unchanged << false << false << S::Unchanged << none;
    QTest::newRow("midnight: requests at 00:00:00")
        << "1 00:00:00" << "0 23:59:59" << 0 << 0 << true << true << C::Red << true << true << S::Shown << "Shutdown in -0 s.";
    QTest::newRow("arming late: count that remains")
        << "22:29:50" << "22:29:49" << 22 << 30 << true << true << C::Red << true << false << S::Shown << "Shutdown in -10 s.";
    QTest::newRow("first tick on the target second: no previous, no request")
        << "22:30:00" << "" << 22 << 30 << true << true << C::Red << true << false << S::Shown << "Shutdown in -0 s.";
    QTest::newRow("missed second: the late tick requests as the target tick")
        << "22:30:01" << "22:29:59" << 22 << 30 << true << true << C::Red << true << true << S::Shown << "Shutdown in -0 s.";
    QTest::newRow("missed midnight: the late tick requests")
        << "1 00:00:01" << "0 23:59:59" << 0 << 0 << true << true << C::Red << true << true << S::Shown << "Shutdown in -0 s.";
    QTest::newRow("two ticks in the target second: the second does not request")
        << "22:30:00" << "22:30:00" << 22 << 30 << true << true << C::Red << true << false << S::Shown << "Shutdown in -0 s.";
    QTest::newRow("stopped across the target, continued a minute later: requests")
        << "22:31:00" << "22:29:58" << 22 << 30 << true << true << C::Red << true << true << S::Shown << "Shutdown in -0 s.";
    QTest::newRow("resume 61 s after the target: no request")
        << "22:31:01" << "22:29:58" << 22 << 30 << true << true << C::Unchanged << false << false << S::Unchanged << none;
    QTest::newRow("resume hours later: no request")
        << "1 07:12:03" << "0 22:10:00" << 22 << 30 << true << true << C::Unchanged << false << false << S::Unchanged << none;
    QTest::newRow("resume a day later inside the next countdown")
        << "1 22:29:50" << "0 22:10:00" << 22 << 30 << true << true << C::Red << true << false << S::Shown << "Shutdown in -10 s.";
    QTest::newRow("refused yesterday: requests again the next day")
        << "1 22:30:00" << "1 22:29:59" << 22 << 30 << true << true << C::Red << true << true << S::Shown << "Shutdown in -0 s.";
    QTest::newRow("clock stepped back across the target: no request")
        << "22:29:00" << "22:30:05" << 22 << 30 << true << true << C::Red << true << false << S::Shown << "Shutdown in -60 s.";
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

    const ClockTick tick = decideTick(*at(now), at(previous), {hour, minute, armed, sound});
    QTEST(tick.colour, "colour");
    QTEST(tick.beep, "beep");
    QTEST(tick.powerOff, "powerOff");
    QTEST(tick.status, "status");
    QTEST(tick.statusText, "text");
}

void TestClockTick::displayTexts()
{
    const ClockTick tick = decideTick({0, 9, 5, 3}, std::nullopt, {});
    QCOMPARE(tick.hours, u"9");
    QCOMPARE(tick.minutes, u"5");
    QCOMPARE(tick.seconds, u"3");
    const ClockTick later = decideTick({0, 23, 59, 58}, std::nullopt, {});
    QCOMPARE(later.hours + later.minutes + later.seconds, u"235958");
}

// Every second of a day against every target minute: each target requests exactly once a day,
// on its own second, after a countdown of 61 ticks that may begin in the previous hour or on the
// previous day, and no other tick ever turns anything red.
void TestClockTick::wholeDay()
{
    for (int target = 0; target < 24 * 60; ++target) {
        const TickControls controls {target / 60, target % 60, true, true};
        const int targetSecond = target * 60;
        int requests = 0;
        int countdown = 0;
        WallTime previous {0, 23, 59, 59};
        previous.day = -1;
        for (int s = 0; s < 86400; ++s) {
            const WallTime now = stepped(previous, 1);
            const ClockTick tick = decideTick(now, previous, controls);
            previous = now;
            const int ahead = (targetSecond - s + 86400) % 86400;
            const bool inCountdown = ahead <= 60;
            if (tick.powerOff != (s == targetSecond)
                || (tick.colour == DigitColour::Red) != inCountdown)
                QFAIL(qPrintable(QStringLiteral("target %1:%2 wrong at second %3")
                                     .arg(controls.hour)
                                     .arg(controls.minute)
                                     .arg(s)));
            requests += tick.powerOff;
            countdown += tick.status == StatusLine::Shown;
        }
        QCOMPARE(requests, 1);
        QCOMPARE(countdown, 61);
    }
}

QTEST_APPLESS_MAIN(TestClockTick)
#include "tst_clock_tick.moc"
