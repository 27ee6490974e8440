/*
 * Arms SecondTimer against the real clock and counts its timeouts with a signal spy. Each test
 * waits for the timeouts it expects, then keeps waiting long enough for an unwanted one to show
 * up.
 */
#include "second_timer.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QTest>

// The timer arms exactly what it is told: every second, one second, or nothing.
class TestSecondTimer : public QObject
{
    Q_OBJECT
private slots:
    void once();
    void passedSecondFiresAtOnce();
    void rearmingReplaces();
};

void TestSecondTimer::once()
{
    SecondTimer timer;
    QSignalSpy ticks(&timer, &SecondTimer::timeout);
    // The current second is already partly over, so the timeout is due in one to two seconds, well
    // within the 4000 ms wait.
    const qint64 due = QDateTime::currentSecsSinceEpoch() + 2;
    timer.startAt(due);
    QVERIFY(timer.isActive() && !timer.isRepeating());
    QCOMPARE(timer.dueSecond(), due);
    QVERIFY(ticks.wait(4000));
    // Firing even a millisecond before the due second begins counts as a failure.
    QVERIFY(QDateTime::currentMSecsSinceEpoch() >= due * 1000);
    QVERIFY(!timer.isActive());
    // Longer than a second, so a timer that wrongly repeated would be caught.
    QTest::qWait(1500);
    QCOMPARE(ticks.size(), 1);
}

void TestSecondTimer::passedSecondFiresAtOnce()
{
    SecondTimer timer;
    QSignalSpy ticks(&timer, &SecondTimer::timeout);
    timer.startAt(QDateTime::currentSecsSinceEpoch() - 30);
    QVERIFY(ticks.wait(300));
    QTest::qWait(1200);
    QCOMPARE(ticks.size(), 1);
}

// From every second to one far off, and to none: nothing of the earlier arming is left.
void TestSecondTimer::rearmingReplaces()
{
    SecondTimer timer;
    QSignalSpy ticks(&timer, &SecondTimer::timeout);
    timer.start();
    QVERIFY(timer.isRepeating());
    QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= 2, 4000);

    timer.startAt(QDateTime::currentSecsSinceEpoch() + 3600);
    // Cleared after rearming, so only ticks from the new arming count; a surviving one-second
    // repeat would add at least two in 2500 ms.
    ticks.clear();
    QTest::qWait(2500);
    QCOMPARE(ticks.size(), 0);
    QVERIFY(timer.isActive());

    timer.start();
    QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= 1, 3000);
    timer.stop();
    ticks.clear();
    QTest::qWait(2500);
    QCOMPARE(ticks.size(), 0);
    QVERIFY(!timer.isActive());
}

QTEST_GUILESS_MAIN(TestSecondTimer)
#include "tst_second_timer.moc"
