#pragma once

#include <QSocketNotifier>

#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>

// Calls tick at the start of every wall-clock second, from a timerfd read on the GUI thread: how
// the benchmark's yardstick clocks wake, the same way Dorvex's own timer does.
template<typename Tick>
QSocketNotifier *everySecond(QObject *parent, Tick tick)
{
    const int fd = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    itimerspec expiry {};
    expiry.it_value.tv_sec = now.tv_sec + 1;
    expiry.it_interval.tv_sec = 1;
    timerfd_settime(fd, TFD_TIMER_ABSTIME, &expiry, nullptr);
    auto *notifier = new QSocketNotifier(fd, QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, parent, [fd, tick] {
        quint64 expirations = 0;
        if (read(fd, &expirations, sizeof expirations) > 0)
            tick();
    });
    return notifier;
}
