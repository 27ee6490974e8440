"""The countdown's notice on the notification servers users run: it stays on screen with its
"Cancel power-off" for the whole countdown, and that action cancels. Each server runs for real
on the test's own desktop and session bus; what it shows is read as the user gets it."""

import os
import signal
import subprocess
import time
import unittest

from harness import NAVY, RED, DorvexTest, layout, run, wait_for
from harness.shells import GNOME_SERVICES, PLASMA_SERVICES, start_gnome_shell, start_plasma

EARLY = "2026-12-16 22:20:00"
SUMMARY = "The computer will switch off at 22:30"
CANCEL = "Cancel power-off"


class OnServer(DorvexTest):
    desktop_options = dict(logind=True)
    expires = False  # whether the server lets even a notice that asks never to expire go

    def start_server(self):
        raise NotImplementedError

    def notice_open(self):
        """Whether the countdown's notice is on screen, as the server shows it."""
        raise NotImplementedError

    def press_cancel(self):
        raise NotImplementedError

    def check_looks(self):
        """What the server shows of the program beside the texts: its icon, its name."""

    def watch_closings(self):
        """Every NotificationClosed the server sends, with its reason, from a dbus-monitor."""
        self.monitor_log = f"{self.desktop.tmp}/closed.log"
        with open(self.monitor_log, "w") as out:
            self.desktop.start("dbus-monitor", "--session",
                               "type='signal',interface='org.freedesktop.Notifications'",
                               stdout=out, stderr=subprocess.DEVNULL)
        time.sleep(0.5)

    def closings(self, reason=None):
        """How many NotificationClosed the server sent (with that reason, if given)."""
        with open(self.monitor_log) as f:
            signals = f.read().split("\nsignal ")
        reasons = [block.split("uint32 ")[2].split()[0] for block in signals
                   if "member=NotificationClosed" in block and block.count("uint32 ") >= 2]
        return len([r for r in reasons if reason is None or r == str(reason)])

    def test_notice_stays_for_the_countdown_and_cancels(self):
        self.start_server()
        self.watch_closings()
        self.start(EARLY)
        self.arm(22, 30)
        self.clock.set("2026-12-16 22:28:58")
        wait_for(lambda: self.digits_are(RED), timeout=15, what="the countdown")
        wait_for(self.notice_open, timeout=10, what="the countdown's notice")
        self.check_looks()
        # 18 s into the countdown: servers that let notices expire had dropped it after 5-10 s.
        self.clock.sleep_until("2026-12-16 22:29:18")
        self.assertTrue(self.notice_open(), "the notice is gone 18 s into the countdown")
        if self.expires:
            # Let expire by the server, and put up again each time.
            self.assertGreaterEqual(self.closings(reason=1), 2)
        else:
            self.assertEqual(self.closings(), 0)

        self.press_cancel()
        wait_for(lambda: self.digits_are(NAVY), timeout=10, what="the countdown to stop")
        wait_for(lambda: not self.notice_open(), timeout=10, what="the notice to go")
        self.clock.set("2026-12-16 22:30:01")
        time.sleep(2)
        self.assertEqual(self.desktop.logind_calls(), [])


class DunstServer:
    """dunst with a configuration of the test's own, read through dunstctl. Its context menu
    (the "dmenu" it runs) picks "Cancel power-off" as a user would; a middle click or
    `dunstctl action` invokes the notice's default action. settings go under [global]; rules are
    sections of their own."""
    settings = ""
    rules = ""

    def start_server(self):
        picker = os.path.join(self.desktop.tmp, "pick-cancel")
        with open(picker, "w") as f:
            f.write(f"#!/bin/sh\ntee {self.desktop.tmp}/menu | grep -m1 -F '{CANCEL}'\n")
        os.chmod(picker, 0o755)
        config = os.path.join(self.desktop.tmp, "dunstrc")
        with open(config, "w") as f:
            f.write(f"[global]\n    dmenu = {picker}\n{self.settings}\n{self.rules}")
        self.server = self.desktop.start("dunst", "-config", config, "-verbosity", "info",
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: "org.freedesktop.Notifications" in
                 run("dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                     "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames",
                     env=self.desktop.env), what="dunst")

    def dunstctl(self, *args):
        return run("dunstctl", *args, env=self.desktop.env).strip()

    def notice_open(self):
        return self.dunstctl("count", "displayed") == "1"

    def press_cancel(self):
        self.dunstctl("context")


class Dunst(DunstServer, OnServer):
    def test_click_shows_the_window_and_the_countdown_goes_on(self):
        self.start_server()
        self.start(EARLY)
        self.arm(22, 30)
        # Hidden, the clock sleeps until the moment it read at the hide.
        self.clock.set("2026-12-16 22:28:55")
        self.click(layout.HIDE)
        wait_for(lambda: not self.shown(), what="[M] to hide")
        wait_for(self.notice_open, timeout=15, what="the countdown's notice")
        self.dunstctl("action", "0")
        wait_for(self.shown, timeout=10, what="the window shown by the click on the notice")
        wait_for(lambda: self.digits_are(RED), timeout=5, what="the countdown in the window")

    def test_dismissing_does_not_cancel(self):
        self.start_server()
        self.start(EARLY)
        self.arm(22, 30)
        self.clock.set("2026-12-16 22:28:58")
        wait_for(self.notice_open, timeout=15, what="the countdown's notice")
        self.dunstctl("close")
        time.sleep(2)
        self.assertFalse(self.notice_open(), "a dismissed notice came back")
        self.assertTrue(self.digits_are(RED), "dismissing the notice cancelled the countdown")

    def test_ending_by_a_signal_takes_the_notice_away(self):
        # A logout's SIGTERM, Ctrl+C's SIGINT, a closed terminal's SIGHUP: each ends the program
        # as the close question's OK does, its notice and tray icon gone with it.
        self.start_server()
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                self.start(EARLY)
                self.arm(22, 30)
                self.clock.set("2026-12-16 22:28:58")
                wait_for(self.notice_open, timeout=15, what="the countdown's notice")
                icon = wait_for(self.tray_icon, what="the tray icon")
                self.program.send_signal(sig)
                self.assertEqual(self.program.wait(10), 0)
                wait_for(lambda: not self.notice_open(), timeout=5, what="the notice to go")
                self.assertFalse(self.desktop.is_mapped(icon), "the tray icon stayed")


class DunstExpiring(DunstServer, OnServer):
    """dunst told to let every notice of the program expire after 7 s, as Budgie's server does
    with all notices after 6 s, critical ones that ask never to expire included."""
    expires = True
    settings = "    idle_threshold = 0"
    rules = """
[dorvex]
    appname = Dorvex
    override_dbus_timeout = 7
"""

    def test_no_notice_after_the_power_off(self):
        # An accepted power-off leaves nothing to warn of, also where the machine stays up for a
        # while: the notice goes at the request, and the server's expiry brings nothing back.
        self.start_server()
        self.start(EARLY)
        self.arm(22, 30)
        self.clock.set("2026-12-16 22:29:50")
        wait_for(self.notice_open, timeout=15, what="the countdown's notice")
        wait_for(self.desktop.logind_calls, timeout=20, what="the power-off at the target")
        wait_for(lambda: not self.notice_open(), timeout=5, what="the notice to go")
        # Longer than the server keeps a notice: one put up again would be seen.
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            self.assertFalse(self.notice_open(), "the notice came back after the power-off")
            time.sleep(0.5)


class ReadByScreenReader(OnServer):
    """A server whose notices are read from its accessible tree, as a screen reader reads them,
    and whose button is pressed there."""
    app = None
    press = "click"

    def shown_objects(self, action=None):
        return [o for o in self.desktop.accessible_objects(action, app=self.app) if o["showing"]]

    def notice_open(self):
        return any(o["name"] == SUMMARY for o in self.shown_objects())

    def press_cancel(self):
        pressed = [o for o in self.desktop.accessible_objects(f"{CANCEL}:{self.press}",
                                                              app=self.app)
                   if "done" in o]
        self.assertTrue(pressed and pressed[0]["done"], f"no {CANCEL!r} button to press")


class GnomeShell(ReadByScreenReader):
    desktop_options = dict(logind=True, wm=False, tray=False, services=GNOME_SERVICES)
    app = "gnome-shell"

    def start_server(self):
        self.server = start_gnome_shell(self.desktop)

    def press_cancel(self):
        # Its buttons offer no action to a screen reader: pressed with the mouse, as they show
        # while the pointer is over the banner.
        x, y, w, h = next(o["extents"] for o in self.shown_objects()
                          if o["name"] == SUMMARY and "extents" in o)
        self.xdo("mousemove", x + w // 2, y + h // 2)
        time.sleep(0.5)
        x, y, w, h = next(o["extents"] for o in self.shown_objects()
                          if o["name"] == CANCEL and o["role"] == "push button")
        self.xdo("mousemove", x + w // 2, y + h // 2)
        time.sleep(0.2)
        self.xdo("click", 1)


class Plasma(ReadByScreenReader):
    desktop_options = dict(logind=True, wm=False, tray=False, services=PLASMA_SERVICES)
    app = "plasmashell"
    press = "Press"
    do_not_disturb = False

    def start_server(self):
        self.server = start_plasma(self.desktop, self.do_not_disturb)

    def check_looks(self):
        # The popup's heading names the program, run from its build tree too.
        self.assertIn("Dorvex", [o["name"] for o in self.shown_objects() if o["role"] == "label"])


class PlasmaDoNotDisturb(Plasma):
    """Do not disturb hides every notice but critical ones."""
    do_not_disturb = True


class Xfce4Notifyd(ReadByScreenReader):
    app = "xfce4-notifyd"

    def check_looks(self):
        # The program's icon, from the pixels the notice carries: no icon theme has it in a build
        # tree. Its light ground and navy frame are nowhere else in the bubble.
        colours = {}
        for window in self.desktop.windows(".*", pid=self.server.pid):
            _, _, rows = self.desktop.pixels(window)
            for row in rows:
                for pixel in row:
                    colours[pixel] = colours.get(pixel, 0) + 1
        self.assertGreater(colours.get((225, 233, 253), 0), 200, "no icon in the notice")
        self.assertGreater(colours.get((0, 0, 128), 0), 100, "no icon in the notice")

    def start_server(self):
        self.desktop.start_accessibility_bus()
        self.server = self.desktop.start("/usr/lib/x86_64-linux-gnu/xfce4/notifyd/xfce4-notifyd",
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: "org.freedesktop.Notifications" in
                 run("dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                     "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames",
                     env=self.desktop.env), what="xfce4-notifyd")


if __name__ == "__main__":
    unittest.main(verbosity=2)
