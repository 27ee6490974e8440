"""A countdown armed with the keyboard as a user arms it, on a clock set a little before the
target: red digits, the status line, the notice from the tray icon, and on the target second one
forced power-off request after the shutdown privilege's calls, which ends Wine's session;
disarmed during the countdown, no request at all; and no tip of "[M]" over the countdown."""

import datetime
import re
import time
import unittest

from harness import Clock
from wine_desktop import HIDE, NAVY, RED, SHUTDOWN_AT, WineTest, run, wait_for

TARGET = (22, 30)
TOMORROW = datetime.date.today() + datetime.timedelta(days=1)
# The calls the request makes, shown in Wine's relay trace with their arguments.
RELAY = ("user32.ExitWindowsEx;advapi32.OpenProcessToken;advapi32.LookupPrivilegeValueW;"
         "advapi32.AdjustTokenPrivileges;kernelbase.OpenProcessToken;"
         "kernelbase.AdjustTokenPrivileges")


class Countdown(WineTest):
    desktop_options = dict(registry=[("HKCU\\Software\\Wine\\Debug", "RelayInclude", "REG_SZ",
                                      RELAY)])
    start_at = "22:29:40"

    @classmethod
    def environment(cls):
        # A day ahead, so that no file looks newer than the clock. Wine and its server read the
        # clock that libfaketime sets; their timers keep to the real monotonic clock.
        cls.clock = Clock(cls.desktop.tmp, f"{TOMORROW} {cls.start_at}")
        env = cls.clock.environment()
        env.update(NO_FAKE_STAT="1", WINEDEBUG="-all,+relay")
        return env

    def relay(self, call):
        self.log.flush()
        with open(self.log.name) as log:
            return [line for line in log if f"Call {call}(" in line or
                    re.search(rf"Call \w+\.{call.split('.')[1]}\(", line)]

    def arm_with_keyboard(self):
        """Picks the target in the two lists and ticks "Shutdown at", keys only: the hour list
        has the focus from the start, and Tab goes on in the layout's order."""
        self.focus_hour_list()
        keys = ["Home"] + ["Down"] * TARGET[0] + ["Tab", "Home"] + ["Down"] * TARGET[1] + \
            ["Tab", "space"]
        self.xdo("key", "--delay", 15, *keys)

    def counting(self):
        line = self.status_line() or ""
        match = re.fullmatch(r"Shutdown in -(\d+) s\.", line)
        return match and int(match[1])

    def balloon(self):
        """Explorer's balloon from the tray icon, a window of its own over the tray."""
        for window in self.desktop.windows("", visible=True):
            if "explorer.exe" in run("xprop", "-id", window, "WM_CLASS", env=self.desktop.env,
                                     check=False):
                x, y, w, h = self.desktop.geometry(window)
                if w > 100 and h > 30:
                    return window
        return None


class Armed(Countdown):
    def test_countdown_then_one_request_that_ends_the_session(self):
        self.arm_with_keyboard()
        count = wait_for(self.counting, timeout=20, what="the countdown")
        self.assertLessEqual(count, 60)
        _, colours = self.read_display("js")
        self.assertEqual(colours, {RED})
        wait_for(self.balloon, what="the countdown's notice from the tray")
        self.assertEqual(self.relay("user32.ExitWindowsEx"), [])

        # Wine ends every process of the session: the program, its tray, the server.
        self.assertEqual(self.program.wait(60), 0)
        run("wineserver", "-w", env=self.desktop.env, timeout=20)
        with open(self.log.name) as log:
            trace = log.read()
        requests = [m.start() for m in re.finditer(r"Call user32\.ExitWindowsEx\(0000000c,", trace)]
        self.assertEqual(len(requests), 1, trace[-3000:])
        for call in ("OpenProcessToken", "LookupPrivilegeValueW", "AdjustTokenPrivileges"):
            position = re.search(rf"Call \w+\.{call}\(", trace)
            self.assertTrue(position and position.start() < requests[0], f"{call} before")
        self.assertNotIn("Call user32.ExitWindowsEx(", trace[requests[0] + 1:])


class Disarmed(Countdown):
    start_at = "22:29:44"

    def test_disarming_makes_no_request(self):
        self.arm_with_keyboard()
        wait_for(self.counting, timeout=20, what="the countdown")
        # "Shutdown at" keeps the focus: space clears it.
        self.xdo("key", "space")
        wait_for(lambda: self.status_line() is None, what="the status line to go")
        wait_for(lambda: self.read_display("js")[1] == {NAVY}, what="navy digits")
        self.clock.sleep_until(f"{TOMORROW} 22:30:02")
        self.assertIsNone(self.program.poll())
        self.assertEqual(self.relay("user32.ExitWindowsEx"), [])


class Warning(Countdown):
    """Hidden and armed while the user types into a program that covers the clock's place: the
    countdown brings the clock back there, above that program, which keeps the keyboard."""
    start_at = "22:28:36"

    def stacking(self):
        out = run("xprop", "-root", "_NET_CLIENT_LIST_STACKING", env=self.desktop.env)
        return [int(w, 16) for w in out.partition("#")[2].replace(",", " ").split()]

    def above(self):
        return "_NET_WM_STATE_ABOVE" in run("xprop", "-id", str(self.window), "_NET_WM_STATE",
                                            env=self.desktop.env)

    def test_hidden_clock_comes_back_in_front_without_the_keyboard(self):
        self.arm_with_keyboard()
        wait_for(lambda: self.controls()[SHUTDOWN_AT]["state"] == 1, what="armed")
        place = self.desktop.geometry(self.window)
        self.press(HIDE)
        wait_for(lambda: not self.shown(), what="[M] to hide")
        self.desktop.start("wine", "notepad", env=self.clock.environment())
        work = int(self.desktop.window("Notepad", timeout=30))
        self.xdo("windowmove", "--sync", work, 0, 0)
        self.xdo("windowsize", "--sync", work, 1280, 760)
        self.xdo("windowactivate", "--sync", work)
        # The user at work: typing into the editor, after the hide.
        self.xdo("type", "--delay", 40, "the user's work")
        x, y, w, h = self.desktop.geometry(work)
        self.assertTrue(x <= place[0] and y <= place[1] and x + w >= place[0] + place[2] and
                        y + h >= place[1] + place[3], "the editor does not cover the clock")
        self.assertLess(self.clock.now().strftime("%T"), "22:29:00", "hidden too late to look")

        # 22:29:00 begins the countdown.
        wait_for(self.shown, timeout=30, what="the countdown to bring the clock back")
        self.assertEqual(self.desktop.geometry(self.window), place)
        stacking = self.stacking()
        self.assertGreater(stacking.index(int(self.window)), stacking.index(work))
        self.assertTrue(self.above())
        wait_for(self.balloon, what="the countdown's notice from the tray all the same")
        time.sleep(1)
        self.assertEqual(int(self.xdo("getactivewindow")), work, "the clock took the keyboard")
        # Raising the editor leaves the clock above it, for the countdown's minute.
        self.xdo("windowraise", work)
        time.sleep(0.5)
        stacking = self.stacking()
        self.assertGreater(stacking.index(int(self.window)), stacking.index(work))

        # Unticked: no longer in front, still shown.
        x, y = self.origin()
        self.xdo("mousemove", x + 12, y + 52, "click", 1)
        wait_for(lambda: not self.above(), what="the clock to leave the front")
        wait_for(lambda: self.status_line() is None, what="the next tick to end the countdown")
        self.assertTrue(self.shown())


class NoTipOverTheCountdown(Countdown):
    """"[M]" clicked, the pointer left where it was: neither the hide nor the countdown that
    brings the clock back under the pointer leaves "[M]"'s tip on screen."""
    start_at = "22:28:20"

    def tips(self):
        """The tips shown over the clock's place (the tray's balloon is one too, elsewhere)."""
        x, y, w, h = self.place
        return [t for t, _ in self.desktop.probe() if t["cls"] == "tooltips_class32" and
                t["rect"][0] < x + w and x < t["rect"][2] and t["rect"][1] < y + h and
                y < t["rect"][3]]

    def test_no_tip_left(self):
        self.arm_with_keyboard()
        wait_for(lambda: self.controls()[SHUTDOWN_AT]["state"] == 1, what="armed")
        # Resting on "[M]" long enough for its tip, then clicked.
        self.place = self.desktop.geometry(self.window)
        x, y = self.origin()
        self.xdo("mousemove", x + HIDE[0], y + HIDE[1])
        wait_for(self.tips, what='"[M]"\'s tip')
        self.xdo("click", 1)
        wait_for(lambda: not self.shown(), what="[M] to hide")
        time.sleep(1)
        self.assertEqual(self.tips(), [])
        self.assertLess(self.clock.now().strftime("%T"), "22:29:00", "hidden too late to look")
        wait_for(self.shown, timeout=60, what="the countdown to bring the clock back")
        # A hand resting on the mouse moves it a pixel now and then.
        for step in range(6):
            self.xdo("mousemove", x + HIDE[0] + step % 2, y + HIDE[1])
            time.sleep(0.5)
            self.assertEqual(self.tips(), [])
        self.assertIsNotNone(self.counting())


if __name__ == "__main__":
    unittest.main(verbosity=2)
