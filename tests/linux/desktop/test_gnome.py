"""The tray icon and "[M]" on GNOME Shell 43 (real, as the window manager on the test's own X
server, and as a Wayland compositor, headless or nested in that X server): with the AppIndicator extension, as Ubuntu ships
it, the icon is in the top bar and the window hides into it; on stock GNOME, which has no tray,
"[M]" minimises."""

import os
import re
import subprocess
import time
import unittest

import dbus

from harness import DORVEX, DorvexTest, layout, run, wait_for
from harness.shells import (GNOME_SERVICES, GNOME_WAYLAND, ITEM, ShellTray, WaylandDrag,
                            start_gnome_shell)

APPINDICATOR = "ubuntu-appindicators@ubuntu.com"


class OnGnome(DorvexTest):
    """A test whose desktop has no window manager or tray of its own: the shell brings them."""
    desktop_options = dict(wm=False, tray=False, services=GNOME_SERVICES)
    shell_app = "gnome-shell"  # where ShellTray finds the icon

    def menu_items(self):
        """The texts of the menu items the shell shows (their labels, which carry the names)."""
        objects = self.desktop.accessible_objects(app=self.shell_app)
        return [o["name"] for i, o in enumerate(objects) if o["showing"] and o["name"]
                and any(p["role"] == "menu item" and p["depth"] == o["depth"] - 1
                        for p in objects[max(0, i - 3):i])]

    def double_click_icon(self):
        """The calls a double click on the icon sent it, the menu its first click opened closed
        again."""
        calls = self.click_icon(1, double=True)
        self.xdo("key", "Escape")
        time.sleep(0.5)
        return calls


class GnomeAppIndicator(OnGnome, ShellTray):
    def setUp(self):
        super().setUp()
        start_gnome_shell(self.desktop, extensions=[APPINDICATOR])
        self.watch_icon_calls()
        self.start()

    def test_icon_in_the_top_bar_and_m_hides_into_it(self):
        self.assert_icon_drawn()
        x, y, w, h = self.icon_box()
        self.assertLess(y + h, 40, "not in the top bar")

        # The extension sends Activate for a double click only; its first click opens the icon's
        # menu, which stays open until Escape or a click elsewhere.
        self.assertEqual(self.double_click_icon(), ["Activate"])
        wait_for(lambda: not self.shown(), what="a double click to hide the window")
        self.assertEqual(self.double_click_icon(), ["Activate"])
        wait_for(self.shown, what="a double click to show the window")

        self.click(layout.HIDE)
        wait_for(lambda: not self.shown() and not self.managed(), timeout=5,
                 what="[M] to hide the window into the icon")
        self.assertEqual(self.double_click_icon(), ["Activate"])
        wait_for(self.shown, what="a double click to bring the window back")

        # A single click opens the menu, whose one item does what it says.
        self.assertEqual(self.click_icon(1), [])
        self.assertIn("Hide Dorvex", self.menu_items())
        self.xdo("key", "Escape")
        wait_for(lambda: not self.menu_items(), what="Escape to close the menu")
        self.assertTrue(self.shown())


class GnomeAppIndicatorKeyboard(OnGnome, ShellTray):
    """With the extension and Orca, and no mouse: the window hidden into the icon comes back
    from the keyboard alone, through the icon's menu in the top bar."""
    # Orca's dummy speech output plays through the null sink.
    desktop_options = dict(OnGnome.desktop_options, sound=True)

    def setUp(self):
        super().setUp()
        start_gnome_shell(self.desktop, extensions=[APPINDICATOR])
        self.orca = self.desktop.start_orca()
        self.watch_icon_calls()
        self.start()

    def test_hidden_window_comes_back_from_the_keyboard(self):
        wait_for(self.icon_box, timeout=20, what="the icon in the top bar")
        self.click(layout.HIDE)
        wait_for(lambda: not self.shown() and not self.managed(), timeout=5,
                 what="[M] to hide the window into the icon")

        def focused():
            """The name and place of what has the keyboard in the shell."""
            return [(o["name"], o.get("extents")) for o in
                    self.desktop.accessible_objects(app=self.shell_app) if o["focused"]]

        # Into the top bar, then along it to the icon, as a keyboard user goes.
        mark = self.orca.mark()
        self.xdo("key", "ctrl+alt+Tab")
        wait_for(focused, what="the top bar to take the keyboard")
        for _ in range(12):
            if [name for name, _ in focused()] == ["Dorvex"]:
                break
            before = focused()
            self.xdo("key", "Right")
            wait_for(lambda: focused() != before, what="Right to move along the top bar")
        self.assertEqual([name for name, _ in focused()], ["Dorvex"])

        # Return opens the menu; Down moves onto its one item, and Return picks it.
        self.xdo("key", "Return")
        wait_for(lambda: "Show Dorvex" in self.menu_items(), what="the icon's menu")
        before = focused()
        self.xdo("key", "Down")
        wait_for(lambda: focused() != before, what="Down to reach the menu's item")
        self.xdo("key", "Return")
        wait_for(self.shown, what="the menu's item to bring the window back")
        # What Orca said on the way (each a little after the focus got there, now and then only
        # with the next key).
        self.orca.hears("Dorvex menu.", "Show Dorvex.", after=mark, timeout=15)
        # No click was sent to the icon itself: the menu's item did it.
        clicks = {"Activate", "ContextMenu", "SecondaryActivate"}
        self.assertFalse(clicks & set(self.icon_calls()), self.icon_calls())


class GnomeWaylandAppIndicator(OnGnome, ShellTray):
    """Dorvex as a Wayland client of GNOME Shell. No input reaches the headless compositor: "[M]"
    is pressed through its accessible action, and the test sends the icon a click as the
    extension does (an activation token, then Activate)."""

    def setUp(self):
        super().setUp()
        start_gnome_shell(self.desktop, extensions=[APPINDICATOR], wayland=True)
        self.watch_icon_calls()
        self.start_on_wayland(GNOME_WAYLAND)

    def item(self):
        bus = dbus.bus.BusConnection(self.desktop.session_bus)
        self.addCleanup(bus.close)
        watcher = bus.get_object("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher")
        [entry] = watcher.Get("org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems",
                              dbus_interface=dbus.PROPERTIES_IFACE)
        # The extension names an item "SERVICE@PATH".
        service, path = re.fullmatch(r"([^/@]+)@?(/.*)", str(entry)).groups()
        return dbus.Interface(bus.get_object(service, path, introspect=False), ITEM)

    def wait_token_activates(self, token, surface, what):
        """Waits for the clock to hand token to the compositor with the window it shows."""
        wait_for(lambda: any(message == "activate" and token in arguments
                             and f"wl_surface@{surface}" in arguments
                             for _, interface, _, message, arguments in self.log.messages()
                             if interface == "xdg_activation_v1"),
                 timeout=5, what=what)

    def test_hides_into_the_icon_and_hands_the_token_on(self):
        x, y, w, h = wait_for(self.icon_box, timeout=20, what="the icon in the top bar")
        self.assertLess(y + h, 40, "not in the top bar")

        [pressed] = [o for o in self.desktop.accessible_objects("Minimize:Press")
                     if o["name"] == "Minimize"]
        self.assertTrue(pressed["done"])
        wait_for(lambda: self.log.toplevel("Dorvex") is None, what="[M] to hide the window")

        item = self.item()
        item.ProvideXdgActivationToken("dorvex-test-token")
        item.Activate(0, 0)
        surface = wait_for(lambda: self.log.toplevel("Dorvex"), what="Activate to show the window")
        self.wait_token_activates("dorvex-test-token", surface,
                                  "the token to go to the compositor with the shown window")

        # Hidden again and started again from a launcher: the new start hands its token to the
        # running clock, which gives it to the compositor with the window it shows, and ends.
        self.desktop.accessible_objects("Minimize:Press")
        wait_for(lambda: self.log.toplevel("Dorvex") is None, what="[M] to hide the window")
        # Qt's Wayland plugin leaves its globals to the end of the process, which the sanitizer
        # build reports as leaks unless told, as tools/test tells it, of tests/lsan.supp.
        lsan = os.environ.get("LSAN_OPTIONS") or "suppressions=" + os.path.join(
            os.path.dirname(os.path.abspath(__file__)), "..", "..", "lsan.supp")
        second = subprocess.run([DORVEX], env=dict(self.desktop.env, QT_QPA_PLATFORM="wayland",
                                                   WAYLAND_DISPLAY=GNOME_WAYLAND,
                                                   XDG_ACTIVATION_TOKEN="dorvex-launch-token",
                                                   LSAN_OPTIONS=lsan),
                                capture_output=True, text=True, timeout=30)
        self.assertEqual(second.returncode, 0, second.stderr)
        surface = wait_for(lambda: self.log.toplevel("Dorvex"), what="the second start to show it")
        self.wait_token_activates("dorvex-launch-token", surface,
                                  "the launcher's token to go to the compositor")


class StockGnomeWayland(OnGnome, ShellTray):
    """Stock GNOME's headless Wayland compositor, with no tray: "[M]" minimises."""

    def test_m_minimises(self):
        start_gnome_shell(self.desktop, wayland=True)
        self.start_on_wayland(GNOME_WAYLAND)
        time.sleep(2)
        [pressed] = [o for o in self.desktop.accessible_objects("Minimize:Press")
                     if o["name"] == "Minimize"]
        self.assertTrue(pressed["done"])
        wait_for(lambda: any(interface == "xdg_toplevel" and message == "set_minimized"
                             for _, interface, _, message, _ in self.log.messages()),
                 timeout=5, what="[M] to minimise the window")
        self.assertTrue(self.log.toplevel("Dorvex"), "hidden, not minimised")


class GnomeWaylandExtensionLater(OnGnome, ShellTray):
    """Dorvex started on GNOME's Wayland compositor before the AppIndicator extension is on (a
    session's autostart can win that race): the icon comes once the extension does."""

    def test_icon_comes_with_the_extension(self):
        start_gnome_shell(self.desktop, wayland=True)
        self.start_on_wayland(GNOME_WAYLAND)
        time.sleep(2)
        run("gnome-extensions", "enable", APPINDICATOR, env=self.desktop.env)
        x, y, w, h = wait_for(self.icon_box, timeout=20, what="the icon in the top bar")
        self.assertLess(y + h, 40, "not in the top bar")


class GnomeWaylandClicks(OnGnome, ShellTray):
    """The extension on GNOME's Wayland compositor nested in the desktop's X screen, clicked with
    xdotool: a double click hides and shows the window, the extension hands over a click's
    activation token, and the window shown again takes the keyboard. (Mutter gives a window it
    maps afresh the focus even without the token; KWin's stricter focus rules need it.)"""

    def setUp(self):
        super().setUp()
        start_gnome_shell(self.desktop, extensions=[APPINDICATOR], wayland="nested")
        self.watch_icon_calls()
        self.start_on_wayland(GNOME_WAYLAND, XDG_CURRENT_DESKTOP="GNOME")

    def test_window_shown_from_the_icon_takes_the_keyboard(self):
        self.assertEqual(self.double_click_icon(), ["Activate"])
        wait_for(lambda: self.log.toplevel("Dorvex") is None, what="a double click to hide")
        hidden = len(list(self.log.messages()))
        calls = self.double_click_icon()
        self.assertEqual(calls, ["Activate"])
        self.assertIn("ProvideXdgActivationToken", self.icon_calls())
        surface = wait_for(lambda: self.log.toplevel("Dorvex"),
                           what="a double click to show the window")
        # The keyboard comes when mutter gets round to it, which on a loaded machine can be
        # seconds after the map; keys typed before then go elsewhere.
        wait_for(lambda: any(interface == "wl_keyboard" and message == "enter"
                             and f"wl_surface@{surface}," in arguments
                             for _, interface, _, message, arguments
                             in list(self.log.messages())[hidden:]),
                 what="the keyboard to come to the window shown from the icon")
        # Typed digits pick an item of the focused list: the hour list, first in the tab order,
        # or the minute list, where the focus was seen now and then after the hide and show on
        # a loaded machine (not traced yet).
        self.xdo("type", "--delay", 80, "09")
        wait_for(lambda: [o["text"] for o in self.desktop.accessible_objects()
                          if o["role"] == "combo box" and o["focused"]] == ["09"], timeout=5,
                 what="the keys to reach the window shown from the icon")


class GnomeWaylandDrag(WaylandDrag, OnGnome):
    """Dragging on GNOME's Wayland compositor, nested in the desktop's X screen so that xdotool's
    input reaches it. Mutter ends a move only when its own buttons come up: a move begun with the
    right button would go on after the button is released, so that button moves nothing."""
    screen = (800, 600)

    def setUp(self):
        super().setUp()
        start_gnome_shell(self.desktop, wayland="nested")
        # As a GNOME session has it.
        self.start_on(GNOME_WAYLAND, XDG_CURRENT_DESKTOP="GNOME")

    def test_every_drag_ends_when_its_button_comes_up(self):
        self.assertEqual(self.drag(1), (40, 30), "a left drag")
        self.assertEqual(self.drag(2), (40, 30), "a middle drag")
        self.assertEqual(self.drag(3), (0, 0), "a right drag: mutter could not end it")


class StockGnome(OnGnome):

    def test_question_centred_and_m_minimises(self):
        start_gnome_shell(self.desktop)
        self.start()
        time.sleep(2)
        self.assert_question_centred()
        self.click(layout.HIDE)
        wait_for(lambda: self.managed() and self.iconic(), timeout=5,
                 what="[M] to minimise the window, GNOME having no tray")


if __name__ == "__main__":
    unittest.main(verbosity=2)
