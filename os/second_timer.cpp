#include "second_timer.h"

#include <QDateTime>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>

SecondTimer::SecondTimer(QObject *parent)
    : QObject(parent)
{
    fd = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd >= 0) {
        notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        notifier->setEnabled(false);
        connect(notifier, &QSocketNotifier::activated, this, &SecondTimer::timerFdReady);
    }
}

SecondTimer::~SecondTimer()
{
    if (fd >= 0)
        close(fd);
}

void SecondTimer::start()
{
    active = true;
    if (fd >= 0 && armTimerFd()) {
        notifier->setEnabled(true);
        return;
    }
    if (!fallback) {
        // Without a timerfd, a precise single shot aimed just past the next second.
        if (notifier)
            notifier->setEnabled(false);
        fallback = new QTimer(this);
        fallback->setSingleShot(true);
        fallback->setTimerType(Qt::PreciseTimer);
        connect(fallback, &QTimer::timeout, this, [this] {
            armFallback();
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
        timerfd_settime(fd, 0, &off, nullptr);
    }
    if (fallback)
        fallback->stop();
}

// Expires at every whole second of CLOCK_REALTIME. A clock change cancels the timer, which makes
// the next read fail with ECANCELED.
bool SecondTimer::armTimerFd()
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    itimerspec expiry {};
    expiry.it_value.tv_sec = now.tv_sec + 1;
    expiry.it_interval.tv_sec = 1;
    return timerfd_settime(fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &expiry, nullptr) == 0;
}

void SecondTimer::timerFdReady()
{
    quint64 expirations = 0;
    const ssize_t n = read(fd, &expirations, sizeof expirations);
    if (n < 0 && errno == EAGAIN)
        return;
    if (n < 0 && errno == ECANCELED)
        armTimerFd();
    // Several expirations (the process was stopped) still make one tick: it reads the clock.
    emit timeout();
}

void SecondTimer::armFallback()
{
    const qint64 msecs = QDateTime::currentMSecsSinceEpoch();
    fallback->start(int(1000 - msecs % 1000) + 1);
}
