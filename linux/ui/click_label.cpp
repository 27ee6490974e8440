#include "click_label.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>

class ClickLabelAccessible : public QAccessibleWidget
{
public:
    explicit ClickLabelAccessible(ClickLabel *label)
        : QAccessibleWidget(label, QAccessible::Button)
    { }

    QString text(QAccessible::Text kind) const override
    {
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
    if (className == u"ClickLabel")
        return new ClickLabelAccessible(static_cast<ClickLabel *>(object));
    return nullptr;
}

ClickLabel::ClickLabel(QWidget *parent)
    : QLabel(parent)
{
    static const bool accessible = (QAccessible::installFactory(clickLabelAccessible), true);
    Q_UNUSED(accessible)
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
