#include "segment_display.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

static const QColor Lit(0, 0, 128);
static const QColor Unlit(250, 249, 248);
static const QColor Panel(225, 233, 253);

// A display set up like one of the window's, rendered into an image.
struct Rendered
{
    QImage image;
    QSize digit;
    int spacing = 0;

    static Rendered of(QSize digit, int spacing, int thickness, int gap, const QString &text)
    {
        SegmentDisplay display;
        QPalette palette = display.palette();
        palette.setColor(QPalette::Window, Panel);
        display.setPalette(palette);
        display.setAutoSize(true);
        display.setDigitSize(digit);
        display.setDigitSpacing(spacing);
        display.setSegmentThickness(thickness);
        display.setSegmentSpacing(gap);
        display.setLitColor(Lit);
        display.setUnlitColor(Unlit);
        display.setText(text);
        QImage image(display.size(), QImage::Format_RGB32);
        display.render(&image);
        return {image, digit, spacing};
    }

    // The colour in the middle of segment s (0 = a … 6 = g) of digit cell i.
    QColor segment(int cell, int s) const
    {
        const int w = digit.width(), h = digit.height(), mid = (h - 1) / 2;
        const QPoint centres[7] = {{w / 2, 0},     {w - 1, mid / 2},   {w - 1, (mid + h) / 2},
                                   {w / 2, h - 1}, {0, (mid + h) / 2}, {0, mid / 2},
                                   {w / 2, mid}};
        return image.pixelColor(centres[s] + QPoint(cell * (w + spacing), 0));
    }
};

class TestSegmentDisplay : public QObject
{
    Q_OBJECT
private slots:
    void digits_data();
    void digits();
    void oneDigitValue();
    void autoSize();
    void repaintsOnlyOnChange();
};

void TestSegmentDisplay::digits_data()
{
    QTest::addColumn<QSize>("digit");
    QTest::addColumn<int>("spacing");
    QTest::addColumn<int>("thickness");
    QTest::addColumn<int>("gap");
    QTest::addColumn<QString>("lit"); // lit segments of "d" for each digit d

    static const char *const segments[]
        = {"abcdef", "bc", "abdeg", "abcdg", "bcfg", "acdfg", "acdefg", "abc", "abcdefg", "abcdfg"};
    const struct
    {
        const char *name;
        QSize digit;
        int spacing, thickness, gap;
    } displays[] = {{"hours", {20, 30}, 2, 2, 2},
                    {"minutes", {10, 20}, 2, 0, 2},
                    {"seconds", {7, 10}, 1, 0, 0}};
    for (const auto &d : displays) {
        for (int digit = 0; digit <= 9; ++digit)
            QTest::addRow("%s %d", d.name, digit) << d.digit << d.spacing << d.thickness << d.gap
                                                  << QString::fromLatin1(segments[digit]);
    }
}

void TestSegmentDisplay::digits()
{
    QFETCH(QSize, digit);
    QFETCH(int, spacing);
    QFETCH(int, thickness);
    QFETCH(int, gap);
    QFETCH(QString, lit);

    const int value = QString::fromLatin1(QTest::currentDataTag()).back().digitValue();
    const Rendered r
        = Rendered::of(digit, spacing, thickness, gap, QString(2, QChar(u'0' + value)));
    for (int cell = 0; cell < 2; ++cell) {
        for (int s = 0; s < 7; ++s) {
            const QColor expected = lit.contains(QChar(u'a' + s)) ? Lit : Unlit;
            if (r.segment(cell, s) != expected)
                QFAIL(qPrintable(QStringLiteral("cell %1 segment %2 is %3")
                                     .arg(cell)
                                     .arg(QChar(u'a' + s))
                                     .arg(r.segment(cell, s).name())));
        }
    }
    // Between the digit cells lies the panel.
    if (spacing > 0)
        QCOMPARE(r.image.pixelColor(digit.width(), digit.height() / 4), Panel);
}

// "7" lights the left digit and leaves the right one blank, every segment still drawn unlit.
void TestSegmentDisplay::oneDigitValue()
{
    const Rendered r = Rendered::of({10, 20}, 2, 0, 2, QStringLiteral("7"));
    for (int s = 0; s < 7; ++s) {
        QCOMPARE(r.segment(0, s), s < 3 ? Lit : Unlit);
        QCOMPARE(r.segment(1, s), Unlit);
    }
    QVERIFY(!r.image.allGray());
}

void TestSegmentDisplay::autoSize()
{
    SegmentDisplay display;
    display.resize(25, 30);
    display.setDigitSize({10, 20});
    QCOMPARE(display.size(), QSize(25, 30)); // off: keeps its size
    display.setDigitSize({20, 30});
    display.setAutoSize(true);
    QCOMPARE(display.size(), QSize(42, 30));
    display.setDigitSize({7, 10});
    display.setDigitSpacing(1);
    QCOMPARE(display.size(), QSize(15, 10));
}

class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

void TestSegmentDisplay::repaintsOnlyOnChange()
{
    SegmentDisplay display;
    display.setAutoSize(true);
    display.setLitColor(Lit);
    display.show();
    QVERIFY(QTest::qWaitForWindowExposed(&display));
    PaintCounter counter;
    display.installEventFilter(&counter);

    display.setText(QStringLiteral("00"));
    display.setLitColor(Lit);
    QTest::qWait(50);
    QCOMPARE(counter.paints, 0);

    display.setText(QStringLiteral("12"));
    QTRY_COMPARE(counter.paints, 1);
    display.setLitColor(Qt::red);
    QTRY_COMPARE(counter.paints, 2);
}

QTEST_MAIN(TestSegmentDisplay)
#include "tst_segment_display.moc"
