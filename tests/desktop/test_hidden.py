"""A hidden window costs nothing: no wake-ups while idle in the tray, the right time the moment it
is shown again, and a countdown that still beeps and powers off while nobody can see it."""

import datetime
import glob
import time
import unittest

from harness import layout, wait_for
from test_countdown import Countdown, beep_onsets

HIDE = layout.HIDE
SECONDS_AT = layout.rect("js")[:2]
UNLIT = (250, 249, 248)
# Where each segment of a 7 x 10 digit with one-pixel segments is drawn, a to g.
SEGMENT_POINTS = [(3, 0), (6, 2), (6, 7), (3, 9), (0, 7), (0, 2), (3, 4)]
DIGITS = {0b0111111: 0, 0b0000110: 1, 0b1011011: 2, 0b1001111: 3, 0b1100110: 4, 0b1101101: 5,
          0b1111101: 6, 0b0000111: 7, 0b1111111: 8, 0b1101111: 9}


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


class Hidden(Countdown):
    def tray_icon(self):
        """The program's icon docked in the tray host."""
        for window in self.desktop.windows("", pid=self.program.pid, visible=False):
            if window != self.window and self.desktop.is_mapped(window):
                if self.desktop.geometry(window)[2:] <= (32, 32):
                    return window
        return None

    def click_tray(self, at_boundary=False):
        x, y, w, h = self.desktop.geometry(wait_for(self.tray_icon, what="the tray icon"))
        self.desktop.xdotool("mousemove", x + w // 2, y + h // 2)
        if at_boundary:
            time.sleep(1.01 - time.time() % 1)
        self.desktop.xdotool("click", 1)

    def shown_seconds(self):
        """The number on the seconds display, read from its lit segments; None if unreadable."""
        w, h = 15, 10
        raw = self.grab((*SECONDS_AT, w, h))
        lit = lambda x, y: tuple(raw[3 * (y * w + x):3 * (y * w + x) + 3]) != UNLIT
        digits = []
        for left in (0, 8):
            code = sum(1 << s for s, (x, y) in enumerate(SEGMENT_POINTS) if lit(left + x, y))
            if code and code not in DIGITS:
                return None
            digits.append(DIGITS[code] if code else "")
        text = "".join(str(d) for d in digits)
        return int(text) if text.isdigit() else None

    def test_idle_in_the_tray_then_shown(self):
        self.start()
        # Past the first tick, which replaces the "00" the display starts with.
        wait_for(lambda: self.shown_seconds() not in (None, 0), what="the first tick")
        self.click_tray()
        wait_for(lambda: not self.desktop.is_mapped(self.window), what="the tray click to hide")
        hidden_at = datetime.datetime.now().second
        stale = {hidden_at, (hidden_at - 1) % 60}
        time.sleep(2)  # the hide settles: the window manager, the tray host

        before = wakeups(self.program.pid)
        time.sleep(60)
        woke = wakeups(self.program.pid) - before
        print(f"\n{woke} wake-ups in 60 s hidden and idle")
        self.assertLessEqual(woke, 3)

        # Shown when the seconds differ from those at the hide, so that a stale display shows.
        # Just after a boundary, so that a display left over would stay for most of a second.
        while abs((datetime.datetime.now().second - hidden_at + 30) % 60 - 30) < 5:
            time.sleep(1)
        self.click_tray(at_boundary=True)
        wait_for(lambda: self.desktop.is_mapped(self.window), timeout=5,
                 what="the tray click to show")
        # Within a second a frame shows the second it was read in (or the one before, read
        # across a boundary), and none shows what the display had at the hide.
        frames = []
        shown_at = time.monotonic()
        while time.monotonic() - shown_at < 1:
            before = datetime.datetime.now()
            frames.append((before.second, self.shown_seconds(), datetime.datetime.now().second))
        self.assertTrue(any(value in (a, b) for a, value, b in frames), frames)
        self.assertFalse(any(value in stale for _, value, _ in frames), frames)

    def test_countdown_while_hidden(self):
        # A target at 22:30 on a clock that starts at 22:28:30 and runs at the real pace.
        self.start("2026-12-16 22:28:30")
        self.arm(22, 30)
        self.click(HIDE)
        wait_for(lambda: not self.desktop.is_mapped(self.window), what="[M] to hide")
        recorder = self.record()
        before = wakeups(self.program.pid)
        time.sleep(8)
        asleep = wakeups(self.program.pid) - before
        # The countdown starts 30 s after the start, the request 61 s after that.
        wait_for(self.power_offs, timeout=120, what="the request")
        time.sleep(3)
        audio = self.recorded(recorder)

        calls = self.power_offs()
        self.assertEqual(len(calls), 1, calls)
        onsets = beep_onsets(audio)
        print(f"\n{asleep} wake-ups in 8 s hidden before the countdown; {len(onsets)} beeps")
        self.assertLessEqual(asleep, 3)
        self.assertEqual(len(onsets), 61, onsets)
        gaps = [b - a for a, b in zip(onsets, onsets[1:])]
        self.assertTrue(all(0.8 < g < 1.2 for g in gaps), onsets)
        self.assertFalse(self.desktop.is_mapped(self.window))


if __name__ == "__main__":
    unittest.main(verbosity=2)
