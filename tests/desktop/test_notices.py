"""What the user is told, and where the window goes, when the desktop lacks a notification area
or a notification server: on a real X desktop with openbox, trayer or no tray host, a mocked
notification server and a mocked logind."""

import subprocess
import time
import unittest

import test_countdown as countdown
from harness import layout, run, wait_for

HIDE = layout.HIDE
DENIED = "org.freedesktop.DBus.Error.AccessDenied"
COUNTDOWN_NOTICE = ('"Dorvex" 0 "dorvex" "The computer will switch off at 22:30" '
                    '"Applications will be closed without asking. Save your work, or cancel the '
                    'power-off." ["cancel", "Cancel power-off"]')
REFUSAL_NOTICE = ('"Dorvex" 1 "dorvex" "The computer was not switched off" "Your account is not '
                  'allowed to switch this computer off." []')


class OnDesktop(countdown.Countdown):
    desktop_options = {}

    def prop(self, window, *names):
        return run("xprop", "-id", str(window), *names, env=self.desktop.env, check=False)

    def iconic(self):
        return "Iconic" in self.prop(self.window, "WM_STATE")

    def managed(self):
        return int(self.window, 0) in self.desktop.client_list()

    def shown(self):
        return self.desktop.is_mapped(self.window)

    def restored_by_window_manager(self):
        """Asks the window manager to activate the window, as a task bar or overview does."""
        self.desktop.xdotool("windowactivate", self.window, check=False)
        wait_for(lambda: self.shown() and not self.iconic(), timeout=5,
                 what="the window manager to bring the window back")

    def shot(self, window):
        return subprocess.run(["import", "-window", str(window), "-depth", "8", "rgb:-"],
                              env=self.desktop.env, capture_output=True).stdout

    def balloons(self):
        """The program's tooltip-type windows: Qt's tray message balloons."""
        found = []
        for window in self.desktop.windows(".*", pid=self.program.pid):
            if window != self.window and "TOOLTIP" in self.prop(window, "_NET_WM_WINDOW_TYPE"):
                found.append(window)
        return found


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


class Notices(OnDesktop):
    desktop_options = dict(logind=True, notifications=True)

    def armed_and_hidden(self):
        self.start("2026-12-16 22:29:48")
        self.arm(22, 30)
        wait_for(lambda: self.digits_are(countdown.RED), timeout=10, what="the countdown")
        self.click(HIDE)
        wait_for(lambda: not self.shown(), timeout=5, what="[M] to hide the window")

    def test_hidden_countdown_cancelled_from_its_notice(self):
        self.armed_and_hidden()
        notices = wait_for(lambda: self.desktop.notification_calls("Notify"), timeout=5,
                           what="the countdown's notice")
        self.assertEqual(len(notices), 1, notices)
        self.assertTrue(notices[0].startswith(COUNTDOWN_NOTICE), notices[0])

        self.desktop.press_notification_action(1, "cancel")
        # Disarmed: the notice is withdrawn, and the target passes with no request.
        wait_for(lambda: self.desktop.notification_calls("CloseNotification"), timeout=5,
                 what="the notice to be withdrawn")
        time.sleep(14)
        self.assertEqual(self.power_offs(), [])
        self.assertFalse(self.shown())
        self.assertEqual(len(self.desktop.notification_calls("Notify")), 1)

    def test_refusal_replaces_the_countdown_notice(self):
        self.desktop.logind_refuses(DENIED)
        self.armed_and_hidden()
        notices = wait_for(lambda: self.desktop.notification_calls("Notify")[1:], timeout=20,
                           what="the refusal notice")
        self.assertTrue(notices[0].startswith(REFUSAL_NOTICE), notices[0])
        self.assertIn('"urgency": 2', notices[0])
        self.program.terminate()
        stderr = self.program.communicate(timeout=10)[1]
        self.assertEqual(len([line for line in stderr.splitlines() if DENIED in line]), 1, stderr)


class NoNotificationServer(OnDesktop):
    desktop_options = dict(logind=True)

    def test_tray_message_instead(self):
        self.desktop.logind_refuses(DENIED)
        self.start("2026-12-16 22:29:48")
        self.arm(22, 30)
        balloon = wait_for(lambda: (self.balloons() or [None])[0], timeout=10,
                           what="the countdown's message at the tray icon")
        x, y, w, h = self.desktop.geometry(balloon)
        print(f"\ntray message {w}x{h} at {x},{y}")
        first = self.shot(balloon)
        self.assertGreater(w, 100)
        # The refusal's own message follows the countdown's.
        wait_for(lambda: any(self.shot(b) not in (first, b"") for b in self.balloons()),
                 timeout=25, what="the refusal's message at the tray icon")


class StatusNotifierPanelWithoutNotificationServer(OnDesktop):
    """lxqt-panel holds the icon as a StatusNotifierItem, which has no balloons, and no server
    takes notifications: the countdown brings the hidden window back, and the refusal is told
    in a message box, read here as a screen reader reads it."""
    desktop_options = dict(tray="lxqt-panel", logind=True)

    def test_countdown_shows_the_window_and_the_refusal_a_message_box(self):
        self.desktop.start_accessibility_bus()
        self.desktop.logind_refuses(DENIED)
        self.start("2026-12-16 22:28:40", env={"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"})
        self.arm(22, 30)
        wait_for(self.desktop.status_notifier_host, timeout=10, what="lxqt-panel's host")
        time.sleep(0.5)
        self.click(HIDE)
        wait_for(lambda: not self.managed(), timeout=5, what="[M] to hide the window")

        # 22:29:00 begins the countdown.
        wait_for(lambda: self.shown() and not self.iconic(), timeout=30,
                 what="the countdown to bring the window back")
        self.assertTrue(self.digits_are(countdown.RED))

        box = wait_for(lambda: self.desktop.dialog(self.program.pid), timeout=65,
                       what="the refusal's message box")
        self.assertIn("Dorvex", self.prop(box, "_NET_WM_NAME"))
        texts = [o["name"] for o in self.desktop.accessible_objects() if o["role"] == "label"]
        self.assertIn("The computer was not switched off", texts)
        self.assertIn("Your account is not allowed to switch this computer off.", texts)
        self.assertIsNone(self.program.poll())


if __name__ == "__main__":
    unittest.main(verbosity=2)
