#include "tray_host.h"

#include "tray_names.h"
#include "x11_atoms.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdlib>

using namespace TrayNames;

void TrayHost::setPresent(bool present)
{
    if (hosted == present)
        return;
    hosted = present;
    emit presentChanged(present);
}

void TrayHost::setIconIsItem(bool isItem)
{
    if (item)
        return;
    item = isItem;
    emit iconKindKnown();
}

DesktopTrayHost::DesktopTrayHost()
{
    if (xcb_connection_t *connection = x11Connection()) {
        // The screen number ends the display name: ":1.0".
        const QByteArray display = qgetenv("DISPLAY");
        const qsizetype dot = display.lastIndexOf('.');
        const qsizetype colon = display.lastIndexOf(':');
        const int screen = dot > colon ? display.mid(dot + 1).toInt() : 0;
        selection = internAtom(connection, "_NET_SYSTEM_TRAY_S" + QByteArray::number(screen));
        manager = internAtom(connection, "MANAGER");
        qApp->installNativeEventFilter(this);
        checkXembed();
    }

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        auto *service = new QDBusServiceWatcher(WatcherService, bus,
                                                QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(service, &QDBusServiceWatcher::serviceOwnerChanged, this,
                &DesktopTrayHost::watcherHostsChanged);
        for (const char *signal :
             {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"})
            bus.connect(QString(), WatcherPath, WatcherInterface, QString::fromLatin1(signal), this,
                        SLOT(watcherHostsChanged()));
        // Without an X server there is no XEmbed tray to dock in: the icon is an item at once,
        // which a panel or shell extension that starts after the program then takes.
        if (selection == XCB_ATOM_NONE)
            setIconIsItem(true);
        askWatcher();
    } else {
        setIconIsItem(false);
    }
}

DesktopTrayHost::~DesktopTrayHost()
{
    if (qApp)
        qApp->removeNativeEventFilter(this);
}

// A question to the X server, which answers at once; unlike the session bus it cannot be slow
// without the whole window being slow.
void DesktopTrayHost::checkXembed()
{
    xcb_connection_t *connection = x11Connection();
    if (!connection || selection == XCB_ATOM_NONE)
        return;
    xcb_get_selection_owner_reply_t *reply = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, selection), nullptr);
    owner = reply ? reply->owner : XCB_NONE;
    std::free(reply);
    if (owner != XCB_NONE) {
        // Tells us when the tray manager's window goes, which it does when the tray ends.
        const quint32 mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection, owner, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection);
    }
    xembedTray = owner != XCB_NONE;
    update();
}

void DesktopTrayHost::update()
{
    if (!iconIsItem())
        setPresent(xembedTray || statusNotifierHost);
    else
        setPresent(*iconIsItem() ? statusNotifierHost && itemShown : xembedTray);
}

void DesktopTrayHost::setItemShown(bool shown)
{
    itemShown = shown;
    update();
}

bool DesktopTrayHost::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<xcb_generic_event_t *>(message);
    switch (event->response_type & ~0x80) {
    case XCB_DESTROY_NOTIFY:
        if (owner != XCB_NONE
            && reinterpret_cast<const xcb_destroy_notify_event_t *>(event)->window == owner)
            checkXembed();
        break;
    case XCB_CLIENT_MESSAGE: {
        // A new tray manager announces itself to all clients on the root window.
        const auto *client = reinterpret_cast<const xcb_client_message_event_t *>(event);
        if (client->type == manager && client->data.data32[1] == selection)
            checkXembed();
        break;
    }
    }
    return false;
}

void DesktopTrayHost::watcherHostsChanged()
{
    askWatcher();
}

void DesktopTrayHost::askWatcher()
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        WatcherService, WatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    call << WatcherInterface << QStringLiteral("IsStatusNotifierHostRegistered");
    // Only a watcher that a panel already runs counts; none is to be started for the question.
    call.setAutoStartService(false);
    constexpr int AnswerWithinMs = 5000;
    auto *watcher = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(call, AnswerWithinMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *w;
        const QDBusError::ErrorType error = reply.error().type();
        if (error == QDBusError::NoReply || error == QDBusError::Timeout) {
            // A watcher that is there but does not answer: a panel starting, or stopped. What
            // was known stands until it answers.
            QTimer::singleShot(std::chrono::seconds(5), this, &DesktopTrayHost::askWatcher);
            return;
        }
        statusNotifierHost = !reply.isError() && reply.value().variant().toBool();
        setIconIsItem(statusNotifierHost);
        update();
    });
}
