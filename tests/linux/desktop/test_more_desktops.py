"""The program on more desktops, each a real session of Debian's, for what only they show:
Cinnamon's and Budgie's window managers, which leave some buttons' moves running after the
release; Budgie's notification server, which lets every notice expire after 6 s; MATE's tray and
notification server; sway with mako, which shows no buttons on a notice. (LXDE, a tray of short
balloons and no notification server, is in test_notices.py.)"""

import os
import subprocess
import time
import unittest

from harness import DORVEX, NAVY, RED, Clock, DorvexTest, layout, run, wait_for
from harness.shells import (DCONF_SERVICES, MATE_SERVICES, ShellTray, start_budgie,
                            start_cinnamon, start_mate)
from harness.sway import Sway

EARLY = "2026-12-16 22:20:00"
SUMMARY = "The computer will switch off at 22:30"
CANCEL = "Cancel power-off"


class Drags:
    def check_drags_end_at_the_release(self):
        # Each button on another display; the pointer goes on 30, 30 after the release.
        for point, button in [(layout.HOURS, 1), (layout.MINUTES, 2), (layout.SECONDS, 3)]:
            with self.subTest(button=button):
                x, y = self.position()
                self.drag(point, 40, 25, button)
                self.assertEqual(self.position(), (x + 40, y + 25),
                                 "the window went on after the release")
                # Ends a move left running (putting the window back), so that the next subtest
                # starts afresh; a click could land on a control.
                self.xdo("key", "Escape")

    def check_left_handed_drags(self):
        """With the buttons swapped, the physical left button is the logical right one, whose
        move the window manager may leave running after the release; the release of the physical
        button pressed ends it all the same. After the move, clicks elsewhere with any button send
        the window manager nothing (its requests are watched on the root window). The mapping
        is put back at the end."""
        run("xmodmap", "-e", "pointer = 3 2 1", env=self.desktop.env)
        log = os.path.join(self.desktop.tmp, "root.log")
        with open(log, "w") as out:
            self.desktop.start("xev", "-root", "-event", "substructure", stdout=out,
                               stderr=subprocess.DEVNULL)
        time.sleep(0.5)

        def requests():
            with open(log) as f:
                return f.read().count("(_NET_WM_MOVERESIZE)")

        for point, physical in [(layout.HOURS, 1), (layout.MINUTES, 3)]:
            with self.subTest(physical=physical):
                x, y = self.position()
                self.drag(point, 40, 25, physical)
                self.assertEqual(self.position(), (x + 40, y + 25),
                                 "the window went on after the release")
                sent = requests()
                self.assertGreaterEqual(sent, 1, "no move was asked of the window manager")
                self.xdo("key", "Escape")
                x, y, _, _ = self.desktop.geometry(self.window)
                self.xdo("mousemove", 1100 if x < 900 else 100, 150)
                for button in (3, 1, 2):
                    self.xdo("click", button)
                    time.sleep(0.3)
                time.sleep(0.5)
                self.assertEqual(requests(), sent, "a move request went out after the move")
        run("xmodmap", "-e", "pointer = 1 2 3", env=self.desktop.env)


class Cinnamon(Drags, DorvexTest):
    desktop_options = dict(wm=False, tray=False, services=DCONF_SERVICES)

    def test_drags_with_every_button_and_the_close_question(self):
        start_cinnamon(self.desktop)
        self.start()
        self.check_drags_end_at_the_release()
        self.assert_question_centred()

    def test_drags_with_a_left_handed_mouse(self):
        start_cinnamon(self.desktop)
        self.start()
        self.check_left_handed_drags()


class Budgie(Drags, DorvexTest):
    desktop_options = dict(wm=False, tray=False, services=DCONF_SERVICES, logind=True)

    def popups(self):
        """The notification server's bubbles on screen."""
        return [w for w in self.desktop.windows(".*", pid=self.server.pid)
                if self.desktop.geometry(w)[2] > 100]

    def test_drags_question_and_a_warning_that_stays(self):
        self.server = start_budgie(self.desktop)
        self.start(EARLY)
        self.check_drags_end_at_the_release()
        self.check_left_handed_drags()
        self.assert_question_centred()

        # The server drops every notice after 6 s; the countdown's is still there 30 s in.
        self.arm(22, 30)
        self.clock.set("2026-12-16 22:28:58")
        wait_for(lambda: self.digits_are(RED), timeout=15, what="the countdown")
        wait_for(self.popups, timeout=10, what="the countdown's notice")
        self.clock.sleep_until("2026-12-16 22:29:30")
        self.assertTrue(self.popups(), "the warning is gone 30 s into the countdown")


class Mate(Drags, ShellTray, DorvexTest):
    """MATE: marco, mate-panel with its default layout and mate-notification-daemon."""
    desktop_options = dict(wm=False, tray=False, services=MATE_SERVICES, logind=True)
    shell_app = "mate-panel"

    def notice_objects(self, name):
        return [o for o in self.desktop.accessible_objects(app="mate-notification-daemon")
                if o["showing"] and o["name"] == name]

    def test_tray_and_the_countdown_notice(self):
        start_mate(self.desktop)
        self.start(EARLY)
        self.watch_icon_calls()
        self.assertEqual(self.click_icon(1), ["Activate"])
        wait_for(lambda: not self.shown(), what="a click on the icon to hide the window")
        self.assertEqual(self.click_icon(1), ["Activate"])
        wait_for(self.shown, what="a click on the icon to show the window")
        self.assert_question_centred()

        self.arm(22, 30)
        self.clock.set("2026-12-16 22:28:58")
        wait_for(lambda: self.notice_objects(SUMMARY), timeout=15, what="the countdown's notice")
        self.clock.sleep_until("2026-12-16 22:29:18")
        self.assertTrue(self.notice_objects(SUMMARY), "the notice is gone 18 s into the countdown")
        # Its buttons take no accessible action: pressed with the mouse.
        x, y, w, h = next(o["extents"] for o in self.notice_objects(CANCEL)
                          if o["role"] == "push button" and "extents" in o)
        self.xdo("mousemove", x + w // 2, y + h // 2)
        time.sleep(0.3)
        self.xdo("click", 1)
        wait_for(lambda: self.digits_are(NAVY), timeout=10, what="the countdown to stop")
        self.clock.set("2026-12-16 22:30:01")
        time.sleep(2)
        self.assertEqual(self.desktop.logind_calls(), [])


class SwayWithMako(DorvexTest):
    """sway with mako, which shows no buttons: a click on a notice invokes its default action, or
    dismisses it where it has none. The program runs there as a Wayland client."""
    desktop_options = dict(wm=False, tray=False, logind=True)

    def digits_red(self, window):
        x, y, w, h = layout.rect("jh")
        left, top = window["rect"]["x"] + x, window["rect"]["y"] + y
        _, _, rows = self.desktop.pixels()
        return RED in {pixel for row in rows[top:top + h] for pixel in row[left:left + w]}

    def test_click_on_the_notice_shows_the_window(self):
        sway = Sway(self.desktop)
        self.clock = Clock(self.desktop.tmp, EARLY)
        self.desktop.start(DORVEX, env=dict(sway.env, **self.clock.environment(),
                                            QT_QPA_PLATFORM="wayland"),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        window = wait_for(lambda: sway.window("dorvex"), what="the window on sway")
        self.assertEqual((window["rect"]["width"], window["rect"]["height"]), layout.WINDOW)
        x, y = window["rect"]["x"], window["rect"]["y"]
        # sway gives a new window the keyboard; the pointer reaches it at the same coordinates.
        time.sleep(0.5)
        self.xdo("type", "--delay", 60, "22")
        self.xdo("key", "Tab")
        self.xdo("type", "--delay", 60, "30")
        self.xdo("mousemove", x + layout.SHUTDOWN_AT[0], y + layout.SHUTDOWN_AT[1])
        time.sleep(0.3)
        self.xdo("click", 1)
        time.sleep(0.5)

        log = os.path.join(self.desktop.tmp, "signals.log")
        with open(log, "w") as out:
            self.desktop.start("dbus-monitor", "--session",
                               "type='signal',interface='org.freedesktop.Notifications'",
                               stdout=out, stderr=subprocess.DEVNULL)
        self.clock.set("2026-12-16 22:28:58")
        wait_for(lambda: SUMMARY in sway.run("makoctl", "list"), timeout=15,
                 what="the countdown's notice in mako")
        wait_for(lambda: self.digits_red(sway.window("dorvex")), timeout=5, what="the countdown")
        time.sleep(0.5)
        # mako's bubble is at the output's top right: 300 px wide, 10 px from the edges.
        self.xdo("mousemove", 1024 - 160, 40)
        time.sleep(0.3)
        self.xdo("click", 1)
        wait_for(lambda: '"default"' in open(log).read(), timeout=5,
                 what="mako to invoke the notice's default action")
        time.sleep(1)
        shown = sway.window("dorvex")
        self.assertTrue(shown["visible"], "the window is not shown")
        self.assertTrue(self.digits_red(shown), "the click stopped the countdown")
        self.clock.set("2026-12-16 22:29:58")
        wait_for(self.desktop.logind_calls, timeout=10, what="the power-off at the target")


if __name__ == "__main__":
    unittest.main(verbosity=2)
