// The tray icon itself: an item of our own or Qt's XEmbed icon, whichever the host can hold.
#pragma once

#include "tray_clicks.h"

#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>

class QWidget;
class StatusNotifierItem;
class TrayHost;

// The window's notification-area icon. Where the session bus has a StatusNotifierItem host it is
// an item of our own; otherwise Qt's icon, which docks in an XEmbed tray. The host says which,
// without ever waiting on the session bus: Qt's own icon asks a panel's watcher synchronously
// when it is made, and a panel that is busy or stopped would hold up the whole program, so it is
// made only once the watcher has been found absent or without a host.
class TrayIcon : public QObject
{
    Q_OBJECT
public:
    // window: the one the icon shows and hides, which owns it.
    TrayIcon(const QIcon &image, const QString &tip, TrayHost &host, QWidget *window);

    QIcon icon() const { return image; }
    QString toolTip() const { return tip; }
    // Puts the icon in the notification area, as soon as it is known which kind there is.
    void show();
    // A balloon by the icon, where its kind of tray can show one; false where none was shown.
    bool showMessage(const QString &title, const QString &body, bool critical);

signals:
    // A click that toggles the window: left or right, a double click once, never the middle.
    void clicked();

private:
    void place(bool asItem);
    void activated(QSystemTrayIcon::ActivationReason why);
    void toggle();

    const QIcon image;
    const QString tip;
    TrayHost &host;
    QWidget *const window;
    TrayClicks clicks;
    QSystemTrayIcon *xembed = nullptr;
    StatusNotifierItem *item = nullptr;
    class ShellMenu *menu = nullptr;
};
