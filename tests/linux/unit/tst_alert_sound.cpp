#include "alert_sound.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

// The alert sound against a PulseAudio of the test's own, one that hangs and one that restarts.
// What the server plays is read from its own events: one new stream for each sound played.
class PrivatePulse
{
public:
    PrivatePulse() { qputenv("PULSE_SERVER", "unix:" + socket().toLocal8Bit()); }
    ~PrivatePulse()
    {
        stopWatching();
        stop();
    }

    bool start()
    {
        server.setProcessEnvironment(environment());
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.start(QStringLiteral("pulseaudio"),
                     {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                      QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--system=no"),
                      QStringLiteral("--disable-shm=yes"), QStringLiteral("--log-level=0"),
                      QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=nulls"),
                      QStringLiteral("-L"),
                      QStringLiteral("module-native-protocol-unix socket=") + socket()});
        if (!server.waitForStarted())
            return false;
        for (int i = 0; i < 100; ++i) {
            if (pactl({QStringLiteral("set-default-sink"), QStringLiteral("nulls")}))
                return watch();
            QTest::qWait(100);
        }
        return false;
    }

    void stop()
    {
        if (server.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(server.processId()), SIGCONT);
        server.kill();
        server.waitForFinished();
    }

    void pause() { ::kill(pid_t(server.processId()), SIGSTOP); }
    void resume() { ::kill(pid_t(server.processId()), SIGCONT); }

    // Sounds played since the server started.
    int plays()
    {
        events += watcher.readAllStandardOutput();
        return int(events.count("Event 'new' on sink-input"));
    }

private:
    QString socket() const { return dir.filePath(QStringLiteral("native")); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        return env;
    }

    bool pactl(const QStringList &arguments)
    {
        QProcess client;
        client.setProcessEnvironment(environment());
        client.start(QStringLiteral("pactl"), arguments);
        return client.waitForFinished() && client.exitStatus() == QProcess::NormalExit
            && client.exitCode() == 0;
    }

    bool watch()
    {
        stopWatching();
        events.clear();
        watcher.setProcessEnvironment(environment());
        watcher.start(QStringLiteral("pactl"), {QStringLiteral("subscribe")});
        if (!watcher.waitForStarted())
            return false;
        // Subscribed once a stream made now is seen.
        QTest::qWait(300);
        return true;
    }

    void stopWatching()
    {
        if (watcher.state() != QProcess::NotRunning) {
            watcher.kill();
            watcher.waitForFinished();
        }
    }

    QTemporaryDir dir;
    QProcess server;
    QProcess watcher;
    QByteArray events;
};

class AlertSoundTest : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        pulse = std::make_unique<PrivatePulse>();
        QVERIFY(pulse->start());
    }
    void cleanup() { pulse.reset(); }

    void hungServerHoldsOneBeepAndNotTheEnd();
    void restartedServerIsUsedAgain();

private:
    std::unique_ptr<PrivatePulse> pulse;
};

void AlertSoundTest::hungServerHoldsOneBeepAndNotTheEnd()
{
    auto sound = std::make_unique<CanberraSound>();
    sound->prepare();
    sound->beep();
    QTRY_COMPARE_WITH_TIMEOUT(pulse->plays(), 1, 10000);

    // Ten seconds of a countdown while the server hangs: the one play that is stuck in it and
    // one waiting behind, not ten in a burst when it wakes.
    pulse->pause();
    for (int i = 0; i < 10; ++i) {
        sound->beep();
        QTest::qWait(100);
    }
    pulse->resume();
    QTest::qWait(2000);
    QCOMPARE_LE(pulse->plays(), 3);
    QCOMPARE_GE(pulse->plays(), 2);

    // The end of the program does not wait for a server that hangs in a play.
    pulse->pause();
    sound->beep();
    QTest::qWait(200);
    QElapsedTimer ending;
    ending.start();
    sound.reset();
    QCOMPARE_LT(ending.elapsed(), 5000);
    pulse->resume();
}

void AlertSoundTest::restartedServerIsUsedAgain()
{
    CanberraSound sound;
    sound.beep();
    QTRY_COMPARE_WITH_TIMEOUT(pulse->plays(), 1, 10000);

    // Down for a beep, then back on the same socket: the beeps after that sound again.
    pulse->stop();
    sound.beep();
    QTest::qWait(1000);
    QVERIFY(pulse->start());
    for (int i = 0; i < 3; ++i) {
        sound.beep();
        QTest::qWait(1000);
    }
    QCOMPARE_GE(pulse->plays(), 2);
}

QTEST_MAIN(AlertSoundTest)
#include "tst_alert_sound.moc"
