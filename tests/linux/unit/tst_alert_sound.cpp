#include "alert_sound.h"

#include <QApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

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
    // Gone at once, from whatever state: its clients' connections close.
    void crash()
    {
        ::kill(pid_t(server.processId()), SIGKILL);
        server.waitForFinished();
    }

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
    void abandonedThreadStaysStill_data();
    void abandonedThreadStaysStill();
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

void AlertSoundTest::abandonedThreadStaysStill_data()
{
    QTest::addColumn<bool>("serverGoes");
    QTest::newRow("the server answers") << false;
    QTest::newRow("the server goes") << true;
}

// A program that ends while the server hangs in a play, in a process of its own (this program,
// run as endWhileHung below, under the sanitizers in their builds): the server answers, or goes,
// once the sound thread is abandoned, while the program tears down. The thread then touches
// nothing: no message of its own, no signal to the application going away, and the process ends
// cleanly.
void AlertSoundTest::abandonedThreadStaysStill()
{
    QFETCH(bool, serverGoes);
    QProcess program;
    program.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--end-while-hung")});
    QVERIFY(program.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(pulse->plays(), 1, 10000);
    pulse->pause();
    program.write("\n");
    QVERIFY(program.waitForReadyRead(10000));
    QCOMPARE(program.readLine(), QByteArray("ending\n"));
    if (serverGoes)
        pulse->crash();
    else
        pulse->resume();
    QVERIFY(program.waitForFinished(10000));
    const QByteArray errors = program.readAllStandardError();
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.exitCode() == 0, errors.constData());
    QVERIFY2(errors.contains("not waiting for it"), errors.constData());
    QVERIFY2(!errors.contains("alert sound failed"), errors.constData());
    QVERIFY2(!errors.contains("Sanitizer"), errors.constData());
    if (!serverGoes)
        QTRY_COMPARE_WITH_TIMEOUT(pulse->plays(), 2, 5000);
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

// The program's end with its sound thread held up in a hung play. It beeps once, waits for the
// test to hang the server, beeps into it and ends, saying "ending" once the sound is gone; the
// test then lets the server answer while the rest of the program ends.
static int endWhileHung(int argc, char *argv[])
{
    QApplication app(argc, argv);
    auto sound = std::make_unique<CanberraSound>();
    sound->beep();
    std::string line;
    std::getline(std::cin, line);
    sound->beep();
    QThread::msleep(200);
    sound.reset();
    std::printf("ending\n");
    std::fflush(stdout);
    // Time for the abandoned thread to come back from the server before the application goes.
    QThread::msleep(300);
    return 0;
}

int main(int argc, char *argv[])
{
    if (argc > 1 && qstrcmp(argv[1], "--end-while-hung") == 0)
        return endWhileHung(argc, argv);
    QApplication app(argc, argv);
    AlertSoundTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_alert_sound.moc"
