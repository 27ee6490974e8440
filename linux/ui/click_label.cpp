/*
 * Turns mouse, keyboard and screen-reader input on a label into one signal, clicked(). The mouse
 * and key handlers each remember a press and emit on the matching release, clearing that memory
 * first, because a slot may open a dialog and run its own event loop before returning. The
 * accessible interface, made through a factory, queues the same signal instead.
 */
#include "click_label.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

#include <utility>

class ClickLabelAccessible : public QAccessibleWidget
{
public:
    explicit ClickLabelAccessible(ClickLabel *label)
        : QAccessibleWidget(label, QAccessible::Button)
    { }

    QString text(QAccessible::Text kind) const override
    {
        // An accessible name set on the widget wins over the tool tip.
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return widget()->toolTip();
        return QAccessibleWidget::text(kind);
    }
    QStringList actionNames() const override { return {pressAction()}; }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }
    void doAction(const QString &name) override
    {
        // Queued: "[X]" asks its question in a dialog of its own, and the screen reader waits for
        // the answer to this call.
        if (name == pressAction())
            QMetaObject::invokeMethod(static_cast<ClickLabel *>(widget()), &ClickLabel::clicked,
                                      Qt::QueuedConnection);
    }
};

static QAccessibleInterface *clickLabelAccessible(const QString &className, QObject *object)
{
    // Null leaves every other class to Qt's remaining factories.
    if (className == u"ClickLabel")
        return new ClickLabelAccessible(static_cast<ClickLabel *>(object));
    return nullptr;
}

ClickLabel::ClickLabel(QWidget *parent)
    : QLabel(parent)
{
    // A function-local static is initialised once, so the first label installs the factory and
    // later ones add no duplicates.
    static const bool accessible = (QAccessible::installFactory(clickLabelAccessible), true);
    Q_UNUSED(accessible)
    setFocusPolicy(Qt::TabFocus);
}

void ClickLabel::mousePressEvent(QMouseEvent *event)
{
    // Taken even when it is not the left button, so that a press here never moves the window.
    pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void ClickLabel::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = pressed && event->button() == Qt::LeftButton
        && rect().contains(event->position().toPoint());
    pressed = false;
    event->accept();
    if (click)
        emit clicked();
}

static bool clickKey(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Space || event->key() == Qt::Key_Return
        || event->key() == Qt::Key_Enter;
}

// On the key's release, so that a held key's repeats cannot answer the question "[X]" opens.
void ClickLabel::keyPressEvent(QKeyEvent *event)
{
    if (!clickKey(event)) {
        QLabel::keyPressEvent(event);
        return;
    }
    // A key already held when the focus arrives sends only repeats, so keyDown stays 0 and its
    // release does not click.
    if (!event->isAutoRepeat())
        keyDown = event->key();
    event->accept();
}

void ClickLabel::keyReleaseEvent(QKeyEvent *event)
{
    if (!clickKey(event) || event->isAutoRepeat()) {
        QLabel::keyReleaseEvent(event);
        return;
    }
    event->accept();
    // Only the last key pressed counts: with Space then Enter down, releasing Space finds Enter,
    // clears it and clicks nothing, and neither does releasing Enter afterwards.
    if (std::exchange(keyDown, 0) == event->key())
        emit clicked();
}

void ClickLabel::focusOutEvent(QFocusEvent *event)
{
    // The release may now go to another widget; a remembered key must not pair with a later one.
    keyDown = 0;
    QLabel::focusOutEvent(event);
}

void ClickLabel::paintEvent(QPaintEvent *event)
{
    QLabel::paintEvent(event);
    if (!hasFocus())
        return;
    QStylePainter painter(this);
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.backgroundColor = palette().color(backgroundRole());
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
}
