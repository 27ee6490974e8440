"""The keyboard and the mouse in the window under Wine: typed digits pick the first item that
begins with them (not the next item with the last digit, as the lists' own search would), a
pause of half a second starting afresh; "[X]" and "[M]" act on a click, a press and a release on
them, so that a press slid off is taken back, and from the keyboard (Tab, Space, Enter); Escape
ends a move with any button where it began."""

import time
import unittest

from wine_desktop import CLOSE, HIDE, HOUR_LIST, MINUTE_LIST, PANEL, WineTest, wait_for

CLOSE_BUTTON, MINIMIZE = 104, 106  # the ids of "[X]" and "[M]"


class Input(WineTest):
    def picked(self, list_id):
        return self.controls()[list_id]["state"]

    def test_1_typing_picks_the_item_that_begins_with_the_typed_digits(self):
        self.focus_hour_list()
        # Each run of keys typed as xdotool types, a few ms apart; a pause of 0.8 s between runs.
        runs = [(HOUR_LIST, ["03"], 3), (HOUR_LIST, ["22"], 22), (MINUTE_LIST, ["23"], 23),
                (MINUTE_LIST, ["5", "9"], 59), (MINUTE_LIST, ["0"], 0)]
        current = HOUR_LIST
        for list_id, keys, expected in runs:
            with self.subTest(keys=keys, expected=expected):
                if list_id != current:
                    self.xdo("key", "Tab")
                    wait_for(lambda: self.controls()[list_id]["focus"], what="the next list")
                    current = list_id
                time.sleep(0.8)
                for i, key in enumerate(keys):
                    if i:
                        time.sleep(0.15)  # well within the half second
                    self.xdo("type", "--delay", 30, key)
                wait_for(lambda: self.picked(list_id) == expected, timeout=5,
                         what=f"item {expected} picked")
                time.sleep(0.3)  # nothing comes after it
                self.assertEqual(self.picked(list_id), expected)

    def test_2_labels_act_on_a_click_not_a_press(self):
        x, y = self.origin()
        for label, acted in ((CLOSE, lambda: self.desktop.windows("^Error$")),
                             (HIDE, lambda: not self.shown())):
            with self.subTest(label=label):
                self.wait_active()
                # Pressed, held, slid off and released: nothing.
                self.xdo("mousemove", x + label[0], y + label[1], "mousedown", 1)
                time.sleep(0.8)
                self.assertFalse(acted(), "acted on the press")
                self.xdo("mousemove", x + label[0], y + 40)
                time.sleep(0.2)
                self.xdo("mouseup", 1)
                time.sleep(0.8)
                self.assertFalse(acted(), "acted on a press slid off")
                self.assertEqual(self.origin(), (x, y))
                # Pressed and released on it: a click.
                self.xdo("mousemove", x + label[0], y + label[1], "click", 1)
                wait_for(acted, what="the click to act")
                if label == CLOSE:
                    self.xdo("key", "Escape")
                    wait_for(lambda: not self.desktop.windows("^Error$"), what="the question")
                else:
                    self.click_tray()
                    wait_for(self.shown, what="the tray click to show")

    def test_3_escape_ends_a_move_where_it_began(self):
        for button in (1, 3, 2):
            with self.subTest(button=button):
                self.wait_active()
                x, y = self.start_drag(button)
                for step in (25, 43):
                    time.sleep(0.1)
                    self.xdo("mousemove", x + PANEL[0] + step, y + PANEL[1] + step)
                self.xdo("key", "Escape")
                time.sleep(0.3)
                self.xdo("mouseup", button)
                time.sleep(0.5)
                self.assertEqual(self.origin(), (x, y))

    def test_4_buttons_from_the_keyboard(self):
        """Tab goes on from the check boxes to "[M]" and "[X]", each showing the focus; Space on
        "[M]" hides the window, Enter on "[X]" asks as it comes up, and Escape keeps the
        clock."""
        self.xdo("windowactivate", self.window)
        self.wait_active()
        x, y = self.origin()
        before = self.desktop.pixels(self.window)

        def tab_to_minimize():
            self.xdo("key", "Tab")
            return self.controls()[MINIMIZE]["focus"]
        wait_for(tab_to_minimize, what='Tab to "[M]"')
        left, top, right, bottom = self.controls()[MINIMIZE]["rect"]
        area = lambda pixels: [row[left - x:right - x] for row in pixels[2][top - y:bottom - y]]  # noqa: E731
        wait_for(lambda: area(self.desktop.pixels(self.window)) != area(before),
                 what='the focus shown on "[M]"')
        self.xdo("key", "space")
        wait_for(lambda: not self.shown(), what="Space to hide the window")
        self.click_tray()
        self.wait_active()
        # The keyboard comes back to "[M]", and goes on to "[X]".
        wait_for(lambda: self.controls()[MINIMIZE]["focus"], what='"[M]"\'s focus again')
        self.xdo("key", "Tab")
        wait_for(lambda: self.controls()[CLOSE_BUTTON]["focus"], what='"[X]"\'s focus')
        # Held, Enter asks only as it comes up: its repeats cannot answer the question.
        self.xdo("keydown", "Return")
        time.sleep(1)
        self.assertEqual(self.desktop.windows("^Error$"), [])
        self.xdo("keyup", "Return")
        dialog = wait_for(lambda: self.desktop.windows("^Error$"), what="the question")[0]
        wait_for(lambda: self.desktop.xdotool("getactivewindow", check=False) == dialog,
                 what="the question to take the keyboard")
        self.xdo("key", "Escape")
        wait_for(lambda: not self.desktop.windows("^Error$"), what="the question to go")
        time.sleep(0.5)
        self.assertIsNone(self.program.poll())
        self.assertTrue(self.shown())


if __name__ == "__main__":
    unittest.main(verbosity=2)
