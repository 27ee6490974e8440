// One clock per session, on a private session bus: the first start on a display owns that
// display's name and answers org.freedesktop.Application, a later one on the same display hands
// over its launcher's token and is told to end, one on another display runs its own; a start
// that meets a clock on its way out becomes the clock.

#include "private_bus.h"
#include "single_instance.h"

#include <QCryptographicHash>
#include <QDBusConnectionInterface>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

// An owner of the name that takes Activate and never answers, as a clock hung or stopped does,
// or one that ends while the call waits.
class Silent : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public Q_SLOTS:
    Q_SCRIPTABLE void Activate(const QVariantMap &, const QDBusMessage &message)
    {
        message.setDelayedReply(true);
        ++calls;
    }

public:
    int calls = 0;
};

class TestSingleInstance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(buses.startSession());
        qunsetenv("WAYLAND_DISPLAY");
        qputenv("DISPLAY", ":5");
    }

    // The display, outside input, never changes the name's structure: each gives a name the bus
    // takes, and two displays never share one.
    void serviceNames_data()
    {
        QTest::addColumn<QString>("wayland");
        QTest::addColumn<QString>("x11");
        QTest::addColumn<QString>("name");
        const QString id = QStringLiteral("org.dorvex.dorvex");
        QTest::newRow("X11") << QString() << ":0" << id + ".X11__3A0";
        QTest::newRow("X11, a screen of it") << QString() << ":0.1" << id + ".X11__3A0";
        QTest::newRow("X11 over ssh")
            << QString() << "localhost:10.0" << id + ".X11_localhost_3A10";
        QTest::newRow("Wayland, with XWayland") << "wayland-0"
                                                << ":0" << id + ".Wayland_wayland_2D0";
        QTest::newRow("Wayland socket's path")
            << "/run/user/1000/wayland-1" << QString()
            << id + ".Wayland__2Frun_2Fuser_2F1000_2Fwayland_2D1";
        QTest::newRow("escape written out") << QString() << "_3A0" << id + ".X11__5F3A0";
        QTest::newRow("elements and a digit")
            << QString() << "0.a.b:1" << id + ".X11_0_2Ea_2Eb_3A1";
        QTest::newRow("not ASCII") << "wäy" << QString() << id + ".Wayland_w_C3_A4y";
        QTest::newRow("neither") << QString() << QString() << id;
        QTest::newRow("too long for a name") << QString(300, u'x') << QString()
                                             << id + ".Wayland_"
                + QString::fromLatin1(QCryptographicHash::hash(QByteArray(300, 'x'),
                                                               QCryptographicHash::Sha256)
                                          .toHex());
    }
    void serviceNames()
    {
        QFETCH(QString, wayland);
        QFETCH(QString, x11);
        QFETCH(QString, name);
        QCOMPARE(SingleInstance::serviceName(wayland, x11), name);
        QDBusConnection bus = connection(QStringLiteral("names"));
        QVERIFY(bus.registerService(name));
        QDBusConnection::disconnectFromBus(QStringLiteral("names"));
    }

    // Two graphical sessions of one user share the user's bus: a start on the other display runs
    // a clock of its own, while one on the same display still hands over to the one there.
    void sessionsOnOneBus()
    {
        SingleInstance first;
        QSignalSpy firstActivated(&first, &SingleInstance::activated);
        QCOMPARE(first.start({}, connection(QStringLiteral("first"))),
                 SingleInstance::Start::First);
        qputenv("DISPLAY", ":6");
        SingleInstance other;
        QSignalSpy otherActivated(&other, &SingleInstance::activated);
        QCOMPARE(other.start({}, connection(QStringLiteral("other"))),
                 SingleInstance::Start::First);
        QVERIFY(other.name() != first.name());
        qputenv("DISPLAY", ":5.0");
        SingleInstance again;
        QCOMPARE(again.start({}, connection(QStringLiteral("again"))),
                 SingleInstance::Start::HandedOver);
        qputenv("DISPLAY", ":5");
        QCOMPARE(firstActivated.size(), 1);
        QCOMPARE(otherActivated.size(), 0);
        for (const char *name : {"first", "other", "again"})
            QDBusConnection::disconnectFromBus(QString::fromLatin1(name));
        waitForNoOwner(first.name());
        waitForNoOwner(other.name());
    }

    // Each start has a connection of its own, as each process has.
    void secondStartHandsItsTokenOver_data()
    {
        QTest::addColumn<QByteArray>("wayland");
        QTest::addColumn<QByteArray>("x11");
        QTest::addColumn<QString>("token");
        QTest::newRow("Wayland launcher")
            << QByteArray("wl-token") << QByteArray("x11-id") << QStringLiteral("wl-token");
        QTest::newRow("X11 launcher")
            << QByteArray() << QByteArray("x11-id") << QStringLiteral("x11-id");
        QTest::newRow("terminal") << QByteArray() << QByteArray() << QString();
    }
    void secondStartHandsItsTokenOver()
    {
        QFETCH(QByteArray, wayland);
        QFETCH(QByteArray, x11);
        QFETCH(QString, token);
        SingleInstance running;
        QSignalSpy activated(&running, &SingleInstance::activated);
        QCOMPARE(running.start({}, connection(QStringLiteral("running"))),
                 SingleInstance::Start::First);

        setEnvironment("XDG_ACTIVATION_TOKEN", wayland);
        setEnvironment("DESKTOP_STARTUP_ID", x11);
        SingleInstance second;
        QSignalSpy secondActivated(&second, &SingleInstance::activated);
        QCOMPARE(second.start(SingleInstance::platformData(), connection(QStringLiteral("second"))),
                 SingleInstance::Start::HandedOver);
        qunsetenv("XDG_ACTIVATION_TOKEN");
        qunsetenv("DESKTOP_STARTUP_ID");
        QCOMPARE(activated.size(), 1);
        QCOMPARE(activated.at(0).at(0).toString(), token);
        QCOMPARE(secondActivated.size(), 0);
        // The second's end gives the name to nobody else: the first still owns it.
        QDBusConnection::disconnectFromBus(QStringLiteral("second"));
        QCOMPARE(
            connection(QStringLiteral("probe")).interface()->serviceOwner(running.name()).value(),
            connection(QStringLiteral("running")).baseService());
        QDBusConnection::disconnectFromBus(QStringLiteral("running"));
        QDBusConnection::disconnectFromBus(QStringLiteral("probe"));
        waitForNoOwner();
    }

    // What the desktop itself may ask of the running clock: Open shows it as a start does, an
    // action it does not have shows nothing.
    void desktopCalls()
    {
        SingleInstance running;
        QSignalSpy activated(&running, &SingleInstance::activated);
        QCOMPARE(running.start({}, connection(QStringLiteral("running"))),
                 SingleInstance::Start::First);
        QDBusConnection desktop = connection(QStringLiteral("desktop"));
        const QVariantMap data {{QStringLiteral("activation-token"), QStringLiteral("t")}};
        QCOMPARE(call(desktop, QStringLiteral("Open"), {QStringList(), data}).type(),
                 QDBusMessage::ReplyMessage);
        QCOMPARE(activated.size(), 1);
        QCOMPARE(activated.at(0).at(0).toString(), QStringLiteral("t"));
        QCOMPARE(call(desktop, QStringLiteral("ActivateAction"),
                      {QStringLiteral("quit"), QVariantList(), data})
                     .type(),
                 QDBusMessage::ReplyMessage);
        QCOMPARE(activated.size(), 1);
        QDBusConnection::disconnectFromBus(QStringLiteral("running"));
        QDBusConnection::disconnectFromBus(QStringLiteral("desktop"));
        waitForNoOwner();
    }

    // A name owned by a process that does not answer for it, and keeps it: the start says so,
    // within its time, and runs no second clock.
    void ownerThatDoesNotAnswer_data()
    {
        QTest::addColumn<bool>("object");
        QTest::newRow("nothing at the path") << false;
        QTest::newRow("hung or stopped") << true;
    }
    void ownerThatDoesNotAnswer()
    {
        QFETCH(bool, object);
        Silent silent;
        // Held only by its name: a connection object of the test's would keep it open.
        if (object)
            connection(QStringLiteral("squatter"))
                .registerObject(QString::fromLatin1(SingleInstance::ObjectPath), &silent,
                                QDBusConnection::ExportScriptableSlots);
        QVERIFY(connection(QStringLiteral("squatter"))
                    .registerService(SingleInstance::sessionServiceName()));
        SingleInstance second;
        QCOMPARE(second.start({}, connection(QStringLiteral("second")), 1500),
                 SingleInstance::Start::Failed);
        QVERIFY(!second.error().isEmpty());
        QCOMPARE(silent.calls, object ? 1 : 0);
        QDBusConnection::disconnectFromBus(QStringLiteral("second"));
        QDBusConnection::disconnectFromBus(QStringLiteral("squatter"));
        waitForNoOwner();
    }

    // A start that meets a clock on its way out becomes the clock, whichever step of its exit it
    // meets: the object gone while the name is still held (the owner lets go a little later, or
    // only as its process ends), the call taken and never answered as the process ends, and the
    // name let go the moment the exit begins.
    void ownerLeaving_data()
    {
        QTest::addColumn<bool>("object");
        QTest::addColumn<bool>("releases");
        QTest::newRow("object gone, then the name") << false << true;
        QTest::newRow("object gone, then the process") << false << false;
        QTest::newRow("call taken, then the process") << true << false;
    }
    void ownerLeaving()
    {
        QFETCH(bool, object);
        QFETCH(bool, releases);
        Silent silent;
        const QString name = SingleInstance::sessionServiceName();
        if (object)
            connection(QStringLiteral("leaving"))
                .registerObject(QString::fromLatin1(SingleInstance::ObjectPath), &silent,
                                QDBusConnection::ExportScriptableSlots);
        QVERIFY(connection(QStringLiteral("leaving")).registerService(name));
        QTimer::singleShot(300, [&] {
            if (releases)
                connection(QStringLiteral("leaving")).unregisterService(name);
            else
                QDBusConnection::disconnectFromBus(QStringLiteral("leaving"));
        });
        SingleInstance next;
        QCOMPARE(next.start({}, connection(QStringLiteral("next"))), SingleInstance::Start::First);
        QCOMPARE(silent.calls, object ? 1 : 0);
        QCOMPARE(connection(QStringLiteral("probe")).interface()->serviceOwner(name).value(),
                 connection(QStringLiteral("next")).baseService());
        for (const char *connectionName : {"leaving", "next", "probe"})
            QDBusConnection::disconnectFromBus(QString::fromLatin1(connectionName));
        waitForNoOwner();
    }

    // The clock lets go as it leaves: the next start is the clock at once, and the old one
    // answers nothing more, not even a call that was already on its way.
    void releasedOnTheWayOut()
    {
        SingleInstance leaving;
        QSignalSpy activated(&leaving, &SingleInstance::activated);
        QDBusConnection bus = connection(QStringLiteral("leaving"));
        QCOMPARE(leaving.start({}, bus), SingleInstance::Start::First);
        leaving.release();
        QDBusMessage late = QDBusMessage::createMethodCall(
            bus.baseService(), QString::fromLatin1(SingleInstance::ObjectPath),
            QStringLiteral("org.freedesktop.Application"), QStringLiteral("Activate"));
        late << QVariantMap();
        QCOMPARE(connection(QStringLiteral("late")).call(late, QDBus::BlockWithGui).type(),
                 QDBusMessage::ErrorMessage);
        SingleInstance next;
        QCOMPARE(next.start({}, connection(QStringLiteral("next"))), SingleInstance::Start::First);
        QCOMPARE(activated.size(), 0);
        for (const char *connectionName : {"leaving", "late", "next"})
            QDBusConnection::disconnectFromBus(QString::fromLatin1(connectionName));
        waitForNoOwner();
    }

    // No session bus (a bare X session): each start runs a clock of its own, as before.
    void noSessionBus()
    {
        SingleInstance alone;
        QCOMPARE(alone.start({},
                             QDBusConnection::connectToBus(
                                 QStringLiteral("unix:path=/nonexistent/dorvex-no-bus"),
                                 QStringLiteral("none"))),
                 SingleInstance::Start::First);
    }

private:
    QDBusConnection connection(const QString &name)
    {
        return QDBusConnection::connectToBus(buses.sessionAddress, name);
    }
    static void setEnvironment(const char *name, const QByteArray &value)
    {
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    static QDBusMessage call(QDBusConnection bus, const QString &method,
                             const QVariantList &arguments)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(
            SingleInstance::sessionServiceName(), QString::fromLatin1(SingleInstance::ObjectPath),
            QStringLiteral("org.freedesktop.Application"), method);
        message.setArguments(arguments);
        return bus.call(message, QDBus::BlockWithGui);
    }
    void waitForNoOwner(const QString &name = SingleInstance::sessionServiceName())
    {
        QDBusConnection probe = connection(QStringLiteral("owner-probe"));
        QTRY_VERIFY(!probe.interface()->isServiceRegistered(name));
        QDBusConnection::disconnectFromBus(QStringLiteral("owner-probe"));
    }

    PrivateSystemBus buses;
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
