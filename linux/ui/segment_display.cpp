#include "segment_display.h"

#include "shown_text.h"

#include <QAccessible>
#include <QPaintEvent>
#include <QPainter>
#include <QPolygon>

#include <array>
#include <cmath>
#include <utility>

// What a screen reader gets of a display: its name (set in the layout) and, as its text, the
// number it shows, which is what flat review reads.
class SegmentDisplayAccessible : public ShownTextWidget
{
public:
    explicit SegmentDisplayAccessible(SegmentDisplay *display)
        : ShownTextWidget(display, QAccessible::StaticText)
    { }

    QString shownText() const override { return display()->text(); }
    QRect shownTextRect() const override
    {
        return {display()->mapToGlobal(QPoint(0, 0)), display()->sizeHint()};
    }

private:
    SegmentDisplay *display() const { return static_cast<SegmentDisplay *>(widget()); }
};

static QAccessibleInterface *segmentDisplayAccessible(const QString &className, QObject *object)
{
    if (className == u"SegmentDisplay")
        return new SegmentDisplayAccessible(static_cast<SegmentDisplay *>(object));
    return nullptr;
}

SegmentDisplay::SegmentDisplay(QWidget *parent)
    : QWidget(parent)
{
    static const bool accessible = (QAccessible::installFactory(segmentDisplayAccessible), true);
    Q_UNUSED(accessible)
}

void SegmentDisplay::setText(const QString &text)
{
    if (text == displayText)
        return;
    const QString old = std::exchange(displayText, text);
    update();
    if (QAccessible::isActive()) {
        QAccessibleTextUpdateEvent event(this, 0, old, text);
        QAccessible::updateAccessibility(&event);
    }
}

void SegmentDisplay::setLitColor(const QColor &color)
{
    if (color == lit)
        return;
    lit = color;
    appearanceChanged();
}

void SegmentDisplay::setUnlitColor(const QColor &color)
{
    if (color == unlit)
        return;
    unlit = color;
    appearanceChanged();
}

void SegmentDisplay::setDigitSize(const QSize &size)
{
    if (size == digit)
        return;
    digit = size;
    patterns = {};
    geometryChanged();
}

void SegmentDisplay::setDigitSpacing(int pixels)
{
    if (pixels == spacing)
        return;
    spacing = pixels;
    geometryChanged();
}

void SegmentDisplay::setSegmentThickness(int pixels)
{
    if (pixels == thickness)
        return;
    thickness = pixels;
    appearanceChanged();
}

void SegmentDisplay::setSegmentSpacing(int pixels)
{
    if (pixels == gap)
        return;
    gap = pixels;
    appearanceChanged();
}

void SegmentDisplay::setAutoSize(bool on)
{
    if (on == autoSizing)
        return;
    autoSizing = on;
    geometryChanged();
}

void SegmentDisplay::setGroundColor(const QColor &color)
{
    if (color == ground)
        return;
    ground = color;
    setAttribute(Qt::WA_OpaquePaintEvent, ground.isValid() && ground.alpha() == 255);
    appearanceChanged();
}

QSize SegmentDisplay::sizeHint() const
{
    return {displayWidth(digit.width(), spacing), digit.height()};
}

void SegmentDisplay::geometryChanged()
{
    if (autoSizing)
        resize(sizeHint());
    update();
}

void SegmentDisplay::appearanceChanged()
{
    patterns = {};
    update();
}

// A segment's one-pixel outline reaches half a pixel beyond its cell, and at twice the density
// that is a whole device pixel of the neighbouring cell or the spacing.
static constexpr int PenReach = 1;

// The whole-number scale at which the painter maps pixels of the display onto whole device
// pixels, or 0 where an image drawn beforehand would not land exactly where the polygons do.
static int wholeRatio(const QTransform &transform)
{
    if (transform.type() > QTransform::TxScale || transform.m11() != transform.m22())
        return 0;
    const int ratio = qRound(transform.m11());
    if (ratio < 1 || ratio > 4 || ratio != transform.m11())
        return 0;
    if (transform.dx() != std::floor(transform.dx())
        || transform.dy() != std::floor(transform.dy()))
        return 0;
    return ratio;
}

void SegmentDisplay::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const int ratio = wholeRatio(painter.deviceTransform());
    // At one device pixel to a pixel the outlines stay inside their cells, and a display with a
    // ground copies its digits opaque, ground around them included. Where those copies cover
    // all that is repainted, nothing needs filling beneath them.
    const bool opaque = ratio == 1 && testAttribute(Qt::WA_OpaquePaintEvent);
    const QRect digits(-PenReach, -PenReach, sizeHint().width() + 2 * PenReach,
                       digit.height() + 2 * PenReach);
    const bool covered = opaque && spacing <= 2 * PenReach && digits.contains(event->rect());
    if (ground.isValid() && !covered)
        painter.fillRect(event->rect(), ground);

    // A neighbour's repaint may reach only a sliver of this display, as the seconds' reached the
    // minutes' before they were opaque: a digit whose outline stays outside it is left alone.
    // Later digits are drawn over earlier ones, as in a full repaint.
    for (int i = 0; i < DigitCount; ++i) {
        const int left = digitLeft(i, digit.width(), spacing);
        const QRect cell(QPoint(left, 0), digit);
        if (!event->rect().intersects(cell.adjusted(-PenReach, -PenReach, PenReach, PenReach)))
            continue;
        const quint8 litSegments
            = i < displayText.size() ? segmentsFor(displayText.at(i).unicode()) : 0;
        if (ratio)
            painter.drawImage(QPoint(left - PenReach, -PenReach), pattern(litSegments, ratio));
        else
            paintDigit(painter, left, litSegments);
    }
}

// A digit drawn once into an image at the device's pixel ratio, and from then on copied: the
// polygons and their outlines cost far more than the copy. Its ground is transparent, or the
// display's own where the copy may be opaque.
const QImage &SegmentDisplay::pattern(quint8 litSegments, int ratio)
{
    if (ratio != patternRatio) {
        patterns = {};
        patternRatio = ratio;
    }
    QImage &image = patterns[litSegments & 0x7f];
    if (image.isNull()) {
        const bool opaque = ratio == 1 && testAttribute(Qt::WA_OpaquePaintEvent);
        image = QImage((digit + QSize(2 * PenReach, 2 * PenReach)) * ratio,
                       opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(opaque ? ground : QColor(Qt::transparent));
        QPainter painter(&image);
        painter.translate(PenReach, PenReach);
        paintDigit(painter, 0, litSegments);
    }
    return image;
}

// The core's segments, filled and outlined with a one-pixel pen; unlit segments first so that lit
// ones own the corners they share.
void SegmentDisplay::paintDigit(QPainter &painter, int left, quint8 litSegments) const
{
    const auto polygons = segmentPolygons({digit.width(), digit.height(), thickness, gap});
    std::array<QPolygon, 7> shapes;
    for (int s = 0; s < 7; ++s) {
        for (const SegmentPoint &p : polygons[s])
            shapes[s] << QPoint(p.x, p.y);
    }

    painter.save();
    painter.translate(left, 0);
    for (bool litPass : {false, true}) {
        const QColor &color = litPass ? lit : unlit;
        painter.setPen(color);
        painter.setBrush(color);
        for (int s = 0; s < 7; ++s) {
            if (bool(litSegments & (1 << s)) == litPass)
                painter.drawPolygon(shapes[s]);
        }
    }
    painter.restore();
}
