// The floor of a Qt Widgets clock: an opaque widget that fills one small rectangle once a second,
// from a timerfd aligned with the wall clock's seconds. What any Qt clock pays for a tick before
// it draws anything of its own: the wake-up, the paint event, one fill and the flush to X.

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include "every_second.h"

class FloorClock : public QWidget
{
public:
    FloorClock()
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setWindowTitle(QStringLiteral("Qt floor"));
        setFixedSize(100, 30);
    }

    void tick()
    {
        ++seconds;
        update(Cell);
    }

protected:
    // Once a tick: the bench counts ticks by its calls.
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        // Exposed: the whole window, in three colours so that the bench sees it painted.
        if (event->rect() != Cell) {
            painter.fillRect(rect(), QColor(225, 233, 253));
            painter.fillRect(0, 0, width(), 2, QColor(0, 0, 128));
        }
        painter.fillRect(Cell, seconds % 2 ? QColor(0, 0, 128) : QColor(250, 249, 248));
    }

private:
    static constexpr QRect Cell = QRect(40, 10, 7, 10);
    int seconds = 0;
};

int main(int argc, char *argv[])
{
    // As Dorvex does: the pixels go in the request, not through a shared image.
    qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication app(argc, argv);
    FloorClock clock;

    everySecond(&clock, [&] { clock.tick(); });

    clock.show();
    return QApplication::exec();
}
