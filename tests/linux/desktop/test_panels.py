"""The tray icon in real panels' trays, xfce4-panel and lxqt-panel, which host it as a
StatusNotifierItem: what the user sees there, what the panel sends for each click and what the
window does."""

import os
import subprocess
import time
import unittest

import dbus

from harness import DORVEX, Desktop, drawn_pixels, wait_for

ITEM = "org.kde.StatusNotifierItem"


class PanelTray:
    panel = None
    wm = True

    def setUp(self):
        self.desktop = Desktop(wm=self.wm, tray=self.panel).__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
        self.bus = dbus.bus.BusConnection(self.desktop.session_bus)
        self.addCleanup(self.bus.close)
        self.calls = os.path.join(self.desktop.tmp, "calls.log")
        with open(self.calls, "w") as log:
            self.desktop.start("dbus-monitor", "--session", f"interface='{ITEM}',type=method_call",
                               stdout=log, stderr=subprocess.DEVNULL)
        time.sleep(0.5)
        self.empty_panel = self.desktop.pixels(self.desktop.panel_window)
        self.program, self.window = self.desktop.launch(DORVEX)

    def icon(self):
        """The panel's pixels that the program's icon changed: (count, centre on the screen)."""
        w, h, rows = self.desktop.pixels(self.desktop.panel_window)
        changed = [(x, y) for y in range(h) for x in range(w)
                   if rows[y][x] != self.empty_panel[2][y][x]]
        if not changed:
            return None
        px, py, _, _ = self.desktop.geometry(self.desktop.panel_window)
        xs, ys = [x for x, _ in changed], [y for _, y in changed]
        box = (min(xs), min(ys), max(xs) + 1, max(ys) + 1)
        drawn = drawn_pixels((box[2] - box[0], box[3] - box[1],
                              [row[box[0]:box[2]] for row in rows[box[1]:box[3]]]))
        return drawn, (px + (box[0] + box[2]) // 2, py + (box[1] + box[3]) // 2)

    def item(self):
        """The program's item as the panel's watcher lists it."""
        def registered():
            items = self.bus.get_object("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher")
            return list(items.Get("org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems",
                                  dbus_interface=dbus.PROPERTIES_IFACE))
        entry = str(wait_for(registered, timeout=15, what="the item to register")[0])
        service, _, path = entry.partition("/")
        return self.bus.get_object(service, "/" + path if path else "/StatusNotifierItem")

    def calls_sent(self):
        with open(self.calls) as log:
            return [line.split("member=")[1].split()[0] for line in log if "member=" in line]

    def click(self, button, double=False):
        _, (x, y) = wait_for(self.icon, what="the icon in the panel")
        self.desktop.xdotool("mousemove", x, y)
        time.sleep(0.2)
        sent = len(self.calls_sent())
        if double:
            self.desktop.xdotool("click", "--repeat", 2, "--delay", 80, button)
        else:
            self.desktop.xdotool("click", button)
        time.sleep(1.0)
        return self.calls_sent()[sent:]

    def shown(self):
        return self.desktop.is_mapped(self.window)

    def test_icon_is_drawn(self):
        pixmaps = self.item().Get(ITEM, "IconPixmap", dbus_interface=dbus.PROPERTIES_IFACE)
        opaque = [sum(1 for i in range(0, len(data), 4) if data[i] >= 0x80)  # ARGB, big-endian
                  for _, _, data in pixmaps]
        self.assertTrue(opaque and min(opaque) > 0, f"opaque pixels per size: {opaque}")
        wait_for(lambda: (self.icon() or (0,))[0] >= 30, what="the icon drawn in the panel")

    def test_clicks(self):
        self.assertEqual(self.click(1), ["Activate"])
        wait_for(lambda: not self.shown(), what="a left click to hide the window")
        self.click(1)
        wait_for(self.shown, what="a left click to show the window")

        self.click(2)
        self.assertTrue(self.shown(), "a middle click does nothing")

        sent = self.click(3)
        self.desktop.xdotool("key", "Escape")  # closes a menu of the panel's own, if one opened
        time.sleep(0.3)
        if self.right_click_reported:
            self.assertEqual(sent, ["ContextMenu"])
            wait_for(lambda: not self.shown(), what="a right click to hide the window")
            self.click(3)
            wait_for(self.shown, what="a right click to show the window")
        else:
            self.assertEqual(sent, [], "this panel keeps the right button to itself")
            self.assertTrue(self.shown())

        # The panel sends one Activate per click of a double click.
        self.assertEqual(self.click(1, double=True), ["Activate", "Activate"])
        self.assertFalse(self.shown(), "a double click toggles once")
        time.sleep(0.5)
        self.assertFalse(self.shown())


class Xfce4Panel(PanelTray, unittest.TestCase):
    panel = "xfce4-panel"
    wm = "xfwm4"
    # xfce4-panel 4.18 opens the item's menu, or its own, on the right button and tells the item
    # nothing.
    right_click_reported = False


class LxqtPanel(PanelTray, unittest.TestCase):
    panel = "lxqt-panel"
    # lxqt-panel 1.2 sends ContextMenu only to an item that announces no menu.
    right_click_reported = True


if __name__ == "__main__":
    unittest.main(verbosity=2)
