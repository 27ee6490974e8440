"""Started as a shortcut set to "Minimized" starts it: minimised on the taskbar, not hidden, and
the tray icon brings it up. (Where it comes up is openbox's choice for a window first mapped
minimised, not the program's.) Started as one set to "Maximized" starts it: the normal window,
since a borderless clock spread over the screen would have no way back. Started again while it
runs, hidden and armed: the running clock comes back as it was, and the second start ends with 0,
with no window or icon of its own, and another program's window of the same class and title
gets nothing. Started again while the clock is stopped: a message says so, and the start ends
with 1. Started again at moments around the clock's end: one clock runs afterwards."""

import os
import signal
import subprocess
import time
import unittest

from wine_desktop import CLOSE, EXE, HIDE, SHUTDOWN_AT, WineDesktop, WineTest, wait_for

LOOKALIKE = os.environ.get("DORVEX_LOOKALIKE", "build-windows/tests/windows/lookalike.exe")


def start_as_shortcut(test_class, show):
    """Starts the program on a desktop of the test class's own as a shortcut set to start it
    minimised (/min) or maximised (/max) does."""
    test_class.desktop = WineDesktop()
    test_class.desktop.__enter__()
    test_class.log = open(f"{test_class.desktop.tmp}/wine.log", "w+")
    test_class.program = test_class.desktop.start("wine", "start", show, "/unix", EXE,
                                                  stdout=test_class.log, stderr=test_class.log)


class Minimised(WineTest):
    @classmethod
    def setUpClass(cls):
        # What a shortcut's "Run: Minimized" passes: SW_SHOWMINNOACTIVE.
        start_as_shortcut(cls, "/min")
        cls.window = None

    def main_window(self):
        return next((w for w, _ in self.desktop.probe() if w["cls"] == "TForm1"), None)

    def test_minimised_then_up_from_the_tray(self):
        # Its X window first: a probe started while Wine is still starting can wait a minute.
        wait_for(lambda: self.desktop.windows("^Dorvex$", visible=False), timeout=20,
                 what="the window")
        window = self.main_window()
        self.assertTrue(window["visible"])
        self.assertTrue(window["iconic"])
        time.sleep(0.6)
        self.click_tray()
        wait_for(lambda: not self.main_window()["iconic"], what="the tray click to restore it")
        self.window = self.desktop.window("^Dorvex$")
        self.assertEqual(self.desktop.geometry(self.window)[2:], (108, 98))
        self.wait_active()


class SecondStart(WineTest):
    def forms(self):
        """The clocks' windows: of class TForm1, with controls."""
        return [(w, {c["id"]: c for c in controls}) for w, controls in self.desktop.probe()
                if w["cls"] == "TForm1" and controls]

    def test_second_start_shows_the_armed_clock(self):
        self.wait_active()
        self.focus_hour_list()
        self.xdo("key", "--delay", 15, *(["Home"] + ["Down"] * 22 + ["Tab", "Home"] +
                                         ["Down"] * 30 + ["Tab", "space"]))
        wait_for(lambda: self.controls()[SHUTDOWN_AT]["state"] == 1, what="Shutdown at ticked")
        armed = {i: (c["state"], c["text"]) for i, c in self.controls().items()}
        wait_for(self.tray_icon, timeout=60, what="the tray icon")
        self.press(HIDE)
        wait_for(lambda: not self.shown(), what="[M] to hide")
        # Another program's hidden window of the same class and title, made after the clock's,
        # so that a search of the windows meets it first.
        lookalike_log = os.path.join(self.desktop.tmp, "lookalike.log")
        with open(lookalike_log, "w") as out:
            self.desktop.start("wine", LOOKALIKE, stdout=out, stderr=subprocess.DEVNULL)
        lookalike = lambda: open(lookalike_log).read().replace("\r", "")  # noqa: E731
        wait_for(lambda: lookalike() == "ready\n", timeout=30, what="the look-alike's window")
        # Another window has the keyboard when the user starts Dorvex again.
        self.desktop.start("xmessage", "-geometry", "+600+400", "the user's work")
        other = self.desktop.window("^xmessage$")
        self.xdo("windowactivate", "--sync", other)

        second = subprocess.run(["wine", EXE], env=self.desktop.env, capture_output=True,
                                timeout=60)
        self.assertEqual(second.returncode, 0)
        self.wait_active()
        (window, controls), = self.forms()
        self.assertTrue(window["visible"])
        self.assertFalse(window["iconic"])
        self.assertEqual({i: (c["state"], c["text"]) for i, c in controls.items()}, armed)
        self.assertEqual(len(self.tray_icons()), 1)
        self.assertEqual(self.desktop.windows("^Dorvex$"), [str(self.window)])
        self.assertEqual(lookalike(), "ready\n")


class StoppedClock(WineTest):
    def test_second_start_says_the_clock_does_not_answer(self):
        self.wait_active()
        os.kill(self.program.pid, signal.SIGSTOP)
        try:
            started = time.monotonic()
            second = self.desktop.start("wine", EXE, stdout=self.log, stderr=subprocess.STDOUT)
            box = self.desktop.window("^Dorvex$", pid=second.pid, timeout=60)
            self.assertNotEqual(box, str(self.window))
            waited = time.monotonic() - started
            texts = [c["text"] for w, controls in self.desktop.probe() if w["cls"] == "#32770"
                     and w["text"] == "Dorvex" for c in controls]
            self.assertTrue(any("did not answer" in t for t in texts), texts)
            self.xdo("windowactivate", "--sync", box)
            self.xdo("key", "Return")
            self.assertEqual(second.wait(30), 1)
            # It waited for an answer before it said so, and not much longer.
            self.assertGreater(waited, 5)
        finally:
            os.kill(self.program.pid, signal.SIGCONT)
        # The clock, answering again, is still the only one.
        self.assertIsNone(self.program.poll())
        self.assertEqual(len([w for w, controls in self.desktop.probe()
                              if w["cls"] == "TForm1" and controls]), 1)


class StartWhileEnding(WineTest):
    """The clock is closed with "[X]" and OK, and Dorvex started again: a moment later, while its
    window goes, its process ends and after; and with its process held (SIGSTOP) between its
    window going and its end, where the clock's mutex is still held and no window answers. Each
    time the new start becomes the clock, which is closed in the next round."""

    def clocks(self):
        return [w for w, controls in self.desktop.probe() if w["cls"] == "TForm1" and controls]

    def close(self):
        wait_for(self.shown, what="the clock's window")
        self.press(CLOSE)
        question = self.desktop.window("^Error$", timeout=30)
        self.xdo("windowactivate", "--sync", question)
        self.xdo("key", "Return")

    def start_again(self):
        return self.desktop.start("wine", EXE, stdout=self.log, stderr=subprocess.STDOUT)

    def assert_one_clock(self, second):
        wait_for(lambda: self.program.poll() is not None, timeout=30,
                 what="the first clock to end")
        self.window = self.desktop.window("^Dorvex$", pid=second.pid, timeout=60)
        # Settled: the new start runs on as the one clock.
        time.sleep(1)
        self.assertIsNone(second.poll(), "the new start ended: no clock left")
        self.assertEqual(len(self.clocks()), 1)
        self.program = second

    def test_one_clock_whenever_it_is_started_again(self):
        for delay in (0, 0.2, 0.5):
            with self.subTest(delay=delay):
                self.close()
                time.sleep(delay)
                self.assert_one_clock(self.start_again())

        # Held on its way out: stopped (SIGSTOP) as soon as its window is unmapped, with its
        # window going and its process and mutex still there, and let go 3 s later.
        old = self.program
        wait_for(self.shown, what="the clock's window")
        self.press(CLOSE)
        question = self.desktop.window("^Error$", timeout=30)
        spy = self.desktop.start("xev", "-id", self.window, "-event", "structure",
                                 stdout=subprocess.PIPE, text=True)
        time.sleep(1)
        self.xdo("windowactivate", "--sync", question)
        self.xdo("key", "Return")
        for line in spy.stdout:
            if line.startswith(("UnmapNotify", "DestroyNotify")):
                os.kill(old.pid, signal.SIGSTOP)
                break
        self.desktop.stop(spy)
        try:
            self.assertIsNone(old.poll(), "the clock ended before it could be held")
            second = self.start_again()
            time.sleep(3)
            self.assertIsNone(second.poll(), "the new start gave up")
            self.assertEqual(self.desktop.windows("^Dorvex$", pid=second.pid), [])
        finally:
            os.kill(old.pid, signal.SIGCONT)
        self.assert_one_clock(second)


class Maximised(WineTest):
    @classmethod
    def setUpClass(cls):
        # What a shortcut's "Run: Maximized" passes: SW_SHOWMAXIMIZED.
        start_as_shortcut(cls, "/max")
        cls.window = cls.desktop.window("^Dorvex$", timeout=30)

    def test_normal_window(self):
        self.wait_active()
        time.sleep(1)
        x, y, w, h = self.desktop.geometry(self.window)
        self.assertEqual((w, h), (108, 98))
        self.assertEqual((x, y), ((1280 - 108) // 2, (800 - 98) // 2))
        wait_for(lambda: self.read_display("jh")[0] is not None, what="the first tick")


if __name__ == "__main__":
    unittest.main(verbosity=2)
