#pragma once

// systemd-logind's power-off and what it says of one, over the system bus: the seam, its types
// and the client.

#include <QFuture>
#include <QList>
#include <QString>

#include <chrono>

// How a call on the system bus ended: an empty error when it succeeded.
struct BusReply
{
    bool connected = true; // false when the bus itself could not be reached
    QString error; // the D-Bus error name
    QString message;

    bool succeeded() const { return connected && error.isEmpty(); }
};

// A lock an application holds against shutdown or sleep.
struct Inhibitor
{
    QString what; // colon-separated, such as "shutdown:sleep"
    QString who;
    QString why;
    QString mode; // "block" or "delay"
};

struct LoginSession
{
    quint32 uid = 0;
    QString user;
};

// What logind says of a power-off right now: its CanPowerOff answer, the inhibitors and the
// sessions. reply holds the failure when CanPowerOff got no answer.
struct PowerOffOutlook
{
    BusReply reply;
    QString canPowerOff; // "yes", "no", "challenge", "na"
    QList<Inhibitor> inhibitors;
    QList<LoginSession> sessions;
};

// The two things the program asks of the system's power management: a power-off, and whether
// one would go through now.
class PowerOffClient
{
public:
    virtual ~PowerOffClient() = default;
    // Asks the system to power off without asking applications. Never blocks the caller.
    virtual QFuture<BusReply> forcedPowerOff() = 0;
    // Asks the system whether a power-off would go through now. Never blocks the caller.
    virtual QFuture<PowerOffOutlook> powerOffOutlook() = 0;
};

// systemd-logind's manager on the system bus.
class LogindClient final : public PowerOffClient
{
public:
    QFuture<BusReply> forcedPowerOff() override;
    QFuture<PowerOffOutlook> powerOffOutlook() override;

    // How long a call to logind may go unanswered before it fails with NoReply, and the user is
    // told that logind did not answer.
    static constexpr std::chrono::milliseconds DefaultTimeout {10000};
    std::chrono::milliseconds timeout() const { return replyTimeout; }
    void setTimeout(std::chrono::milliseconds timeout) { replyTimeout = timeout; }

private:
    std::chrono::milliseconds replyTimeout = DefaultTimeout;
};
