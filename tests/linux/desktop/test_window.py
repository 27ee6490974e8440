"""The window on a real X desktop: dragging, hiding, closing and the tray icon, driven with
xdotool as a user's hand and read back with xwininfo and xprop."""

import re
import signal
import sys
import time
import unittest

from harness import DorvexTest, drawn_pixels, layout, root_property, run, wait_for

# Points in window coordinates.
PANEL = layout.PANEL
HOURS = layout.HOURS
MINUTES = layout.MINUTES
SECONDS = layout.SECONDS
STATUS_LINE = layout.STATUS_LINE
CLOSE = layout.CLOSE
HIDE = layout.HIDE
HOUR_LIST = layout.HOUR_LIST
SHUTDOWN_AT = layout.SHUTDOWN_AT
SOUND = layout.SOUND


class DorvexOnX(DorvexTest):
    def setUp(self):
        super().setUp()
        self.start(stderr=None)

    def answer(self, dialog, key):
        self.desktop.xdotool("windowactivate", "--sync", dialog, check=False)
        time.sleep(0.2)
        self.xdo("key", key)

    def net_wm_icon(self):
        """The sizes of the window's icons and the opaque pixels they hold together."""
        out = run("xprop", "-id", self.window, "-notype", "-f", "_NET_WM_ICON", "32c", "=$0+",
                  "_NET_WM_ICON", env=self.desktop.env)
        values = [int(v) for v in out.partition("=")[2].replace(",", " ").split()]
        sizes, opaque = [], 0
        while len(values) >= 2:
            w, h = values[:2]
            sizes.append((w, h))
            opaque += sum(1 for argb in values[2:2 + w * h] if argb >> 24 >= 0x80)
            values = values[2 + w * h:]
        return sizes, opaque


class UnderXfwm4(DorvexOnX):
    desktop_options = dict(wm="xfwm4")

    def test_close_question_centred(self):
        self.drag(PANEL, 200, 100)
        self.assert_question_centred()


class Gestures(DorvexOnX):
    def test_opens_centred(self):
        (screen_w, screen_h), = self.desktop.screens
        w, h = layout.WINDOW
        self.assertEqual(self.desktop.geometry(self.window),
                         ((screen_w - w) // 2, (screen_h - h) // 2, w, h))

    def test_drag_moves_by_the_pointer_travel(self):
        for name, point, button in [("panel", PANEL, 1), ("hours", HOURS, 1),
                                    ("minutes", MINUTES, 3), ("seconds", SECONDS, 2),
                                    ("where the status line sits", STATUS_LINE, 1)]:
            with self.subTest(name, button=button):
                x, y = self.position()
                self.drag(point, 40, 25, button)
                self.assertEqual(self.position(), (x + 40, y + 25))

    def test_drag_keeps_the_pressed_point_under_the_pointer_when_busy(self):
        # The program is stopped from before the press until the pointer has travelled on, as a
        # busy program would be: the window must still move by the whole travel.
        for button in (1, 3):
            with self.subTest(button=button):
                x, y = self.position()
                self.pointer_to(PANEL)
                self.program.send_signal(signal.SIGSTOP)
                try:
                    self.xdo("mousedown", button)
                    for _ in range(4):
                        self.xdo("mousemove_relative", "--", 6, 4)
                finally:
                    self.program.send_signal(signal.SIGCONT)
                time.sleep(0.3)
                for _ in range(3):
                    self.xdo("mousemove_relative", "--", 6, 4)
                    time.sleep(0.03)
                time.sleep(0.2)
                self.xdo("mouseup", button)
                wait_for(lambda: self.position() == (x + 42, y + 28), timeout=2,
                         what=f"the window at {(x + 42, y + 28)}, not {self.position()}")

    def test_controls_do_not_drag(self):
        for name, point in [("[X]", CLOSE), ("[M]", HIDE), ("hour list", HOUR_LIST),
                            ("Shutdown at", SHUTDOWN_AT), ("Countdown sound", SOUND)]:
            with self.subTest(name):
                before = self.position()
                self.drag(point, 40, 25)
                self.xdo("key", "Escape")  # closes a list that the press opened
                time.sleep(0.2)
                self.assertEqual(self.position(), before)
                self.assertTrue(self.shown())
                self.assertIsNone(self.dialog())

    def test_can_end_partly_off_screen(self):
        # The pointer stops at the screen's edge; the window goes on past it.
        x, y = self.position()
        self.drag(PANEL, -x - PANEL[0], 0)
        self.assertLess(self.position()[0], 0)
        x, y = self.position()
        self.drag(PANEL, 1279 - x - PANEL[0], 799 - y - PANEL[1])
        x, y = self.position()
        self.assertGreater(x + 108, 1280)
        self.assertGreater(y + 98, 800)

    def test_hide_and_tray_toggle(self):
        place = self.position()
        self.click(HIDE)
        wait_for(lambda: not self.shown(), what="the window to hide")
        self.assertFalse(self.managed(), "a hidden window keeps no taskbar entry")

        self.click_tray(1)
        wait_for(self.shown, what="the window to come back")
        self.assertTrue(self.managed())
        self.assertEqual(self.position(), place)

        self.click_tray(1)
        wait_for(lambda: not self.shown(), what="a tray click to hide")
        self.click_tray(2)
        self.assertFalse(self.shown(), "a middle click does nothing")
        self.click_tray(3)
        wait_for(self.shown, what="a right click to show")
        self.click_tray(1, double=True)
        time.sleep(0.5)
        self.assertFalse(self.shown(), "a double click toggles once")

    def test_close_dialog(self):
        self.click(CLOSE)
        dialog = wait_for(self.dialog, what="the close dialog")
        time.sleep(0.3)
        self.assert_centred_on_the_screen(dialog)
        # What the window manager shows as its title, not what Qt was given.
        for name in ("_NET_WM_NAME", "WM_NAME"):
            self.assertEqual(run("xprop", "-id", dialog, "-notype", name,
                                 env=self.desktop.env).strip(), f'{name} = "Error"')

        # The tray icon still works behind the dialog.
        self.click_tray(1)
        wait_for(lambda: not self.shown(), what="a tray click during the dialog")
        self.click_tray(1)
        wait_for(self.shown, what="the window back")

        # Back above the clock, and the keyboard's: Escape goes to the question, not the clock.
        dialog = wait_for(self.dialog, what="the dialog still there")
        time.sleep(0.5)
        stacking = [int(w, 0) for w in root_property(self.desktop.env,
                                                     "_NET_CLIENT_LIST_STACKING").split("#")[1]
                    .replace(",", " ").split()]
        self.assertGreater(stacking.index(int(dialog, 0)), stacking.index(int(self.window, 0)),
                           "the question is below the clock")
        self.xdo("key", "Escape")
        wait_for(lambda: self.dialog() is None, what="Escape to close the dialog")
        time.sleep(0.5)
        self.assertIsNone(self.program.poll())
        self.assertTrue(self.shown())

        self.click(CLOSE)
        dialog = wait_for(self.dialog, what="the close dialog again")
        self.desktop.xdotool("windowactivate", "--sync", dialog, check=False)
        time.sleep(0.2)
        pressed = time.monotonic()
        self.xdo("key", "Return")
        self.assertEqual(self.program.wait(10), 0)
        # How long the end took, for the log: measured here, judged by a reader, not asserted.
        print(f"\nended {time.monotonic() - pressed:.3f} s after OK", file=sys.stderr)
        self.assertIsNone(self.tray_icon())

    def test_icons_are_drawn(self):
        icon = wait_for(self.tray_icon, what="the tray icon")
        # Wait for the first paint; an empty slot shows only the host's background.
        wait_for(lambda: drawn_pixels(self.desktop.pixels(icon)) >= 30, what="a drawn tray icon")
        sizes, opaque = self.net_wm_icon()
        self.assertIn((32, 32), sizes)
        self.assertGreater(opaque, 100, "a taskbar shows the window's own icon")

    def test_icon_comes_back_with_a_new_tray_host(self):
        wait_for(self.tray_icon, what="the tray icon")
        self.desktop.stop_tray()
        self.desktop.start_tray()
        wait_for(self.tray_icon, what="the icon in the new tray host")
        self.click_tray(1)
        wait_for(lambda: not self.shown(), what="the new icon to hide the window")
        self.click_tray(1)
        wait_for(self.shown, what="the new icon to show the window")


class DoubleDensity(DorvexOnX):
    """At twice the density a device pixel is half a point: a press on an odd one must still
    stay under the pointer, not a rounded point beside it."""

    def setUp(self):
        DorvexTest.setUp(self)
        self.start(stderr=None, env={"QT_SCALE_FACTOR": "2"})

    def test_drag_from_an_odd_device_pixel(self):
        for button in (1, 3):
            with self.subTest(button=button):
                x, y = self.position()
                self.drag((2 * PANEL[0] + 1, 2 * PANEL[1] + 1), 41, 27, button)
                self.assertEqual(self.position(), (x + 41, y + 27))


class NoTrayHostAtStart(DorvexOnX):
    desktop_options = dict(tray=False)

    def test_icon_docks_when_a_tray_host_starts_later(self):
        self.assertTrue(self.shown())
        self.assertIsNone(self.tray_icon())
        self.click(HIDE)
        wait_for(lambda: not self.shown(), what="[M] to hide the window")
        self.desktop.start_tray()
        self.click_tray(1)
        wait_for(self.shown, what="the late icon to bring the window back")


class NoWindowManager(DorvexOnX):
    """As in a kiosk or a bare X session: nothing there moves windows on request, so the program
    follows the pointer itself."""
    desktop_options = dict(wm=False, tray=False)

    test_drag_moves_by_the_pointer_travel = Gestures.test_drag_moves_by_the_pointer_travel
    test_drag_keeps_the_pressed_point_under_the_pointer_when_busy = \
        Gestures.test_drag_keeps_the_pressed_point_under_the_pointer_when_busy
    test_controls_do_not_drag = Gestures.test_controls_do_not_drag


class WindowManagerGone(DorvexOnX):
    """A window manager that died leaves its root window properties behind, _NET_SUPPORTED
    among them; nothing moves windows on request any more, so the program follows the pointer."""
    desktop_options = dict(tray=False)

    def setUp(self):
        super().setUp()
        self.desktop.processes.stop(self.desktop.wm, signal.SIGKILL)

        def check_window_gone():
            check = re.search(r"0x[0-9a-f]+",
                              root_property(self.desktop.env, "_NET_SUPPORTING_WM_CHECK"))
            return check and not run("xwininfo", "-id", check.group(0), env=self.desktop.env,
                                     check=False).strip()
        wait_for(check_window_gone, what="openbox gone")
        self.assertIn("_NET_WM_MOVERESIZE", root_property(self.desktop.env, "_NET_SUPPORTED"))

    test_drag_moves_by_the_pointer_travel = Gestures.test_drag_moves_by_the_pointer_travel


if __name__ == "__main__":
    unittest.main(verbosity=2)
