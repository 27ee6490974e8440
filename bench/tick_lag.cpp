// How long after each wall-clock second boundary the clock's tick arrives.
// Usage: bench_tick_lag [ticks]   (default 60)

#include "second_timer.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // atoi gives 0 for text that is no number, so such an argument, like 0 or a negative one,
    // measures a single tick.
    const int ticks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;

    std::vector<double> lags;
    lags.reserve(ticks);
    SecondTimer timer;
    QObject::connect(&timer, &SecondTimer::timeout, [&] {
        timespec now {};
        clock_gettime(CLOCK_REALTIME, &now);
        // The nanosecond part is the time since the latest boundary: 250000 ns is 0.25 ms.
        lags.push_back(now.tv_nsec / 1e6);
        if (int(lags.size()) == ticks)
            QCoreApplication::quit();
    });
    timer.start();
    QCoreApplication::exec();

    std::sort(lags.begin(), lags.end());
    // Sixty samples give index 30 for 0.5 and 59 for 0.99.
    auto at = [&](double q) { return lags[std::min(lags.size() - 1, size_t(q * lags.size()))]; };
    std::printf("tick lag over %d ticks: median %.3f ms, p99 %.3f ms, max %.3f ms\n", ticks,
                at(0.5), at(0.99), lags.back());
    return 0;
}
