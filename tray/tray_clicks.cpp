#include "tray_clicks.h"

bool TrayClicks::toggles(QSystemTrayIcon::ActivationReason why,
                         std::chrono::steady_clock::time_point at)
{
    switch (why) {
    case QSystemTrayIcon::Trigger:
        // Measured from the click that toggled, so that a third quick click starts a new one, as
        // it does on XEmbed hosts.
        if (lastTrigger && at - *lastTrigger < interval)
            return false;
        lastTrigger = at;
        return true;
    case QSystemTrayIcon::Context:
        return true;
    case QSystemTrayIcon::DoubleClick:
    case QSystemTrayIcon::MiddleClick:
    case QSystemTrayIcon::Unknown:
        return false;
    }
    return false;
}
