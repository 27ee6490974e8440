// One clock per session, on a private session bus: the first start owns the name and answers
// org.freedesktop.Application, a later one hands over its launcher's token and is told to end.

#include "private_bus.h"
#include "single_instance.h"

#include <QSignalSpy>
#include <QTest>

class TestSingleInstance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(buses.startSession()); }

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
        QCOMPARE(connection(QStringLiteral("probe"))
                     .interface()
                     ->serviceOwner(QString::fromLatin1(SingleInstance::ServiceName))
                     .value(),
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

    // A name owned by a process that does not answer for it: the start says so and runs no
    // second clock.
    void ownerThatDoesNotAnswer()
    {
        QVERIFY(connection(QStringLiteral("squatter"))
                    .registerService(QString::fromLatin1(SingleInstance::ServiceName)));
        SingleInstance second;
        QCOMPARE(second.start({}, connection(QStringLiteral("second"))),
                 SingleInstance::Start::Failed);
        QVERIFY(!second.error().isEmpty());
        QDBusConnection::disconnectFromBus(QStringLiteral("second"));
        QDBusConnection::disconnectFromBus(QStringLiteral("squatter"));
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
        QDBusMessage message
            = QDBusMessage::createMethodCall(QString::fromLatin1(SingleInstance::ServiceName),
                                             QString::fromLatin1(SingleInstance::ObjectPath),
                                             QStringLiteral("org.freedesktop.Application"), method);
        message.setArguments(arguments);
        return bus.call(message, QDBus::BlockWithGui);
    }
    void waitForNoOwner()
    {
        QDBusConnection probe = connection(QStringLiteral("owner-probe"));
        QTRY_VERIFY(!probe.interface()->isServiceRegistered(
            QString::fromLatin1(SingleInstance::ServiceName)));
        QDBusConnection::disconnectFromBus(QStringLiteral("owner-probe"));
    }

    PrivateSystemBus buses;
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
