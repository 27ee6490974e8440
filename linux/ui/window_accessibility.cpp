#include "window_accessibility.h"

#include "main_window.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFrame>

// The time, hours and minutes ("9:05"), is the window's description: screen readers speak it
// after the window's name when the window gets the focus, which at start comes before the
// displays' first tick.
class ClockWindowAccessible : public QAccessibleWidget
{
public:
    explicit ClockWindowAccessible(QWidget *window)
        : QAccessibleWidget(window, QAccessible::Window)
    { }

    QString text(QAccessible::Text kind) const override
    {
        if (kind != QAccessible::Description)
            return QAccessibleWidget::text(kind);
        const auto *window = qobject_cast<const TForm1 *>(widget());
        return window ? window->spokenTime() : QString();
    }
};

static QAccessibleInterface *windowAccessible(const QString &className, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (className == u"TForm1" && widget->isWindow())
        return new ClockWindowAccessible(widget);
    if (className == u"QFrame" && widget->parent() && widget->parent()->inherits("TForm1"))
        return new QAccessibleWidget(widget, QAccessible::Pane);
    return nullptr;
}

void installWindowAccessibility()
{
    static const bool installed = (QAccessible::installFactory(windowAccessible), true);
    Q_UNUSED(installed)
}

void windowTimeChanged(QWidget *window)
{
    if (QAccessible::isActive()) {
        QAccessibleEvent event(window, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&event);
    }
}
