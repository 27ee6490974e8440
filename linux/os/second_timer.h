#pragma once

// The timer that wakes the clock on the wall clock's second boundaries, even across clock changes.

#include <QObject>

#include <sys/timerfd.h>
#include <unistd.h>

class QFileSystemWatcher;
class QSocketNotifier;
class QTimer;

// The kernel's calls behind the timer's descriptor. Tests put others in their place, to stand in
// for a clock that is set or for a kernel without timerfd.
struct TimerFdCalls
{
    int (*create)(int clockId, int flags) = ::timerfd_create;
    int (*setTime)(int fd, int flags, const itimerspec *value, itimerspec *old) = ::timerfd_settime;
    ssize_t (*read)(int fd, void *buffer, size_t size) = ::read;
};

// Fires just after a second boundary of the wall clock: every one, or one that it is told. It also
// fires at once when the clock is set, the machine resumes or, while armed, the local time zone
// changes, so that whoever reads the clock then can see where it stands and arm it again.
class SecondTimer : public QObject
{
    Q_OBJECT
public:
    explicit SecondTimer(QObject *parent = nullptr);
    explicit SecondTimer(const TimerFdCalls &calls, QObject *parent = nullptr);
    ~SecondTimer() override;

    // Every second boundary from the next one on.
    void start();
    // Once, when the wall clock reaches this second since the epoch; at once if it has.
    void startAt(qint64 second);
    void stop();
    bool isActive() const { return active; }
    bool isRepeating() const { return active && repeating; }
    // The second since the epoch that the next expiry was armed for.
    qint64 dueSecond() const { return due; }
    // The file that holds the local time zone, watched for a new zone: the system's unless a
    // test names another. Without one (TZ set), none. Where TZ is unset, the file is named in TZ
    // for the C library, and named again when it changes.
    void watchZoneFile(const QString &path);
    // The system's zone file named in TZ where TZ is unset, before any thread of the program
    // starts: adding a variable to the environment may move it under a thread that reads it.
    static void nameSystemZoneFile();

signals:
    void timeout();

private:
    void arm(qint64 second, bool repeat);
    bool armTimerFd();
    void timerFdReady();
    void armFallback();
    void zoneMayHaveChanged();
    void nameZoneFile();
    QByteArray zoneStamp() const;

    TimerFdCalls kernel;
    int fd = -1;
    QSocketNotifier *notifier = nullptr;
    QTimer *fallback = nullptr;
    bool active = false;
    bool repeating = false;
    qint64 due = 0;
    QFileSystemWatcher *zoneWatcher = nullptr;
    QString zoneFile;
    QByteArray zoneSeen;
};
