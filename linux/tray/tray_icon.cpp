#include "tray_icon.h"

#include "shell_menu.h"
#include "status_notifier_item.h"
#include "tray_host.h"

#include <QApplication>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QWidget>

TrayIcon::TrayIcon(const QIcon &icon, const QString &toolTip, TrayHost &trayHost,
                   QWidget *shownWindow)
    : QObject(shownWindow)
    , image(icon)
    , tip(toolTip)
    , host(trayHost)
    , window(shownWindow)
    , clicks(std::chrono::milliseconds(QApplication::doubleClickInterval()))
{ }

void TrayIcon::show()
{
    if (host.iconIsItem())
        place(*host.iconIsItem());
    else
        connect(
            &host, &TrayHost::iconKindKnown, this, [this] { place(*host.iconIsItem()); },
            Qt::SingleShotConnection);
}

void TrayIcon::place(bool asItem)
{
    if (item || xembed)
        return;
    if (asItem) {
        item = new StatusNotifierItem(image, tip, window, QDBusConnection::sessionBus(), this);
        connect(item, &StatusNotifierItem::activated, this, &TrayIcon::activated);
        connect(item, &StatusNotifierItem::shownChanged, &host, &TrayHost::setItemShown);
        // Only GNOME Shell's host is told of it (see StatusNotifierItem).
        menu = new ShellMenu(window, QDBusConnection::sessionBus(), this);
        connect(menu, &ShellMenu::toggleRequested, this, &TrayIcon::toggle);
        return;
    }
    // An XEmbed icon needs an X server; elsewhere (Wayland) Qt's tray icon has nothing to dock in
    // and only warns.
    if (QGuiApplication::platformName() != u"xcb")
        return;
    xembed = new QSystemTrayIcon(image, this);
    xembed->setToolTip(tip);
    connect(xembed, &QSystemTrayIcon::activated, this, &TrayIcon::activated);
    xembed->show();
}

void TrayIcon::activated(QSystemTrayIcon::ActivationReason why)
{
    if (clicks.toggles(why))
        toggle();
    else if (item)
        item->takeActivationToken();
}

void TrayIcon::toggle()
{
    const QString token = item ? item->takeActivationToken() : QString();
    // A Wayland compositor lets a window take the focus only with a token from the click that
    // asked for it; Qt hands the one it finds here to the compositor when the window is activated.
    const bool withToken
        = !token.isEmpty() && QGuiApplication::platformName().startsWith(u"wayland");
    if (withToken)
        qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
    emit clicked();
    if (withToken)
        qunsetenv("XDG_ACTIVATION_TOKEN");
}

bool TrayIcon::showMessage(const QString &title, const QString &body, bool critical)
{
    if (!xembed || !xembed->isVisible() || !QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    xembed->showMessage(title, body,
                        critical ? QSystemTrayIcon::Critical : QSystemTrayIcon::Information);
    return true;
}
