// The click rule: which tray activations toggle the window.
#pragma once

#include <QSystemTrayIcon>

#include <chrono>
#include <optional>

// Which tray activations toggle the window. Left and right clicks toggle, the middle button never
// does, and a double click toggles once. XEmbed hosts report a double click as Trigger then
// DoubleClick, but StatusNotifierItem hosts (xfce4-panel, lxqt-panel) send Activate for each of
// its clicks, so a second Trigger within the double-click interval of one that toggled is taken
// as the rest of that double click.
class TrayClicks
{
public:
    explicit TrayClicks(std::chrono::milliseconds doubleClickInterval)
        : interval(doubleClickInterval)
    { }

    bool toggles(QSystemTrayIcon::ActivationReason why,
                 std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now());

private:
    std::chrono::milliseconds interval;
    std::optional<std::chrono::steady_clock::time_point> lastTrigger;
};
