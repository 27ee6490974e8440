// The click rule: which tray activations toggle the window.
#pragma once

#include <QSystemTrayIcon>

#include <chrono>
#include <optional>

// Which tray activations toggle the window. Left and right clicks toggle, the middle button never
// does, and a double click with either button toggles once. XEmbed hosts report a left double
// click as Trigger then DoubleClick, but StatusNotifierItem hosts send a call for each click of a
// double click (Activate from xfce4-panel and lxqt-panel, ContextMenu from Plasma for the right
// button), so a second activation of the same button within the double-click interval of one
// that toggled is taken as the rest of that double click.
class TrayClicks
{
public:
    explicit TrayClicks(std::chrono::milliseconds doubleClickInterval)
        : interval(doubleClickInterval)
    { }

    bool toggles(QSystemTrayIcon::ActivationReason why,
                 std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now());

private:
    bool startsClick(std::optional<std::chrono::steady_clock::time_point> &last,
                     std::chrono::steady_clock::time_point at) const;

    std::chrono::milliseconds interval;
    std::optional<std::chrono::steady_clock::time_point> lastTrigger;
    std::optional<std::chrono::steady_clock::time_point> lastContext;
};
