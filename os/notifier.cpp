/*
 * Shows one desktop notification at a time over the session bus and reports when its cancel action
 * is chosen. show() and withdraw() record what is wanted in queued and closeWanted, and next()
 * turns that into calls. While a capability question or a Notify is unanswered, busy holds further
 * work back; the reply handler clears it and calls next() again. shownId and server identify the
 * notice on screen, for replacing it, closing it and matching signals to it.
 */
#include "notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

static const QString Service = QStringLiteral("org.freedesktop.Notifications");
static const QString Path = QStringLiteral("/org/freedesktop/Notifications");
static const QString Interface = QStringLiteral("org.freedesktop.Notifications");
static const QString CancelKey = QStringLiteral("cancel");
static constexpr int ReplyTimeoutMs = 10000;

void DesktopNotifier::show(const Notice &notice)
{
    queued = notice;
    closeWanted = false;
    next();
}

void DesktopNotifier::withdraw()
{
    // A notice still waiting is dropped unsent; one whose Notify is under way is closed once the
    // reply brings its id.
    queued.reset();
    closeWanted = true;
    next();
}

// One call at a time, so that a notice sent while the previous one is on its way replaces it
// rather than standing beside it.
void DesktopNotifier::next()
{
    if (busy)
        return;
    if (queued) {
        if (!QDBusConnection::sessionBus().isConnected()) {
            const Notice notice = *std::exchange(queued, std::nullopt);
            failed(notice);
            return;
        }
        // Tests whether an answer is known, not what it is: a server without actions still goes
        // straight to send().
        if (!serverHasActions)
            askCapabilities();
        else
            send(*std::exchange(queued, std::nullopt));
        return;
    }
    if (closeWanted) {
        closeWanted = false;
        if (shownId == 0)
            return;
        QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface,
                                                           QStringLiteral("CloseNotification"));
        // Zeroed as the call is built, so a late signal for this id is ignored and the next notice
        // opens a new notification.
        call << std::exchange(shownId, 0u);
        QDBusConnection::sessionBus().asyncCall(call, ReplyTimeoutMs);
    }
}

void DesktopNotifier::askCapabilities()
{
    busy = true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface,
                                                             QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, ReplyTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        busy = false;
        const QDBusPendingReply<QStringList> reply = *w;
        if (reply.isError()) {
            // No server now; ask again with the next notice, one may have started meanwhile.
            if (queued)
                failed(*std::exchange(queued, std::nullopt));
            next();
            return;
        }
        serverHasActions = reply.value().contains(QStringLiteral("actions"));
        next();
    });
}

void DesktopNotifier::send(const Notice &notice)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!listening) {
        // Any peer may send these signals: each is checked against the server that took the
        // notice.
        bus.connect(QString(), Path, Interface, QStringLiteral("ActionInvoked"), this,
                    SLOT(serverInvokedAction(uint, QString, QDBusMessage)));
        bus.connect(QString(), Path, Interface, QStringLiteral("NotificationClosed"), this,
                    SLOT(serverClosed(uint, uint, QDBusMessage)));
        listening = true;
    }

    QStringList actions;
    // The list holds pairs of key and label; the key is what ActionInvoked later brings back.
    if (!notice.action.isEmpty() && serverHasActions.value_or(false))
        actions << CancelKey << notice.action;
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(notice.critical ? 2 : 1)));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("dorvex"));
    QDBusMessage call
        = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    // A shownId of 0 asks for a new notification, any other replaces that one; -1 leaves the
    // expiry to the server.
    call << QStringLiteral("Dorvex") << shownId << QStringLiteral("dorvex") << notice.summary
         << notice.body << actions << hints << -1;

    busy = true;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, ReplyTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, notice](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                busy = false;
                const QDBusPendingReply<uint> reply = *w;
                if (reply.isError()) {
                    // The server may have gone or changed, so its id and capabilities are
                    // forgotten and the next notice asks again.
                    shownId = 0;
                    serverHasActions.reset();
                    // A notice replaced or withdrawn meanwhile is not wanted anywhere else either.
                    if (!queued && !closeWanted)
                        failed(notice);
                } else {
                    shownId = reply.value();
                    // The sender's unique bus name, which its signals carry too, unlike the
                    // well-known name the call went to.
                    server = reply.reply().service();
                }
                // If A got id 7 and B was queued meanwhile, B goes out now with id 7 and takes A's
                // place.
                next();
            });
}

void DesktopNotifier::failed(const Notice &notice)
{
    emit notTaken(notice);
}

void DesktopNotifier::serverInvokedAction(uint id, const QString &key, const QDBusMessage &message)
{
    if (id == 0 || id != shownId || message.service() != server || key != CancelKey)
        return;
    emit actionInvoked();
}

void DesktopNotifier::serverClosed(uint id, uint, const QDBusMessage &message)
{
    // A notice that has closed leaves withdraw() nothing to close.
    if (id != 0 && id == shownId && message.service() == server)
        shownId = 0;
}
