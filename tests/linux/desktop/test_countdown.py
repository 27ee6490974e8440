"""The countdown as a user sees and hears it: armed with the keyboard and the mouse, watched in
screenshots, heard on a PulseAudio null sink, and the power-off received by a mocked logind. The
program starts on a clock minutes before the target, is armed, and only then has its clock set a
few seconds before what a test looks at; it runs at the real pace in between."""

import signal
import time
import unittest

from harness import NAVY, RATE, RED, DorvexTest, beep_onsets, layout, run, wait_for

TARGET = "2026-12-16 22:30:00"
# Where the clock starts: however long the start and the arming take, the countdown is far off.
EARLY = "2026-12-16 22:20:00"


class Countdown(DorvexTest):
    desktop_options = dict(sound=True, logind=True)

    def armed_before_target(self, clock_at="2026-12-16 22:29:50"):
        self.start(EARLY)
        self.arm(22, 30)
        self.clock.set(clock_at)
        wait_for(lambda: self.digits_are(RED), timeout=10, what="the countdown")
        self.assertLess(self.clock.now().strftime("%T"), "22:29:59", "red too late to look")

    def past_target(self):
        self.clock.sleep_until("2026-12-16 22:30:02")


class Heard(Countdown):
    def test_countdown_beeps_and_powers_off_once(self):
        self.start(EARLY)
        # Recording from well before the first beep: parec takes a moment to start.
        recorder = self.record()
        self.assertTrue(self.digits_are(NAVY))
        self.arm(22, 30)
        self.assertTrue(self.digits_are(NAVY))
        self.assertFalse(self.status_shown())

        # Into the countdown's last 22 seconds; the next tick turns it red.
        self.clock.set("2026-12-16 22:29:38")
        wait_for(lambda: self.digits_are(RED), timeout=3, what="red digits")
        self.assertTrue(self.status_shown())

        # Half-way through, the sound goes off; the countdown goes on.
        self.clock.sleep_until("2026-12-16 22:29:50.500")
        self.click(layout.SOUND)
        sound_off = time.time()
        self.clock.sleep_until("2026-12-16 22:30:02")
        audio = self.recorded(recorder)

        calls = self.power_offs()
        self.assertEqual(len(calls), 1, calls)
        self.assertTrue(calls[0][1].endswith("PowerOff False"), calls)
        lag = calls[0][0] - self.clock.real(TARGET)
        print(f"\npower-off request {lag * 1000:.1f} ms after the target second began")
        self.assertGreaterEqual(lag, 0)
        self.assertLess(lag, 1)
        self.assertTrue(self.digits_are(RED))

        # A beep a second from 22:29:38 to 22:29:50, the sound switched off in the second after,
        # then silence to the end. The null sink's recording of it varies by a beep or two at
        # its ends, so the count is not exact.
        onsets = beep_onsets(audio)
        silent_tail = len(audio) / RATE - (onsets[-1] if onsets else 0)
        since_off = time.time() - sound_off
        print(f"beeps heard: {len(onsets)}, then {silent_tail:.1f} s of silence")
        if not 10 <= len(onsets) <= 13:
            # What the program said of its sound goes with the failure.
            self.fail(f"beeps at {onsets}; the program's stderr:\n{self.stderr()}")
        gaps = [b - a for a, b in zip(onsets[1:], onsets[2:])]
        self.assertTrue(all(0.8 < g < 1.2 for g in gaps), onsets)
        # Beeps went on until the sound was switched off, and none came after.
        self.assertGreater(silent_tail, since_off - 2, onsets)
        self.assertLess(silent_tail, since_off + 1.5, onsets)
        self.assertIsNone(self.program.poll())


class Faults(Countdown):
    def test_disarming_stops_the_countdown(self):
        self.armed_before_target("2026-12-16 22:29:48")
        # The status line, now shown, drags the window like the panel does.
        x, y, _, _ = self.desktop.geometry(self.window)
        px, py = layout.STATUS_LINE
        self.xdo("mousemove", x + px, y + py, "mousedown", 1)
        for step in range(1, 6):
            self.xdo("mousemove", x + px + 6 * step, y + py + 4 * step)
            time.sleep(0.03)
        self.xdo("mouseup", 1)
        wait_for(lambda: self.position() == (x + 30, y + 20), timeout=2,
                 what=f"the window at {(x + 30, y + 20)}")

        self.click(layout.SHUTDOWN_AT)
        wait_for(lambda: self.digits_are(NAVY) and not self.status_shown(), timeout=2,
                 what="navy digits and no status line at the next tick")
        self.assertLess(self.clock.now().strftime("%T"), "22:30:00", "disarmed too late to look")
        self.past_target()
        self.assertEqual(self.power_offs(), [])

    def test_stopped_across_the_target(self):
        self.armed_before_target()
        self.program.send_signal(signal.SIGSTOP)
        self.clock.sleep_until("2026-12-16 22:30:03")  # the target second passes meanwhile
        self.assertEqual(self.power_offs(), [])
        self.program.send_signal(signal.SIGCONT)
        continued = time.time()
        wait_for(self.power_offs, timeout=5, what="the request after continuing")
        time.sleep(2)
        calls = self.power_offs()
        self.assertEqual(len(calls), 1)
        print(f"\nrequest {1000 * (calls[0][0] - continued):.0f} ms after SIGCONT")

    def test_refusal_is_reported_and_survived(self):
        # What each refusal says is the power-off tests' business; here the program lives on.
        error = "org.freedesktop.DBus.Error.AccessDenied"
        self.desktop.logind_refuses(error)
        self.armed_before_target()
        self.past_target()
        self.assertTrue(self.ticking())
        lines = [line for line in self.stderr().splitlines() if "power-off" in line]
        self.assertEqual(len(lines), 1, lines)
        self.assertIn(error, lines[0])

    def test_clock_stepped_across_the_target(self):
        self.armed_before_target()
        minutes = self.grab(layout.rect("jm"))
        self.clock.set("2026-12-16 22:30:20")  # forward, past the target
        wait_for(lambda: self.grab(layout.rect("jm")) != minutes, timeout=2,
                 what="the new time at the next tick")
        wait_for(self.power_offs, timeout=3, what="the request")
        self.clock.set("2026-12-16 22:29:10")  # back, before the target
        time.sleep(3)
        self.assertEqual(len(self.power_offs()), 1)
        self.assertTrue(self.ticking())


class NoLogindNoSound(Countdown):
    desktop_options = dict(sound=False, logind=False)

    def test_absent_logind_and_sound_server(self):
        # No sound server, no system bus, and a sound theme that is not there either.
        self.start(EARLY, env={"XDG_DATA_DIRS": "/nonexistent"})
        self.arm(22, 30)
        self.clock.set("2026-12-16 22:29:55")
        wait_for(lambda: self.digits_are(RED), timeout=10, what="the countdown")
        self.past_target()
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
        stderr = self.stderr()
        lines = [line for line in stderr.splitlines() if "power-off" in line]
        self.assertEqual(len(lines), 1, stderr)
        # The silent sound is said once, not on every second of the countdown.
        lines = [line for line in stderr.splitlines() if "alert sound failed" in line]
        self.assertEqual(len(lines), 1, stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
