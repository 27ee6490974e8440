#include "notifier.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QImage>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <algorithm>

static const QString Service = QStringLiteral("org.freedesktop.Notifications");
static const QString Path = QStringLiteral("/org/freedesktop/Notifications");
static const QString Interface = QStringLiteral("org.freedesktop.Notifications");
static const QString CancelKey = QStringLiteral("cancel");
// A click on the notice itself. Servers show no button for it, but some list its label.
static const QString DefaultKey = QStringLiteral("default");
static const QString DefaultLabel = QStringLiteral("Show Dorvex");
static constexpr int ReplyTimeoutMs = 10000;
// At exit the program waits this long at most for its notice to be taken away.
static constexpr int ExitTimeoutMs = 1000;
// A notice to keep that a server lets expire comes back no sooner than this after it came.
static constexpr qint64 KeptAgainMs = 1000;

DesktopNotifier::DesktopNotifier(QObject *parent)
    : Notifier(parent)
{
    auto *serverWatcher = new QDBusServiceWatcher(Service, QDBusConnection::sessionBus(),
                                                  QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(serverWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &newOwner) {
                ownerChanged(newOwner);
            });
}

DesktopNotifier::~DesktopNotifier()
{
    QDeadlineTimer deadline(ExitTimeoutMs);
    QList<std::pair<QString, uint>> open;
    if (shownId != 0)
        open.append({server, shownId});
    // A notice still on its way is closed too once its id comes: critical notices never expire,
    // and one left behind would offer a "Cancel power-off" that reaches nobody. The bus's own
    // thread answers, so the wait needs no event loop.
    if (notifying) {
        while (!notifying->isFinished() && !deadline.hasExpired())
            QThread::msleep(5);
        const QDBusPendingReply<uint> reply = *notifying;
        if (reply.isFinished() && reply.isValid() && reply.value() != shownId)
            open.append({reply.reply().service(), reply.value()});
    }
    for (const auto &[from, id] : open) {
        QDBusMessage call = QDBusMessage::createMethodCall(from, Path, Interface,
                                                           QStringLiteral("CloseNotification"));
        call << id;
        QDBusConnection::sessionBus().call(call, QDBus::Block,
                                           int(std::max<qint64>(deadline.remainingTime(), 100)));
    }
}

// The hint's layout: width, height, bytes a row, alpha, bits a sample, samples a pixel, pixels.
void DesktopNotifier::setImage(const QImage &picture)
{
    if (picture.isNull()) {
        image.clear();
        return;
    }
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    QDBusArgument argument;
    argument.beginStructure();
    argument << rgba.width() << rgba.height() << int(rgba.bytesPerLine()) << true << 8 << 4
             << QByteArray(reinterpret_cast<const char *>(rgba.constBits()), rgba.sizeInBytes());
    argument.endStructure();
    image = QVariant::fromValue(argument);
}

void DesktopNotifier::show(const Notice &notice)
{
    queued = notice;
    closeWanted = false;
    next();
}

void DesktopNotifier::withdraw()
{
    queued.reset();
    closeWanted = true;
    next();
}

// A notice to keep that is still waiting to go (put up again after the server let it expire, or
// not yet sent) is dropped: what it warns of is over, and its button would reach nothing.
void DesktopNotifier::letExpire()
{
    if (shown)
        shown->keep = false;
    if (queued && queued->keep)
        queued.reset();
    expireSending = notifying.has_value();
}

// A new server (a desktop shell restarted) knows none of the ids the old one gave, and may give
// them to other programs' notices: they are forgotten, and the notice that was on screen is sent
// to the new server.
void DesktopNotifier::ownerChanged(const QString &newOwner)
{
    owner = newOwner;
    serverHasActions.reset();
    if (server == newOwner)
        return;
    shownId = 0;
    server.clear();
    // With no server, the notice waits for the next one.
    if (newOwner.isEmpty())
        return;
    if (shown && !queued && !closeWanted)
        queued = shown;
    shown.reset();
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
        if (!serverHasActions)
            askCapabilities();
        else
            send(*std::exchange(queued, std::nullopt));
        return;
    }
    if (std::exchange(closeWanted, false))
        closeShown();
}

void DesktopNotifier::closeShown()
{
    shown.reset();
    if (shownId == 0)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(server, Path, Interface,
                                                       QStringLiteral("CloseNotification"));
    call << std::exchange(shownId, 0u);
    QDBusConnection::sessionBus().asyncCall(call, ReplyTimeoutMs);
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
    // A notice with an action also opens the window when clicked: servers that show no buttons
    // (mako) would otherwise take the click as the user dismissing it.
    if (!notice.action.isEmpty() && serverHasActions.value_or(false))
        actions << DefaultKey << DefaultLabel << CancelKey << notice.action;
    // A notice replaced in place loses its buttons on some servers (GNOME Shell): one with an
    // action comes as a new notice instead.
    if (!actions.isEmpty())
        closeShown();
    const uint replaces = shownId;

    QVariantMap hints;
    // Critical, so that servers keep it on screen and show it in do-not-disturb too.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(2)));
    // Only an installed program has a desktop entry to name it and its icon; the picture does
    // that everywhere.
    static const bool installed = !QStandardPaths::locate(QStandardPaths::ApplicationsLocation,
                                                          QStringLiteral("dorvex.desktop"))
                                       .isEmpty();
    if (installed)
        hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("dorvex"));
    if (image.isValid())
        hints.insert(QStringLiteral("image-data"), image);
    constexpr int NeverExpires = 0;
    // The id is the server's that gave it: a replacement goes to that server alone.
    QDBusMessage call = QDBusMessage::createMethodCall(replaces ? server : Service, Path, Interface,
                                                       QStringLiteral("Notify"));
    call << QStringLiteral("Dorvex") << replaces << QStringLiteral("dorvex") << notice.summary
         << notice.body << actions << hints << NeverExpires;

    busy = true;
    expireSending = false;
    notifying = bus.asyncCall(call, ReplyTimeoutMs);
    auto *watcher = new QDBusPendingCallWatcher(*notifying, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, notice = notice, replaces](QDBusPendingCallWatcher *w) mutable {
                w->deleteLater();
                busy = false;
                notifying.reset();
                if (std::exchange(expireSending, false))
                    notice.keep = false;
                const QDBusPendingReply<uint> reply = *w;
                const QString from = reply.reply().service();
                if (reply.isError()) {
                    shownId = 0;
                    shown.reset();
                    serverHasActions.reset();
                    // A notice replaced or withdrawn meanwhile is not wanted anywhere else
                    // either. One that was to replace a notice of a server that has gone is
                    // sent afresh.
                    if (!queued && !closeWanted) {
                        if (replaces)
                            queued = notice;
                        else
                            failed(notice);
                    }
                } else if (!owner.isEmpty() && from != owner) {
                    // Taken by a server that has gone since: the one there now gets it.
                    shownId = 0;
                    shown.reset();
                    if (!queued && !closeWanted)
                        queued = notice;
                } else {
                    owner = from;
                    shownId = reply.value();
                    server = from;
                    shown = notice;
                    sinceShown.start();
                }
                next();
            });
}

void DesktopNotifier::failed(const Notice &notice)
{
    emit notTaken(notice);
}

void DesktopNotifier::serverInvokedAction(uint id, const QString &key, const QDBusMessage &message)
{
    if (id == 0 || id != shownId || message.service() != server)
        return;
    if (key == CancelKey)
        emit actionInvoked();
    else if (key == DefaultKey)
        emit opened();
}

// Closed by the user or the server: not to be sent again, unless it is one to keep and the
// server let it expire.
void DesktopNotifier::serverClosed(uint id, uint reason, const QDBusMessage &message)
{
    if (id == 0 || id != shownId || message.service() != server)
        return;
    shownId = 0;
    const std::optional<Notice> closed = std::exchange(shown, std::nullopt);
    constexpr uint Expired = 1;
    if (reason != Expired || !closed || !closed->keep || queued || closeWanted)
        return;
    // As a new notice: the old id is gone, and with it any button.
    queued = closed;
    const qint64 wait = std::max<qint64>(0, KeptAgainMs - sinceShown.elapsed());
    QTimer::singleShot(wait, this, [this] { next(); });
}
