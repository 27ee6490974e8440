"""The window as it looks on screen where the fonts or the density differ from the layout's:
screenshots of the real window on Xvfb, and the face the process really loaded."""

import os
import subprocess
import unittest

from harness import DORVEX, Desktop, layout, wait_for

WITHOUT_FONTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "unit",
                             "without_fonts.sh")
PANEL = (225, 233, 253)



def _text_end(name):
    x, y, w, h = layout.rect(name)
    return x + w - 2, y + 2, 2, h - 3


# Strips of the layout, in its own pixels, where the end of a text would show if it did not fit:
# the window's last column beside "[X]", and the last columns of the check boxes.
TEXT_ENDS = {
    "[X]": (layout.WINDOW[0] - 1,) + layout.rect("Label1")[1:2] + (1,) + layout.rect("Label1")[3:],
    "Shutdown at": _text_end("cshut"),
    "Countdown sound": _text_end("csound"),
}


class Appearance(unittest.TestCase):
    def check(self, face, scale=1, wrapper=(), **desktop_options):
        with Desktop(tray=False, **desktop_options) as desktop:
            program, window = desktop.launch(*wrapper, DORVEX)
            self.assertEqual(desktop.geometry(window)[2:], tuple(n * scale for n in layout.WINDOW))

            def pixels(x, y, w, h):
                raw = subprocess.run(
                    ["import", "-window", window, "-crop",
                     f"{w * scale}x{h * scale}+{x * scale}+{y * scale}", "-depth", "8", "rgb:-"],
                    env=desktop.env, check=True, capture_output=True).stdout
                return [tuple(raw[i:i + 3]) for i in range(0, len(raw), 3)]

            # Once the window manager has activated the window, the hour list, which has the focus,
            # shows it: a fill that the minute list does not have covers a good part of it. (This
            # also waits for the window's first paint.)
            def focus_shown():
                hours, minutes = pixels(*layout.rect("ch")), set(pixels(*layout.rect("cm")))
                return sum(p not in minutes for p in hours) > len(hours) // 5
            wait_for(focus_shown, what="the focused hour list")
            with open(f"/proc/{program.pid}/maps") as maps:
                faces = {line.split("/")[-1].strip() for line in maps if ".ttf" in line}
            self.assertIn(face, faces)

            for text, box in TEXT_ENDS.items():
                ink = [p for p in pixels(*box) if sum(abs(a - b) for a, b in zip(p, PANEL)) > 90]
                self.assertEqual(ink, [], f"the end of {text!r} is cut off")

    def test_without_tahoma(self):
        self.check("DejaVuSansCondensed.ttf", wrapper=[WITHOUT_FONTS])

    def test_without_tahoma_or_a_condensed_face(self):
        self.check("DejaVuSans.ttf", wrapper=[WITHOUT_FONTS, "--no-condensed"])

    def test_twice_the_density(self):
        self.check("tahoma.ttf", scale=2, dpi=192)


if __name__ == "__main__":
    unittest.main(verbosity=2)
