"""What the user is told, and where the window goes, when the desktop lacks a notification area
or a notification server: on a real X desktop with openbox, trayer, lxpanel, lxqt-panel or no tray
host, and a mocked logind."""

import subprocess
import time
import unittest

from harness import RED, DorvexTest, layout, wait_for

HIDE = layout.HIDE
DENIED = "org.freedesktop.DBus.Error.AccessDenied"


class OnDesktop(DorvexTest):
    def restored_by_window_manager(self):
        """Asks the window manager to activate the window, as a task bar or overview does."""
        self.xdo("windowactivate", self.window)
        wait_for(lambda: self.shown() and not self.iconic(), timeout=5,
                 what="the window manager to bring the window back")

    def shot(self, window):
        """The window's pixels; nothing if it went meanwhile (import can then wait forever)."""
        try:
            return subprocess.run(["import", "-window", str(window), "-depth", "8", "rgb:-"],
                                  env=self.desktop.env, capture_output=True, timeout=5).stdout
        except subprocess.TimeoutExpired:
            return b""

    def balloons(self):
        """The program's tooltip-type windows: Qt's tray message balloons."""
        return [window for window in self.desktop.windows(".*", pid=self.program.pid)
                if window != self.window and "TOOLTIP" in self.prop(window, "_NET_WM_WINDOW_TYPE")]


class NoTrayHost(OnDesktop):
    desktop_options = dict(tray=False)

    def test_minimise_leaves_the_window_in_the_window_list(self):
        self.start()
        self.click(HIDE)
        wait_for(lambda: self.iconic() and not self.shown(), timeout=5,
                 what="[M] to minimise the window")
        self.assertTrue(self.managed(), "the window is still in _NET_CLIENT_LIST")
        self.restored_by_window_manager()

        # A tray host that starts later takes the icon, and "[M]" hides into it again.
        self.desktop.start_tray()
        time.sleep(1)
        self.click(HIDE)
        wait_for(lambda: not self.shown() and not self.managed(), timeout=5,
                 what="[M] to hide the window once a tray host runs")


class TrayHostGoes(OnDesktop):
    def test_hidden_window_comes_back_minimised(self):
        self.start()
        self.click(HIDE)
        wait_for(lambda: not self.shown() and not self.managed(), timeout=5,
                 what="[M] to hide the window into the tray")
        gone = time.monotonic()
        self.desktop.stop_tray()
        wait_for(lambda: self.managed() and self.iconic(), timeout=10,
                 what="the window to come back minimised")
        print(f"\nback in the window list {time.monotonic() - gone:.2f} s after the tray went")
        self.assertLess(time.monotonic() - gone, 2 + 3)  # 2 s asked, with room for a loaded machine
        self.restored_by_window_manager()

    def test_a_host_of_the_other_kind_does_not_count(self):
        # The icon docked by XEmbed; a StatusNotifierItem host that comes later cannot take it.
        self.start()
        self.desktop.start_watcher()
        self.click(HIDE)
        wait_for(lambda: not self.shown() and not self.managed(), timeout=5,
                 what="[M] to hide the window into the tray")
        self.desktop.stop_tray()
        wait_for(lambda: self.managed() and self.iconic(), timeout=5,
                 what="the window to come back minimised")


class StatusNotifierHostGoes(OnDesktop):
    """A panel's StatusNotifierWatcher with a host stands in for the notification area."""
    desktop_options = dict(tray=False)

    def test_hidden_window_comes_back_minimised(self):
        watcher = self.desktop.start_watcher()
        self.start()
        self.click(HIDE)
        wait_for(lambda: not self.shown() and not self.managed(), timeout=5,
                 what="[M] to hide the window, the icon being on D-Bus")
        self.desktop.stop(watcher)
        wait_for(lambda: self.managed() and self.iconic(), timeout=5,
                 what="the window to come back minimised")

    def test_a_host_that_shows_nothing_does_not_count(self):
        # As kded5's watcher, which reports a host after Plasma's tray widget is gone.
        self.desktop.start_watcher(shows=False)
        self.start()
        time.sleep(1)
        self.click(HIDE)
        wait_for(lambda: self.managed() and self.iconic(), timeout=5,
                 what="[M] to minimise the window, no host having taken its icon")


class WindowBackBesideTheMessage:
    """With no notification server, on a tray whose messages go after a few seconds."""

    def test_countdown_brings_the_hidden_window_back_beside_the_message(self):
        # A tray message goes after a few seconds: the window, where the countdown shows and can
        # be stopped, comes back in front too, and what the user types into keeps the keyboard.
        self.start("2026-12-16 22:20:00")
        self.arm(22, 30)
        # Set while the window is shown and ticks each second: hidden, it sleeps until a moment
        # of the clock it read at the hide.
        self.clock.set("2026-12-16 22:28:48")
        self.click(HIDE)
        wait_for(lambda: not self.managed(), timeout=5, what="[M] to hide the window")
        self.desktop.start("xmessage", "-geometry", "+600+400", "the user's work")
        work = self.desktop.window("xmessage")
        self.xdo("windowactivate", "--sync", work)
        self.assertLess(self.clock.now().strftime("%T"), "22:29:00", "hidden too late to look")

        # 22:29:00 begins the countdown.
        wait_for(self.balloons, timeout=20, what="the countdown's message at the tray icon")
        wait_for(lambda: self.shown() and not self.iconic(), timeout=5,
                 what="the countdown to bring the window back")
        self.assertTrue(self.digits_are(RED))
        time.sleep(1)
        self.assertEqual(self.xdo("getactivewindow"), work, "the window took the keyboard")


class NoNotificationServer(WindowBackBesideTheMessage, OnDesktop):
    desktop_options = dict(logind=True)

    def test_tray_message_instead(self):
        self.desktop.logind_refuses(DENIED)
        self.start("2026-12-16 22:20:00")
        self.arm(22, 30)
        self.clock.set("2026-12-16 22:29:48")
        balloon = wait_for(lambda: (self.balloons() or [None])[0], timeout=10,
                           what="the countdown's message at the tray icon")
        self.assertLess(self.clock.now().strftime("%T"), "22:29:58", "armed too late to look")
        x, y, w, h = self.desktop.geometry(balloon)
        print(f"\ntray message {w}x{h} at {x},{y}")
        first = self.shot(balloon)
        self.assertGreater(w, 100)
        # The refusal's own message follows the countdown's.
        self.clock.set("2026-12-16 22:29:58")
        wait_for(lambda: any(self.shot(b) not in (first, b"") for b in self.balloons()),
                 timeout=15, what="the refusal's message at the tray icon")


class Lxde(WindowBackBesideTheMessage, OnDesktop):
    """LXDE as Debian installs it: openbox and lxpanel, whose tray shows a message for 8 s, and no
    notification server."""
    desktop_options = dict(logind=True, tray="lxpanel")


class StatusNotifierPanelWithoutNotificationServer(OnDesktop):
    """lxqt-panel holds the icon as a StatusNotifierItem, which has no balloons, and no server
    takes notifications: the countdown brings the hidden window back, and the refusal is told
    in a message box, read here as a screen reader reads it."""
    desktop_options = dict(tray="lxqt-panel", logind=True)

    def test_countdown_shows_the_window_and_the_refusal_a_message_box(self):
        self.desktop.start_accessibility_bus()
        self.desktop.logind_refuses(DENIED)
        self.start("2026-12-16 22:20:00", env={"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"})
        self.arm(22, 30)
        wait_for(self.desktop.status_notifier_host, timeout=10, what="lxqt-panel's host")
        time.sleep(0.5)
        # Set while the window is shown and ticks each second: hidden, it sleeps until a moment
        # of the clock it read at the hide.
        self.clock.set("2026-12-16 22:28:48")
        self.click(HIDE)
        wait_for(lambda: not self.managed(), timeout=5, what="[M] to hide the window")
        self.assertLess(self.clock.now().strftime("%T"), "22:29:00", "hidden too late to look")

        # 22:29:00 begins the countdown.
        wait_for(lambda: self.shown() and not self.iconic(), timeout=15,
                 what="the countdown to bring the window back")
        self.assertTrue(self.digits_are(RED))
        self.clock.set("2026-12-16 22:29:57")

        box = wait_for(self.dialog, timeout=15,
                       what="the refusal's message box")
        self.assertIn("Dorvex", self.prop(box, "_NET_WM_NAME"))
        texts = [o["name"] for o in self.desktop.accessible_objects() if o["role"] == "label"]
        self.assertIn("The computer was not switched off", texts)
        self.assertIn("Your account is not allowed to switch this computer off.", texts)
        self.assertIsNone(self.program.poll())


if __name__ == "__main__":
    unittest.main(verbosity=2)
