/*
 * Sends power-off requests through ExitWindowsWithPrivilege() to a mocked logind on a private bus,
 * then checks the returned future, the calls the mock recorded and what went to standard error.
 * The bus is started once and shared by the tests, while init() and cleanup() give each test its
 * own mock and LinuxServices object. Tests that need a failing or silent logind change or stop the
 * mock before they send the request.
 */
#include "exit_windows.h"
#include "private_bus.h"
#include "second_timer.h"
#include "system_services.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

// Collects what is written to standard error while it lives.
class StderrCapture
{
public:
    StderrCapture()
    {
        file.open();
        // Text buffered before the capture has to go to the real stream, or it would end up in the
        // file.
        std::fflush(stderr);
        // The duplicate keeps the original stream reachable once dup2() has pointed descriptor 2
        // at the file.
        saved = dup(STDERR_FILENO);
        dup2(file.handle(), STDERR_FILENO);
    }
    ~StderrCapture() { restore(); }

    QString text()
    {
        // Ends the capture: the flush inside puts pending text in the file before it is read, and
        // later output, such as a failed check, reaches the real stream.
        restore();
        // Descriptor 2 shared its offset with the file, so the position is at the end of what was
        // written.
        file.seek(0);
        return QString::fromLocal8Bit(file.readAll());
    }

private:
    void restore()
    {
        // A saved value of -1 means the stream is already back, so the destructor does nothing
        // after text() and the descriptor is closed once.
        if (saved < 0)
            return;
        std::fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(saved);
        saved = -1;
    }

    QTemporaryFile file;
    int saved = -1;
};

class TestPowerOff : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void accepted();
    void unmappedFlags_data();
    void unmappedFlags();
    void refused_data();
    void refused();
    void noLogind();
    void neverAnswers();

private:
    static bool finishedWith(const QFuture<bool> &future, bool expected);

    PrivateSystemBus bus;
    LinuxServices *system = nullptr;
};

void TestPowerOff::initTestCase()
{
    // A failure here makes Qt Test skip the test functions, so none of them runs without the
    // private bus.
    QVERIFY2(bus.start(), "no private dbus-daemon");
    // The test must never have reached the machine's own system bus.
    QVERIFY(!bus.address.contains(u"/run/dbus"));
}

void TestPowerOff::init()
{
    QVERIFY2(bus.startLogind(), "the mocked logind did not come up");
    system = new LinuxServices;
}

void TestPowerOff::cleanup()
{
    // Reverse order of init(): the client object goes before the mock it talks to.
    delete system;
    bus.stopLogind();
}

bool TestPowerOff::finishedWith(const QFuture<bool> &future, bool expected)
{
    // Waiting runs the event loop, so replies can arrive. On a timeout the function returns before
    // result(), which would block on an unfinished future; false therefore means either too late
    // or the wrong value.
    if (!QTest::qWaitFor([&] { return future.isFinished(); }, 15000))
        return false;
    return future.result() == expected;
}

void TestPowerOff::accepted()
{
    const QFuture<bool> result = ExitWindowsWithPrivilege(EWX_FORCE | EWX_POWEROFF, *system);
    QVERIFY(finishedWith(result, true));
    const QStringList calls = bus.calls().filter(u"PowerOff");
    QCOMPARE(calls.size(), 1);
    // The logged argument is logind's interactive flag; False asks it not to prompt for
    // authorization.
    QVERIFY2(calls.first().endsWith(u"PowerOff False"), qPrintable(calls.first()));
}

void TestPowerOff::unmappedFlags_data()
{
    QTest::addColumn<quint32>("flags");
    QTest::newRow("none") << 0u;
    QTest::newRow("power-off, not forced") << EWX_POWEROFF;
    QTest::newRow("log off (forced)") << EWX_FORCE;
    QTest::newRow("reboot (forced)") << (EWX_FORCE | 2u);
}

void TestPowerOff::unmappedFlags()
{
    QFETCH(quint32, flags);
    const QFuture<bool> result = ExitWindowsWithPrivilege(flags, *system);
    // No event loop has run since the call, so the refusal must already be in the future when it
    // is returned.
    QVERIFY(result.isFinished());
    QCOMPARE(result.result(), false);
    // Gives a call sent by mistake time to reach the mock's log before that log is checked for
    // being empty.
    QTest::qWait(100);
    QVERIFY(bus.calls().filter(u"PowerOff").isEmpty());
}

void TestPowerOff::refused_data()
{
    QTest::addColumn<QString>("error");
    QTest::newRow("access denied") << "org.freedesktop.DBus.Error.AccessDenied";
    QTest::newRow("interactive authorization required")
        << "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired";
}

void TestPowerOff::refused()
{
    QFETCH(QString, error);
    // Swaps the mock's method body for Python that raises the D-Bus error of this row, so the
    // reply carries both the name and the message checked below.
    QVERIFY(bus.replaceManagerMethod(
        QStringLiteral("PowerOff"), QStringLiteral("b"),
        QStringLiteral("raise dbus.exceptions.DBusException('Operation not permitted', name='%1')")
            .arg(error)));

    StderrCapture stderrText;
    const QFuture<bool> result = ExitWindowsWithPrivilege(EWX_FORCE | EWX_POWEROFF, *system);
    QVERIFY(finishedWith(result, false));
    const QStringList lines = stderrText.text().split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(error), qPrintable(lines.first()));
    QVERIFY2(lines.first().contains(u"Operation not permitted"), qPrintable(lines.first()));
}

void TestPowerOff::noLogind()
{
    // Stopped before the request, so nobody owns the service name. cleanup() calls stopLogind()
    // again afterwards, which must therefore tolerate a mock that is already stopped.
    bus.stopLogind();
    StderrCapture stderrText;
    const QFuture<bool> result = ExitWindowsWithPrivilege(EWX_FORCE | EWX_POWEROFF, *system);
    QVERIFY(finishedWith(result, false));
    const QString text = stderrText.text();
    QVERIFY2(text.contains(u"org.freedesktop.DBus.Error.ServiceUnknown"), qPrintable(text));
    // Counting newlines also proves that the single message is terminated.
    QCOMPARE(text.count(u'\n'), 1);
}

// While logind sits on the request, the request stays open and the clock goes on ticking.
void TestPowerOff::neverAnswers()
{
    QVERIFY(bus.replaceManagerMethod(QStringLiteral("PowerOff"), QStringLiteral("b"),
                                     QStringLiteral("import time\ntime.sleep(60)")));
    SecondTimer timer;
    QSignalSpy ticks(&timer, &SecondTimer::timeout);
    timer.start();

    StderrCapture stderrText;
    const QFuture<bool> result = ExitWindowsWithPrivilege(EWX_FORCE | EWX_POWEROFF, *system);
    // Three ticks a second apart need about 3 s, which leaves slack in the 5 s limit. A request
    // that blocked this thread for the mock's 60 s would let none through in time.
    QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= 3, 5000);
    QVERIFY(!result.isFinished());
}

QTEST_MAIN(TestPowerOff)
#include "tst_power_off.moc"
