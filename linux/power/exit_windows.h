#pragma once

// The power-off request and the check before it: logind's answers turned into a verdict in
// words.

#include <QFuture>
#include <QString>
#include <QtGlobal>

class PowerOffClient;
struct BusReply;
struct PowerOffOutlook;

inline constexpr quint32 EWX_FORCE = 4;
inline constexpr quint32 EWX_POWEROFF = 8;

// Whether a power-off went or would go through, and if not, why, in words a user can act on.
struct PowerOffVerdict
{
    bool accepted = true;
    QString why;

    bool operator==(const PowerOffVerdict &) const = default;
};

// Asks the system to end the session as the exit flags say. Linux needs no privilege to be
// enabled first: whether the caller may power off is logind's and polkit's decision. Only a
// forced power-off can be asked for; any other flags are refused at once. When logind refuses,
// the verdict says why, asking logind what stands in the way where its error does not tell.
QFuture<PowerOffVerdict> ExitWindowsWithPrivilege(quint32 Flags, PowerOffClient &power);

// Asks whether a forced power-off would go through now, without asking for it.
QFuture<PowerOffVerdict> CheckPowerOff(PowerOffClient &power);

// The verdict on what logind says; ownUid is the user the program runs as.
PowerOffVerdict judgeOutlook(const PowerOffOutlook &outlook, quint32 ownUid);
// Why a call to logind failed, for failures that say it themselves (no bus, no logind, no
// answer); empty for a refusal whose reason only logind's state tells.
QString describeFailure(const BusReply &reply);
