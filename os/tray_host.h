#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

// Whether the desktop has a notification area that can hold the tray icon.
class TrayHost : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    bool present() const { return xembed || statusNotifier; }

signals:
    void presentChanged(bool present);

protected:
    void setHosts(bool xembedTray, bool statusNotifierHost);

private:
    bool xembed = false;
    bool statusNotifier = false;
};

// Watches both kinds of notification area: an X11 tray manager (the owner of the
// _NET_SYSTEM_TRAY_S<screen> selection) and a StatusNotifierItem host behind
// org.kde.StatusNotifierWatcher on the session bus. Learns of changes from X events and D-Bus
// signals; never waits on the session bus.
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

    quint32 selection = 0; // the tray selection's atom
    quint32 manager = 0; // the MANAGER atom
    quint32 owner = 0; // the tray manager's window
    bool xembedTray = false;
    bool statusNotifierHost = false;
};
