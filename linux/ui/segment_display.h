#pragma once

// The seven-segment display widget that shows hours, minutes and seconds.

#include "segments.h"

#include <QColor>
#include <QImage>
#include <QSize>
#include <QWidget>

#include <array>

// A two-digit seven-segment LED display. Characters of the text fill the digits from the left;
// a digit without a character shows all its segments unlit.
class SegmentDisplay : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
    Q_PROPERTY(QColor litColor READ litColor WRITE setLitColor)
    Q_PROPERTY(QColor unlitColor READ unlitColor WRITE setUnlitColor)
    Q_PROPERTY(QSize digitSize READ digitSize WRITE setDigitSize)
    Q_PROPERTY(int digitSpacing READ digitSpacing WRITE setDigitSpacing)
    Q_PROPERTY(int segmentThickness READ segmentThickness WRITE setSegmentThickness)
    Q_PROPERTY(int segmentSpacing READ segmentSpacing WRITE setSegmentSpacing)
    Q_PROPERTY(bool autoSize READ autoSize WRITE setAutoSize)
    Q_PROPERTY(QColor groundColor READ groundColor WRITE setGroundColor)
public:
    static constexpr int DigitCount = ::DigitCount;

    explicit SegmentDisplay(QWidget *parent = nullptr);

    QString text() const { return displayText; }
    void setText(const QString &text);
    QColor litColor() const { return lit; }
    void setLitColor(const QColor &color);
    QColor unlitColor() const { return unlit; }
    void setUnlitColor(const QColor &color);
    QSize digitSize() const { return digit; }
    void setDigitSize(const QSize &size);
    int digitSpacing() const { return spacing; }
    void setDigitSpacing(int pixels);
    int segmentThickness() const { return thickness; }
    void setSegmentThickness(int pixels);
    int segmentSpacing() const { return gap; }
    void setSegmentSpacing(int pixels);
    bool autoSize() const { return autoSizing; }
    void setAutoSize(bool on);
    // Without a ground colour (the default) whatever lies behind shows between the segments. With
    // one, the display fills its own rectangle and is opaque: repainting it repaints nothing
    // behind it.
    QColor groundColor() const { return ground; }
    void setGroundColor(const QColor &color);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void geometryChanged();
    void appearanceChanged();
    const QImage &pattern(quint8 litSegments, int ratio);
    void paintDigit(QPainter &painter, int left, quint8 litSegments) const;

    QString displayText = QStringLiteral("00");
    QColor lit = Qt::black;
    QColor unlit = QColor(250, 249, 248);
    QSize digit = QSize(10, 20);
    int spacing = 2;
    int thickness = 0;
    int gap = 0;
    bool autoSizing = false;
    QColor ground;
    // Each set of lit segments drawn once at a whole-number pixel ratio, kept until the digits'
    // colours or shape change.
    std::array<QImage, 128> patterns;
    int patternRatio = 0;
};
