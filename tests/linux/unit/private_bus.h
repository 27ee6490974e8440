#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>

// A dbus-daemon of the test's own that the process takes for its system bus, and a mocked
// systemd-logind on it; where asked for, a second one for its session bus with a mocked
// notification server. Children die with the test, even when it crashes.
class PrivateSystemBus
{
public:
    ~PrivateSystemBus()
    {
        stopNotifications();
        stopLogind();
        stop(sessionDaemon);
        stop(daemon);
    }

    // Call before anything touches the system bus.
    bool start()
    {
        if (!startDaemon(daemon, address))
            return false;
        // Without the daemon's guid, so that one started again on the same socket is accepted.
        address = address.section(u',', 0, 0);
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address.toLocal8Bit());
        return QDBusConnection::systemBus().isConnected();
    }

    // The system bus goes, and a new one comes on the same socket, as when the machine's D-Bus
    // restarts; logind is started again on it.
    bool restart()
    {
        stopLogind();
        stop(daemon);
        QString again;
        return startDaemon(daemon, again, address) && startLogind();
    }

    // Call before the application object is made: Qt may open the session bus with it.
    bool startSession()
    {
        if (!startDaemon(sessionDaemon, sessionAddress))
            return false;
        qputenv("DBUS_SESSION_BUS_ADDRESS", sessionAddress.toLocal8Bit());
        return true;
    }

    // parameters: the template's, as JSON, such as {"CanPowerOff": "challenge"}.
    bool startLogind(const QString &parameters = QString())
    {
        QStringList arguments {QStringLiteral("--system"), QStringLiteral("--template"),
                               QStringLiteral("logind"), QStringLiteral("-l"), logPath()};
        if (!parameters.isEmpty())
            arguments << QStringLiteral("-p") << parameters;
        return startMock(logind, arguments, systemBus(), Logind);
    }

    // A notification server that offers actions, logging its calls.
    bool startNotifications()
    {
        return startMock(notifications,
                         {QStringLiteral("--session"), QStringLiteral("--template"),
                          QStringLiteral("notification_daemon"), QStringLiteral("-p"),
                          QStringLiteral(R"({"capabilities": "body actions"})"),
                          QStringLiteral("-l"), notificationLogPath()},
                         QDBusConnection::sessionBus(), Notifications);
    }

    void stopNotifications()
    {
        stop(notifications);
        QFile::remove(notificationLogPath());
        const QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired() && QDBusConnection::sessionBus().isConnected()
               && QDBusConnection::sessionBus().interface()->isServiceRegistered(Notifications))
            QTest::qWait(20);
    }

    // Calls a method of the mocked notification server's mock interface.
    bool callNotifications(const QString &method, const QVariantList &arguments)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            Notifications, QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.DBus.Mock"), method);
        call.setArguments(arguments);
        return QDBusConnection::sessionBus().call(call).type() == QDBusMessage::ReplyMessage;
    }

    // The calls the notification server received, one "<epoch seconds> Method args" a line.
    QStringList notificationCalls() const { return lines(notificationLogPath()); }

    // Calls a method of the mocked logind's mock interface, such as AddSession.
    bool callLogindMock(const QString &method, const QVariantList &arguments)
    {
        QDBusMessage call
            = QDBusMessage::createMethodCall(Logind, QStringLiteral("/org/freedesktop/login1"),
                                             QStringLiteral("org.freedesktop.DBus.Mock"), method);
        call.setArguments(arguments);
        return systemBus().call(call).type() == QDBusMessage::ReplyMessage;
    }

    void stopLogind()
    {
        stop(logind);
        QFile::remove(logPath());
        const QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired() && systemBus().interface()->isServiceRegistered(Logind))
            QTest::qWait(20);
    }

    // Replaces a method of the mocked manager; code is Python run by the mock.
    bool replaceManagerMethod(const QString &method, const QString &signature, const QString &code,
                              const QString &outSignature = QString())
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            Logind, QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("AddMethod"));
        call << QStringLiteral("org.freedesktop.login1.Manager") << method << signature
             << outSignature << code;
        return systemBus().call(call).type() == QDBusMessage::ReplyMessage;
    }

    // The calls the mocked logind recorded, one "<epoch seconds> Method args" a line.
    QStringList calls() const { return lines(logPath()); }

    QString address;
    QString sessionAddress;

private:
    // Qt's own connection does not come back after the bus restarts; the test's does.
    QDBusConnection systemBus() const
    {
        QDBusConnection bus = QDBusConnection::systemBus();
        if (bus.isConnected())
            return bus;
        const QString name = QStringLiteral("test-system-%1").arg(buses);
        QDBusConnection own(name);
        return own.isConnected() ? own : QDBusConnection::connectToBus(address, name);
    }

    static inline const QString Logind = QStringLiteral("org.freedesktop.login1");
    static inline const QString Notifications = QStringLiteral("org.freedesktop.Notifications");

    QString logPath() const { return dir.filePath(QStringLiteral("logind.log")); }
    QString notificationLogPath() const { return dir.filePath(QStringLiteral("notify.log")); }

    static QStringList lines(const QString &path)
    {
        QFile log(path);
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    // The bus activates no service at all: an installed notification server (dunst, Plasma's)
    // must not answer where the test wants none. Its configuration is the desktop tests' own.
    bool startDaemon(QProcess &process, QString &busAddress, const QString &listen = {})
    {
        const QString folder = dir.filePath(QStringLiteral("bus-%1").arg(++buses));
        if (!QDir().mkpath(folder + QStringLiteral("/services")))
            return false;
        QFile templateFile(QStringLiteral(DORVEX_BUS_CONFIG));
        QFile config(folder + QStringLiteral("/bus.conf"));
        if (!templateFile.open(QIODevice::ReadOnly) || !config.open(QIODevice::WriteOnly))
            return false;
        config.write(
            QString::fromUtf8(templateFile.readAll())
                .replace(QStringLiteral("@DIR@"), folder)
                .replace(QStringLiteral("@SERVICES@"), folder + QStringLiteral("/services"))
                .toUtf8());
        config.close();
        prepare(process);
        QStringList arguments {QStringLiteral("--config-file=") + config.fileName(),
                               QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                               QStringLiteral("--print-address=1")};
        if (!listen.isEmpty())
            arguments << QStringLiteral("--address=") + listen;
        process.start(QStringLiteral("dbus-daemon"), arguments);
        if (!process.waitForStarted() || !process.waitForReadyRead(10000))
            return false;
        busAddress = QString::fromLocal8Bit(process.readLine()).trimmed();
        return true;
    }

    static bool startMock(QProcess &process, const QStringList &arguments, QDBusConnection bus,
                          const QString &name)
    {
        prepare(process);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral("/usr/bin/python3"),
                      QStringList {QStringLiteral("-m"), QStringLiteral("dbusmock")} + arguments);
        if (!process.waitForStarted())
            return false;
        const QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired() && process.state() == QProcess::Running) {
            if (bus.interface()->isServiceRegistered(name))
                return true;
            QTest::qWait(50);
        }
        return false;
    }

    static void prepare(QProcess &process)
    {
        process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    }

    static void stop(QProcess &process)
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(5000);
    }

    QTemporaryDir dir;
    int buses = 0;
    QProcess daemon;
    QProcess sessionDaemon;
    QProcess logind;
    QProcess notifications;
};
