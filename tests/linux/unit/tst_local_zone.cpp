#include "clock_tick.h"
#include "local_zone.h"

#include <QTest>

#include <ctime>

// Seconds since the epoch of a UTC date and time.
static qint64 utc(int year, int month, int day, int hour, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone::utc())
        .toSecsSinceEpoch();
}

// The clock as the window reads it: local time as the C library keeps it, or a zone of its own.
static QDateTime reading(qint64 second, const QByteArray &zone)
{
    return zone.isEmpty() ? QDateTime::fromSecsSinceEpoch(second)
                          : QDateTime::fromSecsSinceEpoch(second, QTimeZone(zone));
}

class TestLocalZone : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void nights_data();
    void nights();
};

// Local time, as the program reads it, on Berlin's clocks.
void TestLocalZone::initTestCase()
{
    qputenv("TZ", "Europe/Berlin");
    tzset();
}

void TestLocalZone::nights_data()
{
    QTest::addColumn<QByteArray>("zone"); // empty for local time
    QTest::addColumn<qint64>("from");
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");
    QTest::addColumn<qint64>("request");
    QTest::addColumn<QString>("shown"); // the displays at the request

    // clang-format off
    QTest::newRow("local time, clocks forward: 02:30 at the jump")
        << QByteArray() << utc(2024, 3, 30, 22) << 2 << 30 << utc(2024, 3, 31, 1) << "3 0 0";
    QTest::newRow("local time, clocks back: 02:30 the first time")
        << QByteArray() << utc(2024, 10, 26, 22) << 2 << 30 << utc(2024, 10, 27, 0, 30) << "2 30 0";
    QTest::newRow("New York, clocks forward: 02:30 at the jump")
        << QByteArray("America/New_York") << utc(2024, 3, 10, 4) << 2 << 30 << utc(2024, 3, 10, 7) << "3 0 0";
    QTest::newRow("New York, clocks back: 01:30 the first time")
        << QByteArray("America/New_York") << utc(2024, 11, 3, 4) << 1 << 30 << utc(2024, 11, 3, 5, 30) << "1 30 0";
    // clang-format on
}

// Through the night, one tick a second as the window reads the clock: the wall clock read through
// the zone is the one Qt shows, and the night has one countdown of 61 ticks and one request.
void TestLocalZone::nights()
{
    QFETCH(QByteArray, zone);
    QFETCH(qint64, from);
    QFETCH(int, hour);
    QFETCH(int, minute);
    QFETCH(qint64, request);
    QFETCH(QString, shown);

    const TickControls controls {hour, minute, true, true};
    ClockMemory memory;
    QList<qint64> requests;
    int red = 0;
    for (qint64 s = from; s < from + 6 * 3600; ++s) {
        const QDateTime local = reading(s, zone);
        const DateTimeZone localZone(local);
        const ClockReading now = clockReading(local);
        if (now != readClock(s, localZone))
            QFAIL(qPrintable(QStringLiteral("zone and wall clock disagree at %1").arg(s)));
        const ClockStep step = stepClock(now, memory, controls, true, localZone);
        memory = step.memory;
        red += step.tick.colour == DigitColour::Red;
        if (step.tick.powerOff) {
            requests << s;
            QCOMPARE(QStringLiteral("%1 %2 %3")
                         .arg(QLatin1StringView(step.tick.hours))
                         .arg(QLatin1StringView(step.tick.minutes))
                         .arg(QLatin1StringView(step.tick.seconds)),
                     shown);
        }
    }
    QCOMPARE(requests, QList<qint64> {request});
    QCOMPARE(red, CountdownSeconds + 1);
}

QTEST_APPLESS_MAIN(TestLocalZone)
#include "tst_local_zone.moc"
