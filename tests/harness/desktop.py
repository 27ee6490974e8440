"""A desktop of a test's own: Xvfb, a window manager, a tray host, private D-Bus buses and,
where asked for, a PulseAudio null sink, a mocked systemd-logind and a mocked notification
server. Everything it starts stops when the `with` block ends (or the runner dies), and nothing
in it can reach the machine's own system bus."""

import os
import shutil
import subprocess
import tempfile

from .buses import Logind, Notifications, start_bus
from .processes import Processes, run, wait_for
from .x11 import root_property, selection_owner, start_xvfb

NO_SYSTEM_BUS = "unix:path=/nonexistent/dorvex-test-system-bus"


class Desktop:
    def __init__(self, screens=((1280, 800),), wm=True, tray=True, sound=False, logind=False,
                 notifications=False, dpi=None, can_power_off=None):
        self.screens = screens
        self.dpi = dpi
        self.want_wm = wm
        self.want_tray = tray
        self.want_sound = sound
        self.want_logind = logind
        self.can_power_off = can_power_off
        self.want_notifications = notifications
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
        self.processes.stop_all()
        if getattr(self, "display", None):
            self.processes.stop_strays(self.display)
        if getattr(self, "tmp", None):
            shutil.rmtree(self.tmp, ignore_errors=True)

    def _start(self):
        self.tmp = tempfile.mkdtemp(prefix="dorvex-desktop-")
        runtime = os.path.join(self.tmp, "runtime")
        os.mkdir(runtime, 0o700)
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("DBUS_", "WAYLAND_", "XDG_SESSION", "PULSE_"))}
        self.env.update(XDG_RUNTIME_DIR=runtime, HOME=self.tmp, QT_QPA_PLATFORM="xcb",
                        DBUS_SYSTEM_BUS_ADDRESS=NO_SYSTEM_BUS)
        self.env.pop("DISPLAY", None)

        self.display = start_xvfb(self.processes, self.env, self.screens, self.dpi)
        self.env["DISPLAY"] = self.display
        self.session_bus = start_bus(self.processes, self.env)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.session_bus

        if self.want_wm:
            self.start_wm()
        if self.want_tray:
            self.start_tray()
        if self.want_sound:
            self._start_sound()
        if self.want_logind:
            self.system_bus = start_bus(self.processes, self.env)
            self.env["DBUS_SYSTEM_BUS_ADDRESS"] = self.system_bus
            self.logind = Logind(self.processes, self.env, self.tmp, self.can_power_off)
        if self.want_notifications:
            self.notifications = Notifications(self.processes, self.env, self.tmp)

    def start_wm(self, *args):
        """Starts a window manager (openbox unless told otherwise) and waits until it runs."""
        self.wm = self.processes.spawn(*(args or ("openbox", "--sm-disable")), env=self.env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in
                 root_property(self.env, "_NET_SUPPORTING_WM_CHECK"), what="the window manager")
        return self.wm

    def start_tray(self):
        """Starts an XEmbed tray host docked at the bottom right."""
        self.tray = self.processes.spawn(
            "trayer", "--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width",
            "120", "--heighttype", "pixel", "--height", "24", "--SetDockType", "true",
            env=self.env, stderr=subprocess.DEVNULL)
        wait_for(lambda: self.tray_manager() is not None, what="the tray host")
        return self.tray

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

    # Programs and windows

    def start(self, *args, env=None, **kwargs):
        """Starts a program on this desktop; it stops with the desktop at the latest."""
        return self.processes.spawn(*args, env=dict(self.env, **(env or {})), **kwargs)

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

    def is_mapped(self, window):
        info = run("xwininfo", "-id", str(window), env=self.env, check=False)
        return "IsViewable" in info

    def client_list(self):
        out = root_property(self.env, "_NET_CLIENT_LIST")
        return [int(w, 16) for w in out.partition("#")[2].replace(",", " ").split()]

    def screenshot(self, path, window=None):
        run("import", "-window", str(window) if window else "root", path, env=self.env)
        return path
