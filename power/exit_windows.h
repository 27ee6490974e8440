#pragma once

#include <QFuture>
#include <QtGlobal>

class SystemServices;

inline constexpr quint32 EWX_FORCE = 4;
inline constexpr quint32 EWX_POWEROFF = 8;

// Asks the system to end the session as the exit flags say. Linux needs no privilege to be
// enabled first: whether the caller may power off is logind's and polkit's decision. Only a
// forced power-off can be asked for; any other flags resolve to false at once. Resolves to true
// when the system accepted the request.
QFuture<bool> ExitWindowsWithPrivilege(quint32 Flags, SystemServices &system);
