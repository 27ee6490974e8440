"""The tray icon over D-Bus (StatusNotifierItem), with a stand-in watcher on a private session
bus in place of a desktop's panel."""

import os
import signal
import time
import unittest

import dbus

from harness import DORVEX, Desktop, layout, wait_for

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"


def registered_item(log):
    """The service name a program registered its item under, once it has."""
    if not os.path.exists(log):
        return None
    with open(log) as lines:
        for line in lines:
            fields = line.split()
            if fields[1:2] == ["RegisterStatusNotifierItem"]:
                return fields[2].strip('"')
    return None


class StatusNotifierItem(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop(tray=False).__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
        self.bus = dbus.bus.BusConnection(self.desktop.session_bus)
        self.addCleanup(self.bus.close)
        self.log = os.path.join(self.desktop.tmp, "watcher.log")
        self.watcher = self.start_watcher()

        self.program, self.window = self.desktop.launch(DORVEX)

    def start_watcher(self):
        if os.path.exists(self.log):
            os.remove(self.log)
        return self.desktop.start_watcher(self.log)

    def item(self):
        service = wait_for(lambda: registered_item(self.log), timeout=15,
                           what="the item to register")
        return self.bus.get_object(service, "/StatusNotifierItem")

    def shown(self):
        return self.desktop.is_mapped(self.window)

    def test_item_registers_and_answers(self):
        item = self.item()
        tooltip = item.Get(ITEM, "ToolTip", dbus_interface=dbus.PROPERTIES_IFACE)
        self.assertEqual(str(tooltip[2]), "Dorvex")
        # The window xdotool found by the program's pid: a host can raise it by this id.
        window_id = item.Get(ITEM, "WindowId", dbus_interface=dbus.PROPERTIES_IFACE)
        self.assertEqual(int(window_id), int(self.window))

        item.Activate(0, 0, dbus_interface=ITEM)
        wait_for(lambda: not self.shown(), what="Activate to hide the window")
        item.ContextMenu(0, 0, dbus_interface=ITEM)
        wait_for(self.shown, what="ContextMenu to show the window")
        item.SecondaryActivate(0, 0, dbus_interface=ITEM)
        time.sleep(0.5)
        self.assertTrue(self.shown(), "SecondaryActivate does nothing")

    def test_item_registers_again_with_a_new_watcher(self):
        self.item()
        self.desktop.stop(self.watcher)
        wait_for(lambda: not self.bus.name_has_owner(WATCHER), what="the watcher to go")
        self.watcher = self.start_watcher()
        item = self.item()
        item.Activate(0, 0, dbus_interface=ITEM)
        wait_for(lambda: not self.shown(), what="the item to answer after re-registering")


class StoppedPanel(unittest.TestCase):
    """A panel whose watcher does not answer (busy starting, or stopped) holds up nothing: the
    window shows while it is stopped, and the icon registers once it answers again. Stopped for
    longer than a D-Bus call waits by default, so that no part of the program settles for an
    unanswered question: "[M]" then hides the window into the icon, as it does on any panel."""

    def test_window_shows_while_the_panel_is_stopped(self):
        with Desktop(tray=False) as desktop:
            log = os.path.join(desktop.tmp, "watcher.log")
            watcher = desktop.start_watcher(log)
            watcher.send_signal(signal.SIGSTOP)
            stopped = time.monotonic()
            try:
                program, window = desktop.launch(DORVEX, timeout=20)
                self.assertTrue(desktop.is_mapped(window))
                self.assertIsNone(registered_item(log))
                time.sleep(max(0, stopped + 27 - time.monotonic()))
            finally:
                watcher.send_signal(signal.SIGCONT)
            wait_for(lambda: registered_item(log), timeout=30,
                     what="the item to register once the panel answers")
            self.assertIsNone(program.poll())

            time.sleep(1)
            desktop.xdotool("mousemove", "--window", window, *layout.HIDE, "click", "1")
            wait_for(lambda: not desktop.is_mapped(window), what="[M] to hide the window")
            time.sleep(0.5)
            self.assertNotIn(int(window), desktop.client_list(), "hidden, not minimised")


if __name__ == "__main__":
    unittest.main(verbosity=2)
