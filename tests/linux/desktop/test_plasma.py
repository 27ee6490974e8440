"""The tray icon in KDE Plasma's own system tray: real kwin_x11 (or kwin_wayland) and plasmashell
with its default panel, on a desktop of the test's own. What the user sees there (the icon's pixels where Plasma
says the icon is), what Plasma sends for each click, and what the window does."""

import time
import unittest

from harness import DorvexTest, layout, wait_for
from harness.shells import (PLASMA_SERVICES, PLASMA_WAYLAND, ShellTray, WaylandDrag,
                            start_plasma)


class OnPlasma(DorvexTest):
    """A test whose desktop has no window manager or tray of its own: the shell brings them."""
    desktop_options = dict(wm=False, tray=False, services=PLASMA_SERVICES)
    # Where ShellTray finds the icon.
    shell_app = "plasmashell"
    icon_role = "push button"


class PlasmaTray(OnPlasma, ShellTray):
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


class PlasmaWayland(OnPlasma, ShellTray):
    """A Plasma Wayland session (kwin_wayland in a window of the test's X screen, plasmashell on
    it) with Dorvex as a native Wayland client: clicks on the icon in Plasma's tray hide and show
    the window, Plasma's activation token for the click goes to KWin with the window shown, and
    the keys typed then reach it."""
    def setUp(self):
        super().setUp()
        start_plasma(self.desktop, wayland=True)
        self.watch_icon_calls()
        # Its accessible tree on, as for plasmashell, to read the hour list.
        self.start_on_wayland(PLASMA_WAYLAND, XDG_CURRENT_DESKTOP="KDE",
                              QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")

    def test_clicks_toggle_and_the_shown_window_takes_the_keyboard(self):
        self.assert_icon_drawn()
        self.assertEqual(self.click_icon(1), ["Activate"])
        wait_for(lambda: self.log.toplevel("Dorvex") is None, what="a left click to hide")
        self.assertEqual(self.click_icon(1), ["Activate"])
        surface = wait_for(lambda: self.log.toplevel("Dorvex"), what="a left click to show")
        self.assertEqual(self.icon_calls()[-2:], ["ProvideXdgActivationToken", "Activate"])
        wait_for(lambda: any(interface == "xdg_activation_v1" and message == "activate"
                             and f"wl_surface@{surface}" in arguments
                             for _, interface, _, message, arguments in self.log.messages()),
                 timeout=5, what="Plasma's token to go to KWin with the shown window")
        time.sleep(1)
        self.xdo("type", "--delay", 80, "09")
        wait_for(lambda: self.hour_list() == ["09"],
                 timeout=5, what="the keys to reach the window shown from the icon")


class PlasmaWaylandDrag(WaylandDrag, OnPlasma):
    """Dragging on KWin's Wayland compositor, in a window filling the desktop's X screen so that
    xdotool's input reaches it: KWin ends a move when the button that began it comes up."""

    def setUp(self):
        super().setUp()
        start_plasma(self.desktop, wayland=True)
        self.start_on(PLASMA_WAYLAND, XDG_CURRENT_DESKTOP="KDE")

    def test_every_drag_ends_when_its_button_comes_up(self):
        for button in (1, 2, 3):
            self.assertEqual(self.drag(button), (40, 30), f"a drag with button {button}")


class PlasmaWithoutTray(OnPlasma, ShellTray):
    """The user removed the tray widget from the panel: kded5's watcher still says a host is
    registered, but no host takes the icon."""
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
