"""A hidden window costs nothing: no wake-ups while idle in the tray, the right time the moment it
is shown again, and a countdown that still beeps and powers off while nobody can see it."""

import datetime
import os
import shutil
import subprocess
import time
import unittest

from harness import (DORVEX, RED, Clock, DorvexTest, beep_onsets, layout, run, start_xvfb,
                     wait_for, wakeups)


class Hidden(DorvexTest):
    desktop_options = dict(sound=True, logind=True)

    def test_idle_in_the_tray_then_shown(self):
        self.start()
        # Past the first tick, which replaces the "00" the display starts with.
        wait_for(lambda: self.shown_seconds() not in (None, 0), what="the first tick")
        self.click_tray()
        wait_for(lambda: not self.shown(), what="the tray click to hide")
        hidden_at = datetime.datetime.now().second
        stale = {hidden_at, (hidden_at - 1) % 60}
        time.sleep(2)  # the hide settles: the window manager, the tray host

        # A clock that ticked on would wake 20 times.
        before = wakeups(self.program.pid)
        time.sleep(20)
        woke = wakeups(self.program.pid) - before
        print(f"\n{woke} wake-ups in 20 s hidden and idle")
        self.assertLessEqual(woke, 2)

        # Shown when the seconds differ from those at the hide, so that a stale display shows;
        # just after a boundary, so that a display left over would stay for most of a second.
        while abs((datetime.datetime.now().second - hidden_at + 30) % 60 - 30) < 5:
            time.sleep(1)
        icon = wait_for(self.tray_icon, what="the tray icon")
        x, y, w, h = self.desktop.geometry(icon)
        self.xdo("mousemove", x + w // 2, y + h // 2)
        time.sleep(1.01 - time.time() % 1)
        self.xdo("click", 1)
        wait_for(self.shown, timeout=5, what="the tray click to show")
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
        # A target at 22:30 on a clock set to 22:28:40 once armed, while the window is shown and
        # ticks each second: hidden, it sleeps until a moment of the clock it read at the hide.
        self.start("2026-12-16 22:20:00")
        self.arm(22, 30)
        self.clock.set("2026-12-16 22:28:40")
        self.click(layout.HIDE)
        wait_for(lambda: not self.shown(), what="[M] to hide")
        recorder = self.record()
        plays = self.watch_plays()
        before = wakeups(self.program.pid)
        time.sleep(5)
        asleep = wakeups(self.program.pid) - before
        self.assertLess(self.clock.now().strftime("%T"), "22:29:00", "hidden too late to look")
        # The countdown starts at 22:29:00, the request 60 s after that.
        wait_for(self.power_offs, timeout=90, what="the request")
        time.sleep(2)
        audio = self.recorded(recorder)

        calls = self.power_offs()
        self.assertEqual(len(calls), 1, calls)
        onsets = beep_onsets(audio)
        print(f"\n{asleep} wake-ups in 5 s hidden before the countdown; {len(onsets)} beeps")
        # 61 beeps, one a second, as the sound server saw them played: one stream each.
        self.assertEqual(len(plays), 61, plays)
        gaps = [b - a for a, b in zip(plays[1:], plays[2:])]
        self.assertTrue(all(0.8 < g < 1.2 for g in gaps), gaps)
        # And as the recording heard them. It has been seen one short, with a 2-s gap, on a loaded
        # machine: the count of plays above tells a beep Dorvex did not play from one the
        # recording lost.
        self.assertIn(len(onsets), (60, 61), onsets)
        # The gap before the second may be short if the first beep was recorded late.
        gaps = [b - a for a, b in zip(onsets[1:], onsets[2:])]
        self.assertTrue(all(0.8 < g < 1.2 or 1.8 < g < 2.2 for g in gaps), onsets)
        # No notification server runs here: the countdown's message went to the tray, which
        # shows it for a few seconds, and the window came back beside it.
        self.assertTrue(self.shown())


class ZoneChange(DorvexTest):
    desktop_options = dict(logind=True)

    def test_new_zone_while_hidden_and_armed(self):
        # 22:00 in Berlin is an hour and a minute away, and the hidden clock sleeps until 21:59
        # there. Then the zone moves an hour east, as timedated or a travelling laptop moves it:
        # 22:00 is now about a minute away, and the power-off is due then, not an hour later. The
        # zone file is the program's own /etc/localtime, in a mount namespace of its own.
        zone = os.path.join(self.desktop.tmp, "localtime")
        shutil.copy("/usr/share/zoneinfo/Europe/Berlin", zone)
        utc = datetime.timezone.utc
        self.clock = Clock(self.desktop.tmp, datetime.datetime(2026, 12, 16, 19, 58, 45,
                                                               tzinfo=utc))
        # The faked clock is preloaded into the program alone: the sanitizer runtime it brings
        # along would hang unshare and the shell.
        script = 'mount --bind "$0" /etc/localtime && exec "$@"'
        clock = [f"{name}={value}" for name, value in self.clock.environment().items()]
        self.program, self.window = self.desktop.launch(
            "unshare", "--mount", "--propagation", "private", "sh", "-c", script, zone,
            "env", *clock, DORVEX, text=True, stderr=subprocess.PIPE)
        self.arm(22, 0)
        self.click(layout.HIDE)
        wait_for(lambda: not self.shown(), what="[M] to hide")
        time.sleep(1)

        shutil.copyfile("/usr/share/zoneinfo/Europe/Helsinki", zone)  # written over in place
        due = self.clock.real(datetime.datetime(2026, 12, 16, 20, 0, tzinfo=utc))
        wait_for(self.power_offs, timeout=due - time.time() + 20, what="the request")
        (when, _), = self.power_offs()
        self.assertAlmostEqual(when, due, delta=2)


class SecondStart(DorvexTest):
    """Started again from a menu or a terminal while it runs hidden and armed: the running clock
    comes back as it was, in front and with the keyboard, and the new start ends at once."""

    desktop_options = dict(logind=True)

    def dorvex_windows(self):
        return sorted(self.desktop.windows("^Dorvex$", visible=False))

    def test_second_start_shows_the_armed_clock(self):
        self.start(clock_at=datetime.datetime(2026, 12, 16, 22, 29, 25))
        self.arm(22, 30)
        wait_for(lambda: self.digits_are(RED) and self.status_shown(), what="the countdown")
        self.click(layout.HIDE)
        wait_for(lambda: not self.shown(), what="[M] to hide")
        windows, icon = self.dorvex_windows(), self.tray_icon()
        self.assertIsNotNone(icon)
        # The user is typing into another program when they start Dorvex again.
        self.desktop.start("xmessage", "-geometry", "+600+400", "the user's work")
        other = self.desktop.window("^xmessage$")
        self.desktop.xdotool("windowactivate", "--sync", other, check=False)
        clients = set(self.desktop.client_list()) | {int(self.window, 0)}

        # What the launcher hears: its startup notification ends, with no window of the start's
        # own to end it.
        launcher = self.desktop.start("xev", "-root", "-event", "property",
                                      stdout=subprocess.PIPE, text=True)
        time.sleep(0.5)
        second = subprocess.run([DORVEX], env=dict(self.desktop.env, **self.clock.environment(),
                                                   DESKTOP_STARTUP_ID="menu-1234_TIME5678"),
                                capture_output=True, text=True, timeout=30)
        self.assertEqual(second.returncode, 0, second.stderr)
        time.sleep(0.5)
        self.desktop.stop(launcher)
        heard = launcher.stdout.read()
        # "remove: ID="menu-1234_TIME5678"" and its zero byte: 20 bytes, then 12.
        self.assertEqual(heard.count("(_NET_STARTUP_INFO_BEGIN)"), 1, heard)
        self.assertEqual(heard.count("(_NET_STARTUP_INFO)"), 1, heard)
        wait_for(lambda: self.shown() and
                 self.desktop.xdotool("getactivewindow", check=False) == self.window,
                 what="the running clock shown, in front and with the keyboard")
        # As it was: still counting down, one window, one icon.
        self.assertTrue(self.digits_are(RED))
        self.assertTrue(self.status_shown())
        self.assertEqual(self.dorvex_windows(), windows)
        self.assertEqual(self.tray_icon(), icon)
        self.assertEqual(set(self.desktop.client_list()), clients)
        # The hidden clock's power-off is still the one, and only one, at 22:30.
        due = self.clock.real(datetime.datetime(2026, 12, 16, 22, 30))
        wait_for(self.power_offs, timeout=due - time.time() + 15, what="the request")
        time.sleep(2)
        self.assertEqual(len(self.power_offs()), 1)

    def test_each_display_its_own_clock(self):
        """Two graphical sessions of one user share the user's session bus (a second seat, a
        remote desktop): a start on the other display runs a clock of its own there, and a start
        on either display still brings back the one on its own display."""
        self.start()
        other = dict(self.desktop.env, DISPLAY=start_xvfb(self.desktop.processes,
                                                          self.desktop.env))

        def windows_there(pid=None):
            args = ["xdotool", "search", "--all", "--onlyvisible"]
            args += ["--pid", str(pid)] if pid else []
            return run(*args, "--name", "^Dorvex$", env=other, check=False).split()

        there = self.desktop.start(DORVEX, env=other, stderr=subprocess.PIPE, text=True)
        window = wait_for(lambda: windows_there(there.pid), what="a clock on the other display")
        for env in (self.desktop.env, other):
            again = subprocess.run([DORVEX], env=env, capture_output=True, text=True, timeout=30)
            self.assertEqual(again.returncode, 0, again.stderr)
        # Both clocks still run, one window on each display.
        self.assertIsNone(self.program.poll())
        self.assertIsNone(there.poll())
        self.assertEqual(self.desktop.windows("^Dorvex$"), [self.window])
        self.assertEqual(windows_there(), window)


if __name__ == "__main__":
    unittest.main(verbosity=2)
