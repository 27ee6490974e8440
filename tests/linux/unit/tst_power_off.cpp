/*
 * Runs power-off requests and checks through a real LogindClient against a mocked logind on a
 * private system bus, and compares the verdicts with the exact words a user would read. The bus
 * starts once for the whole run, while the mock and the client are made anew around each test. A
 * test that needs another logind state restarts the mock or replaces one of its methods before it
 * sends the request. It then waits for the returned future in the event loop and looks at the
 * verdict, the mock's call log and, for failures, the text on standard error.
 */
#include "exit_windows.h"
#include "logind_client.h"
#include "private_bus.h"

#include <QApplication>
#include <QTemporaryFile>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

// Collects what is written to standard error while it lives.
class StderrCapture
{
public:
    // Flushes before swapping the descriptor, so that text buffered earlier still goes to the old
    // standard error and not into the file. The old target is kept in a duplicate, because dup2
    // closes what STDERR_FILENO referred to.
    StderrCapture()
    {
        file.open();
        std::fflush(stderr);
        saved = dup(STDERR_FILENO);
        dup2(file.handle(), STDERR_FILENO);
    }
    ~StderrCapture() { restore(); }

    // Ends the capture: whatever is written after this call goes to the real standard error again.
    // The rewind is needed because the duplicated descriptor shares its file offset with the file,
    // so each write has moved it to the end.
    QString text()
    {
        restore();
        file.seek(0);
        return QString::fromLocal8Bit(file.readAll());
    }

private:
    // May run twice, once from text() and once from the destructor. Setting saved to -1 makes the
    // second run do nothing, so the descriptor is not closed again.
    void restore()
    {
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

// What logind's state holds besides its CanPowerOff answer.
enum class Obstacle { None, OtherUser, BackupBlocks, BackupDelays, SleepBlocked };
// Lets the enum travel through a QVariant, which addColumn and QFETCH need.
Q_DECLARE_METATYPE(Obstacle)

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
    void check_data();
    void check();
    void refused_data();
    void refused();
    void noLogind();
    void neverAnswers();
    void systemBusRestarted();

private:
    static PowerOffVerdict verdictOf(const QFuture<PowerOffVerdict> &future);
    void restartLogind(const QString &canPowerOff, Obstacle obstacle);

    PrivateSystemBus bus;
    LogindClient *logind = nullptr;
};

void TestPowerOff::initTestCase()
{
    // Comes before any client is made, so that each LogindClient finds the private bus.
    QVERIFY2(bus.start(), "no private dbus-daemon");
    // The test must never have reached the machine's own system bus.
    QVERIFY(!bus.address.contains(u"/run/dbus"));
}

void TestPowerOff::init()
{
    QVERIFY2(bus.startLogind(), "the mocked logind did not come up");
    // A new client for each test keeps a changed setting, such as the 300 ms timeout in
    // neverAnswers(), from reaching the next one.
    logind = new LogindClient;
}

void TestPowerOff::cleanup()
{
    delete logind;
    bus.stopLogind();
}

PowerOffVerdict TestPowerOff::verdictOf(const QFuture<PowerOffVerdict> &future)
{
    if (!QTest::qWaitFor([&] { return future.isFinished(); }, 15000))
        return {false, QStringLiteral("(no verdict within 15 s)")};
    return future.result();
}

// Gives the mock a new answer and state while the client from init() lives on, so the client has
// to find the restarted service by itself. Methods replaced earlier are lost with the old mock, so
// replacements must follow this call.
void TestPowerOff::restartLogind(const QString &canPowerOff, Obstacle obstacle)
{
    bus.stopLogind();
    QVERIFY(bus.startLogind(QStringLiteral(R"({"CanPowerOff": "%1"})").arg(canPowerOff)));
    // Python source for the mock. With BackupBlocks it becomes ret = [('sleep:shutdown', 'Backup
    // tool', 'Copying files', 'block', 1000, 4242)]: four strings and two numbers, matching the
    // signature a(ssssuu) given below.
    const QString inhibitor = QStringLiteral("ret = [('%1', 'Backup tool', 'Copying files', '%2', "
                                             "1000, 4242)]");
    switch (obstacle) {
    case Obstacle::None:
        break;
    case Obstacle::OtherUser:
        // The name given here is the one the verdict has to repeat, as in "Another user (alice) is
        // logged in".
        QVERIFY(bus.callLogindMock(
            QStringLiteral("AddSession"),
            {QStringLiteral("c2"), QStringLiteral("seat0"), 1001u, QStringLiteral("alice"), true}));
        break;
    case Obstacle::BackupBlocks:
    case Obstacle::BackupDelays:
    case Obstacle::SleepBlocked: {
        // Each variant differs from the blocking backup in one respect: SleepBlocked keeps the
        // mode "block" but does not list shutdown, and BackupDelays lists shutdown but only
        // delays. Neither may turn a "yes" into a refusal.
        const QString what = obstacle == Obstacle::SleepBlocked ? QStringLiteral("sleep:idle")
                                                                : QStringLiteral("sleep:shutdown");
        const QString mode = obstacle == Obstacle::BackupDelays ? QStringLiteral("delay")
                                                                : QStringLiteral("block");
        QVERIFY(bus.replaceManagerMethod(QStringLiteral("ListInhibitors"), QString(),
                                         inhibitor.arg(what, mode), QStringLiteral("a(ssssuu)")));
        break;
    }
    }
}

void TestPowerOff::accepted()
{
    const PowerOffVerdict verdict
        = verdictOf(ExitWindowsWithPrivilege(EWX_FORCE | EWX_POWEROFF, *logind));
    QCOMPARE(verdict, PowerOffVerdict {});
    // The filter matches substrings, so it would also find CanPowerOff. A size of 1 therefore
    // shows both that the request was sent once and that logind was not asked ahead.
    const QStringList calls = bus.calls().filter(u"PowerOff");
    QCOMPARE(calls.size(), 1);
    // The argument is logind's interactive flag. False means that no password prompt may be raised
    // for this request.
    QVERIFY2(calls.first().endsWith(u"PowerOff False"), qPrintable(calls.first()));
}

// Each row lacks EWX_FORCE or EWX_POWEROFF; only the two together lead to a request.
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
    const QFuture<PowerOffVerdict> result = ExitWindowsWithPrivilege(flags, *logind);
    // Finished before the event loop has run, so the refusal does not wait for any reply.
    QVERIFY(result.isFinished());
    QCOMPARE(result.result().accepted, false);
    // Gives a call sent by mistake time to reach the mock's log before the log is read.
    QTest::qWait(100);
    QVERIFY(bus.calls().filter(u"PowerOff").isEmpty());
}

// Asked ahead, logind's answers become a verdict in words the user can act on; a power-off that
// would go through says nothing.
void TestPowerOff::check_data()
{
    QTest::addColumn<QString>("canPowerOff");
    QTest::addColumn<Obstacle>("obstacle");
    QTest::addColumn<QString>("why"); // empty: it would go through

    const QString password = QStringLiteral("Switching off needs an administrator's password, "
                                            "which Dorvex cannot ask for at the target time.");
    const QString backup = QStringLiteral("Backup tool is holding off shutdown: Copying files.");
    QTest::newRow("all clear") << "yes" << Obstacle::None << QString();
    QTest::newRow("challenge") << "challenge" << Obstacle::None << password;
    QTest::newRow("no") << "no" << Obstacle::None
                        << "Your account is not allowed to switch this computer off.";
    QTest::newRow("na") << "na" << Obstacle::None
                        << "This system cannot be switched off from a user's session.";
    QTest::newRow("another user, challenge")
        << "challenge" << Obstacle::OtherUser
        << "Another user (alice) is logged in, so switching off needs an administrator's "
           "password, which Dorvex cannot ask for at the target time.";
    QTest::newRow("another user, allowed") << "yes" << Obstacle::OtherUser << QString();
    QTest::newRow("block inhibitor") << "yes" << Obstacle::BackupBlocks << backup;
    // Two reasons are joined by one space, the password first and the inhibitor after it.
    QTest::newRow("block inhibitor and challenge")
        << "challenge" << Obstacle::BackupBlocks << password + u' ' + backup;
    QTest::newRow("delay inhibitor") << "yes" << Obstacle::BackupDelays << QString();
    QTest::newRow("sleep inhibitor") << "yes" << Obstacle::SleepBlocked << QString();
}

void TestPowerOff::check()
{
    QFETCH(QString, canPowerOff);
    QFETCH(Obstacle, obstacle);
    QFETCH(QString, why);
    restartLogind(canPowerOff, obstacle);

    // An empty why stands for acceptance: the row "all clear" expects {true, ""}, the row "no"
    // expects {false, "Your account is not allowed..."}.
    QCOMPARE(verdictOf(CheckPowerOff(*logind)), (PowerOffVerdict {why.isEmpty(), why}));
    // The trailing space matches a logged "PowerOff False" but not CanPowerOff, which the check
    // itself asks and which takes no argument.
    QVERIFY(bus.calls().filter(u"PowerOff ").isEmpty());
}

// A refusal says why: by its error where that tells, else by what logind's state shows. The
// stderr line stays as it was.
void TestPowerOff::refused_data()
{
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("canPowerOff");
    QTest::addColumn<Obstacle>("obstacle");
    QTest::addColumn<QString>("why");

    const QString denied = QStringLiteral("org.freedesktop.DBus.Error.AccessDenied");
    QTest::newRow("access denied") << denied << "yes" << Obstacle::None
                                   << "Your account is not allowed to switch this computer off.";
    QTest::newRow("interactive authorization required")
        << "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired"
        << "yes" << Obstacle::None
        << "Switching off needs an administrator's password, which Dorvex cannot ask for at the "
           "target time.";
    // The same error as in the first row, but now the state explains more than the error does, so
    // the other user is named. The first row, with nothing in the way, falls back on the error's
    // own wording.
    QTest::newRow("denied, another user logged in")
        << denied << "challenge" << Obstacle::OtherUser
        << "Another user (alice) is logged in, so switching off needs an administrator's "
           "password, which Dorvex cannot ask for at the target time.";
    QTest::newRow("denied, blocked by an application")
        << denied << "yes" << Obstacle::BackupBlocks
        << "Backup tool is holding off shutdown: Copying files.";
    QTest::newRow("an error of its own")
        << "org.freedesktop.login1.OperationInProgress"
        << "yes" << Obstacle::None << "The login manager refused: Operation not permitted";
}

void TestPowerOff::refused()
{
    QFETCH(QString, error);
    QFETCH(QString, canPowerOff);
    QFETCH(Obstacle, obstacle);
    QFETCH(QString, why);
    restartLogind(canPowerOff, obstacle);
    // Done after restartLogind(), since a restart would bring back the mock's own PowerOff. The
    // replacement raises the row's error name with a fixed message, and both must appear in the
    // line on standard error.
    QVERIFY(bus.replaceManagerMethod(
        QStringLiteral("PowerOff"), QStringLiteral("b"),
        QStringLiteral("raise dbus.exceptions.DBusException('Operation not permitted', name='%1')")
            .arg(error)));

    // Starts after the mock is set up, so that only the request's own output is counted.
    StderrCapture stderrText;
    const PowerOffVerdict verdict
        = verdictOf(ExitWindowsWithPrivilege(EWX_FORCE | EWX_POWEROFF, *logind));
    QCOMPARE(verdict, (PowerOffVerdict {false, why}));
    const QStringList lines = stderrText.text().split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(error), qPrintable(lines.first()));
    QVERIFY2(lines.first().contains(u"Operation not permitted"), qPrintable(lines.first()));
}

void TestPowerOff::noLogind()
{
    // The client was made while logind was running, so this also covers a service that goes away
    // during the client's life.
    bus.stopLogind();
    StderrCapture stderrText;
    const PowerOffVerdict verdict
        = verdictOf(ExitWindowsWithPrivilege(EWX_FORCE | EWX_POWEROFF, *logind));
    QCOMPARE(verdict,
             (PowerOffVerdict {false, "The login manager (systemd-logind) is not running."}));
    const QString text = stderrText.text();
    QVERIFY2(text.contains(u"org.freedesktop.DBus.Error.ServiceUnknown"), qPrintable(text));
    QCOMPARE(text.count(u'\n'), 1);
    // Asking ahead must end in the same words as the failed request. Standard error is already
    // restored here, so this call's output is not part of the count above.
    QCOMPARE(verdictOf(CheckPowerOff(*logind)), verdict);
}

// While logind sits on the request, the request stays open and the clock goes on ticking; when
// the wait is over the user is told it did not answer. The wait is 10 s in the program, shortened
// here.
void TestPowerOff::neverAnswers()
{
    QCOMPARE(logind->timeout(), std::chrono::seconds(10));
    logind->setTimeout(std::chrono::milliseconds(300));
    // The mock sleeps far longer than the 300 ms the client waits, so the timeout comes first.
    QVERIFY(bus.replaceManagerMethod(QStringLiteral("PowerOff"), QStringLiteral("b"),
                                     QStringLiteral("import time\ntime.sleep(60)")));

    StderrCapture stderrText;
    const QFuture<PowerOffVerdict> result
        = ExitWindowsWithPrivilege(EWX_FORCE | EWX_POWEROFF, *logind);
    QVERIFY(!result.isFinished());
    QTimer clock;
    int ticksWhileOpen = 0;
    // Adds 1 for each tick that comes while the request is still open. A request that blocked the
    // thread would leave this at 0.
    connect(&clock, &QTimer::timeout, this, [&] { ticksWhileOpen += !result.isFinished(); });
    clock.start(20);
    // The words say 10 seconds although only 300 ms were waited: the text does not follow
    // setTimeout().
    QCOMPARE(verdictOf(result),
             (PowerOffVerdict {false, "The login manager did not answer within 10 seconds."}));
    // About 15 ticks of 20 ms fit into 300 ms; asking for only 2 leaves room for a slow machine.
    QVERIFY2(ticksWhileOpen >= 2, qPrintable(QString::number(ticksWhileOpen)));
    const QString text = stderrText.text();
    QVERIFY2(text.contains(u"org.freedesktop.DBus.Error.NoReply"), qPrintable(text));
}

// After the system bus restarts, the next request reaches the new one.
void TestPowerOff::systemBusRestarted()
{
    // This first request makes the client use the old bus, so that the next one starts from a
    // connection that has gone dead.
    QVERIFY(verdictOf(ExitWindowsWithPrivilege(EWX_FORCE | EWX_POWEROFF, *logind)).accepted);
    QVERIFY(bus.restart());
    const PowerOffVerdict verdict
        = verdictOf(ExitWindowsWithPrivilege(EWX_FORCE | EWX_POWEROFF, *logind));
    QVERIFY2(verdict.accepted, qPrintable(verdict.why));
}

QTEST_MAIN(TestPowerOff)
#include "tst_power_off.moc"
