"""The Windows program under Wine, as a user sees and handles it: the window's size, place and
lack of a frame, the time in its digits, drags with every button, the tray icon and its clicks,
"[M]", Explorer starting anew, and the close question."""

import os
import time
import unittest

from wine_desktop import CLOSE, HIDE, NAVY, PANEL, PROBE, WineTest, run, wait_for

ICON_16 = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging",
                       "icons", "dorvex-16.png")


class Window(WineTest):
    def test_1_borderless_and_centred(self):
        x, y, w, h = self.desktop.geometry(self.window)
        self.assertEqual((w, h), (108, 98))
        self.assertEqual((x, y), ((1280 - 108) // 2, (800 - 98) // 2))
        extents = run("xprop", "-id", str(self.window), "_NET_FRAME_EXTENTS", env=self.desktop.env)
        self.assertIn("= 0, 0, 0, 0", extents)

    def test_2_digits_show_the_time(self):
        # Read between two readings of the clock, the displays show one of them (once the first
        # tick has come: until then they read 00).
        def time_shown():
            shown, times = self.shown_time()
            return tuple(n for n, _ in shown) in times and shown
        shown = wait_for(time_shown, what="the time on the displays")
        for _, colours in shown:
            self.assertEqual(colours, {NAVY})

    def test_3_drags_end_where_the_button_comes_up(self):
        for button in (1, 3, 2):
            with self.subTest(button=button):
                x, y = self.start_drag(button)
                for step in (25, 43):
                    time.sleep(0.1)
                    self.xdo("mousemove", x + PANEL[0] + step, y + PANEL[1] + step // 2)
                time.sleep(0.2)
                self.xdo("mouseup", button)
                wait_for(lambda: self.origin() == (x + 43, y + 21), timeout=5,
                         what=f"the drag with button {button} to end")

    def test_4_tray_icon_and_its_clicks(self):
        # The icon's own pixels in the tray: every opaque pixel of its 16 x 16 image, somewhere in
        # the icon's window (Wine centres it, give or take a pixel). Its translucent edge is left
        # out: when trayer resizes the window after Wine's first paint, Wine paints the icon again
        # a pixel lower over the first, and the two edges blend.
        image = run("convert", ICON_16, "-depth", "8", "txt:-")
        opaque = {}
        for line in image.splitlines()[1:]:
            place, colour = line.split(":", 1)
            rgba = tuple(int(v) for v in colour.split("(")[1].split(")")[0].split(","))
            if rgba[3] == 255:
                opaque[tuple(int(v) for v in place.split(","))] = rgba[:3]

        def matching_pixels():
            _, (x, y, w, h) = wait_for(self.tray_icon, what="the tray icon")
            _, _, rows = self.desktop.pixels()

            def matching(left, top):
                return sum(max(abs(a - b) for a, b in zip(rows[top + r][left + c], colour)) <= 24
                           for (c, r), colour in opaque.items())
            return max(matching(x + dx, y + dy) for dx in range(w - 15) for dy in range(h - 15))

        # Under load Wine docks the icon, and trayer maps and paints it, seconds later: the wait is
        # for those events, with room to spare.
        wait_for(lambda: any(self.desktop.is_mapped(w) for w, _ in self.tray_icons()),
                 timeout=60, what="the icon's window mapped in the tray")
        self.assertGreater(len(opaque), 200)
        wait_for(lambda: matching_pixels() == len(opaque), timeout=60,
                 what="the icon's picture in the tray")

        for name, button, repeat, toggles in [("left", 1, 1, True), ("left again", 1, 1, True),
                                              ("right", 3, 1, True), ("right again", 3, 1, True),
                                              ("middle", 2, 1, False), ("double", 1, 2, True),
                                              ("double again", 1, 2, True),
                                              ("double right", 3, 2, True),
                                              ("double right again", 3, 2, True)]:
            with self.subTest(name):
                was = self.shown()
                self.click_tray(button, repeat)
                time.sleep(1.0)
                self.assertEqual(self.shown(), was != toggles)
        self.assertTrue(self.shown())

    def test_5_hide_then_back_from_the_tray(self):
        self.press(HIDE)
        wait_for(lambda: not self.shown(), what="[M] to hide")
        self.assertNotIn(self.window, self.desktop.client_list())
        time.sleep(0.6)  # apart from any click before, not a double click
        self.click_tray()
        self.wait_active()

    def test_6_told_explorer_started_anew(self):
        # Wine's explorer cannot be started anew with its tray in a running session, so only its
        # message comes, as when Explorer rebuilds its taskbar: the icon, still there, stays, and
        # brings the hidden window back.
        self.press(HIDE)
        wait_for(lambda: not self.shown(), what="[M] to hide")
        self.assertEqual(self.desktop.wine(PROBE, "taskbar-created").strip(), "tray=1")
        time.sleep(1)
        self.assertFalse(self.shown())
        self.click_tray()
        self.wait_active()

    def question(self):
        """Presses "[X]" and returns the question's window once it has the keyboard, having
        read its title, text and buttons."""
        self.wait_active()
        self.press(CLOSE)
        dialog = wait_for(lambda: self.desktop.windows("^Error$"), what="the question")[0]
        texts = [c["text"] for w, controls in self.desktop.probe() if w["text"] == "Error"
                 for c in controls]
        self.assertIn("Close application ?", texts)
        self.assertIn("OK", texts)
        self.assertIn("Cancel", texts)
        return dialog

    def answer(self, dialog, key):
        wait_for(lambda: self.desktop.xdotool("getactivewindow", check=False) == dialog,
                 what="the question to take the keyboard")
        self.xdo("key", key)
        wait_for(lambda: not self.desktop.windows("^Error$"), what="the question to go")

    def test_7_close_question(self):
        self.answer(self.question(), "Escape")
        time.sleep(1)
        self.assertIsNone(self.program.poll())
        self.assertTrue(self.shown())

        dialog = self.question()
        # The tray icon still answers while the question is open.
        self.click_tray()
        wait_for(lambda: not self.shown(), what="the tray click to hide")
        time.sleep(0.6)
        self.click_tray()
        wait_for(self.shown, what="the tray click to show")
        self.assertEqual(self.desktop.windows("^Error$"), [dialog])
        # A click on the question, as a user's, and then OK.
        x, y, w, h = self.desktop.geometry(dialog)
        self.xdo("mousemove", x + 10, y + 10, "click", 1)
        self.answer(dialog, "Return")
        self.assertEqual(self.program.wait(10), 0)
        wait_for(lambda: self.tray_icon() is None, what="the icon to go")


if __name__ == "__main__":
    unittest.main(verbosity=2)
