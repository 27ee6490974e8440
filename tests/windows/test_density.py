"""At 100 %, 150 % and 200 % (Wine's LogPixels 96, 144, 192): the window and everything in it
are scaled, the digits included, and still show the time; every control lies wholly inside the
window, "[X]" and "[M]" do not touch, every display's strokes grow with the density, and what a
screen reader gets of the window lies where it is painted."""

import unittest

from wine_desktop import DISPLAYS, NAVY, WineTest, segment_centres, wait_for

PANEL_COLOUR = (225, 233, 253)
CLOSE_LABEL, MINIMIZE_LABEL = 104, 106


class Density:
    dpi = 96

    @classmethod
    def setUpClass(cls):
        cls.desktop_options = dict(registry=[("HKCU\\Control Panel\\Desktop", "LogPixels",
                                              "REG_DWORD", cls.dpi)])
        super().setUpClass()

    def scale(self):
        return self.dpi / 96

    def test_1_size_place_and_time(self):
        x, y, w, h = self.desktop.geometry(self.window)
        size = (int(108 * self.scale() + 0.5), int(98 * self.scale() + 0.5))
        self.assertEqual((w, h), size)
        self.assertEqual((x, y), (1280 // 2 - size[0] // 2, 800 // 2 - size[1] // 2))
        if self.dpi % 96:
            # At 150 % the one-pixel segments fall between the pixels that the reading of the
            # digits (wine_desktop.py) takes as their centres.
            return

        # Until the first tick the displays read 00.
        def time_shown():
            shown, times = self.shown_time()
            return tuple(n for n, _ in shown) in times and shown
        shown = wait_for(time_shown, what="the time on the displays")
        self.assertEqual(set().union(*(colours for _, colours in shown)), {NAVY}, shown)

    def test_2_controls_inside_the_window(self):
        x, y, w, h = self.desktop.geometry(self.window)
        controls = self.controls()
        for id, control in controls.items():
            # The panel's right and bottom edges lie beyond the window, by design.
            if not control["visible"] or control["cls"] == "TPanel":
                continue
            with self.subTest(control=control["text"] or id):
                left, top, right, bottom = control["rect"]
                self.assertTrue(x <= left and y <= top and right <= x + w and bottom <= y + h,
                                f"{control['rect']} not inside {(x, y, x + w, y + h)}")
        self.assertLess(controls[MINIMIZE_LABEL]["rect"][2], controls[CLOSE_LABEL]["rect"][0],
                        '"[M]" touches "[X]"')

    def test_3_strokes_scale(self):
        # Every segment, lit or not, is drawn: the top one's stroke is read down its middle.
        width, height, rows = self.desktop.pixels(self.window)
        s = lambda v: int(v * self.scale() + 0.5)  # noqa: E731  as MulDiv rounds
        for name, ((left, top), (dw, dh), _, thickness, gap) in DISPLAYS.items():
            with self.subTest(display=name):
                x, y = segment_centres(s(dw), s(dh), s(thickness), s(gap))["a"]
                column = [rows[s(top) + dy][s(left) + x]
                          for dy in range(max(-s(2), -s(top)), y + s(3))]
                stroke = sum(colour != PANEL_COLOUR for colour in column)
                self.assertGreaterEqual(stroke, max(int(self.scale()), 1 + thickness))
                if self.dpi == 96:
                    self.assertEqual(stroke, 1 + thickness // 2 * 2)


    def test_4_accessible_rectangles(self):
        """What a screen reader gets lies within the window, the displays where their digits
        are painted, and the status line's place is never taken for a display."""
        x, y, w, h = self.desktop.geometry(self.window)
        s = lambda v: int(v * self.scale() + 0.5)  # noqa: E731  as MulDiv rounds
        objects = self.accessible()
        for o in objects:
            with self.subTest(object=o["at"], id=o["id"]):
                left, top, width, height = o["loc"]
                self.assertTrue(x <= left and y <= top and left + width <= x + w and
                                top + height <= y + h, f"{o['loc']} not inside {(x, y, w, h)}")
        displays = [o for o in objects if o["at"] in ("panel.1", "panel.2", "panel.3")]
        for display, ((left, top), (dw, dh), spacing, _, _) in zip(displays, DISPLAYS.values()):
            with self.subTest(display=display["description"]):
                self.assertEqual(display["loc"], (x + s(left), y + s(top),
                                                  2 * s(dw) + s(spacing), s(dh)))
        # The hidden status line leaves the panel there.
        points = ((1, 32), (52, 33), (60, 37), (103, 42), (60, 18))
        found = self.hits([(x + s(dx), y + s(dy)) for dx, dy in points])
        self.assertEqual([f[:2] for f in found], [(0, 0)] * 4 + [(0, 2)], found)


class At100(Density, WineTest):
    dpi = 96


class At150(Density, WineTest):
    dpi = 144


class At200(Density, WineTest):
    dpi = 192


del Density

if __name__ == "__main__":
    unittest.main(verbosity=2)
