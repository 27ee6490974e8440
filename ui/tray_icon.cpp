/*
 * Shows a tray icon by one of two routes and reduces activations to one clicked signal. show()
 * asks the session bus, without blocking, whether a panel hosts status notifier items. The answer
 * leads to a StatusNotifierItem, a QSystemTrayIcon or a later repeat of the question. Both kinds
 * of icon feed activated(), where clicks decides what counts.
 */
#include "tray_icon.h"

#include "status_notifier_item.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QTimer>

static const QString WatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

TrayIcon::TrayIcon(const QIcon &icon, const QString &toolTip, QObject *parent)
    : QObject(parent)
    , image(icon)
    , tip(toolTip)
    , clicks(std::chrono::milliseconds(QApplication::doubleClickInterval()))
{ }

void TrayIcon::show()
{
    askWatcher();
}

void TrayIcon::askWatcher()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage ask = QDBusMessage::createMethodCall(
        WatcherService, QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    ask << WatcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    // NoAutoStart: whether a panel runs now is the question, not whether one could be started.
    ask.setAutoStartService(false);
    constexpr int AnswerWithinMs = 5000;
    auto *reply = new QDBusPendingCallWatcher(bus.asyncCall(ask, AnswerWithinMs), this);
    connect(reply, &QDBusPendingCallWatcher::finished, this, &TrayIcon::watcherAnswered);
}

void TrayIcon::watcherAnswered(QDBusPendingCallWatcher *reply)
{
    reply->deleteLater();
    const QDBusPendingReply<QDBusVariant> host = *reply;
    // A watcher that answers false is no error: the error type below is then NoError, so the code
    // falls through to QSystemTrayIcon, just as it does when no watcher is on the bus.
    if (!host.isError() && host.value().variant().toBool()) {
        item = new StatusNotifierItem(image, tip, QDBusConnection::sessionBus(), this);
        connect(item, &StatusNotifierItem::activated, this, &TrayIcon::activated);
        return;
    }
    const QDBusError::ErrorType error = host.error().type();
    if (error == QDBusError::NoReply || error == QDBusError::Timeout) {
        // A watcher that is there but does not answer (a panel starting, or stopped): Qt's icon
        // would wait for it in turn. Ask again later.
        QTimer::singleShot(std::chrono::seconds(5), this, &TrayIcon::askWatcher);
        return;
    }
    xembed = new QSystemTrayIcon(image, this);
    xembed->setToolTip(tip);
    connect(xembed, &QSystemTrayIcon::activated, this, &TrayIcon::activated);
    xembed->show();
}

void TrayIcon::activated(QSystemTrayIcon::ActivationReason why)
{
    if (clicks.toggles(why))
        emit clicked();
}

void TrayIcon::showMessage(const QString &title, const QString &body, bool critical)
{
    // Only the QSystemTrayIcon route shows messages; with a StatusNotifierItem, or before the
    // watcher has answered, the call does nothing.
    if (xembed && xembed->isVisible())
        xembed->showMessage(title, body,
                            critical ? QSystemTrayIcon::Critical : QSystemTrayIcon::Information);
}
