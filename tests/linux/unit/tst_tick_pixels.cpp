#include "application.h"
#include "fake_services.h"
#include "main_window.h"
#include "second_timer.h"

#include <QApplication>
#include <QBackingStore>
#include <QTest>

// What a tick leaves on screen, after repainting only what it changed, must be what a repaint of
// the whole window shows. Run at 1x, 1.5x and 2x (QT_SCALE_FACTOR): the digits are drawn from
// images at whole-number densities and directly at fractional ones, and the displays paint their
// own ground.
class TestTickPixels : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void sameAsFullRepaint_data();
    void sameAsFullRepaint();

private:
    QImage shown() const;
    QImage repaintedWhole();

    FakeServices system;
    TForm1 *form = nullptr;
};

void TestTickPixels::initTestCase()
{
    prepareApplication();
}

void TestTickPixels::init()
{
    system.calls.clear();
    form = new TForm1(system);
    form->Timer1->blockSignals(true);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
}

void TestTickPixels::cleanup()
{
    delete form;
    form = nullptr;
}

// The window's pixels as they stand in its backing store, in device pixels: under Qt's offscreen
// platform an image that outlives each paint. (Its window grab would cut it to the window's size
// in logical pixels.) A deep copy, since at a scaled density the device only wraps the store's
// pixels, which the next paint changes.
QImage TestTickPixels::shown() const
{
    QPaintDevice *device = form->backingStore()->paintDevice();
    if (device->devType() != QInternal::Image)
        return {};
    return static_cast<QImage *>(device)->convertToFormat(QImage::Format_RGB32).copy();
}

// Every display's look set afresh, so that nothing it drew before is reused, then the whole
// window painted at once.
QImage TestTickPixels::repaintedWhole()
{
    for (SegmentDisplay *display : {form->jh, form->jm, form->js}) {
        const QColor unlit = display->unlitColor();
        display->setUnlitColor(Qt::transparent);
        display->setUnlitColor(unlit);
    }
    form->repaint();
    return shown();
}

void TestTickPixels::sameAsFullRepaint_data()
{
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QTime>("target"); // "Shutdown at" with sound; invalid: not armed
    QTest::addColumn<int>("targetMovesAt"); // ticks after which the minute goes one on; -1: never

    const QDate day(2036, 12, 16);
    // Every seconds digit; the minutes' units and tens; the hours from one digit to two.
    QTest::newRow("09:58:55 to 10:01:05")
        << QDateTime(day, QTime(9, 58, 55)) << 131 << QTime() << -1;
    QTest::newRow("minute tens") << QDateTime(day, QTime(10, 9, 58)) << 4 << QTime() << -1;
    QTest::newRow("hour tens") << QDateTime(day, QTime(19, 59, 58)) << 4 << QTime() << -1;
    QTest::newRow("midnight") << QDateTime(day, QTime(23, 59, 58)) << 4 << QTime() << -1;
    // Navy, the countdown's red and beeps, the power-off request, navy again.
    QTest::newRow("countdown to its end")
        << QDateTime(day, QTime(20, 28, 57)) << 68 << QTime(20, 30) << -1;
    QTest::newRow("countdown whose target moves away")
        << QDateTime(day, QTime(20, 29, 40)) << 12 << QTime(20, 30) << 6;
}

void TestTickPixels::sameAsFullRepaint()
{
    QFETCH(QDateTime, start);
    QFETCH(int, seconds);
    QFETCH(QTime, target);
    QFETCH(int, targetMovesAt);

    if (target.isValid()) {
        form->ch->setCurrentIndex(target.hour());
        form->cm->setCurrentIndex(target.minute());
        form->csound->setChecked(true);
        form->cshut->setChecked(true);
    }
    system.now = start;
    form->Timer1Timer();
    QImage before = repaintedWhole();

    for (int i = 1; i <= seconds; ++i) {
        if (i == targetMovesAt)
            form->cm->setCurrentIndex(target.minute() + 1);
        system.now = start.addSecs(i);
        form->Timer1Timer();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        const QImage ticked = shown();
        const QImage whole = repaintedWhole();
        const QString at = system.now.time().toString(u"hh:mm:ss");
        QVERIFY2(whole != before, qPrintable(at + QStringLiteral(": the tick changed nothing")));
        QCOMPARE(ticked.size(), whole.size());
        QCOMPARE(ticked.size(), form->size() * form->devicePixelRatio());
        for (int y = 0; y < whole.height(); ++y) {
            for (int x = 0; x < whole.width(); ++x) {
                if (ticked.pixel(x, y) != whole.pixel(x, y)) {
                    QFAIL(qPrintable(
                        QStringLiteral("%1: device pixel (%2, %3) is %4 after the "
                                       "tick, %5 in a full repaint")
                            .arg(at)
                            .arg(x)
                            .arg(y)
                            .arg(ticked.pixelColor(x, y).name(), whole.pixelColor(x, y).name())));
                }
            }
        }
        before = whole;
    }
}

QTEST_MAIN(TestTickPixels)
#include "tst_tick_pixels.moc"
