/*
 * Checks the wording of power-off verdicts without any bus. One table feeds made-up logind
 * answers, inhibitors and sessions straight into judgeOutlook(). The other puts a failed reply
 * into FakeServices and sends it through both ExitWindowsWithPrivilege() and CheckPowerOff(),
 * because the same failure can be worded differently for a request and for a check. Both tests
 * compare the whole verdict, so any change to a sentence shown to the user has to be made here
 * too.
 */
#include "exit_windows.h"
#include "fake_services.h"

#include <QTest>

// The row types must be known to QVariant before addColumn and QFETCH can carry them.
Q_DECLARE_METATYPE(Inhibitor)
Q_DECLARE_METATYPE(LoginSession)
Q_DECLARE_METATYPE(BusReply)

static constexpr quint32 OwnUid = 1000;

// The reason a power-off would not or did not go through, in the words the user is given, for
// each thing logind can say.
class TestPowerReasons : public QObject
{
    Q_OBJECT
private slots:
    void judgeOutlook_data();
    void judgeOutlook();
    void failure_data();
    void failure();
};

void TestPowerReasons::judgeOutlook_data()
{
    QTest::addColumn<QString>("canPowerOff");
    QTest::addColumn<QList<Inhibitor>>("inhibitors");
    QTest::addColumn<QList<LoginSession>>("sessions");
    QTest::addColumn<QString>("why"); // empty: it would go through

    const QString password = QStringLiteral("Switching off needs an administrator's password, "
                                            "which Dorvex cannot ask for at the target time.");
    const QString forbidden
        = QStringLiteral("Your account is not allowed to switch this computer off.");
    // Two sessions with the user's own id: being logged in twice must not count as another user.
    const QList<LoginSession> mine {{OwnUid, QStringLiteral("me")}, {OwnUid, QStringLiteral("me")}};
    // Holds the user's own session, alice twice and root once. The expected text is "Another user
    // (alice, root)", so the own name is left out and the repeated one appears once.
    const QList<LoginSession> others {{OwnUid, QStringLiteral("me")},
                                      {1001, QStringLiteral("alice")},
                                      {0, QStringLiteral("root")},
                                      {1001, QStringLiteral("alice")}};
    // Lists shutdown as the second of two colon-separated locks, so the test for shutdown has to
    // look inside the list and not compare the whole string.
    const Inhibitor backup {QStringLiteral("sleep:shutdown"), QStringLiteral("Backup tool"),
                            QStringLiteral("Copying files"), QStringLiteral("block")};
    const Inhibitor burner {QStringLiteral("shutdown"), QStringLiteral("Disc burner"),
                            QStringLiteral("Burning a disc"), QStringLiteral("block")};
    const QString backupWhy = QStringLiteral("Backup tool is holding off shutdown: Copying files.");
    // Takes the inhibitor by value, so the changed copy leaves backup as it was for the other
    // rows.
    auto with = [](Inhibitor inhibitor, const QString &what, const QString &mode) {
        inhibitor.what = what;
        inhibitor.mode = mode;
        return inhibitor;
    };

    // clang-format off
    QTest::newRow("yes, only my own sessions") << "yes" << QList<Inhibitor>() << mine << QString();
    // Other sessions matter only when logind does not simply say "yes"; here the verdict stays
    // empty.
    QTest::newRow("yes, another user logged in") << "yes" << QList<Inhibitor>() << others << QString();
    QTest::newRow("challenge") << "challenge" << QList<Inhibitor>() << mine << password;
    QTest::newRow("challenge, other users, each named once")
        << "challenge" << QList<Inhibitor>() << others
        << "Another user (alice, root) is logged in, so switching off needs an administrator's "
           "password, which Dorvex cannot ask for at the target time.";
    QTest::newRow("no") << "no" << QList<Inhibitor>() << mine << forbidden;
    // The other users change the wording of a plain "no" as well, since the refusal may hold only
    // while they are logged in.
    QTest::newRow("no, other users")
        << "no" << QList<Inhibitor>() << others
        << "Another user (alice, root) is logged in, and your account is not allowed to switch "
           "the computer off while they are.";
    // Uses the list with other users on purpose: for "na" they are not mentioned, as the system
    // cannot be switched off whoever is logged in.
    QTest::newRow("na") << "na" << QList<Inhibitor>() << others
                        << "This system cannot be switched off from a user's session.";
    // An answer outside the known ones counts as a refusal and is quoted, so that the user sees
    // what logind said.
    QTest::newRow("an answer of its own")
        << "maybe" << QList<Inhibitor>() << mine
        << "The login manager answered \"maybe\" when asked whether it may switch off.";
    QTest::newRow("blocked among other locks") << "yes" << QList<Inhibitor> {backup} << mine << backupWhy;
    // All reasons are given, in a fixed order: the password first, then the inhibitors in the
    // order of the list.
    QTest::newRow("blocked twice, and a challenge")
        << "challenge" << QList<Inhibitor> {backup, burner} << mine
        << password + u' ' + backupWhy + " Disc burner is holding off shutdown: Burning a disc.";
    // Same tool and reason as the blocking row; only the mode differs, and "delay" lets the
    // power-off through.
    QTest::newRow("delaying shutdown does not stop it")
        << "yes" << QList<Inhibitor> {with(backup, "shutdown", "delay")} << mine << QString();
    QTest::newRow("blocking only sleep does not stop it")
        << "yes" << QList<Inhibitor> {with(backup, "sleep:idle:handle-power-key", "block")} << mine << QString();
    // clang-format on
}

void TestPowerReasons::judgeOutlook()
{
    QFETCH(QString, canPowerOff);
    QFETCH(QList<Inhibitor>, inhibitors);
    QFETCH(QList<LoginSession>, sessions);
    QFETCH(QString, why);
    // The leading :: is needed because the test slot of the same name hides the free function.
    // OwnUid tells the function which sessions are the user's own.
    const PowerOffVerdict verdict
        = ::judgeOutlook(PowerOffOutlook {{}, canPowerOff, inhibitors, sessions}, OwnUid);
    QCOMPARE(verdict, (PowerOffVerdict {why.isEmpty(), why}));
}

void TestPowerReasons::failure_data()
{
    // One reply, two expected texts: the columns agree where the bus or logind could not be
    // reached or kept silent, and differ where logind answered with an error.
    QTest::addColumn<BusReply>("reply");
    QTest::addColumn<QString>("request"); // the words when the power-off request failed so
    QTest::addColumn<QString>("check"); // the words when asking ahead failed so

    const QString noBus = QStringLiteral("The system bus cannot be reached, so the login manager "
                                         "cannot be asked to switch off.");
    const QString noLogind = QStringLiteral("The login manager (systemd-logind) is not running.");
    const QString silent = QStringLiteral("The login manager did not answer within 10 seconds.");
    const QString notAsked = QStringLiteral("The login manager could not be asked: Not now");
    // The message has stray spaces and a line break on purpose. The expected texts end in "Not
    // now", so the whitespace must be trimmed and collapsed before the message is shown.
    auto error = [](const char *name) {
        return BusReply {true, QString::fromLatin1(name), QStringLiteral(" Not\n now ")};
    };

    // clang-format off
    QTest::newRow("no system bus")
        << BusReply {false, "org.freedesktop.DBus.Error.FileNotFound", "No such file"} << noBus << noBus;
    QTest::newRow("no logind") << error("org.freedesktop.DBus.Error.ServiceUnknown") << noLogind << noLogind;
    QTest::newRow("logind's name unowned") << error("org.freedesktop.DBus.Error.NameHasNoOwner") << noLogind << noLogind;
    // Three error names for the same event, all leading to one sentence.
    QTest::newRow("no answer") << error("org.freedesktop.DBus.Error.NoReply") << silent << silent;
    QTest::newRow("timeout") << error("org.freedesktop.DBus.Error.Timeout") << silent << silent;
    QTest::newRow("timed out") << error("org.freedesktop.DBus.Error.TimedOut") << silent << silent;
    // For a request the error means that switching off was denied. For a check it only means that
    // the question was denied, so the message is passed on instead.
    QTest::newRow("access denied")
        << error("org.freedesktop.DBus.Error.AccessDenied")
        << "Your account is not allowed to switch this computer off." << notAsked;
    QTest::newRow("interactive authorization required")
        << error("org.freedesktop.DBus.Error.InteractiveAuthorizationRequired")
        << "Switching off needs an administrator's password, which Dorvex cannot ask for at the "
           "target time." << notAsked;
    QTest::newRow("an error of logind's own")
        << error("org.freedesktop.login1.OperationInProgress")
        << "The login manager refused: Not now" << notAsked;
    // clang-format on
}

// A failed call says what went wrong where the failure tells it. A refused request whose error
// does not, while logind's state shows nothing in the way, is told by its error.
void TestPowerReasons::failure()
{
    QFETCH(BusReply, reply);
    QFETCH(QString, request);
    QFETCH(QString, check);

    // The fake replies at once, so both futures are finished on return and no event loop is
    // needed.
    FakeServices system;
    system.powerOffReply = reply;
    const QFuture<PowerOffVerdict> requested
        = ExitWindowsWithPrivilege(EWX_FORCE | EWX_POWEROFF, system);
    QVERIFY(requested.isFinished());
    QCOMPARE(requested.result(), (PowerOffVerdict {false, request}));

    // Set only after the request has been judged. A request refused for an unclear reason also
    // looks at the outlook, and until here that held its default state with nothing in the way.
    system.outlook.reply = reply;
    const QFuture<PowerOffVerdict> checked = CheckPowerOff(system);
    QVERIFY(checked.isFinished());
    QCOMPARE(checked.result(), (PowerOffVerdict {false, check}));
}

// Runs without an application object, which is enough because nothing here waits for events.
QTEST_APPLESS_MAIN(TestPowerReasons)
#include "tst_power_reasons.moc"
