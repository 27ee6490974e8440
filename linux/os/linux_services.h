#pragma once

// The real services of a Linux desktop, made and owned in one place for the program.

#include "alert_sound.h"
#include "logind_client.h"
#include "system_services.h"
#include "wall_clock.h"
#include "window_move.h"

#include <memory>

class DesktopNotifier;
class DesktopTrayHost;

// The services of a Linux desktop: Qt for the clock and the window, libcanberra for the sound,
// systemd-logind over the system bus for the power-off, the session bus for notifications and the
// tray.
class LinuxServices final
{
public:
    LinuxServices();
    ~LinuxServices();

    // The notifications and the tray host are made here, when first asked for: they watch the
    // session bus from then on.
    SystemServices services();
    LogindClient &logind() { return logindClient; }

private:
    SystemClock clock;
    CanberraSound sound;
    DesktopWindowMover mover;
    LogindClient logindClient;
    std::unique_ptr<DesktopNotifier> notifier;
    std::unique_ptr<DesktopTrayHost> trayHost;
};
