/*
 * Passes on exactly force plus power-off; other flags yield a finished false at once.
 */
#include "exit_windows.h"

#include "system_services.h"

QFuture<bool> ExitWindowsWithPrivilege(quint32 Flags, SystemServices &system)
{
    if (Flags != (EWX_FORCE | EWX_POWEROFF))
        return QtFuture::makeReadyFuture(false);
    return system.forcedPowerOff();
}
