#include "linux_services.h"
#include "main_window.h"
#include "notifier.h"
#include "private_bus.h"
#include "second_timer.h"

#include <QApplication>
#include <QTemporaryDir>

#include <chrono>
#include <thread>

// The desktop's services on the test's own buses, on a clock the test sets, without sound.
class BusServices : public WallClock, public AlertSound
{
public:
    // Years ahead of the real clock: a timer the window sets for a time of this clock's, the next
    // day's countdown say, lies in the future, and never fires during a test.
    QDateTime now = QDateTime(QDate(2036, 12, 16), QTime(12, 0));
    LinuxServices real;

    operator SystemServices()
    {
        SystemServices desktop = real.services();
        return {*this, *this, desktop.mover, desktop.power, desktop.notifier, desktop.tray};
    }
    QDateTime localTime() const override { return now; }
    void beep() override { }
};

// The window's notices as a desktop's notification server receives them, and what pressing
// their action does, with logind mocked on the system bus.
class TestPowerNotices : public QObject
{
    Q_OBJECT
public:
    static void initMain();

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void armingAllClear();
    void armingWarns_data();
    void armingWarns();
    void countdownCancelledFromNotice();
    void clickOnNoticeShowsWindow();
    void expiredCountdownNoticeComesBack_data();
    void expiredCountdownNoticeComesBack();
    void disarmWithdraws();
    void refusalReplacesCountdownNotice();
    void requestEndsCountdownNotice_data();
    void requestEndsCountdownNotice();
    void expiredJustBeforeTheRequest();
    void rearmedBeforeTheAnswer();
    void changedBeforeItsId_data();
    void changedBeforeItsId();
    void noNotificationServer();
    void serverRestarted();
    void exitWithdraws();
    void exitWhileNotifying();

private:
    void tickAt(const QTime &time);
    void armFor2230();
    bool gateNotify(const QString &gate, const QString &answer);
    bool gatePowerOff(const QString &gate);
    QStringList callsOf(QStringView method) const;
    QStringList notifies() const;
    bool pressCancel(uint id);
    bool invoke(uint id, const QString &key);
    bool serverCloses(uint id, uint reason);
    QStringList closed() const;
    bool countdownNoticed();

    // Made before the application object, which may open the session bus.
    static inline PrivateSystemBus *sharedBus = nullptr;
    PrivateSystemBus &bus = *sharedBus;
    BusServices *system = nullptr;
    TForm1 *form = nullptr;
};

static const QString CountdownNotice = QStringLiteral(
    R"(Notify "Dorvex" 0 "dorvex" "The computer will switch off at 22:30" "Applications will be )"
    R"(closed without asking. Save your work, or cancel the power-off." ["default", "Show )"
    R"(Dorvex", "cancel", "Cancel power-off"])");

void TestPowerNotices::initMain()
{
    sharedBus = new PrivateSystemBus;
    if (!sharedBus->startSession())
        qFatal("no private session bus");
}

void TestPowerNotices::initTestCase()
{
    QVERIFY2(bus.start(), "no private system bus");
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "not on the private session bus");
    QVERIFY(!bus.address.contains(u"/run/dbus"));
}

void TestPowerNotices::init()
{
    QVERIFY2(bus.startNotifications(), "the mocked notification server did not come up");
    QVERIFY2(bus.startLogind(), "the mocked logind did not come up");
    system = new BusServices;
    form = new TForm1(*system);
    form->Timer1->stop();
    form->ch->setCurrentIndex(22);
    form->cm->setCurrentIndex(30);
}

void TestPowerNotices::cleanup()
{
    if (QTest::currentTestFailed())
        qInfo().noquote() << "notification server:\n" << bus.notificationCalls().join(u'\n');
    delete form;
    delete system;
    bus.stopLogind();
    bus.stopNotifications();
}

void TestPowerNotices::cleanupTestCase()
{
    delete std::exchange(sharedBus, nullptr);
}

void TestPowerNotices::tickAt(const QTime &time)
{
    system->now = QDateTime(QDate(2036, 12, 16), time);
    form->Timer1Timer();
}

// The server answers a Notify only once the file gate exists, then as answer (Python) says.
bool TestPowerNotices::gateNotify(const QString &gate, const QString &answer)
{
    return bus.callNotifications(QStringLiteral("AddMethod"),
                                 {QStringLiteral("org.freedesktop.Notifications"),
                                  QStringLiteral("Notify"), QStringLiteral("susssasa{sv}i"),
                                  QStringLiteral("u"),
                                  QStringLiteral("import os, time\n"
                                                 "while not os.path.exists('%1'):\n"
                                                 "    time.sleep(0.02)\n")
                                          .arg(gate)
                                      + answer});
}

// logind answers PowerOff only once the file gate exists.
bool TestPowerNotices::gatePowerOff(const QString &gate)
{
    return bus.replaceManagerMethod(QStringLiteral("PowerOff"), QStringLiteral("b"),
                                    QStringLiteral("import os, time\n"
                                                   "while not os.path.exists('%1'):\n"
                                                   "    time.sleep(0.02)\n")
                                        .arg(gate));
}

void TestPowerNotices::armFor2230()
{
    tickAt(QTime(22, 28, 50));
    form->cshut->setChecked(true);
}

// The calls of method the server received, each as the method and its arguments, without the
// time stamp.
QStringList TestPowerNotices::callsOf(QStringView method) const
{
    QStringList calls;
    for (const QString &line : bus.notificationCalls()) {
        if (line.section(u' ', 1, 1) == method)
            calls << line.section(u' ', 1);
    }
    return calls;
}

QStringList TestPowerNotices::notifies() const
{
    return callsOf(u"Notify");
}

// Presses "Cancel power-off" on the server's notice id, as the user would on its bubble.
bool TestPowerNotices::pressCancel(uint id)
{
    return invoke(id, QStringLiteral("cancel"));
}

// The server says the user chose the action key of the notice id.
bool TestPowerNotices::invoke(uint id, const QString &key)
{
    return bus.callNotifications(QStringLiteral("EmitSignal"),
                                 {QString(), QStringLiteral("ActionInvoked"), QStringLiteral("us"),
                                  QVariantList {id, key}});
}

// The server takes its notice id away: 1 as expired, 2 as dismissed by the user.
bool TestPowerNotices::serverCloses(uint id, uint reason)
{
    return bus.callNotifications(QStringLiteral("EmitSignal"),
                                 {QString(), QStringLiteral("NotificationClosed"),
                                  QStringLiteral("uu"), QVariantList {id, reason}});
}

// The ids of the notices the server was asked to close.
QStringList TestPowerNotices::closed() const
{
    QStringList ids;
    for (const QString &call : callsOf(u"CloseNotification"))
        ids << call.section(u' ', 1);
    return ids;
}

// Starts the countdown; true once the server has its one notice, id 1.
bool TestPowerNotices::countdownNoticed()
{
    armFor2230();
    tickAt(QTime(22, 29, 0));
    tickAt(QTime(22, 29, 1));
    tickAt(QTime(22, 29, 2));
    if (!QTest::qWaitFor([this] { return !notifies().isEmpty(); }, 5000))
        return false;
    QTest::qWait(500);
    const QStringList calls = notifies();
    // One notice per countdown, not one per tick.
    return calls.size() == 1 && calls.first().startsWith(CountdownNotice);
}

void TestPowerNotices::armingAllClear()
{
    armFor2230();
    QTRY_VERIFY(bus.calls().filter(u"ListSessions").size() == 1);
    QTest::qWait(500);
    QCOMPARE(notifies(), QStringList());
}

void TestPowerNotices::armingWarns_data()
{
    QTest::addColumn<QString>("canPowerOff");
    QTest::addColumn<QString>("inhibitors");
    QTest::addColumn<QString>("why");
    QTest::newRow("challenge") << "challenge" << QString()
                               << "Switching off needs an administrator's password, which Dorvex "
                                  "cannot ask for at the target time.";
    QTest::newRow("blocked by an application")
        << "yes"
        << "ret = [('shutdown', 'Backup tool', 'Copying files', 'block', 1000, 4242)]"
        << "Backup tool is holding off shutdown: Copying files.";
}

// Told at once, critical, while there is still time to act.
void TestPowerNotices::armingWarns()
{
    QFETCH(QString, canPowerOff);
    QFETCH(QString, inhibitors);
    QFETCH(QString, why);
    bus.stopLogind();
    QVERIFY(bus.startLogind(QStringLiteral(R"({"CanPowerOff": "%1"})").arg(canPowerOff)));
    if (!inhibitors.isEmpty())
        QVERIFY(bus.replaceManagerMethod(QStringLiteral("ListInhibitors"), QString(), inhibitors,
                                         QStringLiteral("a(ssssuu)")));

    armFor2230();
    QTRY_COMPARE(notifies().size(), 1);
    const QString call = notifies().first();
    const QString expected = QStringLiteral(R"(Notify "Dorvex" 0 "dorvex" "The computer will not )"
                                            R"(switch off at 22:30" "%1" [] )")
                                 .arg(why);
    QVERIFY2(call.startsWith(expected), qPrintable(call));
    QVERIFY2(call.contains(u"\"urgency\": 2"), qPrintable(call));
    // Nothing asked of logind but questions.
    QVERIFY(bus.calls().filter(u" PowerOff").isEmpty());
}

// Hidden in the tray, the countdown is seen in its notice and stopped from it.
void TestPowerNotices::countdownCancelledFromNotice()
{
    form->hide();
    QVERIFY(countdownNoticed());
    // Critical and never expiring: the servers keep it until it is answered.
    QVERIFY2(notifies().first().endsWith(u"{\"urgency\": 2} 0"), qPrintable(notifies().first()));
    QVERIFY(form->Label2->text().startsWith(u"Shutdown in -"));

    QVERIFY(pressCancel(1));
    QTRY_VERIFY(!form->cshut->isChecked());
    tickAt(QTime(22, 29, 3));
    QCOMPARE(form->jh->litColor(), QColor(0, 0, 128));
    QVERIFY(form->Label2->isHidden());
    tickAt(QTime(22, 30, 0));
    QTest::qWait(500);
    QVERIFY(bus.calls().filter(u" PowerOff").isEmpty());
    QVERIFY(form->isHidden());
}

// A click on the notice itself (its default action; on servers without buttons, the only way to
// answer it) brings the hidden window back, and the countdown goes on. A click on another
// program's notice does nothing.
void TestPowerNotices::clickOnNoticeShowsWindow()
{
    form->hide();
    QVERIFY(countdownNoticed());
    QVERIFY(invoke(2, QStringLiteral("default")));
    QTest::qWait(300);
    QVERIFY(form->isHidden());

    QVERIFY(invoke(1, QStringLiteral("default")));
    QTRY_VERIFY(form->isVisible());
    QVERIFY(form->cshut->isChecked());
    tickAt(QTime(22, 30, 0));
    QTRY_COMPARE(bus.calls().filter(u" PowerOff").size(), 1);
}

// Some servers let even a critical notice that asks never to expire go after a few seconds: the
// countdown's comes back, as a new notice whose button still cancels. One the user dismissed
// stays away, and the countdown goes on.
void TestPowerNotices::expiredCountdownNoticeComesBack_data()
{
    QTest::addColumn<uint>("reason");
    QTest::addColumn<bool>("back");
    QTest::newRow("expired") << 1u << true;
    QTest::newRow("dismissed") << 2u << false;
}

void TestPowerNotices::expiredCountdownNoticeComesBack()
{
    QFETCH(uint, reason);
    QFETCH(bool, back);
    form->hide();
    QVERIFY(countdownNoticed());
    QVERIFY(serverCloses(1, reason));
    if (!back) {
        QTest::qWait(1500);
        QCOMPARE(notifies().size(), 1);
        QVERIFY(form->cshut->isChecked());
        return;
    }
    QTRY_COMPARE(notifies().size(), 2);
    QVERIFY2(notifies().last().startsWith(CountdownNotice), qPrintable(notifies().last()));
    QVERIFY(pressCancel(2));
    QTRY_VERIFY(!form->cshut->isChecked());
}

void TestPowerNotices::disarmWithdraws()
{
    QVERIFY(countdownNoticed());
    // Another program's notice with the same id is not the countdown's.
    QVERIFY(pressCancel(2));
    QTest::qWait(300);
    QVERIFY(form->cshut->isChecked());

    form->cshut->setChecked(false);
    QTRY_COMPARE(closed(), QStringList {QStringLiteral("1")});
}

void TestPowerNotices::refusalReplacesCountdownNotice()
{
    QVERIFY(bus.replaceManagerMethod(
        QStringLiteral("PowerOff"), QStringLiteral("b"),
        QStringLiteral("raise dbus.exceptions.DBusException('Operation not permitted', "
                       "name='org.freedesktop.DBus.Error.AccessDenied')")));
    QVERIFY(countdownNoticed());
    tickAt(QTime(22, 30, 0));
    QCOMPARE(form->Label2->text(), QStringLiteral("Shutdown in -0 s."));
    QTRY_COMPARE(form->Label2->text(), QStringLiteral("Power-off refused"));
    QVERIFY(form->Label2->isVisibleTo(form));

    QTRY_COMPARE(notifies().size(), 2);
    const QString call = notifies().last();
    QVERIFY2(call.startsWith(
                 u"Notify \"Dorvex\" 1 \"dorvex\" \"The computer was not switched off\" \"Your "
                 u"account is not allowed to switch this computer off.\" [] "),
             qPrintable(call));
    QVERIFY2(call.contains(u"\"urgency\": 2"), qPrintable(call));

    // It stays like any last text, until the next countdown.
    tickAt(QTime(22, 30, 1));
    tickAt(QTime(22, 45, 0));
    QCOMPARE(form->Label2->text(), QStringLiteral("Power-off refused"));
    QVERIFY(bus.notificationCalls().filter(u"CloseNotification").isEmpty());
    // Let expire by the server, it stays away: only the countdown's comes back.
    QVERIFY(serverCloses(1, 1));
    QTest::qWait(1500);
    QCOMPARE(notifies().size(), 2);
}

void TestPowerNotices::requestEndsCountdownNotice_data()
{
    QTest::addColumn<bool>("expiresFirst"); // the server lets it expire before logind answers
    QTest::newRow("accepted, then let expire") << false;
    QTest::newRow("let expire while the request waits, then accepted") << true;
}

// Once the power-off is requested the countdown is over: where the machine stays up (a delayed
// or cancelled shutdown), its notice neither stays nor comes back when the server lets it expire,
// and its "Cancel power-off" reaches nothing.
void TestPowerNotices::requestEndsCountdownNotice()
{
    QFETCH(bool, expiresFirst);
    QTemporaryDir gateDir;
    const QString gate = gateDir.filePath(QStringLiteral("gate"));
    if (expiresFirst)
        QVERIFY(gatePowerOff(gate));
    form->hide();
    QVERIFY(countdownNoticed());
    tickAt(QTime(22, 30, 0));
    QTRY_COMPARE(bus.calls().filter(u" PowerOff").size(), 1);
    if (expiresFirst) {
        QVERIFY(serverCloses(1, 1));
        QTest::qWait(1500);
        QCOMPARE(notifies().size(), 1);
        QFile(gate).open(QIODevice::WriteOnly);
        QTest::qWait(500);
        QCOMPARE(closed(), QStringList());
    } else {
        QTRY_COMPARE(closed(), QStringList {QStringLiteral("1")});
        QVERIFY(serverCloses(1, 1));
        QTest::qWait(1500);
        QCOMPARE(notifies().size(), 1);
    }
    QVERIFY(pressCancel(1));
    tickAt(QTime(22, 30, 1));
    tickAt(QTime(22, 30, 7));
    QTest::qWait(300);
    QVERIFY(form->cshut->isChecked());
    QCOMPARE(notifies().size(), 1);
    QCOMPARE(form->Label2->text(), QStringLiteral("Shutdown in -0 s."));
}

// The server lets the notice expire less than a second before the target, and logind takes its
// time to answer: the copy waiting to be put up again is dropped by the request, not sent with a
// button that reaches nothing.
void TestPowerNotices::expiredJustBeforeTheRequest()
{
    QTemporaryDir gateDir;
    const QString gate = gateDir.filePath(QStringLiteral("gate"));
    QVERIFY(gatePowerOff(gate));
    form->hide();
    QVERIFY(countdownNoticed());
    QVERIFY(serverCloses(1, 1));
    QTest::qWait(100);
    tickAt(QTime(22, 30, 0));
    QTRY_COMPARE(bus.calls().filter(u" PowerOff").size(), 1);
    QTest::qWait(1500);
    QCOMPARE(notifies().size(), 1);
    QFile(gate).open(QIODevice::WriteOnly);
    QTest::qWait(300);
    QCOMPARE(notifies().size(), 1);
}

// "Shutdown at" unticked and ticked again while logind has not answered the request yet: the
// answer, accepted, leaves alone the warning the new plan brings.
void TestPowerNotices::rearmedBeforeTheAnswer()
{
    bus.stopLogind();
    QVERIFY(bus.startLogind(QStringLiteral(R"({"CanPowerOff": "challenge"})")));
    QTemporaryDir gateDir;
    const QString gate = gateDir.filePath(QStringLiteral("gate"));
    QVERIFY(gatePowerOff(gate));
    armFor2230();
    tickAt(QTime(22, 29, 0));
    QTRY_VERIFY(!notifies().isEmpty());
    tickAt(QTime(22, 30, 0));
    QTRY_COMPARE(bus.calls().filter(u" PowerOff").size(), 1);
    QTest::qWait(300);
    const qsizetype before = notifies().size();
    form->cshut->setChecked(false);
    form->cshut->setChecked(true);
    QFile(gate).open(QIODevice::WriteOnly);

    QTRY_COMPARE(notifies().size(), before + 1);
    QVERIFY2(notifies().last().contains(
                 u"\"The computer will not switch off at 22:30\" \"Switching off needs"),
             qPrintable(notifies().last()));
    QVERIFY2(notifies().last().contains(u"\" [] {"), qPrintable(notifies().last()));
    const qsizetype closes = closed().size();
    QTest::qWait(500);
    QCOMPARE(closed().size(), closes);
    QCOMPARE(notifies().size(), before + 1);
}

enum class Change { Refused, Disarmed };
Q_DECLARE_METATYPE(Change)

void TestPowerNotices::changedBeforeItsId_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("failing"); // the server fails every Notify
    QTest::addColumn<QStringList>("calls"); // the server's Notify and CloseNotification calls
    QTest::addColumn<QStringList>("fallback"); // the notices that went elsewhere

    const QString countdown = QStringLiteral("Notify 0 The computer will switch off at 22:30");
    const QString refusal = QStringLiteral("The computer was not switched off");
    QTest::newRow("refused: the refusal replaces the countdown's notice")
        << Change::Refused << false << QStringList {countdown, "Notify 1 " + refusal}
        << QStringList();
    QTest::newRow("disarmed: the countdown's notice is closed")
        << Change::Disarmed << false << QStringList {countdown, "CloseNotification 1"}
        << QStringList();
    QTest::newRow("refused, server failing: only the refusal goes elsewhere")
        << Change::Refused << true << QStringList {countdown, "Notify 0 " + refusal}
        << QStringList {refusal};
    QTest::newRow("disarmed, server failing: nothing goes elsewhere")
        << Change::Disarmed << true << QStringList {countdown} << QStringList();
}

// The countdown's notice is still on its way, its id not known yet, when the plan changes: the
// change waits for the id and then acts on that notice, so that no stray notice stays behind;
// and where the server fails the notice instead, the notice that is no longer wanted does not go
// to the tray or the window either.
void TestPowerNotices::changedBeforeItsId()
{
    QFETCH(Change, change);
    QFETCH(bool, failing);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, fallback);
    QStringList elsewhere;
    connect(&system->real.services().notifier, &Notifier::notTaken, form,
            [&elsewhere](const Notice &notice) { elsewhere << notice.summary; });
    QVERIFY(bus.replaceManagerMethod(
        QStringLiteral("PowerOff"), QStringLiteral("b"),
        QStringLiteral("raise dbus.exceptions.DBusException('Operation not permitted', "
                       "name='org.freedesktop.DBus.Error.AccessDenied')")));
    QTemporaryDir gateDir;
    const QString gate = gateDir.filePath(QStringLiteral("gate"));
    const QString answer = failing ? QStringLiteral("raise dbus.exceptions.DBusException('Broken', "
                                                    "name='org.freedesktop.DBus.Error.Failed')\n")
                                   : QStringLiteral("if args[1]:\n"
                                                    "    ret = args[1]\n"
                                                    "else:\n"
                                                    "    ret = self.next_id\n"
                                                    "    self.next_id += 1\n");
    QVERIFY(gateNotify(gate, answer));
    armFor2230();
    tickAt(QTime(22, 29, 0));
    QTRY_COMPARE(notifies().size(), 1);
    if (change == Change::Refused) {
        tickAt(QTime(22, 30, 0));
        QTRY_COMPARE(form->Label2->text(), QStringLiteral("Power-off refused"));
    } else {
        form->cshut->setChecked(false);
    }
    QFile(gate).open(QIODevice::WriteOnly);

    auto sent = [this] {
        QStringList summary;
        for (const QString &line : bus.notificationCalls()) {
            const QStringList words = line.split(u' ');
            if (words.value(1) == u"Notify" && words.value(2) != u"raised:")
                summary << QStringLiteral("Notify ") + words.value(3) + u' '
                        + line.section(u'"', 5, 5);
            else if (words.value(1) == u"CloseNotification")
                summary << words.mid(1).join(u' ');
        }
        return summary;
    };
    QTRY_COMPARE(sent(), calls);
    QTRY_COMPARE(elsewhere, fallback);
    QTest::qWait(300);
    QCOMPARE(sent(), calls);
    QCOMPARE(elsewhere, fallback);
}

void TestPowerNotices::noNotificationServer()
{
    bus.stopNotifications();
    QList<Notice> toTray;
    connect(&system->real.services().notifier, &Notifier::notTaken, form,
            [&toTray](const Notice &notice) { toTray << notice; });

    armFor2230();
    tickAt(QTime(22, 29, 0));
    QTRY_COMPARE(toTray.size(), 1);
    QCOMPARE(toTray.first().summary, QStringLiteral("The computer will switch off at 22:30"));

    // A server that starts later takes the next notice.
    QVERIFY(bus.startNotifications());
    form->cshut->setChecked(false);
    tickAt(QTime(22, 29, 1));
    form->cshut->setChecked(true);
    tickAt(QTime(22, 29, 2));
    QTRY_COMPARE(notifies().size(), 1);
    QCOMPARE(toTray.size(), 1);
}

// A notification server that starts in another's place (a desktop shell restarting) knows none
// of the old ids, and gives them to other programs' notices: the countdown's notice is sent to it
// afresh, and only the id it gave is closed.
void TestPowerNotices::serverRestarted()
{
    // Another program's notices first, so that the countdown's id is 3.
    const auto othersNotice = [] {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"),
            QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
        call << QStringLiteral("Other") << 0u << QString() << QStringLiteral("Mail") << QString()
             << QStringList() << QVariantMap() << -1;
        return QDBusConnection::sessionBus().call(call).type() == QDBusMessage::ReplyMessage;
    };
    QVERIFY(othersNotice());
    QVERIFY(othersNotice());
    armFor2230();
    tickAt(QTime(22, 29, 0));
    QTRY_VERIFY(!notifies().isEmpty());
    QTRY_VERIFY(bus.notificationCalls().size() >= 4);
    // The server logs a call as it takes it: one more call answered means that it has answered
    // the countdown's too. Stopped before that, the notice never reached a server, and goes to
    // the tray instead.
    QCOMPARE(QDBusConnection::sessionBus()
                 .call(QDBusMessage::createMethodCall(
                     QStringLiteral("org.freedesktop.Notifications"),
                     QStringLiteral("/org/freedesktop/Notifications"),
                     QStringLiteral("org.freedesktop.Notifications"),
                     QStringLiteral("GetServerInformation")))
                 .type(),
             QDBusMessage::ReplyMessage);

    bus.stopNotifications();
    QVERIFY(bus.startNotifications());
    QTRY_COMPARE(notifies().size(), 1);
    QVERIFY2(notifies().first().startsWith(CountdownNotice), qPrintable(notifies().first()));
    QVERIFY(othersNotice());
    QVERIFY(othersNotice());
    QVERIFY(othersNotice()); // id 3 on this server, not the program's

    // The old id is another program's on the new server: pressing it there does nothing, and
    // disarming closes only the id the new server gave.
    QVERIFY(pressCancel(3));
    QTest::qWait(300);
    QVERIFY(form->cshut->isChecked());
    form->cshut->setChecked(false);
    QTRY_COMPARE(closed(), QStringList {QStringLiteral("1")});
    QCOMPARE(notifies().size(), 4);
}

// "[X]" ends the program; its notice goes with it.
void TestPowerNotices::exitWithdraws()
{
    QVERIFY(countdownNoticed());
    delete std::exchange(form, nullptr);
    delete std::exchange(system, nullptr);
    QCOMPARE(closed(), QStringList {QStringLiteral("1")});
}

// A notice still on its way at the end is closed once its id comes, within the second the end
// may wait: critical notices never expire.
void TestPowerNotices::exitWhileNotifying()
{
    QTemporaryDir gateDir;
    const QString gate = gateDir.filePath(QStringLiteral("gate"));
    QVERIFY(gateNotify(gate,
                       QStringLiteral("ret = self.next_id\n"
                                      "self.next_id += 1\n")));
    armFor2230();
    tickAt(QTime(22, 29, 0));
    QTRY_COMPARE(notifies().size(), 1);
    std::thread opener([gate] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        QFile(gate).open(QIODevice::WriteOnly);
    });
    delete std::exchange(form, nullptr);
    delete std::exchange(system, nullptr);
    opener.join();
    QTRY_COMPARE(closed(), QStringList {QStringLiteral("1")});
}

QTEST_MAIN(TestPowerNotices)
#include "tst_power_notices.moc"
