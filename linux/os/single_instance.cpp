#include "single_instance.h"

#include <QCryptographicHash>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

SingleInstance::SingleInstance(QObject *parent)
    : QObject(parent)
{ }

SingleInstance::~SingleInstance()
{
    release();
}

// The display's name is outside input: every byte but a letter or a digit is written as "_" and
// two hex digits, so that nothing in it can add an element or end the name, and two displays
// never share one. The kind comes first, so the element starts with a letter.
static QString sessionElement(const QString &kind, const QString &display)
{
    QString element = kind + u'_';
    for (const char byte : display.toUtf8()) {
        const auto c = static_cast<unsigned char>(byte);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            element += QLatin1Char(char(c));
        else
            element += QStringLiteral("_%1").arg(c, 2, 16, QLatin1Char('0')).toUpper();
    }
    return element;
}

QString SingleInstance::serviceName(const QString &waylandDisplay, const QString &x11Display)
{
    const QString id = QString::fromLatin1(ApplicationId);
    QString kind, display;
    if (!waylandDisplay.isEmpty()) {
        kind = QStringLiteral("Wayland");
        display = waylandDisplay;
    } else if (!x11Display.isEmpty()) {
        // ":0" and ":0.0" are the same X server; the screen is not part of it.
        kind = QStringLiteral("X11");
        display = x11Display;
        const qsizetype colon = display.lastIndexOf(u':');
        if (const qsizetype dot = display.indexOf(u'.', colon + 1); colon >= 0 && dot > colon)
            display.truncate(dot);
    } else {
        return id;
    }
    QString name = id + u'.' + sessionElement(kind, display);
    // A bus name has at most 255 characters: a display too long for that goes by its hash.
    if (name.size() > 255)
        name = id + u'.' + kind + u'_'
            + QString::fromLatin1(
                   QCryptographicHash::hash(display.toUtf8(), QCryptographicHash::Sha256).toHex());
    return name;
}

QString SingleInstance::sessionServiceName()
{
    return serviceName(qEnvironmentVariable("WAYLAND_DISPLAY"), qEnvironmentVariable("DISPLAY"));
}

// Runs events until name is no longer owner's (a unique name): free, or another's; or until
// call, where there is one, has its answer; or until deadline. Says whether the name moved.
static bool waitForOwner(QDBusConnection bus, const QString &name, const QString &owner,
                         QDeadlineTimer deadline, const QDBusPendingCallWatcher *call = nullptr)
{
    const auto moved = [&] { return bus.interface()->serviceOwner(name).value() != owner; };
    const auto over = [&] { return (call && call->isFinished()) || deadline.hasExpired(); };
    QEventLoop loop;
    QDBusServiceWatcher watcher(name, bus, QDBusServiceWatcher::WatchForOwnerChange);
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceOwnerChanged, &loop, &QEventLoop::quit);
    if (call)
        QObject::connect(call, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
    // The change may have come before the watch was in place, and an answer or an error may
    // never come (a process that ends while its call waits is not always told): look again now
    // and then.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (over() || moved())
            loop.quit();
    });
    poll.start(50);
    if (!over() && !moved())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return moved();
}

// The object is exported before the name is owned, so that a start that finds the name owned
// can always call it.
SingleInstance::Start SingleInstance::start(const QVariantMap &launch, QDBusConnection bus,
                                            int timeout)
{
    // Without a session bus (a bare X session, a test's own display) each start runs its own.
    if (!bus.isConnected())
        return Start::First;
    service = sessionServiceName();
    const QString path = QString::fromLatin1(ObjectPath);
    bus.registerObject(path, this, QDBusConnection::ExportScriptableSlots);
    const QDeadlineTimer deadline(timeout);
    for (;;) {
        const auto reply
            = bus.interface()->registerService(service, QDBusConnectionInterface::DontQueueService,
                                               QDBusConnectionInterface::DontAllowReplacement);
        if (!reply.isValid() || reply.value() == QDBusConnectionInterface::ServiceRegistered) {
            // Where the bus would not say, a clock that later starts cannot find still works.
            if (reply.isValid())
                ownedOn = bus.name();
            else
                bus.unregisterObject(path);
            return Start::First;
        }

        // Asked of the owner itself, not of the name: the one to wait for if it is leaving.
        const QString owner = bus.interface()->serviceOwner(service).value();
        if (owner.isEmpty()) {
            // Gone between the two questions.
            if (deadline.hasExpired())
                break;
            continue;
        }
        QDBusMessage activate = QDBusMessage::createMethodCall(
            owner, path, QStringLiteral("org.freedesktop.Application"), QStringLiteral("Activate"));
        activate << launch;
        // Events go on meanwhile: nothing of this start's own is there yet to be disturbed by them.
        const QDBusPendingCallWatcher call(
            bus.asyncCall(activate, int(std::max<qint64>(deadline.remainingTime(), 1))));
        waitForOwner(bus, service, owner, deadline, &call);
        if (call.isFinished() && !call.isError()) {
            bus.unregisterObject(path);
            return Start::HandedOver;
        }
        failure = call.isFinished()
            ? call.error().name() + QStringLiteral(": ") + call.error().message()
            : QStringLiteral("org.freedesktop.DBus.Error.NoReply: no answer from %1").arg(owner);
        // A clock on its way out no longer answers, or has already gone: once it has let go of
        // the name, the name is free for this start. One that keeps it without answering has
        // hung.
        if (!waitForOwner(bus, service, owner, deadline))
            break;
    }
    bus.unregisterObject(path);
    return Start::Failed;
}

void SingleInstance::release()
{
    if (!ownedOn)
        return;
    QDBusConnection bus(*ownedOn);
    ownedOn.reset();
    if (!bus.isConnected())
        return;
    // Not waited for: the bus takes it before the end of this connection, whatever comes after.
    bus.interface()->asyncCall(QStringLiteral("ReleaseName"), service);
    bus.unregisterObject(QString::fromLatin1(ObjectPath));
}

QVariantMap SingleInstance::platformData()
{
    QVariantMap data;
    if (const QString id = qEnvironmentVariable("DESKTOP_STARTUP_ID"); !id.isEmpty())
        data.insert(QStringLiteral("desktop-startup-id"), id);
    if (const QString token = qEnvironmentVariable("XDG_ACTIVATION_TOKEN"); !token.isEmpty())
        data.insert(QStringLiteral("activation-token"), token);
    return data;
}

QString SingleInstance::activationToken(const QVariantMap &platformData)
{
    const QString token = platformData.value(QStringLiteral("activation-token")).toString();
    return token.isEmpty() ? platformData.value(QStringLiteral("desktop-startup-id")).toString()
                           : token;
}

void SingleInstance::Activate(const QVariantMap &platform_data)
{
    emit activated(activationToken(platform_data));
}

// Dorvex opens no files: asked to, it shows itself, as for a plain start.
void SingleInstance::Open(const QStringList &, const QVariantMap &platform_data)
{
    emit activated(activationToken(platform_data));
}

// It has no actions; an action it does not know is not a request to show the window.
void SingleInstance::ActivateAction(const QString &, const QVariantList &, const QVariantMap &) { }
