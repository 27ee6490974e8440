#include "second_timer.h"

#include <QDateTime>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <sys/eventfd.h>

// A kernel whose timer descriptor the test drives: an eventfd that the test makes readable, read
// as an expiry or, once the test has set the clock, as a cancelled timer. Every arming is kept.
struct FakeTimerFd
{
    struct Arming
    {
        int flags;
        qint64 second;
        qint64 interval;
    };
    static inline int fd = -1;
    static inline bool clockSet = false;
    static inline QList<Arming> armings;

    static int create(int, int) { return fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }
    static int setTime(int, int flags, const itimerspec *value, itimerspec *)
    {
        armings.append({flags, value->it_value.tv_sec, value->it_interval.tv_sec});
        return 0;
    }
    static ssize_t read(int, void *buffer, size_t size)
    {
        eventfd_t count = 0;
        if (eventfd_read(fd, &count) < 0)
            return -1;
        if (std::exchange(clockSet, false)) {
            errno = ECANCELED;
            return -1;
        }
        *static_cast<quint64 *>(buffer) = count;
        return ssize_t(size);
    }
    // What the kernel does when the wall clock is set, or the machine resumes.
    static void setClock()
    {
        clockSet = true;
        eventfd_write(fd, 1);
    }
    static TimerFdCalls calls() { return {create, setTime, read}; }
};

static int noTimerFd(int, int)
{
    errno = ENOSYS;
    return -1;
}

// A kernel older than the clock-set cancellation refuses the flag.
static int noCancelOnSet(int fd, int flags, const itimerspec *value, itimerspec *old)
{
    if (flags & TFD_TIMER_CANCEL_ON_SET) {
        errno = EINVAL;
        return -1;
    }
    return timerfd_settime(fd, flags, value, old);
}

// A kernel that refuses armings while a clock change is unread, as the real one may.
static int refusals = 0;
static int refusing(int fd, int flags, const itimerspec *value, itimerspec *old)
{
    if (refusals > 0) {
        --refusals;
        errno = ECANCELED;
        return -1;
    }
    return timerfd_settime(fd, flags, value, old);
}

Q_DECLARE_METATYPE(TimerFdCalls)

// The timer arms exactly what it is told: every second, one second, or nothing.
class TestSecondTimer : public QObject
{
    Q_OBJECT
private slots:
    void once();
    void passedSecondFiresAtOnce();
    void rearmingReplaces();
    void clockSet_data();
    void clockSet();
    void withoutTimerFd_data();
    void withoutTimerFd();
    void fallbackTicks();
    void refusedArming();
    void zoneChanged();
    void localTimeFollowsZoneFile();
};

void TestSecondTimer::once()
{
    SecondTimer timer;
    QSignalSpy ticks(&timer, &SecondTimer::timeout);
    const qint64 due = QDateTime::currentSecsSinceEpoch() + 2;
    timer.startAt(due);
    QVERIFY(timer.isActive() && !timer.isRepeating());
    QCOMPARE(timer.dueSecond(), due);
    QVERIFY(ticks.wait(4000));
    QVERIFY(QDateTime::currentMSecsSinceEpoch() >= due * 1000);
    QVERIFY(!timer.isActive());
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

void TestSecondTimer::clockSet_data()
{
    QTest::addColumn<bool>("repeating");
    QTest::newRow("every second") << true;
    QTest::newRow("one second, an hour ahead") << false;
}

// Setting the clock or resuming cancels the timerfd. The timer then fires at once, whatever it
// was armed for, so that the caller reads the new time and plans again; a timer that fires every
// second realigns with the new clock's boundaries by itself.
void TestSecondTimer::clockSet()
{
    QFETCH(bool, repeating);
    FakeTimerFd::armings.clear();
    SecondTimer timer(FakeTimerFd::calls());
    QSignalSpy ticks(&timer, &SecondTimer::timeout);
    const qint64 due = QDateTime::currentSecsSinceEpoch() + 3600;
    if (repeating)
        timer.start();
    else
        timer.startAt(due);
    QCOMPARE(FakeTimerFd::armings.size(), 1);
    const FakeTimerFd::Arming first = FakeTimerFd::armings.first();
    QCOMPARE(first.flags, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET);
    QCOMPARE(first.interval, repeating ? 1 : 0);

    QTest::qWait(50);
    QCOMPARE(ticks.size(), 0);
    FakeTimerFd::setClock();
    QVERIFY(ticks.wait(1000));
    QVERIFY(timer.isActive());
    QCOMPARE(timer.isRepeating(), repeating);
    if (repeating) {
        QCOMPARE(FakeTimerFd::armings.size(), 2);
        const FakeTimerFd::Arming again = FakeTimerFd::armings.last();
        QCOMPARE(again.flags, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET);
        QCOMPARE(again.interval, 1);
        QVERIFY(qAbs(again.second - (QDateTime::currentSecsSinceEpoch() + 1)) <= 1);
    } else {
        // Still armed for the same second; the caller plans again from the new time.
        QCOMPARE(FakeTimerFd::armings.size(), 1);
        QCOMPARE(timer.dueSecond(), due);
    }

    // An expiry still fires as it always did.
    eventfd_write(FakeTimerFd::fd, 1);
    QVERIFY(ticks.wait(1000));
    QCOMPARE(ticks.size(), 2);
    QCOMPARE(timer.isActive(), repeating);
}

void TestSecondTimer::withoutTimerFd_data()
{
    QTest::addColumn<TimerFdCalls>("kernel");
    TimerFdCalls none;
    none.create = noTimerFd;
    TimerFdCalls old;
    old.setTime = noCancelOnSet;
    QTest::newRow("no timerfd") << none;
    QTest::newRow("no clock-set cancellation") << old;
}

// Without a timerfd that the clock can cancel, a plain timer: a second already passed fires at
// once, and a wait longer than a minute is cut short, since nothing would tell that timer of a
// clock change.
void TestSecondTimer::withoutTimerFd()
{
    QFETCH(TimerFdCalls, kernel);
    SecondTimer timer(kernel);
    QSignalSpy ticks(&timer, &SecondTimer::timeout);
    timer.startAt(QDateTime::currentSecsSinceEpoch() - 30);
    QVERIFY(ticks.wait(300));
    QVERIFY(!timer.isActive());

    timer.startAt(QDateTime::currentSecsSinceEpoch() + 3600);
    QVERIFY(timer.isActive());
    auto *plain = timer.findChild<QTimer *>();
    QVERIFY(plain && plain->isActive());
    QVERIFY2(plain->remainingTime() <= 60'000, qPrintable(QString::number(plain->remainingTime())));
}

// An arming the kernel refuses for an unread clock change is made again once that is read; and
// where it is refused again, the plain timer that stands in goes as soon as an arming is taken,
// instead of ticking beside the timerfd.
void TestSecondTimer::refusedArming()
{
    TimerFdCalls kernel;
    kernel.setTime = refusing;
    SecondTimer timer(kernel);
    refusals = 1;
    timer.start();
    QVERIFY(!timer.findChild<QTimer *>());

    timer.stop();
    refusals = 2;
    timer.start();
    const auto *plain = timer.findChild<QTimer *>();
    QVERIFY(plain && plain->isActive());
    refusals = 0;
    QSignalSpy ticks(&timer, &SecondTimer::timeout);
    timer.startAt(QDateTime::currentSecsSinceEpoch() + 2);
    QVERIFY(!plain->isActive());
    QTest::qWait(3500);
    QCOMPARE(ticks.count(), 1);
}

// A new local time zone, written over the zone file or renamed into its place, wakes an armed
// timer at once, so that its plan is made again; an idle one sleeps on.
void TestSecondTimer::zoneChanged()
{
    QTemporaryDir dir;
    const QString zone = dir.filePath(QStringLiteral("localtime"));
    auto write = [](const QString &path, const QByteArray &content) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) > 0;
    };
    QVERIFY(write(zone, "Europe/Berlin"));
    SecondTimer timer;
    timer.watchZoneFile(zone);
    QSignalSpy ticks(&timer, &SecondTimer::timeout);
    timer.startAt(QDateTime::currentSecsSinceEpoch() + 3600);

    QVERIFY(write(zone, "Europe/Helsinki"));
    QTRY_COMPARE(ticks.size(), 1);
    const QString renamed = dir.filePath(QStringLiteral("localtime.new"));
    QVERIFY(write(renamed, "America/New_York"));
    QVERIFY(std::rename(qPrintable(renamed), qPrintable(zone)) == 0);
    QTRY_COMPARE(ticks.size(), 2);
    // Watched still, after the file it watched was replaced.
    QVERIFY(write(zone, "Asia/Tokyo"));
    QTRY_COMPARE(ticks.size(), 3);

    // Another file in the folder changes nothing.
    QVERIFY(write(dir.filePath(QStringLiteral("hostname")), "clock"));
    QTest::qWait(300);
    QCOMPARE(ticks.size(), 3);
    timer.stop();
    QVERIFY(write(zone, "UTC"));
    QTest::qWait(300);
    QCOMPARE(ticks.size(), 3);
    timer.watchZoneFile(QStringLiteral("/etc/localtime"));
}

// Whether the test's environment set TZ, before any timer named the zone file in it.
static const bool zoneGiven = qEnvironmentVariableIsSet("TZ");

// The C library's local time is the watched file's zone, named in TZ so that it is not looked at
// on every conversion, and it follows the file written over in place or replaced.
void TestSecondTimer::localTimeFollowsZoneFile()
{
    if (zoneGiven)
        QSKIP("TZ names a zone of its own");
    QTemporaryDir dir;
    const QString zone = dir.filePath(QStringLiteral("localtime"));
    // The C library knows a file changed in place by its time, in whole seconds: each copy is
    // given a second of its own.
    int copies = 0;
    auto copy = [&copies](const char *name, const QString &to) {
        QFile from(QStringLiteral("/usr/share/zoneinfo/") + QLatin1String(name));
        QFile file(to);
        return from.open(QIODevice::ReadOnly)
            && file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && file.write(from.readAll()) > 0 && file.flush()
            && file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-100 + 10 * ++copies),
                                QFileDevice::FileModificationTime);
    };
    QVERIFY(copy("Europe/Berlin", zone));
    SecondTimer timer;
    timer.watchZoneFile(zone);
    const QDateTime noon(QDate(2026, 12, 16), QTime(12, 0), Qt::UTC);
    auto offset = [&] { return noon.toLocalTime().offsetFromUtc(); };
    QCOMPARE(offset(), 3600);

    QVERIFY(copy("Europe/Helsinki", zone));
    QTRY_COMPARE(offset(), 7200);
    const QString renamed = dir.filePath(QStringLiteral("localtime.new"));
    QVERIFY(copy("America/New_York", renamed));
    QVERIFY(std::rename(qPrintable(renamed), qPrintable(zone)) == 0);
    QTRY_COMPARE(offset(), -18000);
    QVERIFY(copy("Asia/Tokyo", zone));
    QTRY_COMPARE(offset(), 32400);
    // The system's zone again, for the tests after this one.
    timer.watchZoneFile(QStringLiteral("/etc/localtime"));
}

// The plain timer fires no earlier than the second it was armed for, then arms itself for the
// next one, until told to stop.
void TestSecondTimer::fallbackTicks()
{
    TimerFdCalls none;
    none.create = noTimerFd;
    SecondTimer timer(none);
    timer.start();
    const qint64 due = timer.dueSecond();
    std::optional<qint64> late; // milliseconds past the armed second when the tick came
    connect(&timer, &SecondTimer::timeout, this,
            [&] { late = QDateTime::currentMSecsSinceEpoch() - due * 1000; });
    const auto *plain = timer.findChild<QTimer *>();
    QVERIFY(plain);
    QTRY_VERIFY_WITH_TIMEOUT(late, 2000);
    QVERIFY2(*late >= 0, qPrintable(QString::number(*late)));
    QVERIFY(timer.isRepeating());
    QVERIFY(timer.dueSecond() > due);
    QVERIFY(plain->isActive());
    QVERIFY2(plain->remainingTime() <= 1001, qPrintable(QString::number(plain->remainingTime())));

    timer.stop();
    QVERIFY(!timer.isActive());
    QVERIFY(!plain->isActive());
}

QTEST_GUILESS_MAIN(TestSecondTimer)
#include "tst_second_timer.moc"
