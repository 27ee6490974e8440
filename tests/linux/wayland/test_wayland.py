"""Dorvex as a native Wayland client of weston: the window, the ticks, dragging, the close dialog
and the end of the program, read back from the client's own protocol log (WAYLAND_DEBUG=client)
and from the compositor's screenshots.

Weston's headless backend has no seat at all, so nothing can press a key or a button there. The
tests with input run weston's X11 backend instead, nested in an Xvfb of the test's own: xdotool's
X input reaches weston's window and weston hands it to its Wayland clients."""

import os
import re
import time
import unittest

from harness import layout
from harness.wayland import Weston, wait_for

WINDOW_SIZE = layout.WINDOW
# The panel and the window background: on a black desktop, only a Dorvex window has them.
WINDOW_COLOURS = {(225, 233, 253), (231, 237, 250)}
BLACK = (0, 0, 0)


def window_rect(rows):
    """(x, y, width, height) of the window on a black desktop, or None: the area that its own
    colours cover, grown to the edges that the frame draws in other colours."""
    xs, ys = [], []
    for y, row in enumerate(rows):
        for x, pixel in enumerate(row):
            if pixel in WINDOW_COLOURS:
                xs.append(x)
                ys.append(y)
    if not xs:
        return None
    left, top, right, bottom = min(xs), min(ys), max(xs), max(ys)

    def lit(points):
        return all(rows[y][x] != BLACK for x, y in points)

    while left > 0 and lit((left - 1, y) for y in range(top, bottom + 1)):
        left -= 1
    while top > 0 and lit((x, top - 1) for x in range(left, right + 1)):
        top -= 1
    while right + 1 < len(rows[0]) and lit((right + 1, y) for y in range(top, bottom + 1)):
        right += 1
    while bottom + 1 < len(rows) and lit((x, bottom + 1) for x in range(left, right + 1)):
        bottom += 1
    return left, top, right - left + 1, bottom - top + 1

class WaylandTestCase(unittest.TestCase):
    backend = None

    def setUp(self):
        self.weston = Weston(self.backend).__enter__()
        self.addCleanup(self.weston.__exit__)
        self.dorvex = self.weston.start_dorvex()
        self.log = self.weston.dorvex_log
        # Runs before the weston cleanup removes the log.
        self.addCleanup(lambda: setattr(self, "log_tail", self.log.text().splitlines()[-60:]))
        self.surface = wait_for(lambda: self.log.toplevel("Dorvex"), what="the Dorvex toplevel")
        wait_for(lambda: self.log.presented(self.surface), what="the window's first frame")

    def run(self, result=None):
        result = result or self.defaultTestResult()
        problems = len(result.errors) + len(result.failures)
        self.log_tail = []
        super().run(result)
        if len(result.errors) + len(result.failures) > problems and self.log_tail:
            print("--- the end of the client's log ---", *self.log_tail, sep="\n")
        return result

    def assert_ticking(self, seconds):
        """Watches the window for some seconds: a new frame about once a second, none missed."""
        before = len(self.log.presented(self.surface))
        time.sleep(seconds)
        frames = self.log.presented(self.surface)[before:]
        self.assertGreaterEqual(len(frames), seconds - 1, frames)
        gaps = [b - a for a, b in zip(frames, frames[1:])]
        self.assertLess(max(gaps), 1600, f"a second went by without a new frame: {gaps}")


class Headless(WaylandTestCase):
    backend = "headless"

    def test_window_shows_the_ticking_clock_and_goes_when_the_compositor_does(self):
        self.assert_ticking(4)
        # No tray host here, and nothing to warn about at start.
        warnings = [line for line in self.log.text().splitlines()
                    if line.startswith(("qt.", "QObject::", "Warning"))]
        self.assertEqual(warnings, [])

        # On the output, the window is at its design size, and it changes from second to second.
        _, _, first = self.weston.screenshot()
        rect = window_rect(first)
        self.assertIsNotNone(rect, "the window's colours are nowhere on the output")
        self.assertEqual(rect[2:], WINDOW_SIZE)
        time.sleep(1.2)
        _, _, second = self.weston.screenshot()
        self.assertEqual(window_rect(second), rect)
        x, y, w, h = rect
        self.assertNotEqual([row[x:x + w] for row in first[y:y + h]],
                            [row[x:x + w] for row in second[y:y + h]],
                            "the clock did not move in 1.2 s")

        # A session that ends takes its compositor along; the program must not outlive it.
        self.weston.processes.stop(self.weston.weston)
        self.assertGreaterEqual(self.dorvex.wait(15), 0, "ended by a signal")
        self.assertIn("The Wayland connection broke", self.log.text())

    def test_no_gl_driver_unless_the_user_asks_for_one(self):
        # The window is drawn in shared memory: no EGL vendor library or GPU driver is mapped.
        self.assertEqual(gl_drivers(self.dorvex.pid), set())
        # Asked for through the environment, Qt's EGL integration, and the driver, come back. A
        # driver unloaded at exit leaves its allocations with no module LeakSanitizer could name:
        # leaks are not looked for in that one run.
        options = os.environ.get("ASAN_OPTIONS", "")
        asked = self.weston.start_dorvex(
            "asked.log", QT_WAYLAND_CLIENT_BUFFER_INTEGRATION="wayland-egl",
            ASAN_OPTIONS=f"{options}:detect_leaks=0".lstrip(":"))
        wait_for(lambda: gl_drivers(asked.pid), what="Mesa's EGL in the run that asked for it")


def gl_drivers(pid):
    """The EGL vendor libraries and GPU drivers mapped into a process."""
    with open(f"/proc/{pid}/maps") as maps:
        paths = {line.split()[-1] for line in maps if "/" in line}
    return {p for p in paths if re.search(r"libEGL_|/dri/|_dri\.so|libgbm|libnvidia|libLLVM", p)}


class Input(WaylandTestCase):
    backend = "x11"

    def window_position(self):
        return wait_for(lambda: window_rect(self.weston.screenshot()[2]),
                        what="the window on the output")[:2]

    def pointer_to(self, point):
        """Moves the pointer to a point of the window, through weston's X window."""
        x, y = self.window_position()
        ox, oy = self.weston.x_origin
        self.weston.xdotool("mousemove", ox + x + point[0], oy + y + point[1])
        time.sleep(0.2)

    def test_drag_moves_by_the_pointer_travel(self):
        for button in (1, 2, 3):
            with self.subTest(button=button):
                x, y = self.window_position()
                self.pointer_to(layout.PANEL)
                self.weston.xdotool("mousedown", button)
                time.sleep(0.3)
                for _ in range(10):
                    self.weston.xdotool("mousemove_relative", "--", 4, 3)
                    time.sleep(0.05)
                self.weston.xdotool("mouseup", button)
                time.sleep(0.3)
                # Once the button is up, the window stays where it was dropped.
                self.weston.xdotool("mousemove_relative", "--", 25, 25)
                time.sleep(0.3)
                self.assertEqual(self.window_position(), (x + 40, y + 30))

    def click_close(self):
        self.pointer_to(layout.CLOSE)
        self.weston.xdotool("click", 1)
        return wait_for(lambda: next((t for t, (_, title) in self.log.toplevels().items()
                                      if title.startswith("Error")), None),
                        what="the close dialog")

    def test_cancel_keeps_the_clock_and_ok_ends_it(self):
        dialog = self.click_close()
        self.weston.xdotool("key", "Escape")
        wait_for(lambda: dialog not in self.log.toplevels(), what="the dialog to close")
        self.assertIsNone(self.dorvex.poll(), "Cancel ended the program")
        self.assert_ticking(3)

        self.click_close()
        self.weston.xdotool("key", "Return")
        self.assertEqual(self.dorvex.wait(15), 0)


if __name__ == "__main__":
    unittest.main()
