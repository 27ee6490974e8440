/*
 * Turns the login manager's answers into a verdict on switching off: accepted or not, with
 * sentences for the user when not. A forced power-off is requested first, and only a refusal that
 * the bus error does not explain leads to a second query, whose outlook supplies the reason. The
 * advance check runs the same judgement on an outlook without requesting a power-off. Results
 * arrive through futures, so neither entry point waits for the bus.
 */
#include "exit_windows.h"

#include "logind_client.h"

#include <QCoreApplication>
#include <QPromise>

#include <memory>
#include <unistd.h>

static bool listsShutdown(const Inhibitor &inhibitor)
{
    // The list is split so that only a whole entry matches: "sleep:shutdown" in mode "block"
    // counts, while the same list in any other mode does not.
    return inhibitor.mode == u"block" && inhibitor.what.split(u':').contains(u"shutdown");
}

// Collects every reason against switching off and accepts only if there is none. A failed query
// returns early, since its other fields would say nothing about the system.
PowerOffVerdict judgeOutlook(const PowerOffOutlook &outlook, quint32 ownUid)
{
    if (!outlook.reply.succeeded()) {
        const QString why = describeFailure(outlook.reply);
        return {false,
                why.isEmpty() ? QStringLiteral("The login manager could not be asked: %1")
                                    .arg(outlook.reply.message.simplified())
                              : why};
    }

    // Sessions are told apart by uid but listed by name, so another user with three sessions is
    // named once.
    QStringList others;
    for (const LoginSession &session : outlook.sessions) {
        if (session.uid != ownUid && !others.contains(session.user))
            others << session.user;
    }
    const QString otherUsers = others.join(QStringLiteral(", "));

    QStringList why;
    if (outlook.canPowerOff == u"challenge") {
        why << (others.isEmpty()
                    ? QStringLiteral("Switching off needs an administrator's password, which "
                                     "Dorvex cannot ask for at the target time.")
                    : QStringLiteral("Another user (%1) is logged in, so switching off needs an "
                                     "administrator's password, which Dorvex cannot ask for at "
                                     "the target time.")
                          .arg(otherUsers));
    } else if (outlook.canPowerOff == u"no") {
        why << (others.isEmpty()
                    ? QStringLiteral("Your account is not allowed to switch this computer off.")
                    : QStringLiteral("Another user (%1) is logged in, and your account is not "
                                     "allowed to switch the computer off while they are.")
                          .arg(otherUsers));
    } else if (outlook.canPowerOff == u"na") {
        why << QStringLiteral("This system cannot be switched off from a user's session.");
    } else if (outlook.canPowerOff != u"yes") {
        // Any unknown answer, an empty one included, counts as a refusal.
        why << QStringLiteral("The login manager answered \"%1\" when asked whether it may "
                              "switch off.")
                   .arg(outlook.canPowerOff);
    }
    // Inhibitors are checked whatever the answer was, so "yes" with one blocking shutdown still
    // gives a refusal. The two-argument arg() fills both places in one pass, so a "%2" inside the
    // first text stays as it is.
    for (const Inhibitor &inhibitor : outlook.inhibitors) {
        if (listsShutdown(inhibitor))
            why << QStringLiteral("%1 is holding off shutdown: %2.")
                       .arg(inhibitor.who, inhibitor.why);
    }
    return {why.isEmpty(), why.join(u' ')};
}

// Returns an empty string for an error it has no words for; callers test for that and then use the
// reply's message or ask for the outlook.
QString describeFailure(const BusReply &reply)
{
    if (!reply.connected)
        return QStringLiteral("The system bus cannot be reached, so the login manager cannot be "
                              "asked to switch off.");
    const QString &error = reply.error;
    if (error == u"org.freedesktop.DBus.Error.ServiceUnknown"
        || error == u"org.freedesktop.DBus.Error.NameHasNoOwner")
        return QStringLiteral("The login manager (systemd-logind) is not running.");
    if (error == u"org.freedesktop.DBus.Error.NoReply"
        || error == u"org.freedesktop.DBus.Error.Timeout"
        || error == u"org.freedesktop.DBus.Error.TimedOut")
        return QStringLiteral("The login manager did not answer within 10 seconds.");
    return {};
}

// Words for a refusal whose reason the outlook did not show.
static QString describeRefusal(const BusReply &reply)
{
    if (reply.error == u"org.freedesktop.DBus.Error.InteractiveAuthorizationRequired")
        return QStringLiteral("Switching off needs an administrator's password, which Dorvex "
                              "cannot ask for at the target time.");
    if (reply.error == u"org.freedesktop.DBus.Error.AccessDenied")
        return QStringLiteral("Your account is not allowed to switch this computer off.");
    return QStringLiteral("The login manager refused: %1").arg(reply.message.simplified());
}

// Shared because the nested continuations both need the promise, which must live until the last of
// them has run; destroying it unfinished would cancel the future.
template<typename T>
static std::shared_ptr<QPromise<T>> startedPromise()
{
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    return promise;
}

template<typename T>
static void fulfil(QPromise<T> &promise, const T &value)
{
    promise.addResult(value);
    promise.finish();
}

QFuture<PowerOffVerdict> ExitWindowsWithPrivilege(quint32 Flags, PowerOffClient &power)
{
    // The match is exact: a missing or additional flag is refused at once, before the client is
    // called.
    if (Flags != (EWX_FORCE | EWX_POWEROFF))
        return QtFuture::makeReadyFuture(
            PowerOffVerdict {false, QStringLiteral("Only a forced power-off can be asked for.")});

    // The client is captured by reference and used again after a refusal, so it must outlive the
    // pending call.
    auto promise = startedPromise<PowerOffVerdict>();
    // The continuations run on the thread that finished the call: the user-interface thread.
    power.forcedPowerOff().then([promise, &power](const BusReply &reply) {
        if (reply.succeeded())
            return fulfil(*promise, PowerOffVerdict {});
        if (const QString why = describeFailure(reply); !why.isEmpty())
            return fulfil(*promise, PowerOffVerdict {false, why});
        // A bare "access denied" does not say what to do; logind's state does.
        power.powerOffOutlook().then([promise, reply](const PowerOffOutlook &outlook) {
            // The verdict stays a refusal even if the outlook now finds no obstacle; the words
            // then come from the original reply.
            const PowerOffVerdict verdict = judgeOutlook(outlook, ::getuid());
            fulfil(
                *promise,
                PowerOffVerdict {false, verdict.accepted ? describeRefusal(reply) : verdict.why});
        });
    });
    return promise->future();
}

QFuture<PowerOffVerdict> CheckPowerOff(PowerOffClient &power)
{
    return power.powerOffOutlook().then(
        [](const PowerOffOutlook &outlook) { return judgeOutlook(outlook, ::getuid()); });
}
