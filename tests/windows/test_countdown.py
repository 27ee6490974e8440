"""A countdown armed with the keyboard as a user arms it, on a clock set a little before the
target: red digits, the status line, the notice from the tray icon, and on the target second one
forced power-off request after the shutdown privilege's calls, which ends Wine's session; and,
disarmed during the countdown, no request at all."""

import datetime
import re
import unittest

from harness import Clock
from wine_desktop import HOUR_LIST, NAVY, RED, WineTest, run, wait_for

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
        self.wait_active()

        def focused():
            if self.controls()[HOUR_LIST]["focus"]:
                return True
            # Wine can miss the first activation when it comes while the window is being
            # mapped: the window is activated again, as a user would with a click on its
            # taskbar button.
            self.xdo("windowactivate", self.window)
            return False
        wait_for(focused, interval=1, what="the hour list's focus")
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


if __name__ == "__main__":
    unittest.main(verbosity=2)
