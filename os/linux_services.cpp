/*
 * Hands out the desktop services as one bundle, making the notifier and tray host on first request
 * and reusing them afterwards.
 */
#include "linux_services.h"

#include "notifier.h"
#include "tray_host.h"

LinuxServices::LinuxServices() = default;

LinuxServices::~LinuxServices() = default;

SystemServices LinuxServices::services()
{
    if (!notifier)
        notifier = std::make_unique<DesktopNotifier>();
    if (!trayHost)
        trayHost = std::make_unique<DesktopTrayHost>();
    return {clock, sound, mover, logindClient, *notifier, *trayHost};
}
