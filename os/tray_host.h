#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <optional>

// Whether the desktop has a notification area that can hold the tray icon.
class TrayHost : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    bool present() const { return hosted; }

signals:
    void presentChanged(bool present);

protected:
    void setPresent(bool present);

private:
    bool hosted = false;
};

// Watches both kinds of notification area: an X11 tray manager (the owner of the
// _NET_SYSTEM_TRAY_S<screen> selection) and a StatusNotifierItem host behind
// org.kde.StatusNotifierWatcher on the session bus. Qt picks one kind for the tray icon when it
// is made, by whether a StatusNotifierItem host is there, and keeps it; only that kind can hold
// the icon. Learns of changes from X events and D-Bus signals; never waits on the session bus.
class DesktopTrayHost final : public TrayHost, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    DesktopTrayHost();
    ~DesktopTrayHost() override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override;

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
    std::optional<bool> iconOnDBus; // known from the first answer of the watcher
};
