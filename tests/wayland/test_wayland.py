"""Dorvex as a native Wayland client of weston: the window, the ticks, dragging, the close dialog
and the end of the program, read back from the client's own protocol log (WAYLAND_DEBUG=client)
and from the compositor's screenshots.

Weston's headless backend has no seat at all, so nothing can press a key or a button there. The
tests with input run weston's X11 backend instead, nested in an Xvfb of the test's own: xdotool's
X input reaches weston's window and weston hands it to its Wayland clients."""

import os
import re
import shutil
import struct
import subprocess
import tempfile
import time
import unittest
import zlib

from harness import NO_SYSTEM_BUS, Processes, layout, run, start_xvfb
from harness import wait_for as wait_briefly

DORVEX = os.environ.get("DORVEX", "dorvex")

WINDOW_SIZE = layout.WINDOW
# The panel and the window background: on a black desktop, only a Dorvex window has them.
WINDOW_COLOURS = {(225, 233, 253), (231, 237, 250)}
BLACK = (0, 0, 0)


def wait_for(predicate, timeout=20.0, what="condition"):
    return wait_briefly(predicate, timeout=timeout, what=what)


class ProtocolLog:
    """The requests and events of one client, as libwayland prints them for WAYLAND_DEBUG."""

    LINE = re.compile(r"^\[\s*(\d+)\.(\d+)\] (?: -> )?(\w+)@(\d+)\.(\w+)\((.*)\)$")

    def __init__(self, path):
        self.path = path

    def messages(self):
        """(milliseconds, interface, id, message, arguments) of every line logged so far."""
        with open(self.path, errors="replace") as log:
            for line in log:
                match = self.LINE.match(line.strip())
                if match:
                    ms, frac, interface, oid, message, args = match.groups()
                    yield int(ms) + int(frac) / 1000, interface, int(oid), message, args

    def text(self):
        with open(self.path, errors="replace") as log:
            return log.read()

    def toplevels(self):
        """{xdg_toplevel id: (wl_surface id, title)} of the live toplevels that have a title."""
        surface_of_xdg = {}
        surface_of_toplevel = {}
        titled = {}
        for _, interface, oid, message, args in self.messages():
            if message == "get_xdg_surface":
                new, surface = re.findall(r"@(\d+)", args)[:2]
                surface_of_xdg[int(new)] = int(surface)
            elif interface == "xdg_surface" and message == "get_toplevel":
                new = int(re.search(r"@(\d+)", args).group(1))
                surface_of_toplevel[new] = surface_of_xdg.get(oid)
                titled.pop(new, None)
            elif interface == "xdg_toplevel" and message == "set_title":
                titled[oid] = (surface_of_toplevel.get(oid), args.strip('"'))
            elif interface == "xdg_toplevel" and message == "destroy":
                titled.pop(oid, None)
        return titled

    def toplevel(self, title):
        """The wl_surface id of the toplevel with this title, or None."""
        for surface, text in self.toplevels().values():
            if text == title:
                return surface
        return None

    def presented(self, surface):
        """Times of the commits that attached a new buffer to the surface."""
        times = []
        attached = False
        for ms, interface, oid, message, _ in self.messages():
            if interface == "wl_surface" and oid == surface:
                if message == "attach":
                    attached = True
                elif message == "commit" and attached:
                    times.append(ms)
                    attached = False
        # libwayland prints milliseconds as a 32-bit count, which may wrap during a run.
        return [times[0] + (t - times[0]) % 2**32 for t in times] if times else []


def read_png(path):
    """(width, height, rows of (r, g, b)) of an 8-bit RGB or RGBA PNG without interlacing."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path} is not a PNG")
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace:
                raise ValueError(f"{path}: unsupported PNG layout")
            bpp = 4 if colour == 6 else 3
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - bpp] if i >= bpp else 0
            up = previous[i]
            corner = previous[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                pred = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[i] = (line[i] + pred) & 0xFF
        rows.append([tuple(line[x:x + 3]) for x in range(0, stride, bpp)])
        previous = line
    return width, height, rows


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


class Weston:
    """A weston of the test's own with a private runtime folder; everything it started stops when
    the `with` block ends."""

    def __init__(self, backend, size=(400, 300)):
        self.backend = backend
        self.size = size
        self.processes = Processes()

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.__exit__()
            raise
        return self

    def __exit__(self, *exc):
        self.processes.stop_all()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def spawn(self, *args, env, **kwargs):
        return self.processes.spawn(*args, env=env, **kwargs)

    def _start(self):
        self.tmp = tempfile.mkdtemp(prefix="dorvex-wayland-")
        self.runtime = os.path.join(self.tmp, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("DBUS_", "WAYLAND_", "XDG_", "QT_", "DISPLAY"))}
        self.env.update(
            XDG_RUNTIME_DIR=self.runtime, HOME=self.tmp,
            DBUS_SYSTEM_BUS_ADDRESS=NO_SYSTEM_BUS,
            DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/dorvex-test-session-bus")

        weston_env = dict(self.env)
        if self.backend == "x11":
            w, h = self.size
            display = start_xvfb(self.processes, self.env, ((w + 100, h + 100),))
            self.x_env = dict(self.env, DISPLAY=display)
            weston_env = self.x_env
            # Xvfb starts with the pointer at the screen's centre, where weston's window is about
            # to be mapped. Weston 10.0.1's X11 backend turns the EnterNotify of that mapping into
            # compositor coordinates with its output's inverse matrix, which stays all zeros until
            # the output's first repaint. When the event wins that race (most starts), the pointer
            # lands at 0,0 with a NaN previous position, no later motion moves it, and no click or
            # drag reaches a client. Parked outside the window, the pointer first enters it when a
            # test moves it there, long after the first repaint.
            run("xdotool", "mousemove", str(w + 99), str(h + 99), env=self.x_env)

        self.socket = "dorvex-test"
        self.log = os.path.join(self.tmp, "weston.log")
        # A plain black desktop: nothing in the screenshots but the windows, shown at once.
        config = os.path.join(self.tmp, "weston.ini")
        with open(config, "w") as ini:
            ini.write("[shell]\nbackground-color=0xff000000\nbackground-image=\n"
                      "panel-position=none\nanimation=none\nstartup-animation=none\n")
        # --debug lets weston-screenshooter take screenshots.
        with open(self.log, "w") as log:
            self.weston = self.spawn(
                "weston", f"--backend={self.backend}-backend.so", f"--socket={self.socket}",
                f"--config={config}", "--use-pixman", "--debug", "--idle-time=0",
                f"--width={self.size[0]}", f"--height={self.size[1]}",
                env=weston_env, stdout=log, stderr=subprocess.STDOUT)
        wait_for(self._ready, what="weston")
        if self.backend == "x11":
            self.x_origin = wait_for(self._x_window_origin, what="weston's X window")

    def _ready(self):
        if self.weston.poll() is not None:
            with open(self.log) as log:
                raise RuntimeError(f"weston exited:\n{log.read()}")
        return os.path.exists(os.path.join(self.runtime, self.socket))

    def _x_window_origin(self):
        info = run("xwininfo", "-root", "-children", env=self.x_env, check=False)
        match = re.search(r'"Weston Compositor[^"]*":.* \d+x\d+\+(-?\d+)\+(-?\d+)', info)
        return match and (int(match.group(1)), int(match.group(2)))

    def start_dorvex(self):
        self.dorvex_log = ProtocolLog(os.path.join(self.tmp, "dorvex.log"))
        env = dict(self.env, QT_QPA_PLATFORM="wayland", WAYLAND_DISPLAY=self.socket,
                   WAYLAND_DEBUG="client")
        with open(self.dorvex_log.path, "w") as log:
            return self.spawn(DORVEX, env=env, stdout=subprocess.DEVNULL, stderr=log)

    def screenshot(self):
        """The compositor's output as (width, height, rows)."""
        folder = tempfile.mkdtemp(dir=self.tmp)
        subprocess.run(["weston-screenshooter"], cwd=folder, check=True, timeout=20,
                       env=dict(self.env, WAYLAND_DISPLAY=self.socket))
        (name,) = os.listdir(folder)
        return read_png(os.path.join(folder, name))

    def xdotool(self, *args, check=True):
        return run("xdotool", *map(str, args), env=self.x_env, check=check).strip()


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
