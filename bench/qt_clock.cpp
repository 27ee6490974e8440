// The cheapest Qt Widgets clock: a QLabel set once a second from a timerfd aligned with the wall
// clock's seconds. A yardstick for what one tick a second costs in Qt.

#include <QApplication>
#include <QLabel>
#include <QSocketNotifier>
#include <QTime>

#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
    // As Dorvex does: the pixels go in the request, not through a shared image whose reuse
    // waits for a round trip to the X server each tick.
    qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication app(argc, argv);
    QLabel label;
    label.setWindowTitle(QStringLiteral("Qt clock"));
    label.setFixedSize(100, 30);
    auto show = [&] { label.setText(QTime::currentTime().toString(QStringLiteral("hh:mm:ss"))); };
    show();

    const int fd = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    itimerspec expiry {};
    expiry.it_value.tv_sec = now.tv_sec + 1;
    expiry.it_interval.tv_sec = 1;
    timerfd_settime(fd, TFD_TIMER_ABSTIME, &expiry, nullptr);
    QSocketNotifier notifier(fd, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        quint64 expirations = 0;
        if (read(fd, &expirations, sizeof expirations) > 0)
            show();
    });

    label.show();
    return QApplication::exec();
}
