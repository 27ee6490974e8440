// Our StatusNotifierItem: the tray icon as an object on the session bus, and the structured
// values its properties carry (IconPixmap, ToolTip) with their D-Bus marshalling.
#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QIcon>
#include <QList>
#include <QSet>
#include <QSystemTrayIcon>

#include <utility>

class QDBusServiceWatcher;
class QWidget;

// One size of an icon as StatusNotifierItem sends it: ARGB32 pixels in network byte order.
struct SniPixmap
{
    int width = 0;
    int height = 0;
    QByteArray argb;
};
using SniPixmaps = QList<SniPixmap>;

struct SniToolTip
{
    QString iconName;
    SniPixmaps pixmaps;
    QString title;
    QString text;
};

QDBusArgument &operator<<(QDBusArgument &out, const SniPixmap &pixmap);
const QDBusArgument &operator>>(const QDBusArgument &in, SniPixmap &pixmap);
QDBusArgument &operator<<(QDBusArgument &out, const SniToolTip &tip);
const QDBusArgument &operator>>(const QDBusArgument &in, SniToolTip &tip);
Q_DECLARE_METATYPE(SniPixmap)
Q_DECLARE_METATYPE(SniToolTip)

SniPixmaps sniPixmaps(const QIcon &icon);

// A tray icon on the session bus, registered with the panel's StatusNotifierWatcher, that reports
// clicks as QSystemTrayIcon does. It answers hosts itself rather than through a generated adaptor,
// because what a host is told depends on which host asks:
// - Only GNOME Shell's host (the AppIndicator extension) is told of the menu (ShellMenu). That
//   host drops an item without one, and its menu is the way to the window from the keyboard;
//   the others (Plasma, lxqt-panel) would open a menu named there on a right click instead of
//   sending ContextMenu, and a right click is to toggle the window.
// - An item is shown once a host has read its pixels, and for as long as that host stays on the
//   bus. A watcher can report a host that shows nothing (kded5's, with Plasma's tray widget gone),
//   and a window hidden into such an icon could not be brought back.
class StatusNotifierItem : public QDBusVirtualObject
{
    Q_OBJECT
public:
    // window: the window the icon stands for, whose id hosts are told; it must outlive the item.
    StatusNotifierItem(const QIcon &icon, const QString &toolTip, const QWidget *window,
                       QDBusConnection bus, QObject *parent = nullptr);
    ~StatusNotifierItem() override;

    bool shown() const { return !viewers.isEmpty(); }
    // The token a host gave with its last click, for raising the window on Wayland; once.
    QString takeActivationToken() { return std::exchange(activationToken, {}); }

    QString introspect(const QString &path) const override;
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;

signals:
    void activated(QSystemTrayIcon::ActivationReason reason);
    void shownChanged(bool shown);

private:
    bool isShell(const QString &peer) const;
    QVariantMap properties(const QString &peer) const;
    bool answerProperties(const QDBusMessage &message);
    bool answerCall(const QDBusMessage &message);
    void seenBy(const QString &peer);
    void peerGone(const QString &peer);
    void registerWithWatcher();
    int windowId() const;

    const QString tip;
    const SniPixmaps pixmaps;
    const QWidget *const window;
    QDBusConnection bus;
    QSet<QString> viewers; // unique names of the hosts that took the icon
    QDBusServiceWatcher *viewerWatcher = nullptr;
    QString shell; // GNOME Shell's unique name, where it runs
    QString activationToken;
};
