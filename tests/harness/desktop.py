"""A desktop of a test's own: Xvfb, a window manager, a tray host, private D-Bus buses and,
where asked for, a PulseAudio null sink, a mocked systemd-logind and a mocked notification
server. Everything it starts stops when the `with` block ends (or the runner dies), and nothing
in it can reach the machine's own system bus."""

import os
import re
import shutil
import subprocess
import tempfile

from . import panels
from .accessibility import accessible_objects
from .buses import (Logind, Notifications, start_accessibility_bus, start_bus,
                    start_status_notifier_watcher)
from .processes import Processes, run, wait_for
from .screen_reader import Orca
from .x11 import root_property, selection_owner, start_xvfb, wait_until_managing

NO_SYSTEM_BUS = "unix:path=/nonexistent/dorvex-test-system-bus"
NO_SOUND_SERVER = "unix:/nonexistent/dorvex-test-sound-server"


class Desktop:
    def __init__(self, screens=((1280, 800),), wm=True, tray=True, sound=False, logind=False,
                 notifications=False, dpi=None, can_power_off=None, services=()):
        """wm: True for openbox, "xfwm4", or False for none. tray: True for trayer (XEmbed),
        "lxpanel", one of panels.PANELS, or False for no tray host at first. dpi: the screen's density, also
        announced as Xft.dpi. can_power_off: what the mocked logind's CanPowerOff answers.
        services: the installed D-Bus services the session bus may activate (a desktop shell's
        helpers), beside those its tray host needs."""
        self.screens = screens
        self.dpi = dpi
        self.want_wm = wm
        self.want_tray = tray
        self.want_sound = sound
        self.want_logind = logind
        self.can_power_off = can_power_off
        self.want_notifications = notifications
        self.services = tuple(services)
        self.processes = Processes()
        self.tray = None
        self.logind = None
        self.notifications = None

    # Setting up and tearing down

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        if getattr(self, "display", None):
            # What the private buses started on demand (xfconfd, at-spi's bus) outlives them,
            # handed to init; it goes while the X server it talks to still runs.
            self.processes.stop_strays(self.display)
        self.processes.stop_all()
        if getattr(self, "tmp", None):
            shutil.rmtree(self.tmp, ignore_errors=True)

    def _start(self):
        self.tmp = tempfile.mkdtemp(prefix="dorvex-desktop-")
        runtime = os.path.join(self.tmp, "runtime")
        os.mkdir(runtime, 0o700)
        # The user's language would change what a screen reader or a shell says: every program
        # on the desktop speaks the C locale's English, which every Debian has.
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("DBUS_", "WAYLAND_", "XDG_", "PULSE_", "LC_", "LANG"))}
        self.env.update(LC_ALL="C.UTF-8", XDG_RUNTIME_DIR=runtime, HOME=self.tmp,
                        QT_QPA_PLATFORM="xcb",
                        DBUS_SYSTEM_BUS_ADDRESS=NO_SYSTEM_BUS, CANBERRA_DRIVER="pulse")
        if not self.want_sound:
            # No sound server: none to reach, and none that libpulse could spawn, whatever sound
            # daemons (PipeWire among them) the machine has.
            self.env["PULSE_SERVER"] = NO_SOUND_SERVER
        for name, folder in [("CONFIG", ".config"), ("CACHE", ".cache"), ("DATA", ".local/share"),
                             ("STATE", ".local/state")]:
            self.env[f"XDG_{name}_HOME"] = os.path.join(self.tmp, folder)
            os.makedirs(self.env[f"XDG_{name}_HOME"])
        self.env.pop("DISPLAY", None)
        # Programs of the desktop (kconf_update among them) leave temporary files behind: in the
        # session's own folder, they go with it.
        self.env["TMPDIR"] = os.path.join(self.tmp, "tmp")
        os.mkdir(self.env["TMPDIR"], 0o700)

        self.display = start_xvfb(self.processes, self.env, self.screens, self.dpi)
        self.env["DISPLAY"] = self.display
        if self.dpi:
            # What `xrdb -merge` of Xft.dpi leaves, and where toolkits read the density from.
            run("xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER",
                f"Xft.dpi:\t{self.dpi}\n", env=self.env)
        # The only service a session bus of these desktops activates: xfce4-panel's settings.
        services = ("org.xfce.Xfconf",) if self.want_tray == "xfce4-panel" else ()
        self.session_bus = start_bus(self.processes, self.env, self.tmp,
                                     services + self.services)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.session_bus

        if self.want_wm:
            self.start_wm()
        if self.want_tray:
            self.start_tray()
        if self.want_sound:
            self._start_sound()
        if self.want_notifications:
            self.notifications = Notifications(self.processes, self.env, self.tmp)
        if self.want_logind:
            self.system_bus = start_bus(self.processes, self.env, self.tmp)
            self.env["DBUS_SYSTEM_BUS_ADDRESS"] = self.system_bus
            self.logind = Logind(self.processes, self.env, self.tmp, self.can_power_off)

    def start_wm(self):
        """Starts the window manager asked for and waits until it runs."""
        args = (("xfwm4", "--compositor=off", "--sm-client-disable") if self.want_wm == "xfwm4"
                else ("openbox", "--sm-disable"))
        self.wm = self.processes.spawn(*args, env=self.env, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        wait_for(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in
                 root_property(self.env, "_NET_SUPPORTING_WM_CHECK"), what="the window manager")
        wait_until_managing(self.display)
        return self.wm

    def start_tray(self):
        """Starts the tray host asked for; trayer is an XEmbed one docked at the bottom right, and
        so is lxpanel's (LXDE's panel) in Debian's default profile."""
        if self.want_tray in panels.PANELS:
            return self._start_panel(self.want_tray)
        if self.want_tray == "lxpanel":
            self.tray = self.processes.spawn("lxpanel", "--profile", "default", env=self.env,
                                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wait_for(lambda: self.tray_manager() is not None, timeout=30, what="lxpanel's tray")
            return self.tray
        self.tray = self.processes.spawn(
            "trayer", "--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width",
            "120", "--heighttype", "pixel", "--height", "24", "--SetDockType", "true",
            env=self.env, stderr=subprocess.DEVNULL)
        wait_for(lambda: self.tray_manager() is not None, what="the tray host")
        return self.tray

    def _start_panel(self, panel):
        panels.configure(panel, self.env["XDG_CONFIG_HOME"])
        self.tray = self.processes.spawn(panel, env=self.env, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL)
        wait_for(self.status_notifier_host, timeout=30, what=f"{panel}'s tray")
        try:
            self.panel_window = wait_for(self._panel_window, timeout=30, what=f"{panel}'s window")
        except TimeoutError:
            seen = [(w, self.geometry(w), self.is_mapped(w),
                     run("xprop", "-id", w, "WM_STATE", "_NET_WM_STATE", env=self.env, check=False))
                    for w in self.xdotool("search", "--all", "--pid", self.tray.pid, "--name", "",
                                          check=False).split()]
            raise TimeoutError(f"no shown window of {panel} along the bottom; its windows "
                               f"(geometry, shown, state): {seen}; exit status "
                               f"{self.tray.poll()}") from None
        return self.tray

    def status_notifier_host(self):
        """Whether a StatusNotifierItem host is registered on the session bus."""
        out = run("dbus-send", "--session", "--print-reply", "--dest=org.kde.StatusNotifierWatcher",
                  "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties.Get",
                  "string:org.kde.StatusNotifierWatcher",
                  "string:IsStatusNotifierHostRegistered", env=self.env, check=False)
        return "boolean true" in out

    def _panel_window(self):
        """The panel's window: the widest mapped one of its process, along the screen's bottom."""
        best = None
        for window in self.xdotool("search", "--all", "--onlyvisible", "--pid", self.tray.pid,
                                   "--name", "", check=False).split():
            geometry = self.geometry(window)
            if geometry[2] >= 400 and (best is None or geometry[2] > best[1][2]):
                best = (window, geometry)
        return best and best[0]

    def stop_tray(self):
        self.processes.stop(self.tray)
        self.tray = None
        wait_for(lambda: self.tray_manager() is None, what="the tray host to leave")

    def tray_manager(self):
        """The window that owns the tray selection, or None."""
        return selection_owner(self.display, "_NET_SYSTEM_TRAY_S0")

    def _start_sound(self):
        self.processes.spawn(
            "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--system=no",
            "--disable-shm=yes", "-L", "module-null-sink sink_name=nulls",
            "-L", "module-native-protocol-unix", env=self.env, stderr=subprocess.DEVNULL)
        wait_for(lambda: run("pactl", "info", env=self.env, check=False), timeout=20,
                 what="PulseAudio")
        run("pactl", "set-default-sink", "nulls", env=self.env)

    # Services on the buses

    def start_watcher(self, log=None, shows=True):
        """A mocked StatusNotifierWatcher with a host registered; log records its calls. Its host
        reads the icons to show them, unless shows is false."""
        return start_status_notifier_watcher(self.processes, self.env, log, shows)

    def start_accessibility_bus(self):
        return start_accessibility_bus(self.processes, self.env)

    def start_orca(self):
        """Orca, the screen reader, on the accessibility bus (start_accessibility_bus first)."""
        return Orca(self.processes, self.env, self.tmp)

    def accessible_objects(self, action=None, app="dorvex"):
        """The program's accessible objects (or app's) as a screen reader reads them; with
        action ("NAME:ACTION"), that action of the object so named is run too."""
        return accessible_objects(self.env, action, app)

    def logind_refuses(self, error):
        self.logind.refuses(error)

    def logind_hangs(self):
        self.logind.hangs()

    def logind_calls(self, method="PowerOff"):
        return self.logind.calls(method) if self.logind else []

    def notification_calls(self, method="Notify"):
        """The argument text of each call of method that the notification server received."""
        return self.notifications.arguments(method) if self.notifications else []

    def press_notification_action(self, notification_id, key):
        self.notifications.invoke(notification_id, key)

    # Programs and windows

    def start(self, *args, env=None, **kwargs):
        """Starts a program on this desktop; it stops with the desktop at the latest."""
        return self.processes.spawn(*args, env=dict(self.env, **(env or {})), **kwargs)

    def launch(self, *args, env=None, timeout=30, **kwargs):
        """Starts Dorvex (args: its command) and returns (process, window) once its window shows.
        When none comes, fails with what the program was doing: its threads' stacks and the
        windows there are."""
        process = self.start(*args, env=env, **kwargs)
        try:
            return process, self.window("^Dorvex$", pid=process.pid, timeout=timeout)
        except TimeoutError:
            stacks = run("gdb", "-p", str(process.pid), "-batch", "-ex", "thread apply all bt 20",
                         check=False, timeout=120)
            windows = run("xwininfo", "-root", "-tree", env=self.env, check=False)
            states = "\n".join(
                run("xwininfo", "-id", w, env=self.env, check=False) +
                run("xprop", "-id", w, "WM_STATE", "_NET_WM_STATE", "WM_HINTS", env=self.env,
                    check=False)
                for w in self.windows("^Dorvex$", pid=process.pid, visible=False))
            raise TimeoutError(f"no window of Dorvex within {timeout} s (exit status "
                               f"{process.poll()}); its threads:\n{stacks}\nthe windows:\n"
                               f"{windows}\nits windows' states:\n{states}\nclients: "
                               f"{root_property(self.env, '_NET_CLIENT_LIST')}") from None

    def stop(self, process, sig=None):
        return self.processes.stop(process, *([sig] if sig else []))

    def xdotool(self, *args, check=True):
        return run("xdotool", *map(str, args), env=self.env, check=check).strip()

    def windows(self, name, pid=None, visible=True):
        args = ["search", "--all"]
        if visible:
            args.append("--onlyvisible")
        if pid:
            args += ["--pid", pid]
        args += ["--name", name]
        return self.xdotool(*args, check=False).split()

    def window(self, name, pid=None, timeout=15):
        return wait_for(lambda: (self.windows(name, pid) or [None])[0], timeout=timeout,
                        what=f"window {name!r}")

    def geometry(self, window):
        """(x, y, width, height) of a window on the screen."""
        info = run("xwininfo", "-id", str(window), env=self.env)
        values = {}
        for line in info.splitlines():
            key, _, value = line.strip().partition(":")
            values[key] = value.strip()
        return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
                int(values["Width"]), int(values["Height"]))

    def dialog(self, pid):
        """The program's mapped dialog window, whatever its title, or None."""
        for window in self.windows("", pid=pid):
            if "_NET_WM_WINDOW_TYPE_DIALOG" in run("xprop", "-id", window, "_NET_WM_WINDOW_TYPE",
                                                   env=self.env, check=False):
                return window
        return None

    def is_mapped(self, window):
        info = run("xwininfo", "-id", str(window), env=self.env, check=False)
        return "IsViewable" in info

    def client_list(self):
        out = root_property(self.env, "_NET_CLIENT_LIST")
        return [int(w, 16) for w in out.partition("#")[2].replace(",", " ").split()]

    def screenshot(self, path, window=None):
        run("import", "-window", str(window) if window else "root", path, env=self.env)
        return path

    def pixels(self, window=None):
        """(width, height, rows of (r, g, b) tuples) of a window's pixels as the screen shows them."""
        path = os.path.join(self.tmp, "pixels.ppm")
        run("import", "-window", str(window) if window else "root", "-depth", "8", path,
            env=self.env)
        with open(path, "rb") as file:
            data = file.read()
        # One whitespace byte ends the header: the pixels after it may begin with a "space".
        header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", data)
        assert header, data[:20]
        width, height, raw = int(header[1]), int(header[2]), data[header.end():]
        return width, height, [[tuple(raw[(y * width + x) * 3:(y * width + x) * 3 + 3])
                                for x in range(width)] for y in range(height)]


def drawn_pixels(pixels):
    """How many pixels of (width, height, rows) differ from the commonest colour, the background."""
    counts = {}
    for row in pixels[2]:
        for colour in row:
            counts[colour] = counts.get(colour, 0) + 1
    return pixels[0] * pixels[1] - max(counts.values())
