// The cheapest Qt Widgets clock: a QLabel set once a second from a timerfd aligned with the wall
// clock's seconds. A yardstick for what one tick a second costs in Qt.

#include <QApplication>
#include <QLabel>
#include <QTime>

#include "every_second.h"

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

    everySecond(&label, show);

    label.show();
    return QApplication::exec();
}
