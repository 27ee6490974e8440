// Host detection: whether the desktop has a notification area for the icon, and of which kind:
// an XEmbed tray or a StatusNotifierItem host.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <optional>

// Whether the desktop has a notification area that can hold the tray icon, and which kind the
// icon is to be: an item for a StatusNotifierItem host on the session bus, or an icon docked in an
// X11 tray.
class TrayHost : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    bool present() const { return hosted; }
    // Unknown until the session bus has answered; then fixed for the life of the program, since
    // the icon is made once, of that kind, and only its own kind of notification area can hold it.
    std::optional<bool> iconIsItem() const { return item; }
    // Whether a host has taken the item to show it; only then does an item's host count.
    virtual void setItemShown(bool) { }

signals:
    void presentChanged(bool present);
    void iconKindKnown();

protected:
    void setPresent(bool present);
    void setIconIsItem(bool isItem);

private:
    bool hosted = false;
    std::optional<bool> item;
};

// Watches both kinds of notification area: an X11 tray manager (the owner of the
// _NET_SYSTEM_TRAY_S<screen> selection) and a StatusNotifierItem host behind
// org.kde.StatusNotifierWatcher on the session bus. The icon is an item where the watcher's first
// answer says it has a host, else an X11 tray icon. Learns of changes from X events and D-Bus
// signals; never waits on the session bus, and asks again where the watcher did not answer.
class DesktopTrayHost final : public TrayHost, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    DesktopTrayHost();
    ~DesktopTrayHost() override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override;
    void setItemShown(bool shown) override;

private slots:
    void watcherHostsChanged();

private:
    void checkXembed();
    void askWatcher();
    void update();

    quint32 selection = 0; // the tray selection's atom
    quint32 manager = 0; // the MANAGER atom
    quint32 owner = 0; // the tray manager's window
    bool xembedTray = false;
    bool statusNotifierHost = false;
    bool itemShown = false;
};
