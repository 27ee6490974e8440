"""The big desktops' shells, run for real on a test's desktop: GNOME Shell (on X11) and KDE
Plasma. Each runs with its own settings in the desktop's private folders, on the desktop's
session bus, and with an empty bus of its own as its system bus, so that it never meets the
machine's services nor the test's mocked logind."""

import os
import shutil
import subprocess
import time

from . import layout
from .buses import start_bus
from .processes import run, wait_for
from .session import DORVEX
from .wayland import ProtocolLog
from .x11 import wait_until_managing

# What the shells activate on the session bus: their settings store and notification helpers.
GNOME_SERVICES = ("ca.desrt.dconf", "org.gnome.Shell.Notifications")
GNOME_WAYLAND = "gnome-wayland"


def _notification_server(env):
    return run("dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.Notifications",
               "/org/freedesktop/Notifications",
               "org.freedesktop.Notifications.GetServerInformation", env=env, check=False)


def start_gnome_shell(desktop, extensions=(), wayland=False):
    """GNOME Shell 43 as the window manager and notification server of desktop (made with
    wm=False, tray=False and services=GNOME_SERVICES), with the accessibility bus running so that
    its banners can be read; extensions: the uuids of the extensions it runs. wayland: a Wayland
    compositor instead, on the display GNOME_WAYLAND of the desktop's runtime folder, with no X
    server of its own: True for a headless one, which no input reaches; "nested" for one in an
    800 x 600 window at the top left of the desktop's X screen, which xdotool's input reaches."""
    desktop.start_accessibility_bus()
    env = dict(desktop.env)
    env["DBUS_SYSTEM_BUS_ADDRESS"] = start_bus(desktop.processes, desktop.env, desktop.tmp)
    run("gsettings", "set", "org.gnome.desktop.interface", "toolkit-accessibility", "true",
        env=env)
    run("gsettings", "set", "org.gnome.shell", "enabled-extensions", repr(list(extensions)),
        env=env)
    # As root it would first show a banner about the screen lock, queueing every notice behind.
    folder = os.path.join(env["XDG_DATA_HOME"], "gnome-shell")
    os.makedirs(folder, exist_ok=True)
    open(os.path.join(folder, "lock-warning-shown"), "w").close()
    quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if wayland:
        env["WAYLAND_DISPLAY"] = GNOME_WAYLAND
        if wayland == "nested":
            output = ("--nested",)
        else:
            env.pop("DISPLAY")
            output = ("--headless", "--virtual-monitor", "1280x800")
        shell = desktop.processes.spawn("gnome-shell", "--wayland", *output, "--no-x11",
                                        "--sm-disable", "--wayland-display", GNOME_WAYLAND,
                                        env=env, **quiet)
    else:
        shell = desktop.processes.spawn("gnome-shell", "--x11", "--sm-disable", env=env, **quiet)
    wait_for(lambda: "gnome-shell" in _notification_server(desktop.env), timeout=60,
             what="GNOME Shell's notification server")
    if extensions:
        # The AppIndicator extension's watcher comes a little after the shell: a program started
        # before it would dock in the extension's XEmbed tray instead, on X11.
        wait_for(lambda: "boolean true" in run(
                     "dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                     "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                     "string:org.kde.StatusNotifierWatcher", env=desktop.env), timeout=30,
                 what="the extension's StatusNotifierWatcher")
    if wayland == "nested":
        # The nested window has the keyboard while the pointer is over it.
        run("xdotool", "mousemove", "400", "300", env=desktop.env)
    if wayland != True:
        _leave_overview(desktop)
    if wayland:
        return shell
    # As root it greets with a banner that would hold back every notice until it goes.
    try:
        wait_for(lambda: _shown(desktop, "Logged in as a privileged user"), timeout=5)
        run("xdotool", "mousemove", "640", "70", "click", "1", env=desktop.env)
        wait_for(lambda: not _shown(desktop, "Logged in as a privileged user"), timeout=10,
                 what="GNOME Shell's greeting to go")
    except TimeoutError:
        pass  # none this time
    return shell


def _overview_active(desktop):
    reply = run("dbus-send", "--session", "--print-reply", "--dest=org.gnome.Shell",
                "/org/gnome/Shell", "org.freedesktop.DBus.Properties.Get", "string:org.gnome.Shell",
                "string:OverviewActive", env=desktop.env, check=False)
    return reply.split()[-1:] == ["true"]


def _leave_overview(desktop):
    """The shell opens its overview once its opening animation is over, which takes longer on a
    loaded machine; Escape pressed before then is lost, and the overview would then cover every
    window the test clicks on."""
    try:
        wait_for(lambda: _overview_active(desktop), timeout=15)
    except TimeoutError:
        return  # none this time
    for _ in range(5):
        run("xdotool", "key", "Escape", env=desktop.env)
        try:
            wait_for(lambda: not _overview_active(desktop), timeout=3)
            time.sleep(0.5)  # its closing animation
            return
        except TimeoutError:
            pass
    raise TimeoutError("timed out waiting for GNOME Shell's overview to close")


def _shown(desktop, name, app="gnome-shell"):
    return any(o["name"] == name and o["showing"] for o in desktop.accessible_objects(app=app))


# What Plasma activates on the session bus: its activity manager and global shortcuts.
PLASMA_SERVICES = ("org.kde.ActivityManager", "org.kde.kglobalaccel")
PLASMA_WAYLAND = "plasma-wayland"


def start_plasma(desktop, do_not_disturb=False, tray=True, wayland=False):
    """KDE Plasma 5.27 on desktop (made with wm=False, tray=False and
    services=PLASMA_SERVICES): kded5, KWin and plasmashell, which is also the notification
    server, with the accessibility bus running so that its popups can be read. do_not_disturb:
    the user has switched notifications to do-not-disturb. tray: False for a panel from which the
    user removed the system tray widget in a session before. wayland: a Plasma Wayland session
    instead, KWin's compositor on the display PLASMA_WAYLAND of the desktop's runtime folder, in
    a window filling the desktop's X screen, which xdotool's input reaches."""
    desktop.start_accessibility_bus()
    env = dict(desktop.env)
    env["DBUS_SYSTEM_BUS_ADDRESS"] = start_bus(desktop.processes, desktop.env, desktop.tmp)
    env.update(XDG_CURRENT_DESKTOP="KDE", KDE_FULL_SESSION="true", KDE_SESSION_VERSION="5",
               XDG_SESSION_TYPE="wayland" if wayland else "x11",
               QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    if do_not_disturb:
        with open(os.path.join(env["XDG_CONFIG_HOME"], "plasmanotifyrc"), "w") as f:
            f.write("[DoNotDisturb]\nUntil=2099,1,1,0,0,0\n")
    quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    desktop.processes.spawn("kded5", env=env, **quiet)
    if wayland:
        # Debian gives kwin_wayland a file capability (to raise its priority), which a container
        # without that capability refuses to run; a copy runs without it.
        kwin = os.path.join(desktop.tmp, "kwin_wayland")
        shutil.copy("/usr/bin/kwin_wayland", kwin)
        desktop.processes.spawn(kwin, "--x11-display", desktop.env["DISPLAY"], "--socket",
                                PLASMA_WAYLAND, "--width", "1280", "--height", "800", env=env,
                                **quiet)
        wait_for(lambda: os.path.exists(os.path.join(env["XDG_RUNTIME_DIR"], PLASMA_WAYLAND)),
                 timeout=30, what="KWin")
        env.update(QT_QPA_PLATFORM="wayland", WAYLAND_DISPLAY=PLASMA_WAYLAND)
        del env["DISPLAY"]
    else:
        desktop.processes.spawn("kwin_x11", "--replace", env=env, **quiet)
        wait_for(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in
                 run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", env=desktop.env, check=False),
                 timeout=30, what="KWin")
    shell = desktop.processes.spawn("plasmashell", "--no-respawn", env=env, **quiet)
    wait_for(lambda: '"Plasma"' in _notification_server(desktop.env), timeout=60,
             what="plasmashell's notification server")
    if not tray:
        script = ("panels().forEach(p => p.widgets('org.kde.plasma.systemtray')"
                  ".forEach(w => w.remove()))")
        run("dbus-send", "--session", "--print-reply", "--dest=org.kde.plasmashell",
            "/PlasmaShell", "org.kde.PlasmaShell.evaluateScript", f"string:{script}",
            env=desktop.env)
        time.sleep(2)
        desktop.processes.stop(shell)
        wait_for(lambda: '"Plasma"' not in _notification_server(desktop.env), timeout=30,
                 what="plasmashell to end")
        # Its notification server is in the tray widget, which has gone.
        shell = desktop.processes.spawn("plasmashell", "--no-respawn", env=env, **quiet)
        wait_for(lambda: "boolean true" in run(
                     "dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                     "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                     "string:org.kde.plasmashell", env=desktop.env), timeout=60,
                 what="plasmashell")
        time.sleep(3)
    return shell


ITEM = "org.kde.StatusNotifierItem"


class ShellTray:
    """For a DorvexTest on a shell's desktop: the program's icon where the shell's tray shows it,
    found in the shell's accessible tree, clicked with the mouse, and the calls the shell sends
    the icon for each click (watch_icon_calls first)."""

    shell_app = None  # the shell's name in the accessible tree
    icon_role = None  # the icon's role there

    def start_on_wayland(self, display, **env):
        """Starts the program as a client of the Wayland display, its protocol logged in self.log,
        and waits for its window."""
        self.log = ProtocolLog(os.path.join(self.desktop.tmp, "dorvex.log"))
        env.update(QT_QPA_PLATFORM="wayland", WAYLAND_DISPLAY=display, WAYLAND_DEBUG="client")
        with open(self.log.path, "w") as log:
            self.desktop.start(DORVEX, env=env, stdout=subprocess.DEVNULL, stderr=log)
        wait_for(lambda: self.log.toplevel("Dorvex"), what="the window")

    def hour_list(self):
        """The hour list's item, as a screen reader reads it."""
        return [o["text"] for o in self.desktop.accessible_objects()
                if o["role"] == "combo box" and o["name"] == "Hour"]

    def watch_icon_calls(self):
        self.calls = os.path.join(self.desktop.tmp, "calls.log")
        with open(self.calls, "w") as log:
            self.desktop.start("dbus-monitor", "--session", f"interface='{ITEM}',type=method_call",
                               stdout=log, stderr=subprocess.DEVNULL)
        time.sleep(0.5)

    def icon_box(self):
        """(x, y, width, height) of the tray's button named by the program's tip, or None (the
        task manager's wider button for the window, and the top bar's title, have the name too)."""
        buttons = sorted((o["extents"][2], o["extents"])
                         for o in self.desktop.accessible_objects(app=self.shell_app)
                         if o["showing"] and o["name"] == "Dorvex" and "extents" in o
                         and 0 < o["extents"][2] <= 48
                         and self.icon_role in (None, o["role"]))
        return buttons[0][1] if buttons else None

    def icon_calls(self):
        with open(self.calls) as log:
            return [line.split("member=")[1].split()[0] for line in log if "member=" in line]

    def click_icon(self, button, double=False):
        """The clicks the shell sent the icon for a click (or a double click) on it."""
        x, y, w, h = wait_for(self.icon_box, timeout=20, what="the icon in the shell's tray")
        self.xdo("mousemove", x + w // 2, y + h // 2)
        time.sleep(0.2)
        before = len(self.icon_calls())
        if double:
            self.xdo("click", "--repeat", 2, "--delay", 80, button)
        else:
            self.xdo("click", button)

        def clicks():
            return [call for call in self.icon_calls()[before:]
                    if call in ("Activate", "ContextMenu", "SecondaryActivate")]

        # A loaded machine can take seconds to pass a click on: wait for the first call, then a
        # second more for any that a double click adds.
        try:
            wait_for(clicks, timeout=5, what="a call for the click")
        except TimeoutError:
            return []
        time.sleep(1)
        return clicks()

    def assert_icon_drawn(self):
        """The icon's own pixels, scaled to the tray's size, where the shell says it is: its
        light ground, blue frame and red digit. A shell may dim them a little (GNOME's
        AppIndicator extension draws icons at 94 % opacity on its black bar)."""
        x, y, w, h = wait_for(self.icon_box, timeout=20, what="the icon in the shell's tray")
        _, _, rows = self.desktop.pixels()
        shown = [pixel for row in rows[y:y + h] for pixel in row[x:x + w]]

        def dimmed_ground(pixel):
            shares = [value / full for value, full in zip(pixel, (225, 233, 253))]
            return min(shares) > 0.85 and max(shares) <= 1 and max(shares) - min(shares) < 0.02

        ground = sum(dimmed_ground(pixel) for pixel in shown)
        blue = sum(b > 90 and b > r + 50 and b > g + 50 for r, g, b in shown)
        red = sum(r > 150 and g < 20 and b < 20 for r, g, b in shown)
        self.assertTrue(ground > 20 and blue > 20 and red > 5,
                        f"not the icon in the shell's tray: {ground}, {blue}, {red} pixels")


class WaylandDrag:
    """For a test on a Wayland compositor in a window at the top left of the desktop's X screen:
    drags of the window with each button, with xdotool, and where the window is dropped."""

    screen = (1280, 800)  # the compositor's window

    def start_on(self, display, **env):
        self.desktop.start(DORVEX, env=dict(env, QT_QPA_PLATFORM="wayland", WAYLAND_DISPLAY=display),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.position = wait_for(self.window_position, what="the window on the compositor")

    def window_position(self):
        """The top left corner of the window's light panel on the screen, or None."""
        width, height = self.screen
        _, _, rows = self.desktop.pixels()
        points = [(x, y) for y, row in enumerate(rows[:height])
                  for x, pixel in enumerate(row[:width]) if pixel == (225, 233, 253)]
        return (min(x for x, _ in points), min(y for _, y in points)) if points else None

    def drag(self, button):
        """How far a drag by (40, 30) with button moved the window, once the button is up and the
        pointer has gone on."""
        x, y = self.position
        self.desktop.xdotool("mousemove", x + layout.PANEL[0], y + layout.PANEL[1])
        time.sleep(0.3)
        self.desktop.xdotool("mousedown", button)
        time.sleep(0.3)
        for _ in range(10):
            self.desktop.xdotool("mousemove_relative", "--", 4, 3)
            time.sleep(0.05)
        self.desktop.xdotool("mouseup", button)
        time.sleep(0.3)
        self.desktop.xdotool("mousemove_relative", "--", 25, 25)
        time.sleep(0.5)
        self.position = self.window_position()
        return self.position[0] - x, self.position[1] - y


# What Cinnamon and Budgie activate on the session bus: their settings store.
DCONF_SERVICES = ("ca.desrt.dconf",)


def _window_manager_runs(desktop):
    return "_NET_SUPPORTING_WM_CHECK(WINDOW)" in run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK",
                                                     env=desktop.env, check=False)


def start_cinnamon(desktop):
    """Cinnamon 5.6 on desktop (made with wm=False, tray=False and services=DCONF_SERVICES): its
    shell, muffin as the window manager, its notification server and, through xapp-sn-watcher,
    its tray applet. The desktop's environment names the session from then on."""
    desktop.env["XDG_CURRENT_DESKTOP"] = "X-Cinnamon"
    shell = desktop.processes.spawn("cinnamon", "--replace", env=desktop.env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for(lambda: "cinnamon" in _notification_server(desktop.env), timeout=60,
             what="Cinnamon's notification server")
    # It starts with an animation of its own, and takes no move until that is over.
    wait_for(lambda: "int32 2" in run(
                 "dbus-send", "--session", "--print-reply", "--dest=org.Cinnamon", "/org/Cinnamon",
                 "org.Cinnamon.GetRunState", env=desktop.env, check=False), timeout=30,
             what="Cinnamon to be running")
    wait_until_managing(desktop.display)
    return shell


def start_budgie(desktop, panel=False):
    """Budgie 10.7 on desktop (made with wm=False, tray=False and services=DCONF_SERVICES):
    budgie-wm as the window manager and budgie-daemon, its notification server; panel: its panel
    too, with the XEmbed tray of its built-in layout. Returns the notification server's process.
    The desktop's environment names the session from then on."""
    desktop.env.update(XDG_CURRENT_DESKTOP="Budgie:GNOME", XDG_SESSION_TYPE="x11")
    quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    desktop.processes.spawn("budgie-wm", "--replace", env=desktop.env, **quiet)
    wait_for(lambda: _window_manager_runs(desktop), timeout=30, what="budgie-wm")
    wait_until_managing(desktop.display)
    server = desktop.processes.spawn("budgie-daemon", env=desktop.env, **quiet)
    wait_for(lambda: "Budgie" in _notification_server(desktop.env), timeout=60,
             what="Budgie's notification server")
    if panel:
        desktop.processes.spawn("budgie-panel", env=desktop.env, **quiet)
        wait_for(desktop.tray_manager, timeout=30, what="Budgie's tray")
    return server


# What MATE activates on the session bus: its settings store, its notification server and the
# applets of its default panel layout.
MATE_SERVICES = DCONF_SERVICES + ("org.freedesktop.mate.Notifications",) + tuple(
    f"org.mate.panel.applet.{name}"
    for name in ("ClockAppletFactory", "FishAppletFactory", "MateNotificationAppletFactory",
                 "NotificationAreaAppletFactory", "WnckletFactory"))


def start_mate(desktop):
    """MATE 1.26 on desktop (made with wm=False, tray=False and services=MATE_SERVICES): marco as
    the window manager and mate-panel with its default layout, whose notification area hosts
    StatusNotifierItems; the notification server starts on the first notice. The accessibility
    bus runs, so that the panel's and the notices' buttons can be read. The desktop's environment
    names the session from then on."""
    desktop.start_accessibility_bus()
    desktop.env["XDG_CURRENT_DESKTOP"] = "MATE"
    quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    desktop.processes.spawn("marco", "--replace", env=desktop.env, **quiet)
    wait_for(lambda: _window_manager_runs(desktop), timeout=30, what="marco")
    wait_until_managing(desktop.display)
    panel = desktop.processes.spawn("mate-panel", env=desktop.env, **quiet)
    wait_for(desktop.status_notifier_host, timeout=60, what="MATE's notification area")
    return panel
