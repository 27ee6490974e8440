"""The tray icon in KDE Plasma's own system tray: real kwin_x11 and plasmashell with its default
panel, on a desktop of the test's own. What the user sees there (the icon's pixels where Plasma
says the icon is), what Plasma sends for each click, and what the window does."""

import os
import subprocess
import time
import unittest

from harness import DorvexTest, layout, wait_for
from harness.shells import PLASMA_SERVICES, start_plasma

ITEM = "org.kde.StatusNotifierItem"


class PlasmaTray(DorvexTest):
    desktop_options = dict(wm=False, tray=False, services=PLASMA_SERVICES)

    def setUp(self):
        super().setUp()
        start_plasma(self.desktop)
        self.calls = os.path.join(self.desktop.tmp, "calls.log")
        with open(self.calls, "w") as log:
            self.desktop.start("dbus-monitor", "--session", f"interface='{ITEM}',type=method_call",
                               stdout=log, stderr=subprocess.DEVNULL)
        time.sleep(0.5)
        self.start()

    def icon_box(self):
        """Where Plasma's tray shows the program's icon: the tray's button named by its tip (the
        task manager's wider button for the window has the same name)."""
        buttons = sorted((o["extents"][2], o["extents"])
                         for o in self.desktop.accessible_objects(app="plasmashell")
                         if o["showing"] and o["role"] == "push button" and o["name"] == "Dorvex"
                         and "extents" in o)
        return buttons[0][1] if buttons and buttons[0][0] < 40 else None

    def calls_sent(self):
        with open(self.calls) as log:
            return [line.split("member=")[1].split()[0] for line in log if "member=" in line]

    def click_icon(self, button, double=False):
        x, y, w, h = wait_for(self.icon_box, timeout=20, what="the icon in Plasma's tray")
        self.xdo("mousemove", x + w // 2, y + h // 2)
        time.sleep(0.2)
        before = len(self.calls_sent())
        if double:
            self.xdo("click", "--repeat", 2, "--delay", 80, button)
        else:
            self.xdo("click", button)
        time.sleep(1)
        return [call for call in self.calls_sent()[before:]
                if call in ("Activate", "ContextMenu", "SecondaryActivate")]

    def test_icon_shows_and_clicks_toggle_once(self):
        x, y, w, h = wait_for(self.icon_box, timeout=20, what="the icon in Plasma's tray")
        _, _, rows = self.desktop.pixels()
        shown = [pixel for row in rows[y:y + h] for pixel in row[x:x + w]]
        # Scaled to the tray's size: the icon's light ground, blue frame and red digit.
        ground = sum(pixel == (225, 233, 253) for pixel in shown)
        blue = sum(b > 100 and r < 40 and g < 40 for r, g, b in shown)
        red = sum(r > 150 and g < 20 and b < 20 for r, g, b in shown)
        self.assertTrue(ground > 20 and blue > 20 and red > 5,
                        f"not the icon in Plasma's tray: {ground}, {blue}, {red} pixels")

        self.assertEqual(self.click_icon(1), ["Activate"])
        wait_for(lambda: not self.shown(), what="a left click to hide the window")
        self.assertEqual(self.click_icon(1), ["Activate"])
        wait_for(self.shown, what="a left click to show the window")

        # Plasma sends ContextMenu for each click of a double right click: it toggles once.
        self.assertEqual(self.click_icon(3, double=True), ["ContextMenu", "ContextMenu"])
        self.assertFalse(self.shown(), "a double right click toggled twice")
        self.assertEqual(self.click_icon(3), ["ContextMenu"])
        wait_for(self.shown, what="a right click to show the window")

        # "[M]" hides into the icon, and the window leaves the task bar.
        self.click(layout.HIDE)
        wait_for(lambda: not self.shown() and not self.managed(), timeout=5,
                 what="[M] to hide the window into Plasma's tray")


if __name__ == "__main__":
    unittest.main(verbosity=2)
