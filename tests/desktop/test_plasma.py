"""The tray icon in KDE Plasma's own system tray: real kwin_x11 and plasmashell with its default
panel, on a desktop of the test's own. What the user sees there (the icon's pixels where Plasma
says the icon is), what Plasma sends for each click, and what the window does."""

import time
import unittest

from harness import DorvexTest, layout, wait_for
from harness.shells import PLASMA_SERVICES, ShellTray, start_plasma


class PlasmaTray(ShellTray, DorvexTest):
    desktop_options = dict(wm=False, tray=False, services=PLASMA_SERVICES)
    shell_app = "plasmashell"
    icon_role = "push button"

    def setUp(self):
        super().setUp()
        start_plasma(self.desktop)
        self.watch_icon_calls()

    def test_icon_shows_and_clicks_toggle_once(self):
        self.start()
        self.assert_icon_drawn()

        self.assertEqual(self.click_icon(1), ["Activate"])
        wait_for(lambda: not self.shown(), what="a left click to hide the window")
        self.assertEqual(self.click_icon(1), ["Activate"])
        wait_for(self.shown, what="a left click to show the window")

        # Plasma sends ContextMenu for each click of a double right click: it toggles once.
        self.assertEqual(self.click_icon(3, double=True), ["ContextMenu", "ContextMenu"])
        self.assertFalse(self.shown(), "a double right click toggled twice")
        self.assertEqual(self.click_icon(3), ["ContextMenu"])
        wait_for(self.shown, what="a right click to show the window")

        # "[M]" hides into the icon, and the window leaves the task bar.
        self.click(layout.HIDE)
        wait_for(lambda: not self.shown() and not self.managed(), timeout=5,
                 what="[M] to hide the window into Plasma's tray")


    def test_close_question_centred(self):
        # KWin keeps to the position a program asks for.
        self.start()
        self.click(layout.CLOSE)
        dialog = wait_for(self.dialog, what="the close question")
        time.sleep(0.5)
        self.assert_centred_on_the_screen(dialog)


class PlasmaWithoutTray(ShellTray, DorvexTest):
    """The user removed the tray widget from the panel: kded5's watcher still says a host is
    registered, but no host takes the icon."""
    desktop_options = dict(wm=False, tray=False, services=PLASMA_SERVICES)
    shell_app = "plasmashell"
    icon_role = "push button"

    def test_m_minimises(self):
        start_plasma(self.desktop, tray=False)
        self.start()
        time.sleep(2)
        self.assertIsNone(self.icon_box(), "the tray widget is still there")
        self.click(layout.HIDE)
        wait_for(lambda: self.managed() and self.iconic(), timeout=5,
                 what="[M] to minimise the window, no tray showing its icon")


if __name__ == "__main__":
    unittest.main(verbosity=2)
