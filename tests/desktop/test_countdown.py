"""The countdown as a user sees and hears it: armed with the keyboard and the mouse, watched in
screenshots, heard on a PulseAudio null sink, and the power-off received by a mocked logind."""

import array
import datetime
import math
import os
import shutil
import signal
import subprocess
import sysconfig
import time
import unittest

from harness import Desktop, layout, run, wait_for

DORVEX = os.environ.get("DORVEX", "dorvex")

NAVY = (0, 0, 128)
RED = (255, 0, 0)
HOURS_BOX = layout.rect("jh")
STATUS_BOX = layout.rect("Label2")
MINUTES_BOX = layout.rect("jm")
SECONDS_BOX = layout.rect("js")
SHUTDOWN_AT = layout.SHUTDOWN_AT
SOUND = layout.SOUND
RATE = 8000
# The thread-safe build: the program reads the clock from more than one thread.
LIBFAKETIME = f"/usr/lib/{sysconfig.get_config_var('MULTIARCH')}/faketime/libfaketimeMT.so.1"


class Countdown(unittest.TestCase):
    desktop_options = dict(sound=True, logind=True)

    def setUp(self):
        self.desktop = Desktop(**self.desktop_options).__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)

    def start(self, fake_start=None, env=None):
        """Starts the program, on the real clock or on one that starts at fake_start."""
        args = [DORVEX]
        env = dict(env or {})
        if fake_start:
            # Preloaded rather than through the faketime wrapper, which would stand between the
            # test and the program's process.
            env.update(LD_PRELOAD=fake_clock_preload(), FAKETIME="@" + fake_start,
                       FAKETIME_DONT_FAKE_MONOTONIC="1")
        self.program, self.window = self.desktop.launch(*args, env=env, stderr=subprocess.PIPE,
                                                        text=True)
        return self.program

    def arm(self, hour, minute):
        """Picks the target with the keyboard (type-ahead in the focused lists) and ticks
        "Shutdown at" with the mouse."""
        self.desktop.xdotool("windowactivate", "--sync", self.window, check=False)
        time.sleep(0.3)
        self.desktop.xdotool("type", "--delay", 60, f"{hour:02d}")
        self.desktop.xdotool("key", "Tab")
        self.desktop.xdotool("type", "--delay", 60, f"{minute:02d}")
        self.click(SHUTDOWN_AT)

    def click(self, point):
        x, y, _, _ = self.desktop.geometry(self.window)
        self.desktop.xdotool("mousemove", x + point[0], y + point[1])
        self.desktop.xdotool("click", 1)

    def pixels(self, box):
        """The colours in a box of the window, from a screenshot."""
        raw = self.grab(box)
        return {tuple(raw[i:i + 3]) for i in range(0, len(raw), 3)}

    def grab(self, box):
        x, y, w, h = box
        return subprocess.run(["import", "-window", str(self.window), "-crop", f"{w}x{h}+{x}+{y}",
                              "-depth", "8", "rgb:-"], env=self.desktop.env, check=True,
                              capture_output=True).stdout

    def digits_are(self, colour):
        return colour in self.pixels(HOURS_BOX)

    def status_shown(self):
        # Red text, smoothed at its edges.
        return any(r > 200 and g < 80 and b < 80 for r, g, b in self.pixels(STATUS_BOX))

    def power_offs(self):
        return self.desktop.logind_calls("PowerOff")

    def ticking(self, seconds=3):
        """Whether the seconds display keeps changing."""
        shots = set()
        for _ in range(seconds * 3):
            shots.add(self.grab((72, 16, 15, 10)))
            time.sleep(0.5)
        return len(shots) >= seconds

    def record(self):
        """Records the null sink into a file: a pipe left unread would fill and stall it."""
        self.recording = os.path.join(self.desktop.tmp, "sink.raw")
        with open(self.recording, "wb") as out:
            return self.desktop.start("parec", "-d", "nulls.monitor", "--raw", "--format=s16le",
                                      f"--rate={RATE}", "--channels=1", stdout=out)

    def recorded(self, recorder):
        recorder.send_signal(signal.SIGINT)
        recorder.wait(10)
        audio = array.array("h")
        with open(self.recording, "rb") as f:
            audio.frombytes(f.read())
        return audio


def set_clock(path, timestamp):
    """Rewrites libfaketime's timestamp file in one step, so that it never reads half of it."""
    with open(path + ".new", "w") as f:
        f.write(timestamp)
    os.replace(path + ".new", path)


def fake_clock_preload():
    """libfaketime, behind AddressSanitizer's runtime where the program is built with it: that
    must come first of all libraries."""
    ldd = run("ldd", shutil.which(DORVEX) or DORVEX, check=False)
    asan = [line.split("=>")[1].split()[0] for line in ldd.splitlines() if "libasan" in line]
    return ":".join(asan + [LIBFAKETIME])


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


class RealClock(Countdown):
    def test_countdown_beeps_and_powers_off_once(self):
        self.start()
        self.assertTrue(self.digits_are(NAVY))

        # A target 65 to 125 seconds ahead, never on a full hour.
        now = datetime.datetime.now()
        target = (now + datetime.timedelta(seconds=125)).replace(second=0, microsecond=0)
        if target.minute == 0:
            target += datetime.timedelta(minutes=1)
        self.arm(target.hour, target.minute)
        countdown = target - datetime.timedelta(seconds=60)
        time.sleep(max(0.0, (countdown - datetime.datetime.now()).total_seconds() - 3))
        self.assertTrue(self.digits_are(NAVY))
        self.assertFalse(self.status_shown())

        recorder = self.record()
        wait_for(lambda: self.digits_are(RED), timeout=10, what="red digits")
        self.assertTrue(self.status_shown())

        # Half-way through, the sound goes off; the countdown goes on.
        silence_from = countdown + datetime.timedelta(seconds=30, milliseconds=500)
        time.sleep(max(0.0, (silence_from - datetime.datetime.now()).total_seconds()))
        self.click(SOUND)
        sound_off = time.time()
        time.sleep(max(0.0, (target - datetime.datetime.now()).total_seconds() + 2))
        audio = self.recorded(recorder)

        calls = self.power_offs()
        self.assertEqual(len(calls), 1, calls)
        self.assertTrue(calls[0][1].endswith("PowerOff False"), calls)
        lag = calls[0][0] - target.timestamp()
        print(f"\npower-off request {lag * 1000:.1f} ms after the target second began")
        self.assertGreaterEqual(lag, 0)
        self.assertLess(lag, 1)
        self.assertTrue(self.digits_are(RED))

        # The recording started a few seconds before the countdown: a beep a second for the
        # half minute before the sound was switched off, then silence to the end.
        onsets = beep_onsets(audio)
        silent_tail = len(audio) / RATE - (onsets[-1] if onsets else 0)
        expected_silence = time.time() - sound_off - 3
        print(f"beeps heard: {len(onsets)}, then {silent_tail:.1f} s of silence"
              f" ({len(audio) / RATE:.1f} s recorded)")
        if not 28 <= len(onsets) <= 33:
            # What the program said of its sound goes with the failure.
            self.program.terminate()
            self.fail(f"beeps at {onsets}; the program's stderr:\n"
                      f"{self.program.communicate(timeout=10)[1]}")
        gaps = [b - a for a, b in zip(onsets, onsets[1:])]
        self.assertTrue(all(0.8 < g < 1.2 for g in gaps), onsets)
        self.assertGreater(silent_tail, expected_silence, onsets)
        self.assertIsNone(self.program.poll())


class FakedClock(Countdown):
    """On a clock that starts just before 22:30 and runs at the real pace."""

    def armed_before_target(self, fake_start="2026-12-16 22:29:48", env=None):
        self.start(fake_start, env)
        self.arm(22, 30)
        wait_for(lambda: self.digits_are(RED), timeout=10, what="the countdown")

    def wait_past_target(self):
        # Seconds of the faked clock are the real ones.
        time.sleep(14)

    def test_disarming_stops_the_countdown(self):
        self.armed_before_target()
        # The status line, now shown, drags the window like the panel does.
        x, y, _, _ = self.desktop.geometry(self.window)
        self.desktop.xdotool("mousemove", x + 20, y + 38, "mousedown", 1)
        for step in range(1, 6):
            self.desktop.xdotool("mousemove", x + 20 + 6 * step, y + 38 + 4 * step)
            time.sleep(0.03)
        self.desktop.xdotool("mouseup", 1)
        wait_for(lambda: self.desktop.geometry(self.window)[:2] == (x + 30, y + 20), timeout=2,
                 what=f"the window at {(x + 30, y + 20)}")

        self.click(SHUTDOWN_AT)
        wait_for(lambda: self.digits_are(NAVY) and not self.status_shown(), timeout=2,
                 what="navy digits and no status line at the next tick")
        self.wait_past_target()
        self.assertEqual(self.power_offs(), [])

    def test_stopped_across_the_target(self):
        self.armed_before_target("2026-12-16 22:29:51")
        self.program.send_signal(signal.SIGSTOP)
        time.sleep(8)  # the target second passes meanwhile
        self.assertEqual(self.power_offs(), [])
        self.program.send_signal(signal.SIGCONT)
        continued = time.time()
        wait_for(self.power_offs, timeout=5, what="the request after continuing")
        time.sleep(3)
        calls = self.power_offs()
        self.assertEqual(len(calls), 1)
        print(f"\nrequest {1000 * (calls[0][0] - continued):.0f} ms after SIGCONT")

    def test_refusals_are_reported_and_survived(self):
        for error in ("org.freedesktop.DBus.Error.AccessDenied",
                      "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired"):
            with self.subTest(error):
                self.desktop.logind_refuses(error)
                self.armed_before_target()
                self.wait_past_target()
                self.assertTrue(self.ticking())
                self.program.terminate()
                stderr = self.program.communicate(timeout=10)[1]
                lines = [line for line in stderr.splitlines() if "power-off" in line]
                self.assertEqual(len(lines), 1, stderr)
                self.assertIn(error, lines[0])

    def test_clock_stepped_across_the_target(self):
        # The faked clock reads its time from a file that the test rewrites.
        clock = os.path.join(self.desktop.tmp, "clock")
        set_clock(clock, "@2026-12-16 22:29:45")
        self.start(env={"LD_PRELOAD": fake_clock_preload(), "FAKETIME_TIMESTAMP_FILE": clock,
                        "FAKETIME_NO_CACHE": "1", "FAKETIME_DONT_FAKE_MONOTONIC": "1"})
        self.arm(22, 30)
        wait_for(lambda: self.digits_are(RED), timeout=10, what="the countdown")
        minutes = self.grab(MINUTES_BOX)

        set_clock(clock, "@2026-12-16 22:30:20")  # forward, past the target
        wait_for(lambda: self.grab(MINUTES_BOX) != minutes, timeout=2,
                 what="the new time at the next tick")
        wait_for(self.power_offs, timeout=3, what="the request")
        set_clock(clock, "@2026-12-16 22:29:10")  # back, before the target
        time.sleep(3)
        self.assertEqual(len(self.power_offs()), 1)
        self.assertTrue(self.ticking())

    def test_logind_never_answers(self):
        self.desktop.logind_hangs()
        self.armed_before_target()
        self.wait_past_target()
        counted = self.grab(STATUS_BOX)
        self.assertTrue(self.ticking())
        # Ten seconds on, the count gives way to "Power-off refused", red like it.
        wait_for(lambda: self.grab(STATUS_BOX) != counted, timeout=15,
                 what="the status line to say the request failed")
        self.assertTrue(self.status_shown())


class NoLogind(Countdown):
    desktop_options = dict(sound=False, logind=False)

    def test_absent_logind_and_sound_server(self):
        # No sound server, no system bus, and a sound theme that is not there either.
        self.start("2026-12-16 22:29:48", env={"XDG_DATA_DIRS": "/nonexistent"})
        self.arm(22, 30)
        wait_for(lambda: self.digits_are(RED), timeout=10, what="the countdown")
        time.sleep(14)
        self.assertTrue(self.status_shown())
        self.assertTrue(self.ticking())
        others = [w for w in self.desktop.windows(".*", pid=self.program.pid)
                  if w != self.window and self.desktop.geometry(w)[2] > 32]  # not the tray icon
        # With no notification server, the refusal is told at the tray icon, in a tooltip.
        messages = [w for w in others if "TOOLTIP" in run(
            "xprop", "-id", w, "_NET_WM_WINDOW_TYPE", env=self.desktop.env, check=False)]
        self.assertEqual(len(messages), 1, others)
        self.assertEqual([w for w in others if w not in messages], [],
                         "no other window, such as an error dialog")
        self.program.terminate()
        stderr = self.program.communicate(timeout=10)[1]
        lines = [line for line in stderr.splitlines() if "power-off" in line]
        self.assertEqual(len(lines), 1, stderr)
        # The silent sound is said once, not on every second of the countdown.
        lines = [line for line in stderr.splitlines() if "alert sound failed" in line]
        self.assertEqual(len(lines), 1, stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
