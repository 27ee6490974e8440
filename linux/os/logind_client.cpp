#include "logind_client.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPromise>

#include <cstdio>
#include <memory>

static void reportRefusal(const QString &name, const QString &message)
{
    std::fprintf(stderr, "dorvex: power-off request failed: %s: %s\n", qPrintable(name),
                 qPrintable(message.simplified()));
    std::fflush(stderr);
}

static const QString Logind = QStringLiteral("org.freedesktop.login1");
static const QString LogindPath = QStringLiteral("/org/freedesktop/login1");
static const QString LogindManager = QStringLiteral("org.freedesktop.login1.Manager");

static BusReply replyOf(const QDBusPendingCall &call)
{
    if (!call.isError())
        return {};
    return {true, call.error().name(), call.error().message()};
}

static BusReply unreachable(const QDBusConnection &bus)
{
    return {false, bus.lastError().name(), bus.lastError().message()};
}

// The system bus, connected. Qt's own connection to it stays broken once the bus has gone, even
// when it comes back (a restart of the machine's D-Bus): every later power-off would fail with
// the bus out of reach. A connection of our own is then made, and made again if it broke too.
static QDBusConnection systemBus()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (bus.isConnected())
        return bus;
    static const QString Name = QStringLiteral("dorvex-system-bus");
    if (QDBusConnection own(Name); own.isConnected())
        return own;
    QDBusConnection::disconnectFromBus(Name);
    return QDBusConnection::connectToBus(QDBusConnection::SystemBus, Name);
}

// Calls a method of logind's manager and hands the finished call to done, on this thread.
template<typename Done>
static void callLogind(QDBusConnection &bus, std::chrono::milliseconds timeout,
                       const QString &method, const QVariantList &arguments, Done done)
{
    QDBusMessage call = QDBusMessage::createMethodCall(Logind, LogindPath, LogindManager, method);
    call.setArguments(arguments);
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, int(timeout.count())));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [done](QDBusPendingCallWatcher *reply) {
                         done(*reply);
                         reply->deleteLater();
                     });
}

QFuture<BusReply> LogindClient::forcedPowerOff()
{
    QDBusConnection bus = systemBus();
    if (!bus.isConnected()) {
        reportRefusal(bus.lastError().name(), bus.lastError().message());
        return QtFuture::makeReadyFuture(unreachable(bus));
    }

    auto promise = std::make_shared<QPromise<BusReply>>();
    promise->start();
    // Not interactive: logind neither asks the user nor waits for applications.
    callLogind(bus, replyTimeout, QStringLiteral("PowerOff"), {false},
               [promise](const QDBusPendingCall &call) {
                   const BusReply reply = replyOf(call);
                   if (!reply.succeeded())
                       reportRefusal(reply.error, reply.message);
                   promise->addResult(reply);
                   promise->finish();
               });
    return promise->future();
}

// ListInhibitors' rows: what, who, why, mode, uid, pid.
static const QDBusArgument &operator>>(const QDBusArgument &argument, Inhibitor &inhibitor)
{
    quint32 uid = 0, pid = 0;
    argument.beginStructure();
    argument >> inhibitor.what >> inhibitor.who >> inhibitor.why >> inhibitor.mode >> uid >> pid;
    argument.endStructure();
    return argument;
}

// ListSessions' rows: id, uid, user, seat, object path.
static const QDBusArgument &operator>>(const QDBusArgument &argument, LoginSession &session)
{
    QString id, seat;
    QDBusObjectPath path;
    argument.beginStructure();
    argument >> id >> session.uid >> session.user >> seat >> path;
    argument.endStructure();
    return argument;
}

// The list in a reply of the given signature; empty for any other.
template<typename Row>
static QList<Row> rowsIn(const QDBusMessage &reply, QStringView signature)
{
    if (reply.signature() != signature)
        return {};
    return qdbus_cast<QList<Row>>(reply.arguments().constFirst());
}

QFuture<PowerOffOutlook> LogindClient::powerOffOutlook()
{
    QDBusConnection bus = systemBus();
    if (!bus.isConnected())
        return QtFuture::makeReadyFuture(PowerOffOutlook {unreachable(bus), {}, {}, {}});

    // Three questions asked at once; the answer is ready when the last of them is.
    struct Pending
    {
        QPromise<PowerOffOutlook> promise;
        PowerOffOutlook outlook;
        int open = 3;
        void answered()
        {
            if (--open > 0)
                return;
            promise.addResult(outlook);
            promise.finish();
        }
    };
    auto pending = std::make_shared<Pending>();
    pending->promise.start();
    QFuture<PowerOffOutlook> future = pending->promise.future();
    callLogind(bus, replyTimeout, QStringLiteral("CanPowerOff"), {},
               [pending](const QDBusPendingCall &call) {
                   pending->outlook.reply = replyOf(call);
                   if (!call.isError())
                       pending->outlook.canPowerOff = QDBusPendingReply<QString>(call).value();
                   pending->answered();
               });
    callLogind(bus, replyTimeout, QStringLiteral("ListInhibitors"), {},
               [pending](const QDBusPendingCall &call) {
                   if (!call.isError())
                       pending->outlook.inhibitors
                           = rowsIn<Inhibitor>(QDBusPendingReply<>(call).reply(), u"a(ssssuu)");
                   pending->answered();
               });
    callLogind(bus, replyTimeout, QStringLiteral("ListSessions"), {},
               [pending](const QDBusPendingCall &call) {
                   if (!call.isError())
                       pending->outlook.sessions
                           = rowsIn<LoginSession>(QDBusPendingReply<>(call).reply(), u"a(susso)");
                   pending->answered();
               });
    return future;
}
