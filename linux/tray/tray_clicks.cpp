#include "tray_clicks.h"

bool TrayClicks::toggles(QSystemTrayIcon::ActivationReason why,
                         std::chrono::steady_clock::time_point at)
{
    switch (why) {
    case QSystemTrayIcon::Trigger:
        return startsClick(lastTrigger, at);
    case QSystemTrayIcon::Context:
        return startsClick(lastContext, at);
    case QSystemTrayIcon::DoubleClick:
    case QSystemTrayIcon::MiddleClick:
    case QSystemTrayIcon::Unknown:
        return false;
    }
    return false;
}

// Measured from the click that toggled, so that a third quick click starts a new one, as it does
// on XEmbed hosts.
bool TrayClicks::startsClick(std::optional<std::chrono::steady_clock::time_point> &last,
                             std::chrono::steady_clock::time_point at) const
{
    if (last && at - *last < interval)
        return false;
    last = at;
    return true;
}
