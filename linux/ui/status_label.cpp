/*
 * Presents the label to screen readers as a notification whose name is its text, or empty while it
 * is hidden. Constructing a label makes sure the factory for this object is installed; showing,
 * hiding and announce() then send events, only while accessibility is active.
 */
#include "status_label.h"

#include <QAccessible>
#include <QAccessibleWidget>

class StatusLabelAccessible : public QAccessibleWidget
{
public:
    explicit StatusLabelAccessible(StatusLabel *label)
        : QAccessibleWidget(label, QAccessible::Notification)
    { }

    QString text(QAccessible::Text kind) const override
    {
        // Hidden by itself, not because the whole window is.
        if (kind == QAccessible::Name)
            return widget()->isHidden() ? QString() : static_cast<QLabel *>(widget())->text();
        return QAccessibleWidget::text(kind);
    }
};

static QAccessibleInterface *statusLineAccessible(const QString &className, QObject *object)
{
    if (className == u"StatusLabel")
        return new StatusLabelAccessible(static_cast<StatusLabel *>(object));
    return nullptr;
}

StatusLabel::StatusLabel(QWidget *parent)
    : QLabel(parent)
{
    // The static's initialiser runs once, so later labels don't install the factory again.
    static const bool accessible = (QAccessible::installFactory(statusLineAccessible), true);
    Q_UNUSED(accessible)
}

void StatusLabel::setVisible(bool visible)
{
    // Must be read before the base call alters isHidden(): hiding a shown line compares false with
    // false, a change; hiding it again does not.
    const bool changed = visible == isHidden();
    QLabel::setVisible(visible);
    // The name goes with the visibility, and a reader that keeps names must hear of it.
    if (changed && QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

void StatusLabel::announce()
{
    // isVisible() also depends on the parents, so a hidden window announces nothing.
    if (isVisible() && QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&event);
    }
}
