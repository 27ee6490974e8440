"""At 200 % (Wine's LogPixels 192) the window and everything in it are twice the size, the
digits included, and still show the time."""

import unittest

from wine_desktop import NAVY, WineTest, wait_for


class Density(WineTest):
    desktop_options = dict(registry=[("HKCU\\Control Panel\\Desktop", "LogPixels", "REG_DWORD",
                                      192)])

    def test_twice_the_size(self):
        x, y, w, h = self.desktop.geometry(self.window)
        self.assertEqual((w, h), (216, 196))
        self.assertEqual((x, y), ((1280 - 216) // 2, (800 - 196) // 2))
        wait_for(lambda: self.read_display("jh")[0] is not None, what="the first tick")
        shown, times = self.shown_time()
        self.assertIn(tuple(n for n, _ in shown), times)
        self.assertEqual(set().union(*(colours for _, colours in shown)), {NAVY})


if __name__ == "__main__":
    unittest.main(verbosity=2)
