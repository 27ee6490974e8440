/*
 * Gives the main window and the plain frames directly inside it explicit accessible roles, through
 * a factory that Qt consults by class name.
 */
#include "window_accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFrame>

static QAccessibleInterface *windowAccessible(const QString &className, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (className == u"TForm1" && widget->isWindow())
        return new QAccessibleWidget(widget, QAccessible::Window);
    if (className == u"QFrame" && widget->parent() && widget->parent()->inherits("TForm1"))
        return new QAccessibleWidget(widget, QAccessible::Pane);
    // Null leaves the object to Qt's other factories.
    return nullptr;
}

void installWindowAccessibility()
{
    static const bool installed = (QAccessible::installFactory(windowAccessible), true);
    Q_UNUSED(installed)
}
