"""What a screen reader gets of the window: at-spi2-core's accessibility bus on the desktop's
private session bus, walked with pyatspi as a screen reader walks it."""

import re
import time
import unittest

from harness import DorvexTest, layout, wait_for

SHUTDOWN_AT = layout.SHUTDOWN_AT


class ScreenReader(DorvexTest):
    desktop_options = dict(tray=False)

    def setUp(self):
        super().setUp()
        self.desktop.start_accessibility_bus()
        # A clock that starts at 09:41:30, so that what the displays hold is known.
        self.start("2026-12-16 09:41:30", env={"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"},
                   stderr=None)
        # "00" until the first tick, then the time.
        wait_for(lambda: any(o.get("text") == "9" for o in self.named("Hours")), timeout=20,
                 what="the hours over AT-SPI")

    def read(self, action=None):
        return self.desktop.accessible_objects(action)

    def named(self, name, objects=None):
        return [o for o in (objects or self.read()) if o["name"] == name]

    def test_names_roles_and_values(self):
        objects = self.read()
        windows = [o for o in objects if o["depth"] == 1]
        self.assertEqual([(o["role"], o["name"]) for o in windows], [("frame", "Dorvex")])

        displays = {name: self.named(name, objects) for name in ("Hours", "Minutes", "Seconds")}
        for name, found in displays.items():
            self.assertEqual(len(found), 1, name)
            # A display only shows: no value to set, no action.
            self.assertNotIn("value", found[0], name)
            self.assertFalse(found[0].get("actions"), name)
        self.assertEqual(displays["Minutes"][0]["text"], "41")
        self.assertGreaterEqual(int(displays["Seconds"][0]["text"]), 30)
        # The window is described by the time it shows.
        self.assertEqual(windows[0]["description"], "9:41")

        for name in ("Close application", "Minimize"):
            [button] = self.named(name, objects)
            self.assertEqual(button["role"], "push button")
            self.assertEqual(button["actions"], ["Press"])
        lists = [(o["name"], o["text"]) for o in objects if o["role"] == "combo box"]
        self.assertEqual(lists, [("Hour", "00"), ("Minute", "00")])

        # The hidden status line says nothing, not its placeholder; shown, it reads the countdown.
        self.assertEqual(self.named("smsg", objects), [])
        self.assertFalse(any(o["role"] in ("label", "notification") and o["name"]
                             and not o["showing"] for o in objects))
        self.desktop.xdotool("windowactivate", "--sync", self.window, check=False)
        time.sleep(0.3)
        self.desktop.xdotool("type", "--delay", 60, "09")
        self.desktop.xdotool("key", "Tab")
        self.desktop.xdotool("type", "--delay", 60, "42")
        x, y, _, _ = self.desktop.geometry(self.window)
        self.desktop.xdotool("mousemove", x + SHUTDOWN_AT[0], y + SHUTDOWN_AT[1], "click", 1)
        status = wait_for(lambda: [o for o in self.read() if o["role"] == "notification"
                                   and re.fullmatch(r"Shutdown in -\d+ s\.", o["name"])
                                   and o["showing"]], timeout=5, what="the status line's text")
        self.assertEqual(len(status), 1)

    def test_minimize_pressed_through_its_action(self):
        [button] = [o for o in self.read("Minimize:Press") if o["name"] == "Minimize"]
        self.assertTrue(button["done"])
        wait_for(lambda: not self.desktop.is_mapped(self.window), what="[M] to hide the window")
        self.assertIsNone(self.program.poll())


if __name__ == "__main__":
    unittest.main(verbosity=2)
