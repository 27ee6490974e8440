"""What a screen reader gets from the program through MSAA, read from another process as NVDA,
JAWS and Narrator read a plain Win32 window (probe.exe: AccessibleObjectFromWindow,
AccessibleChildren, WinEvents hooked out of context): the time as the window's description when
the keyboard enters it, the displays named by the numbers on screen, "[X]" and "[M]" as buttons
whose default action does what a click does, the lists by name, and the countdown read out at its
start, at -30 s and at -10 s and at no other second."""

import datetime
import os
import re
import subprocess
import time
import unittest

from harness import Clock
from wine_desktop import PROBE, SHUTDOWN_AT, WineTest, wait_for

TOMORROW = datetime.date.today() + datetime.timedelta(days=1)
CLOSE_ID, MINIMIZE_ID, HOUR_ID, MINUTE_ID, STATUS_ID = 104, 106, 100, 101, 105
PUSH_BUTTON, STATIC_TEXT = 43, 41
LIVE_REGION_CHANGED, DESCRIPTION_CHANGED, FOCUS = 0x8019, 0x800d, 0x8005


class ScreenReader(WineTest):
    @classmethod
    def environment(cls):
        cls.clock = Clock(cls.desktop.tmp, f"{TOMORROW} 21:05:20")
        env = cls.clock.environment()
        env["NO_FAKE_STAT"] = "1"
        return env

    def by_id(self, objects, control):
        return next(o for o in objects if o["id"] == control)

    def test_1_time_displays_buttons_and_lists(self):
        self.wait_active()
        # Until the first tick the displays read 00.
        wait_for(lambda: self.read_display("jh")[0] == self.clock.now().hour,
                 what="the first tick's hour on the displays")
        before = self.clock.now()
        objects = self.accessible()
        after = self.clock.now()
        times = {(t.hour, t.minute) for t in (before, after)}
        shown = tuple(self.read_display(name) for name in ("jh", "jm", "js"))
        window = objects[0]
        self.assertEqual(window["at"], "window")
        self.assertEqual(window["name"], "Dorvex")
        # Spoken when the keyboard enters the window, after its name: the time on the displays.
        self.assertIn(window["description"], {f"{h}:{m:02}" for h, m in times})
        self.assertEqual(int(window["description"].split(":")[0]), shown[0][0])

        displays = [o for o in objects if re.fullmatch(r"panel\.[123]", o["at"])]
        self.assertEqual([d["description"] for d in displays], ["Hours", "Minutes", "Seconds"])
        self.assertEqual({d["role"] for d in displays}, {STATIC_TEXT})
        self.assertEqual([int(d["name"]) for d in displays[:2]], [shown[0][0], shown[1][0]])
        # The seconds move on between the probe's reading and the screen's.
        self.assertLessEqual((shown[2][0] - int(displays[2]["name"])) % 60, 2)
        self.assertEqual({d["action"] for d in displays}, {""})

        for control, name in ((CLOSE_ID, "Close application"), (MINIMIZE_ID, "Minimize")):
            button = self.by_id(objects, control)
            self.assertEqual((button["role"], button["name"], button["action"]),
                             (PUSH_BUTTON, name, "Press"))
        self.assertEqual(self.by_id(objects, HOUR_ID)["name"], "Hour")
        self.assertEqual(self.by_id(objects, MINUTE_ID)["name"], "Minute")
        # Every control is a child of the panel, after the displays.
        self.assertEqual(sorted(o["id"] for o in objects if o["id"]), list(range(100, 107)))
        # The hidden status line says nothing, and nothing reads as a text nobody sees.
        self.assertEqual(self.by_id(objects, STATUS_ID)["name"], "")
        self.assertEqual([o for o in objects if o["name"] == "smsg"], [])

    def press(self, control):
        self.assertEqual(self.desktop.wine(PROBE, "press", str(control)).strip(), "pressed=1")

    def test_2_buttons_do_what_a_click_does(self):
        self.wait_active()
        self.press(MINIMIZE_ID)
        wait_for(lambda: not self.shown(), what="[M]'s action to hide the window")
        self.click_tray()
        self.wait_active()

        self.press(CLOSE_ID)
        dialog = wait_for(lambda: self.desktop.windows("^Error$"), what="the question")[0]
        wait_for(lambda: self.desktop.xdotool("getactivewindow", check=False) == dialog,
                 what="the question to take the keyboard")
        # While it is open a click could do nothing here, and neither does a second press.
        self.press(CLOSE_ID)
        self.press(MINIMIZE_ID)
        time.sleep(1.5)
        self.assertEqual(self.desktop.windows("^Error$"), [dialog])
        self.assertTrue(self.shown())
        self.xdo("key", "Escape")
        wait_for(lambda: not self.desktop.windows("^Error$"), what="the question to go")
        time.sleep(0.5)
        self.assertIsNone(self.program.poll())

    def test_3_countdown_read_out(self):
        events = open(os.path.join(self.desktop.tmp, "events.txt"), "w+")
        hook = subprocess.Popen(["wine", PROBE, "events", "60"], env=self.desktop.env,
                                stdout=events, stderr=subprocess.DEVNULL)
        try:
            wait_for(lambda: "hooked=1" in open(events.name).read(), what="the hook")
            self.clock.set(f"{TOMORROW} 22:28:56")
            self.wait_active()
            # Hour 22 and minute 30 from the keyboard, "Shutdown at" ticked.
            self.xdo("windowactivate", self.window)
            wait_for(lambda: self.controls()[HOUR_ID]["focus"], what="the hour list's focus")
            self.xdo("key", "--delay", 15, *(["Home"] + ["Down"] * 22 + ["Tab", "Home"] +
                                              ["Down"] * 30 + ["Tab", "space"]))
            wait_for(lambda: self.controls()[SHUTDOWN_AT]["state"] == 1, what="armed")
            wait_for(lambda: self.counting() is not None, timeout=15, what="the countdown")
            # Anywhere on the shown status line, a screen reader finds the status line.
            x, y = self.origin()
            for found in self.hits([(x + 1, y + 32), (x + 52, y + 33), (x + 103, y + 37),
                                    (x + 20, y + 42)]):
                self.assertEqual(found[0], STATUS_ID, found)
                self.assertRegex(found[2], r"^Shutdown in -\d+ s\.$")
            # Stepped over the counts nobody hears, through those a screen reader reads.
            self.clock.set(f"{TOMORROW} 22:29:26")
            wait_for(lambda: (self.counting() or 60) <= 29, what="-29 s")
            self.clock.set(f"{TOMORROW} 22:29:46")
            wait_for(lambda: (self.counting() or 60) <= 9, what="-9 s")
            self.xdo("key", "space")  # unticked: nothing more to say
            wait_for(lambda: self.status_line() is None, what="the status line to go")
            time.sleep(1.5)
        finally:
            hook.kill()
            hook.wait()
        lines = open(events.name).read().splitlines()
        spoken = [line.split("name=", 1)[1] for line in lines
                  if line.startswith(f"event=0x{LIVE_REGION_CHANGED:04x} id={STATUS_ID} ")]
        self.assertEqual(spoken, ["Shutdown in -60 s.", "Shutdown in -30 s.",
                                  "Shutdown in -10 s."], "\n".join(lines[-40:]))
        # The window's description follows the minute, for a screen reader that shows it.
        described = [line.split("description=", 1)[1].split("\t")[0] for line in lines
                     if line.startswith(f"event=0x{DESCRIPTION_CHANGED:04x} id=0 object=-4 ")]
        self.assertIn("22:29", described)

    def test_4_buttons_take_the_focus(self):
        """Tab goes on from the check boxes to "[M]" and "[X]", and the screen reader hears of
        each, by its name."""
        events = open(os.path.join(self.desktop.tmp, "focus.txt"), "w+")
        self.xdo("windowactivate", self.window)
        self.wait_active()
        hook = subprocess.Popen(["wine", PROBE, "events", "60"], env=self.desktop.env,
                                stdout=events, stderr=subprocess.DEVNULL)
        try:
            wait_for(lambda: "hooked=1" in open(events.name).read(), what="the hook")

            def tab_to(control):
                self.xdo("key", "Tab")
                return self.controls()[control]["focus"]
            wait_for(lambda: tab_to(MINIMIZE_ID), what='Tab to "[M]"')
            self.xdo("key", "Tab")
            wait_for(lambda: self.controls()[CLOSE_ID]["focus"], what='Tab to "[X]"')
            time.sleep(1)
        finally:
            hook.kill()
            hook.wait()
        lines = open(events.name).read().splitlines()
        focused = [(int(line.split()[1][3:]), line.split("name=", 1)[1]) for line in lines
                   if line.startswith(f"event=0x{FOCUS:04x} ")]
        self.assertEqual(focused[-2:], [(MINIMIZE_ID, "Minimize"),
                                        (CLOSE_ID, "Close application")], "\n".join(lines))

    def counting(self):
        line = self.status_line() or ""
        match = re.fullmatch(r"Shutdown in -(\d+) s\.", line)
        return match and int(match[1])


if __name__ == "__main__":
    unittest.main(verbosity=2)
