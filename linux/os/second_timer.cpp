#include "second_timer.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

SecondTimer::SecondTimer(QObject *parent)
    : SecondTimer(TimerFdCalls {}, parent)
{ }

// The C library's local time follows the zone file named in TZ, read once, rather than
// /etc/localtime looked at again (a stat) on every conversion: twice a tick. Set by the timer
// that watches the file, for the whole process.
static bool zoneFileNamed = false;

SecondTimer::SecondTimer(const TimerFdCalls &calls, QObject *parent)
    : QObject(parent)
    , kernel(calls)
{
    fd = kernel.create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd >= 0) {
        notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        notifier->setEnabled(false);
        connect(notifier, &QSocketNotifier::activated, this, &SecondTimer::timerFdReady);
    }
    // The C library follows a new /etc/localtime, but only where TZ names no zone of its own.
    if (zoneFileNamed || qEnvironmentVariableIsEmpty("TZ"))
        watchZoneFile(QStringLiteral("/etc/localtime"));
}

// A new zone sets no clock, so nothing cancels a timerfd armed for an instant the old zone
// planned: a power-off planned for 22:00 would come an hour late, or a day. The file is replaced
// (timedated renames a new link into place) or written over, and either is seen: the folder's
// entries and the file itself are watched. That costs no wake-ups while nothing changes there.
void SecondTimer::watchZoneFile(const QString &path)
{
    delete zoneWatcher;
    zoneFile = path;
    zoneWatcher = new QFileSystemWatcher(this);
    zoneWatcher->addPath(QFileInfo(path).absolutePath());
    zoneWatcher->addPath(path);
    connect(zoneWatcher, &QFileSystemWatcher::fileChanged, this, &SecondTimer::zoneMayHaveChanged);
    connect(zoneWatcher, &QFileSystemWatcher::directoryChanged, this,
            &SecondTimer::zoneMayHaveChanged);
    zoneSeen = zoneStamp();
    // An empty TZ is UTC to the C library: only an unset one means the zone file.
    if (zoneFileNamed || !qEnvironmentVariableIsSet("TZ")) {
        zoneFileNamed = true;
        nameZoneFile();
    }
}

void SecondTimer::nameSystemZoneFile()
{
    if (zoneFileNamed || qEnvironmentVariableIsSet("TZ"))
        return;
    zoneFileNamed = true;
    qputenv("TZ", ":/etc/localtime");
}

// glibc reads the zone again only when TZ says something else than it did: the same file is
// named the other way each time, "/etc/localtime" or "/etc/./localtime".
void SecondTimer::nameZoneFile()
{
    static bool dotted = false;
    const QFileInfo file(zoneFile);
    const QString name = dotted ? file.absolutePath() + QStringLiteral("/./") + file.fileName()
                                : file.absoluteFilePath();
    dotted = !dotted;
    qputenv("TZ", ':' + QFile::encodeName(name));
    tzset();
}

// Which zone file is in place: where the link leads, and the file there as it stands.
QByteArray SecondTimer::zoneStamp() const
{
    const QByteArray path = zoneFile.toLocal8Bit();
    struct stat file
    {
    };
    if (::stat(path.constData(), &file) != 0)
        return {};
    return QFileInfo(zoneFile).canonicalFilePath().toLocal8Bit() + ' '
        + QByteArray::number(qulonglong(file.st_dev)) + ' '
        + QByteArray::number(qulonglong(file.st_ino)) + ' ' + QByteArray::number(file.st_size) + ' '
        + QByteArray::number(file.st_mtim.tv_sec) + '.' + QByteArray::number(file.st_mtim.tv_nsec);
}

void SecondTimer::zoneMayHaveChanged()
{
    // A file replaced is no longer watched: the new one is.
    if (!zoneWatcher->files().contains(zoneFile) && QFileInfo::exists(zoneFile))
        zoneWatcher->addPath(zoneFile);
    const QByteArray stamp = zoneStamp();
    if (stamp == zoneSeen)
        return;
    zoneSeen = stamp;
    if (zoneFileNamed)
        nameZoneFile();
    // Only an armed timer has a plan to make again; an idle one is planned afresh anyway.
    if (active)
        emit timeout();
}

SecondTimer::~SecondTimer()
{
    if (fd >= 0)
        close(fd);
}

// Armed already, with the expiry of this second read, a repeating timer is left alone: the caller
// ticking on it re-arms nothing each second.
void SecondTimer::start()
{
    const qint64 next = QDateTime::currentSecsSinceEpoch() + 1;
    if (isRepeating() && due == next)
        return;
    arm(next, true);
}

void SecondTimer::startAt(qint64 second)
{
    arm(second, false);
}

// Arming again drops an expiry that came but was not read yet, so a caller that has just ticked
// never gets a second tick for the same second.
void SecondTimer::arm(qint64 second, bool repeat)
{
    active = true;
    repeating = repeat;
    due = second;
    if (fd >= 0 && armTimerFd()) {
        notifier->setEnabled(true);
        // A plain timer left from an arming the kernel refused would tick beside this one.
        if (fallback)
            fallback->stop();
        return;
    }
    if (!fallback) {
        // Without a timerfd, a precise single shot aimed just past the second.
        if (notifier)
            notifier->setEnabled(false);
        fallback = new QTimer(this);
        fallback->setSingleShot(true);
        fallback->setTimerType(Qt::PreciseTimer);
        connect(fallback, &QTimer::timeout, this, [this] {
            if (repeating) {
                due = QDateTime::currentSecsSinceEpoch() + 1;
                armFallback();
            } else {
                active = false;
            }
            emit timeout();
        });
    }
    armFallback();
}

void SecondTimer::stop()
{
    active = false;
    if (notifier)
        notifier->setEnabled(false);
    if (fd >= 0) {
        const itimerspec off {};
        kernel.setTime(fd, 0, &off, nullptr);
    }
    if (fallback)
        fallback->stop();
}

// Absolute on CLOCK_REALTIME, so it expires on the wall clock's second whatever the clock does in
// between. A clock change (or a resume) cancels it: the next read fails with ECANCELED.
bool SecondTimer::armTimerFd()
{
    itimerspec expiry {};
    expiry.it_value.tv_sec = due;
    expiry.it_interval.tv_sec = repeating ? 1 : 0;
    constexpr int flags = TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET;
    if (kernel.setTime(fd, flags, &expiry, nullptr) == 0)
        return true;
    if (errno != ECANCELED)
        return false;
    // The clock was set since the last read: the read that says so clears it, and the timerfd
    // takes the arming after that.
    quint64 expirations = 0;
    kernel.read(fd, &expirations, sizeof expirations);
    return kernel.setTime(fd, flags, &expiry, nullptr) == 0;
}

void SecondTimer::timerFdReady()
{
    quint64 expirations = 0;
    const ssize_t n = kernel.read(fd, &expirations, sizeof expirations);
    if (n < 0 && errno == EAGAIN)
        return;
    if (n < 0 && errno == ECANCELED) {
        // Still armed for the same second; a repeating timer realigns with the new clock, armed
        // afresh even for the second it had.
        if (repeating)
            arm(QDateTime::currentSecsSinceEpoch() + 1, true);
    } else if (repeating) {
        due = QDateTime::currentSecsSinceEpoch() + 1;
    } else {
        active = false;
        notifier->setEnabled(false);
    }
    // Several expirations (the process was stopped) still make one tick: it reads the clock.
    emit timeout();
}

// Nothing tells a plain timer of a clock change, so a long wait is cut into minutes: the caller
// then reads the clock and arms again.
void SecondTimer::armFallback()
{
    const qint64 msecs = due * 1000 - QDateTime::currentMSecsSinceEpoch();
    fallback->start(int(std::clamp<qint64>(msecs + 1, 0, 60'000)));
}
