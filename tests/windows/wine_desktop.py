"""The Windows program under Wine on a desktop of the harness's own (Xvfb, openbox, trayer), in a
Wine prefix of its own copied from the template that make-prefix made."""

import datetime
import os
import re
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from harness import Desktop, run, wait_for, wine_environment  # noqa: E402

EXE = os.environ.get("DORVEX_EXE", "build-windows/dorvex.exe")
PROBE = os.environ.get("DORVEX_PROBE", "build-windows/tests/windows/probe.exe")
TEMPLATE = os.environ.get("DORVEX_WINE_TEMPLATE", "build-windows/wine-template")
NAVY = (0, 0, 128)
RED = (255, 0, 0)
UNLIT = (250, 249, 248)

# The layout at 96 dpi, as windows/layout.h has it: (left, top) of each display, its digit size,
# digit spacing and segment thickness and gap.
DISPLAYS = {"jh": ((0, 0), (20, 30), 2, 2, 2), "jm": ((48, 8), (10, 20), 2, 0, 2),
            "js": ((72, 16), (7, 10), 1, 0, 0)}
# The ids of windows/layout.h.
HOUR_LIST, MINUTE_LIST, SHUTDOWN_AT, SOUND, STATUS_LINE = 100, 101, 102, 103, 105
PANEL = (45, 25)  # bare panel between the hours and the minutes
CLOSE = (99, 6)
HIDE = (80, 6)
SEGMENTS = {"0": "abcdef", "1": "bc", "2": "abdeg", "3": "abcdg", "4": "bcfg", "5": "acdfg",
            "6": "acdefg", "7": "abc", "8": "abcdefg", "9": "abcdfg"}


def segment_centres(width, height, thickness, gap):
    """The midpoint of each segment's centre line, as the shared core draws it."""
    half, inset = thickness // 2, gap // 2
    right, top, middle, bottom = width - 1 - half, half, (height - 1) // 2, height - 1 - half
    x_mid = (half + inset + right - inset) // 2
    return {"a": (x_mid, top), "b": (right, (top + middle) // 2),
            "c": (right, (middle + bottom) // 2), "d": (x_mid, bottom),
            "e": (half, (middle + bottom) // 2), "f": (half, (top + middle) // 2),
            "g": (x_mid, middle)}


class WineDesktop(Desktop):
    """A desktop with a Wine prefix of its own; registry values go in before anything runs."""

    def __init__(self, registry=(), **options):
        super().__init__(**options)
        self.registry = registry

    def _start(self):
        super()._start()
        self.prefix = os.path.join(self.tmp, "prefix")
        subprocess.run(["cp", "-a", TEMPLATE, self.prefix], check=True)
        self.env = wine_environment(self.env, self.prefix, self.tmp)
        self.env["WINEDEBUG"] = "-all"
        for key, name, kind, value in self.registry:
            self.wine("reg", "add", key, "/v", name, "/t", kind, "/d", str(value), "/f")

    def __exit__(self, *exc):
        if getattr(self, "prefix", None):
            subprocess.run(["wineserver", "-k"], env=self.env, check=False)
        return super().__exit__(*exc)

    def wine(self, *args, env=None):
        return run("wine", *args, env=dict(self.env, **(env or {})), timeout=60).replace("\r", "")

    def probe(self):
        """The program's windows and controls: a list of (fields of the window, [fields of each
        control]), each a dict of id, cls, visible, iconic, state (a list's selected index, a
        check box's check), focus (it has the keyboard), rect (left, top, right, bottom on the
        screen) and text."""
        windows = []
        # Wine itself can fail to start a program while another of the prefix's processes is
        # coming or going (an installer ending a clock, say): the probe is run again.
        for attempt in range(3):
            try:
                printed = self.wine(PROBE)
                break
            except subprocess.CalledProcessError:
                if attempt == 2:
                    raise
                time.sleep(0.5)
        for line in printed.splitlines():
            match = re.match(r"(\s*)id=(-?\d+) class=(\S+) visible=(\d) iconic=(\d) "
                             r"state=(-?\d+) focus=(\d) rect=(\S+) text=(.*)", line)
            if not match:
                continue
            fields = dict(id=int(match[2]), cls=match[3], visible=match[4] == "1",
                          iconic=match[5] == "1", state=int(match[6]), focus=match[7] == "1",
                          rect=tuple(int(v) for v in match[8].split(",")), text=match[9])
            if match[1]:
                windows[-1][1].append(fields)
            else:
                windows.append((fields, []))
        return windows


class WineTest(unittest.TestCase):
    """One desktop and one running program for the whole class, its tests in the order given."""

    desktop_options = {}

    @classmethod
    def setUpClass(cls):
        cls.desktop = WineDesktop(**cls.desktop_options)
        cls.desktop.__enter__()
        cls.log = open(os.path.join(cls.desktop.tmp, "wine.log"), "w+")
        cls.started = time.monotonic()
        cls.program, cls.window = cls.desktop.launch("wine", EXE, env=cls.environment(),
                                                     stdout=cls.log, stderr=subprocess.STDOUT)
        print(f"\nwindow shown {time.monotonic() - cls.started:.1f} s after wine started",
              file=sys.stderr)

    @classmethod
    def environment(cls):
        """What the program's environment adds to the desktop's."""
        return {}

    @classmethod
    def tearDownClass(cls):
        cls.desktop.__exit__(None, None, None)
        cls.log.close()

    def xdo(self, *args):
        return self.desktop.xdotool(*args)

    def origin(self):
        return self.desktop.geometry(self.window)[:2]

    def press(self, point, button=1):
        """Moves the pointer onto point of the window from outside it, and clicks there."""
        x, y, w, h = self.desktop.geometry(self.window)
        # From just beside it: above and left, or below and right where the window manager put
        # it in the screen's corner (xdotool takes no negative position).
        outside = (x - 10, y - 10) if x >= 10 and y >= 10 else (x + w + 10, y + h + 10)
        self.xdo("mousemove", *outside)
        time.sleep(0.1)
        self.xdo("mousemove", x + point[0], y + point[1])
        time.sleep(0.2)
        self.xdo("click", button)

    def start_drag(self, button):
        """Presses button on the bare panel and moves the pointer 10 pixels right and 5 down;
        returns the window's origin before. Under load the press can reach the program after a
        quick hand has moved on: the pointer nudges back and forth a pixel until the window
        follows it, so that the drag is under way before the rest of the way and the release."""
        x, y = self.origin()
        self.xdo("mousemove", x + PANEL[0], y + PANEL[1], "mousedown", button)
        nudge = [0]

        def follows():
            nudge[0] ^= 1
            self.xdo("mousemove", x + PANEL[0] + 10 + nudge[0], y + PANEL[1] + 5)
            time.sleep(0.1)
            return self.origin() in ((x + 10, y + 5), (x + 11, y + 5))
        wait_for(follows, timeout=30, what=f"the window to follow button {button}")
        return x, y

    def shown_time(self):
        """The numbers and colours the three displays show, read from the screen, and the times
        read from the clock just before and just after."""
        before = datetime.datetime.now()
        pixels = self.desktop.pixels(self.window)
        after = datetime.datetime.now()
        shown = tuple(self.read_display(name, pixels) for name in ("jh", "jm", "js"))
        return shown, {(t.hour, t.minute, t.second) for t in (before, after)}

    def wait_active(self):
        """Waits until the window is shown and has the focus, as a user would before a click."""
        wait_for(lambda: self.shown() and
                 self.desktop.xdotool("getactivewindow", check=False) == str(self.window),
                 what="the window shown and active")

    def shown(self):
        return self.desktop.is_mapped(self.window)

    def focus_hour_list(self):
        """Waits until the window is active with the hour list holding the keyboard."""
        wait_for(self.shown, what="the window shown")

        def focused():
            if self.controls()[HOUR_LIST]["focus"] and \
                    self.desktop.xdotool("getactivewindow", check=False) == str(self.window):
                return True
            # Wine can miss the first activation when it comes while the window is being
            # mapped: the window is activated again, as a user would with a click on its
            # taskbar button.
            self.xdo("windowactivate", self.window)
            return False
        wait_for(focused, interval=1, what="the hour list's focus")

    def tray_icons(self):
        """[(window, (x, y, width, height))] of the icons docked in trayer at the screen's
        bottom, small windows of Wine's explorer.exe embedded over XEmbed."""
        tree = run("xwininfo", "-root", "-tree", env=self.desktop.env)
        return [(int(window, 16), (int(x), int(y), int(w), int(h))) for window, w, h, x, y in
                re.findall(r'(0x[0-9a-f]+) \(has no name\): \("explorer\.exe" "explorer\.exe"\)'
                           r"\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(\d+)\+(\d+)", tree)
                if 1 < int(w) <= 32 and int(y) >= 800 - 24]

    def tray_icon(self):
        """The first of tray_icons(); None while there is none."""
        return next(iter(self.tray_icons()), None)

    def click_tray(self, button=1, repeat=1):
        _, (x, y, w, h) = wait_for(self.tray_icon, what="the tray icon")
        self.xdo("mousemove", x + w // 2, y + h // 2)
        self.xdo("click", "--repeat", repeat, "--delay", 80, button)

    def controls(self):
        """The program's main window's controls by id, as the probe reads them."""
        for window, controls in self.desktop.probe():
            if window["cls"] == "TForm1":
                return {c["id"]: c for c in controls}
        return {}

    def accessible(self):
        """What a screen reader reads of the window through MSAA (the probe's "accessible"): a
        list of dicts of at (window, panel, panel.N), id, role, loc (left, top, width, height on
        the screen), action, description and name."""
        found = []
        for line in self.desktop.wine(PROBE, "accessible").splitlines():
            match = re.match(r"acc at=(\S+) id=(-?\d+) role=(-?\d+) loc=(\S+) action=(.*)\t"
                             r"description=(.*)\tname=(.*)", line)
            if match:
                found.append(dict(at=match[1], id=int(match[2]), role=int(match[3]),
                                  loc=tuple(int(v) for v in match[4].split(",")),
                                  action=match[5], description=match[6], name=match[7]))
        return found

    def hits(self, points):
        """[(control id, child, name)] of what a screen reader finds at each (x, y) on the
        screen: the panel's own parts (the displays) as children of id 0, 0 for a window
        itself."""
        lines = self.desktop.wine(PROBE, "hit", *(str(v) for p in points for v in p))
        found = re.findall(r"^hit id=(-?\d+) child=(-?\d+) name=(.*)$", lines, re.M)
        self.assertEqual(len(found), len(points), lines)
        return [(int(i), int(c), n) for i, c, n in found]

    def status_line(self):
        line = self.controls().get(STATUS_LINE)
        return line["text"] if line and line["visible"] else None

    def read_display(self, name, pixels=None):
        """The number a display shows, read from the screen's pixels, and its lit colour; None
        for a number where a digit is unreadable."""
        width, height, rows = pixels or self.desktop.pixels(self.window)
        scale = width / 108
        (left, top), (dw, dh), spacing, thickness, gap = DISPLAYS[name]
        s = lambda v: int(v * scale + 0.5)  # noqa: E731  halves up, as MulDiv rounds
        centres = segment_centres(s(dw), s(dh), s(thickness), s(gap))
        text, colours = "", set()
        for digit in range(2):
            x0 = s(left) + digit * (s(dw) + s(spacing))
            lit = ""
            for segment, (x, y) in centres.items():
                colour = rows[s(top) + y][x0 + x]
                if colour != UNLIT:
                    lit += segment
                    colours.add(colour)
            if not lit:
                continue  # a blank digit
            matches = [d for d, segments in SEGMENTS.items() if set(segments) == set(lit)]
            if len(matches) != 1:
                return None, colours
            text += matches[0]
        return (int(text) if text else None), colours
