// One clock per session, as real processes meet it: a start launched at a spread of moments
// around a running clock's exit, before it, as its name goes, and after, ends with exactly one
// clock running, never none because the start gave up, never two; a stopped clock fails the
// start, which says so.

#include "private_bus.h"

#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>

class TestSingleInstanceExit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(buses.startSession());
        QVERIFY(!program.isEmpty());
        environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"WAYLAND_DISPLAY", "DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"})
            environment.remove(QString::fromLatin1(name));
        // Qt's offscreen platform shows the window; the name is the display's all the same.
        environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":7"));
        // Qt's runtime folder, which it would otherwise make in /tmp.
        QVERIFY(runtime.isValid());
        QFile::setPermissions(runtime.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        environment.insert(QStringLiteral("PULSE_SERVER"),
                           QStringLiteral("unix:/nonexistent/dorvex-test-sound-server"));
    }

    void startsAroundTheExit()
    {
        // How long a start takes from its launch to the running clock's answer, here and now:
        // the spread is laid around it.
        Running first = startClock();
        QVERIFY(first);
        QElapsedTimer took;
        took.start();
        QProcess second;
        launch(second);
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitCode(), 0);
        const int answered = int(took.elapsed());
        QCOMPARE(clocks(), QList<qint64> {first->processId()});
        stop(*first);
        qInfo("a start is answered %d ms after its launch", answered);

        // Negative: the start is launched that long before the clock is told to end; positive:
        // after. The clock lets go of its name within some tens of ms of the signal.
        QList<int> moments;
        const int step = std::max(10, (answered + 150) / 15);
        for (int before = answered + 150; before >= 0; before -= step)
            moments << -before;
        moments << 0 << 20 << 60 << 150;
        QMap<QString, int> outcomes;
        int meets = 0; // the first moment whose start came too late to be answered
        for (const int moment : moments) {
            const QString outcome = trial(moment);
            if (QTest::currentTestFailed())
                return;
            if (outcome == BecameTheClock && !meets)
                meets = moment;
            ++outcomes[outcome];
        }
        // The spread reached the exit: some starts came too late to be answered.
        QVERIFY(outcomes.value(BecameTheClock) > 0);
        // Where the starts stop being answered, they meet the exit itself, each step of it: a
        // closer look there, every 4 ms.
        for (int moment = meets - 80; moment <= std::min(meets + 40, -4); moment += 4) {
            const QString outcome = trial(moment);
            if (QTest::currentTestFailed())
                return;
            ++outcomes[outcome];
        }
        for (auto it = outcomes.cbegin(); it != outcomes.cend(); ++it)
            qInfo("%s: %d", qPrintable(it.key()), it.value());
    }

    // A clock that is stopped (SIGSTOP) keeps its name and answers nothing: the start waits its
    // time, says so and ends with 1, opening no second clock.
    void stoppedClock()
    {
        Running first = startClock();
        QVERIFY(first);
        ::kill(pid_t(first->processId()), SIGSTOP);
        QProcess second;
        launch(second);
        const bool ended = second.waitForFinished(60000);
        ::kill(pid_t(first->processId()), SIGCONT);
        QVERIFY(ended);
        QCOMPARE(second.exitCode(), 1);
        QVERIFY2(second.readAllStandardError().contains("a running Dorvex did not answer"),
                 "what the start said");
        QCOMPARE(clocks(), QList<qint64> {first->processId()});
        stop(*first);
    }

private:
    using Running = std::unique_ptr<QProcess>;
    static inline const QString BecameTheClock = QStringLiteral("became the clock");

    // One start at moment ms from the signal that ends the running clock; what became of it.
    QString trial(int moment)
    {
        Running first = startClock();
        if (!first) {
            QTest::qFail("the first clock did not start", __FILE__, __LINE__);
            return {};
        }
        const qint64 firstPid = first->processId();
        QProcess second;
        if (moment < 0) {
            launch(second);
            QThread::msleep(-moment);
            ::kill(pid_t(firstPid), SIGTERM);
        } else {
            ::kill(pid_t(firstPid), SIGTERM);
            QThread::msleep(moment);
            launch(second);
        }
        const QByteArray at = QByteArray::number(moment) + " ms";
        if (!first->waitForFinished(30000)) {
            QTest::qFail(at + ": the first clock did not end", __FILE__, __LINE__);
            return {};
        }
        // The start either hands over and ends, or becomes the clock: it owns the name.
        QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired() && second.state() != QProcess::NotRunning
               && clocks() != QList<qint64> {second.processId()})
            QTest::qWait(20);
        const qint64 secondPid = second.processId();
        const QList<qint64> left = clocks();
        QString outcome;
        if (second.state() != QProcess::NotRunning && left == QList<qint64> {secondPid}) {
            outcome = BecameTheClock;
        } else if (second.state() == QProcess::NotRunning
                   && second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0
                   && left.isEmpty() && moment < 0) {
            // Answered by the clock before its exit began: the exit that followed was asked for
            // after the start.
            outcome = QStringLiteral("answered before the exit");
        } else {
            // What the start was doing: its threads' stacks.
            const QByteArray stacks = second.state() == QProcess::NotRunning
                ? QByteArray("(ended)")
                : gdbStacks(second.processId());
            QTest::qFail(at + ": the start's exit status "
                             + QByteArray::number(
                                 second.state() == QProcess::NotRunning ? second.exitCode() : -1)
                             + (deadline.hasExpired() ? ", still undecided after 30 s" : "")
                             + ", the clocks left " + QByteArray::number(left.size()) + ": "
                             + second.readAllStandardError() + "\n" + stacks,
                         __FILE__, __LINE__);
        }
        stop(second);
        return outcome;
    }

    static QByteArray gdbStacks(qint64 pid)
    {
        QProcess gdb;
        gdb.start(QStringLiteral("gdb"),
                  {QStringLiteral("-p"), QString::number(pid), QStringLiteral("-batch"),
                   QStringLiteral("-ex"), QStringLiteral("thread apply all bt 20")});
        gdb.waitForFinished(120000);
        return gdb.readAllStandardOutput();
    }

    Running startClock()
    {
        auto clock = std::make_unique<QProcess>();
        launch(*clock);
        QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired() && clock->state() != QProcess::NotRunning) {
            if (clocks() == QList<qint64> {clock->processId()})
                return clock;
            QTest::qWait(20);
        }
        return {};
    }

    void launch(QProcess &process)
    {
        process.setProcessEnvironment(environment);
        process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(program, {});
    }

    void stop(QProcess &process)
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(20000))
                process.kill();
            process.waitForFinished(5000);
        }
        QTRY_VERIFY_WITH_TIMEOUT(clocks().isEmpty(), 20000);
    }

    // The processes that own a clock's name on the bus.
    QList<qint64> clocks()
    {
        QDBusConnection bus
            = QDBusConnection::connectToBus(buses.sessionAddress, QStringLiteral("probe"));
        QList<qint64> pids;
        const QStringList names = bus.interface()->registeredServiceNames().value();
        for (const QString &name : names) {
            if (name.startsWith(QLatin1String("org.dorvex.dorvex")))
                pids << qint64(bus.interface()->servicePid(name).value());
        }
        return pids;
    }

    PrivateSystemBus buses;
    const QString program = qEnvironmentVariable("DORVEX");
    QProcessEnvironment environment;
    QTemporaryDir runtime;
};

QTEST_GUILESS_MAIN(TestSingleInstanceExit)
#include "tst_single_instance_exit.moc"
