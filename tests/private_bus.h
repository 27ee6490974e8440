/*
 * Runs a D-Bus daemon for one test process and, on request, a python-dbusmock logind on it.
 * start() has to come first: it puts the daemon's address in the environment, where Qt's system
 * bus connection and the mock both find it. The mock can then be started and stopped repeatedly,
 * and the calls it receives pass through a log file that calls() reads back.
 */
#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>

// A dbus-daemon of the test's own that the process takes for its system bus, and a mocked
// systemd-logind on it. Children die with the test, even when it crashes.
class PrivateSystemBus
{
public:
    // The mock goes first, because stopLogind() still asks the bus whether its name is gone.
    ~PrivateSystemBus()
    {
        stopLogind();
        stop(daemon);
    }

    // Call before anything touches the system bus.
    bool start()
    {
        prepare(daemon);
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"),
                      QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
        if (!daemon.waitForStarted() || !daemon.waitForReadyRead(10000))
            return false;
        address = QString::fromLocal8Bit(daemon.readLine()).trimmed();
        // Must precede the first use of systemBus(), which connects once and keeps that
        // connection.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address.toLocal8Bit());
        return QDBusConnection::systemBus().isConnected();
    }

    bool startLogind()
    {
        prepare(logind);
        logind.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        logind.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
                      QStringLiteral("--template"), QStringLiteral("logind"), QStringLiteral("-l"),
                      logPath()});
        if (!logind.waitForStarted())
            return false;
        const QDeadlineTimer deadline(20000);
        // A started process does not own its name yet, so the bus is polled; the loop also ends
        // early if the mock exits.
        while (!deadline.hasExpired() && logind.state() == QProcess::Running) {
            if (QDBusConnection::systemBus().interface()->isServiceRegistered(Logind))
                return true;
            QTest::qWait(50);
        }
        return false;
    }

    void stopLogind()
    {
        stop(logind);
        QFile::remove(logPath());
        // Waits for the old name to vanish, or a following startLogind() could take it for the new
        // mock's.
        const QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired()
               && QDBusConnection::systemBus().interface()->isServiceRegistered(Logind))
            QTest::qWait(20);
    }

    // Replaces a method of the mocked manager; code is Python run by the mock.
    bool replaceManagerMethod(const QString &method, const QString &signature, const QString &code)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            Logind, QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("AddMethod"));
        // The empty string is the output signature: the replacement returns nothing.
        call << QStringLiteral("org.freedesktop.login1.Manager") << method << signature << QString()
             << code;
        return QDBusConnection::systemBus().call(call).type() == QDBusMessage::ReplyMessage;
    }

    // The calls the mocked logind recorded, one "<epoch seconds> Method args" a line.
    QStringList calls() const
    {
        QFile log(logPath());
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    QString address;

private:
    static inline const QString Logind = QStringLiteral("org.freedesktop.login1");

    QString logPath() const { return dir.filePath(QStringLiteral("logind.log")); }

    static void prepare(QProcess &process)
    {
        // Runs in the child between fork and exec; the setting survives the exec.
        process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    }

    // Asks politely, then kills after 5 s.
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
    QProcess daemon;
    QProcess logind;
};
