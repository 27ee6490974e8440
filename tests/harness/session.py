"""Dorvex on a desktop of the test's own, as a user's hand works it and a user's eyes and ears
take it in: the clicks and keys, the colours and numbers on screen, the tray icon, the beeps on
the null sink and the requests at the mocked logind. Also its clock, which a test can set."""

import array
import datetime
import glob
import math
import os
import shutil
import signal
import subprocess
import sysconfig
import threading
import time
import unittest

from . import layout
from .desktop import Desktop
from .processes import run, wait_for

DORVEX = os.environ.get("DORVEX", "dorvex")

NAVY = (0, 0, 128)
RED = (255, 0, 0)
UNLIT = (250, 249, 248)
RATE = 8000  # of the null sink's recordings
# The thread-safe build: the program reads the clock from more than one thread.
LIBFAKETIME = f"/usr/lib/{sysconfig.get_config_var('MULTIARCH')}/faketime/libfaketimeMT.so.1"

# Where each segment of a 7 x 10 digit with one-pixel segments (the seconds display) is drawn,
# a to g, and the digit each pattern of lit segments shows.
_SEGMENT_POINTS = [(3, 0), (6, 2), (6, 7), (3, 9), (0, 7), (0, 2), (3, 4)]
_DIGITS = {0b0111111: 0, 0b0000110: 1, 0b1011011: 2, 0b1001111: 3, 0b1100110: 4, 0b1101101: 5,
           0b1111101: 6, 0b0000111: 7, 0b1111111: 8, 0b1101111: 9}


def fake_clock_preload(program=DORVEX):
    """libfaketime, behind AddressSanitizer's runtime where the program is built with it: that
    must come first of all libraries."""
    ldd = run("ldd", shutil.which(program) or program, check=False)
    asan = [line.split("=>")[1].split()[0] for line in ldd.splitlines() if "libasan" in line]
    return ":".join(asan + [LIBFAKETIME])


class Clock:
    """A wall clock for one program: the real one moved by an offset that the test sets, and
    sets again to step it, at the real pace in between. Monotonic time stays real, as Qt's own
    timers need."""

    def __init__(self, folder, at):
        self.path = os.path.join(folder, "clock")
        self.set(at)

    def set(self, at):
        """Makes the clock read at (a datetime or "YYYY-MM-DD HH:MM:SS") now."""
        if isinstance(at, str):
            at = datetime.datetime.fromisoformat(at)
        self.offset = at.timestamp() - time.time()
        # Replaced in one step, so that the program never reads half of it.
        with open(self.path + ".new", "w") as f:
            f.write(f"{self.offset:+.6f}\n")
        os.replace(self.path + ".new", self.path)

    def now(self):
        return datetime.datetime.fromtimestamp(time.time() + self.offset)

    def real(self, at):
        """The real epoch time at which the clock reads at."""
        if isinstance(at, str):
            at = datetime.datetime.fromisoformat(at)
        return at.timestamp() - self.offset

    def sleep_until(self, at):
        time.sleep(max(0.0, self.real(at) - time.time()))

    def environment(self, program=DORVEX):
        return {"LD_PRELOAD": fake_clock_preload(program), "FAKETIME_TIMESTAMP_FILE": self.path,
                "FAKETIME_NO_CACHE": "1", "FAKETIME_DONT_FAKE_MONOTONIC": "1"}


def shown_number(colour_at):
    """The number on a seconds display, from colour_at(x, y): the (r, g, b) of the display's
    pixel at x, y from its top left. None where a digit is unreadable or none is lit."""
    digits = []
    for left in (0, 8):
        code = sum(1 << s for s, (x, y) in enumerate(_SEGMENT_POINTS)
                   if colour_at(left + x, y) != UNLIT)
        if code and code not in _DIGITS:
            return None
        digits.append(str(_DIGITS[code]) if code else "")
    text = "".join(digits)
    return int(text) if text.isdigit() else None


def beep_onsets(samples):
    """Times (s) where sound starts after at least 200 ms of silence."""
    frame = RATE // 100
    onsets, quiet = [], 20
    for i in range(0, len(samples) - frame, frame):
        chunk = samples[i:i + frame]
        loud = math.sqrt(sum(s * s for s in chunk) / frame) > 200
        if loud and quiet >= 20:
            onsets.append(i / RATE)
        quiet = 0 if loud else quiet + 1
    return onsets


def wakeups(pid):
    """Voluntary context switches of all the process's threads so far."""
    total = 0
    for status in glob.glob(f"/proc/{pid}/task/*/status"):
        try:
            with open(status) as f:
                total += sum(int(line.split()[1]) for line in f
                             if line.startswith("voluntary_ctxt_switches"))
        except FileNotFoundError:
            pass  # a thread that ended meanwhile
    return total


def tray_icon(desktop, pid, window=None):
    """The program's icon window docked in an XEmbed tray host, or None; window: the program's
    own, which is never taken for it."""
    for candidate in desktop.windows("", pid=pid, visible=False):
        if candidate != window and desktop.is_mapped(candidate):
            if desktop.geometry(candidate)[2:] <= (32, 32):
                return candidate
    return None


class DorvexTest(unittest.TestCase):
    """A test of the program on a desktop of its own, made from desktop_options (see Desktop)."""

    desktop_options = {}

    def setUp(self):
        self.desktop = Desktop(**self.desktop_options).__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
        self.clock = None

    def start(self, clock_at=None, env=None, **kwargs):
        """Starts the program, on the real clock or on a Clock that reads clock_at now, and
        returns it once its window shows; its standard error is kept for the test."""
        env = dict(env or {})
        if clock_at:
            self.clock = Clock(self.desktop.tmp, clock_at)
            env.update(self.clock.environment())
        kwargs.setdefault("stderr", subprocess.PIPE)
        self.program, self.window = self.desktop.launch(DORVEX, env=env, text=True, **kwargs)
        return self.program

    def stderr(self):
        """Ends the program and returns what it wrote to standard error."""
        self.program.terminate()
        return self.program.communicate(timeout=10)[1]

    # The user's hand

    def xdo(self, *args):
        return self.desktop.xdotool(*args)

    def pointer_to(self, point):
        x, y, _, _ = self.desktop.geometry(self.window)
        self.xdo("mousemove", x + point[0], y + point[1])
        time.sleep(0.1)

    def click(self, point, button=1):
        self.pointer_to(point)
        self.xdo("click", button)
        time.sleep(0.2)

    def drag(self, point, dx, dy, button=1):
        """Presses at point, moves the pointer by (dx, dy) in steps, releases, then moves on."""
        self.pointer_to(point)
        self.xdo("mousedown", button)
        time.sleep(0.2)
        for i in range(1, 11):
            self.xdo("mousemove_relative", "--", dx * i // 10 - dx * (i - 1) // 10,
                     dy * i // 10 - dy * (i - 1) // 10)
            time.sleep(0.03)
        time.sleep(0.2)
        self.xdo("mouseup", button)
        time.sleep(0.3)
        # A move that did not end with the release would follow this.
        self.xdo("mousemove_relative", "--", 30, 30)
        time.sleep(0.3)

    def arm(self, hour, minute):
        """Picks the target with the keyboard (type-ahead in the focused lists) and ticks
        "Shutdown at" with the mouse."""
        self.desktop.xdotool("windowactivate", "--sync", self.window, check=False)
        time.sleep(0.3)
        self.xdo("type", "--delay", 60, f"{hour:02d}")
        self.xdo("key", "Tab")
        self.xdo("type", "--delay", 60, f"{minute:02d}")
        self.click(layout.SHUTDOWN_AT)

    def click_tray(self, button=1, double=False):
        icon = wait_for(self.tray_icon, what="the tray icon")
        x, y, w, h = self.desktop.geometry(icon)
        self.xdo("mousemove", x + w // 2, y + h // 2)
        time.sleep(0.1)
        if double:
            self.xdo("click", "--repeat", 2, "--delay", 80, button)
        else:
            self.xdo("click", button)
        time.sleep(0.5)

    # What the user sees

    def grab(self, box):
        """The window's pixels in box (x, y, w, h) as raw RGB bytes, as the screen shows them."""
        x, y, w, h = box
        return subprocess.run(["import", "-window", str(self.window), "-crop", f"{w}x{h}+{x}+{y}",
                              "-depth", "8", "rgb:-"], env=self.desktop.env, check=True,
                              capture_output=True, timeout=20).stdout

    def colours(self, box):
        raw = self.grab(box)
        return {tuple(raw[i:i + 3]) for i in range(0, len(raw), 3)}

    def digits_are(self, colour):
        return colour in self.colours(layout.rect("jh"))

    def status_shown(self):
        # Red text, smoothed at its edges.
        return any(r > 200 and g < 80 and b < 80 for r, g, b in self.colours(layout.rect("Label2")))

    def shown_seconds(self):
        """The number on the seconds display; None if unreadable."""
        x, y, _, _ = layout.rect("js")
        raw = self.grab((x, y, 15, 10))
        return shown_number(lambda px, py: tuple(raw[3 * (py * 15 + px):3 * (py * 15 + px) + 3]))

    def ticking(self, seconds=3):
        """Whether the seconds display keeps changing."""
        box = layout.rect("js")
        shots = set()
        for _ in range(seconds * 3):
            shots.add(self.grab(box))
            time.sleep(0.5)
        return len(shots) >= seconds

    def position(self):
        return self.desktop.geometry(self.window)[:2]

    def shown(self):
        return self.desktop.is_mapped(self.window)

    def managed(self):
        """Whether the window is in the window manager's list, so in taskbars and overviews."""
        return int(self.window, 0) in self.desktop.client_list()

    def prop(self, window, *names):
        return run("xprop", "-id", str(window), *names, env=self.desktop.env, check=False)

    def iconic(self):
        return "Iconic" in self.prop(self.window, "WM_STATE")

    def dialog(self):
        return self.desktop.dialog(self.program.pid)

    def assert_centred_on_the_screen(self, window, screen=(0, 0, 1280, 800)):
        """window's own area in the middle of screen (x, y, width, height), to a pixel; a title
        bar that the window manager adds goes above it."""
        x, y, w, h = self.desktop.geometry(window)
        centre = (x + w / 2, y + h / 2)
        middle = (screen[0] + screen[2] / 2, screen[1] + screen[3] / 2)
        self.assertLessEqual(max(abs(centre[0] - middle[0]), abs(centre[1] - middle[1])), 1,
                             f"centred at {centre}, not {middle}")

    def assert_question_centred(self):
        """"[X]"'s question opens centred on the screen and goes with Escape. mutter's kin
        fasten a modal dialog to its window: this holds wherever the clock was dragged to."""
        self.click(layout.CLOSE)
        dialog = wait_for(self.dialog, what="the close question")
        time.sleep(0.5)
        self.assert_centred_on_the_screen(dialog)
        self.xdo("key", "Escape")
        wait_for(lambda: not self.desktop.is_mapped(dialog), what="the question to go")

    def tray_icon(self):
        return tray_icon(self.desktop, self.program.pid, self.window)

    # What the user hears, and what the system is asked

    def record(self):
        """Starts recording the null sink into a file: a pipe left unread would fill and stall."""
        self.recording = os.path.join(self.desktop.tmp, "sink.raw")
        with open(self.recording, "wb") as out:
            return self.desktop.start("parec", "-d", "nulls.monitor", "--raw", "--format=s16le",
                                      f"--rate={RATE}", "--channels=1", stdout=out)

    def watch_plays(self):
        """Starts noting when the sound server creates a stream to play: one per sound played,
        whatever the recording hears of it. The times (monotonic s) collect in the list
        returned."""
        plays = []
        watcher = self.desktop.start("pactl", "subscribe", stdout=subprocess.PIPE, text=True)

        def read():
            for line in watcher.stdout:
                if line.startswith("Event 'new' on sink-input"):
                    plays.append(time.monotonic())
        threading.Thread(target=read, daemon=True).start()
        return plays

    def recorded(self, recorder):
        """The samples recorded until now."""
        recorder.send_signal(signal.SIGINT)
        recorder.wait(10)
        audio = array.array("h")
        with open(self.recording, "rb") as f:
            audio.frombytes(f.read())
        return audio

    def power_offs(self):
        return self.desktop.logind_calls("PowerOff")
