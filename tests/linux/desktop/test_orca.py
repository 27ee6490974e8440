"""What Orca 43, a real screen reader, speaks of the window: its speech read from its debug file,
with speech-dispatcher's dummy output, on a desktop of the test's own (private buses, at-spi)."""

import re
import time
import unittest

from harness import DorvexTest, layout, wait_for

COUNT = re.compile(r"notification Shutdown in -(\d+) s\.")


class Orca(DorvexTest):
    # The dummy speech output plays through the null sink.
    desktop_options = dict(tray=False, logind=True, sound=True)

    def setUp(self):
        super().setUp()
        self.desktop.start_accessibility_bus()
        self.orca = self.desktop.start_orca()

    def start_at(self, clock_at):
        mark = self.orca.mark()
        self.start(clock_at, env={"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"}, stderr=None)
        # The window gets the focus, and with it the hour list.
        self.orca.hears("Dorvex frame.", "Hour combo box.", "00.", after=mark, timeout=20)
        self.orca.quiet()

    def keys(self, *keys):
        """Presses keys one by one, as a hand does; each passes through Orca before the program."""
        for key in keys:
            self.xdo("key", key)
            time.sleep(0.3)

    def test_lists_speak_their_item(self):
        self.start_at("2026-12-16 09:41:30")
        mark = self.orca.mark()
        self.keys("2", "2")
        self.orca.hears("20", "22", after=mark)
        mark = self.orca.mark()
        self.keys("Down")
        self.assertEqual(self.orca.hears("23", after=mark), ["23"])
        mark = self.orca.mark()
        self.keys("Tab")
        self.orca.hears("Minute combo box.", "00.", after=mark)
        mark = self.orca.mark()
        self.keys("4", "5", "Up")
        self.orca.hears("45", "44", after=mark)
        mark = self.orca.mark()
        self.keys("KP_Enter")  # where am I
        self.orca.hears("Minute combo box.", "44.", after=mark)
        self.orca.quiet()
        # Typing echoes each key and reads each item it picks, and says nothing else.
        self.assertNotIn("Selection deleted.", self.orca.spoken())

    def test_time_heard(self):
        # The first thing heard of the window has the time, although the window gets the focus
        # before the displays' first tick, while they still show "00".
        mark = self.orca.mark()
        self.start_at("2026-12-16 09:41:30")
        self.orca.hears("Dorvex frame.", "9:41.", "Hour combo box.", after=mark)
        self.assertNotIn("0:00.", self.orca.since(mark))
        # The window gets the focus back from the close question.
        mark = self.orca.mark()
        self.click(layout.CLOSE)
        self.orca.hears("Close application ?", "OK push button.", after=mark)
        mark = self.orca.mark()
        self.keys("Escape")
        self.orca.hears("Dorvex frame.", "9:41.", "Hour combo box.", "00.", after=mark)
        # Flat review, line by line up to the top: the minutes and seconds, the buttons, the hours.
        mark = self.orca.mark()
        self.keys("KP_Subtract", *["KP_Home"] * 5)
        self.orca.hears("Entering flat review.", "Minimize Close application", "9", after=mark)
        lines = self.orca.since(mark)
        self.assertTrue(any(re.fullmatch(r"41 [3-5]\d", line) for line in lines), lines)

    def test_buttons_from_the_keyboard(self):
        """Tab goes on from the check boxes to "[M]" and "[X]", each heard as a button by its
        name; Enter on "[X]" asks, Escape keeps the clock, and Space on "[M]" hides it (with no
        tray here, to the taskbar)."""
        self.start_at("2026-12-16 09:41:30")
        mark = self.orca.mark()
        self.keys("Tab", "Tab", "Tab", "Tab")
        self.orca.hears("Minimize push button.", after=mark)
        mark = self.orca.mark()
        self.keys("Tab")
        self.orca.hears("Close application push button.", after=mark)
        mark = self.orca.mark()
        self.keys("Return")
        self.orca.hears("Close application ?", "OK push button.", after=mark)
        mark = self.orca.mark()
        self.keys("Escape")
        self.orca.hears("Dorvex frame.", "Close application push button.", after=mark)
        self.assertIsNone(self.program.poll())
        mark = self.orca.mark()
        self.keys("shift+Tab")
        self.orca.hears("Minimize push button.", after=mark)
        self.keys("space")
        wait_for(self.iconic, what="Space on [M] to minimise the window")

    def test_countdown_heard_a_few_times_and_refusal(self):
        self.desktop.logind_refuses("org.freedesktop.DBus.Error.AccessDenied")
        self.start_at("2026-12-16 09:41:20")
        mark = self.orca.mark()
        self.keys("0", "9", "Tab", "4", "2")
        self.orca.hears("09", "Minute combo box.", "42", after=mark)
        self.click(layout.SHUTDOWN_AT)
        armed_at = self.clock.now()
        self.assertLess(armed_at.second, 29, "armed too late to hear the count of 30")
        self.orca.hears("notification Power-off refused.", after=mark, timeout=60)
        self.orca.quiet(2)
        counts = [int(m.group(1)) for m in map(COUNT.fullmatch, self.orca.since(mark)) if m]
        # Its start, with the count that was left, then -30 and -10: not one a second.
        self.assertEqual(counts[1:], [30, 10], self.orca.since(mark))
        self.assertTrue(30 < counts[0] <= 60 - armed_at.second, counts)
        spoken = self.orca.since(mark)
        self.assertEqual(len([u for u in spoken if "Shutdown in" in u]), 3, spoken)
        self.assertEqual(spoken.count("notification Power-off refused."), 1, spoken)


if __name__ == "__main__":
    unittest.main(verbosity=2)
