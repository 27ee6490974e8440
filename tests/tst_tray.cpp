/*
 * Checks two parts of the tray icon: which activations TrayClicks lets toggle, and the bytes
 * sniPixmaps() makes from an icon. The click rows use invented time points instead of waiting, so
 * the limits can be tested to the millisecond.
 */
#include "status_notifier_item.h"
#include "tray_clicks.h"

#include <QImage>
#include <QPixmap>
#include <QTest>

using namespace std::chrono_literals;
using Reason = QSystemTrayIcon::ActivationReason;

// One step of a click sequence: the reason, its offset from the start of the row, and the answer
// expected from toggles().
struct Activation
{
    Reason why;
    std::chrono::milliseconds at;
    bool toggles;
};
// Lets Qt Test carry the list as a data column.
Q_DECLARE_METATYPE(QList<Activation>)

class TestTray : public QObject
{
    Q_OBJECT
private slots:
    void sequences_data()
    {
        QTest::addColumn<QList<Activation>>("activations");
        const auto T = QSystemTrayIcon::Trigger, C = QSystemTrayIcon::Context,
                   D = QSystemTrayIcon::DoubleClick, M = QSystemTrayIcon::MiddleClick;
        QTest::newRow("single left, right and middle clicks")
            << QList<Activation> {{T, 0ms, true}, {C, 1000ms, true}, {M, 2000ms, false}};
        QTest::newRow("double click on an XEmbed host")
            << QList<Activation> {{T, 0ms, true}, {D, 150ms, false}};
        QTest::newRow("double click on a StatusNotifierItem host")
            << QList<Activation> {{T, 0ms, true}, {T, 150ms, false}};
        // The interval excludes its end: with 400 ms, a click at 399 is swallowed and one at 400
        // counts.
        QTest::newRow("just inside and just past the interval")
            << QList<Activation> {{T, 0ms, true}, {T, 399ms, false}, {T, 400ms, true}};
        // The third click comes 220 ms after the second but 420 ms after the first, so a swallowed
        // click does not start an interval of its own.
        QTest::newRow("third quick click is a new click")
            << QList<Activation> {{T, 0ms, true}, {T, 200ms, false}, {T, 420ms, true}};
        QTest::newRow("slow clicks each toggle")
            << QList<Activation> {{T, 0ms, true}, {T, 600ms, true}, {T, 1200ms, true}};
        QTest::newRow("right clicks are not merged")
            << QList<Activation> {{T, 0ms, true}, {C, 100ms, true}, {C, 200ms, true}};
        // The left click at 300 is swallowed because of the one at 100; the middle click at 200
        // neither ends nor restarts that interval.
        QTest::newRow("a middle click in between does not start a click") << QList<Activation> {
            {M, 0ms, false}, {T, 100ms, true}, {M, 200ms, false}, {T, 300ms, false}};
    }

    void sequences()
    {
        QFETCH(QList<Activation>, activations);
        TrayClicks clicks(400ms);
        // An hour past the clock's zero point, so the first click is far from a zero-valued time
        // point.
        const std::chrono::steady_clock::time_point start {1h};
        // One TrayClicks object sees the whole row, since each answer depends on the earlier
        // activations.
        for (const Activation &a : activations)
            QCOMPARE(clicks.toggles(a.why, start + a.at), a.toggles);
    }

    // Hosts read each pixel as A, R, G, B bytes in that order, whatever the machine's order.
    void pixmapsAreArgbInNetworkOrder()
    {
        QImage image(2, 1, QImage::Format_ARGB32);
        // Red 11, green 22, blue 33 and alpha ff must come out as ff112233, alpha first.
        image.setPixel(0, 0, qRgba(0x11, 0x22, 0x33, 0xff));
        image.setPixel(1, 0, qRgba(0, 0, 0, 0));
        QIcon icon(QPixmap::fromImage(image));
        // A different size makes this a second entry in the icon; the smaller pixmap is expected
        // first.
        QImage big(4, 3, QImage::Format_ARGB32);
        big.fill(Qt::red);
        icon.addPixmap(QPixmap::fromImage(big));

        const SniPixmaps pixmaps = sniPixmaps(icon);
        QCOMPARE(pixmaps.size(), 2);
        QCOMPARE(pixmaps[0].width, 2);
        QCOMPARE(pixmaps[0].height, 1);
        QCOMPARE(pixmaps[0].argb,
                 QByteArray::fromHex("ff112233"
                                     "00000000"));
        QCOMPARE(pixmaps[1].width, 4);
        QCOMPARE(pixmaps[1].height, 3);
        // 4 x 3 gives 12 opaque red pixels of four bytes each, 48 bytes in all.
        QCOMPARE(pixmaps[1].argb, QByteArray::fromHex("ffff0000").repeated(12));
    }
};

QTEST_MAIN(TestTray)
#include "tst_tray.moc"
