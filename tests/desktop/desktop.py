"""A desktop of a test's own: Xvfb, a window manager, a tray host, private D-Bus buses and,
where asked for, a PulseAudio null sink and a mocked systemd-logind. Everything it starts stops
when the `with` block ends, and nothing in it can reach the machine's own system bus."""

import os
import shutil
import signal
import subprocess
import tempfile
import time

PYTHON = "/usr/bin/python3"  # Debian's, which has dbusmock


def wait_for(predicate, timeout=10.0, interval=0.05, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(f"timed out waiting for {what}")
        time.sleep(interval)


def run(*args, env=None, check=True):
    return subprocess.run(args, env=env, check=check, capture_output=True, text=True).stdout


# Real panels that can host tray icons. Each gets a configuration with a tray and nothing that
# changes by itself (no clock), so that a screenshot of the panel changes only with the icons.
PANELS = ("xfce4-panel", "lxqt-panel")


class Desktop:
    def __init__(self, screens=((1280, 800),), wm=True, tray=True, sound=False, logind=False,
                 notifications=False, dpi=None):
        """wm: True for openbox, a window manager's command name, or False for none. tray: True
        for trayer (XEmbed), one of PANELS, or False for no tray host at first."""
        self.screens = screens
        self.dpi = dpi
        self.want_wm = wm
        self.want_tray = tray
        self.want_sound = sound
        self.want_logind = logind
        self.want_notifications = notifications
        self.processes = []
        self.tray = None
        self.logind_log = None
        self.notifications_log = None

    # Setting up and tearing down

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        for process in reversed(self.processes):
            if process is self.processes[0]:
                self._stop_activated()  # while the X server that they talk to still runs
            self._stop(process)
        self.processes.clear()
        if getattr(self, "tmp", None):
            shutil.rmtree(self.tmp, ignore_errors=True)

    def _spawn(self, *args, env=None, **kwargs):
        process = subprocess.Popen(args, env=env or self.env, start_new_session=True,
                                   stdin=subprocess.DEVNULL, **kwargs)
        self.processes.append(process)
        return process

    @staticmethod
    def _stop(process):
        if process.poll() is not None:
            return
        try:
            os.killpg(process.pid, signal.SIGTERM)
        except ProcessLookupError:
            return
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait(5)

    def _stop_activated(self):
        """Stops what the private buses started on demand (xfconfd, at-spi's bus): they outlive
        the bus, reparented to init. Ours are the ones with this run's runtime folder."""
        mark = f"XDG_RUNTIME_DIR={self.env['XDG_RUNTIME_DIR']}".encode()
        ours = {p.pid for p in self.processes}
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) in ours or int(entry) == os.getpid():
                continue
            try:
                with open(f"/proc/{entry}/environ", "rb") as environ:
                    if mark not in environ.read().split(b"\0"):
                        continue
                os.kill(int(entry), signal.SIGTERM)
            except OSError:
                continue

    def _start(self):
        self.tmp = tempfile.mkdtemp(prefix="dorvex-desktop-")
        runtime = os.path.join(self.tmp, "runtime")
        os.mkdir(runtime, 0o700)
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("DBUS_", "WAYLAND_", "XDG_", "PULSE_"))}
        self.env.update(XDG_RUNTIME_DIR=runtime, HOME=self.tmp, QT_QPA_PLATFORM="xcb",
                        DBUS_SYSTEM_BUS_ADDRESS="unix:path=/nonexistent/dorvex-test-system-bus")
        for name, folder in [("CONFIG", ".config"), ("CACHE", ".cache"), ("DATA", ".local/share"),
                             ("STATE", ".local/state")]:
            self.env[f"XDG_{name}_HOME"] = os.path.join(self.tmp, folder)
            os.makedirs(self.env[f"XDG_{name}_HOME"])
        self.env.pop("DISPLAY", None)

        # Xvfb picks a free display number and tells it on the pipe.
        read_fd, write_fd = os.pipe()
        args = ["Xvfb", "-displayfd", str(write_fd), "-nolisten", "tcp", "-noreset"]
        if len(self.screens) > 1:
            args.append("+xinerama")
        for i, (w, h) in enumerate(self.screens):
            args += ["-screen", str(i), f"{w}x{h}x24"]
        if self.dpi:
            args += ["-dpi", str(self.dpi)]
        self._spawn(*args, pass_fds=(write_fd,), stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = f":{number}"
        self.env["DISPLAY"] = self.display
        if self.dpi:
            # What `xrdb -merge` of Xft.dpi leaves, and where toolkits read the density from.
            run("xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER",
                f"Xft.dpi:\t{self.dpi}\n", env=self.env)

        self.session_bus = self._start_bus()
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.session_bus

        if self.want_wm:
            if self.want_wm == "xfwm4":
                self._spawn("xfwm4", "--compositor=off", "--sm-client-disable",
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            else:
                self._spawn("openbox", "--sm-disable", stderr=subprocess.DEVNULL)
            wait_for(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in
                     run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", env=self.env, check=False),
                     what="the window manager")
        if self.want_tray:
            self.start_tray()
        if self.want_sound:
            self._start_sound()
        if self.want_notifications:
            self.start_notifications()
        if self.want_logind:
            self.system_bus = self._start_bus()
            self.env["DBUS_SYSTEM_BUS_ADDRESS"] = self.system_bus
            self.start_logind()

    def _start_bus(self):
        process = self._spawn("dbus-daemon", "--session", "--nofork", "--nopidfile",
                              "--print-address=1", stdout=subprocess.PIPE, text=True)
        address = process.stdout.readline().strip()
        if not address:
            raise RuntimeError("dbus-daemon did not start")
        return address

    def start_tray(self):
        """Starts the tray host asked for; trayer is an XEmbed one docked at the bottom right."""
        if self.want_tray in PANELS:
            return self._start_panel(self.want_tray)
        self.tray = self._spawn("trayer", "--edge", "bottom", "--align", "right", "--widthtype",
                                "pixel", "--width", "120", "--heighttype", "pixel", "--height",
                                "24", "--SetDockType", "true", stderr=subprocess.DEVNULL)
        wait_for(lambda: self.tray_manager() is not None, what="the tray host")
        return self.tray

    def _start_panel(self, panel):
        config = self.env["XDG_CONFIG_HOME"]
        if panel == "xfce4-panel":
            folder = os.path.join(config, "xfce4", "xfconf", "xfce-perchannel-xml")
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "xfce4-panel.xml"), "w") as file:
                file.write(_XFCE4_PANEL_XML)
        else:
            os.makedirs(os.path.join(config, "lxqt"), exist_ok=True)
            with open(os.path.join(config, "lxqt", "panel.conf"), "w") as file:
                file.write(_LXQT_PANEL_CONF)
        self.tray = self._spawn(panel, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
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
        self._stop(self.tray)
        self.processes.remove(self.tray)
        self.tray = None
        wait_for(lambda: self.tray_manager() is None, what="the tray host to leave")

    def tray_manager(self):
        """The window that owns the tray selection, or None."""
        out = run(PYTHON, "-c", _SELECTION_OWNER, env=self.env, check=False).strip()
        return out if out and out != "0x0" else None

    def _start_sound(self):
        self._spawn("pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--system=no",
                    "--disable-shm=yes", "-L", "module-null-sink sink_name=nulls",
                    "-L", "module-native-protocol-unix", stderr=subprocess.DEVNULL)
        wait_for(lambda: run("pactl", "info", env=self.env, check=False), timeout=20,
                 what="PulseAudio")
        run("pactl", "set-default-sink", "nulls", env=self.env)

    def start_logind(self):
        self.logind_log = os.path.join(self.tmp, "logind.log")
        self.logind = self._spawn(PYTHON, "-m", "dbusmock", "--system", "--template", "logind",
                                  "-l", self.logind_log, stdout=subprocess.DEVNULL)
        wait_for(lambda: "org.freedesktop.login1" in run(
            "dbus-send", "--system", "--print-reply", "--dest=org.freedesktop.DBus",
            "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames", env=self.env,
            check=False), timeout=20, what="the mocked logind")

    def start_notifications(self):
        """Starts a mocked notification server that offers actions, on the session bus."""
        self.notifications_log = os.path.join(self.tmp, "notifications.log")
        self.notifications = self._spawn(PYTHON, "-m", "dbusmock", "--session", "--template",
                                         "notification_daemon", "-p",
                                         '{"capabilities": "body actions"}',
                                         "-l", self.notifications_log, stdout=subprocess.DEVNULL)
        wait_for(lambda: "org.freedesktop.Notifications" in run(
            "dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
            "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames", env=self.env,
            check=False), timeout=20, what="the mocked notification server")

    def notification_calls(self, method="Notify"):
        """The argument text of each call of method the notification server received."""
        if not self.notifications_log or not os.path.exists(self.notifications_log):
            return []
        with open(self.notifications_log) as log:
            return [line.strip().split(" ", 2)[2] if line.count(" ") >= 2 else ""
                    for line in log if line.split()[1:2] == [method]]

    def press_notification_action(self, notification_id, key):
        """Makes the notification server say that the user pressed an action."""
        import dbus  # Debian's python3-dbus, as dbusmock itself needs
        bus = dbus.bus.BusConnection(self.session_bus)
        try:
            server = bus.get_object("org.freedesktop.Notifications",
                                    "/org/freedesktop/Notifications")
            server.EmitSignal("", "ActionInvoked", "us",
                              [dbus.UInt32(notification_id), dbus.String(key)],
                              dbus_interface="org.freedesktop.DBus.Mock")
        finally:
            bus.close()

    def _replace_power_off(self, code):
        run("dbus-send", "--system", "--print-reply", "--dest=org.freedesktop.login1",
            "/org/freedesktop/login1", "org.freedesktop.DBus.Mock.AddMethod",
            "string:org.freedesktop.login1.Manager", "string:PowerOff", "string:b", "string:",
            "string:" + code, env=self.env)

    def logind_refuses(self, error):
        self._replace_power_off(
            f"raise dbus.exceptions.DBusException('Operation not permitted', name='{error}')")

    def logind_hangs(self):
        """Makes the mocked logind sit on PowerOff: nothing on its bus gets an answer."""
        self._replace_power_off("import time\ntime.sleep(3600)")

    def logind_calls(self, method="PowerOff"):
        """(epoch seconds, line) of each call of method the mocked logind received."""
        if not self.logind_log or not os.path.exists(self.logind_log):
            return []
        with open(self.logind_log) as log:
            return [(float(line.split()[0]), line.strip()) for line in log
                    if line.split()[1:2] == [method]]

    # Programs and windows

    def start(self, *args, env=None, **kwargs):
        merged = dict(self.env, **(env or {}))
        return self._spawn(*args, env=merged, **kwargs)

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
        out = run("xprop", "-root", "_NET_CLIENT_LIST", env=self.env, check=False)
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
        fields = data.split(maxsplit=4)
        assert fields[0] == b"P6" and fields[3] == b"255", fields[:4]
        width, height, raw = int(fields[1]), int(fields[2]), fields[4]
        return width, height, [[tuple(raw[(y * width + x) * 3:(y * width + x) * 3 + 3])
                                for x in range(width)] for y in range(height)]


def drawn_pixels(pixels):
    """How many pixels of (width, height, rows) differ from the commonest colour, the background."""
    counts = {}
    for row in pixels[2]:
        for colour in row:
            counts[colour] = counts.get(colour, 0) + 1
    return pixels[0] * pixels[1] - max(counts.values())


# Prints the owner of the tray selection through Xlib's C API, with ctypes: no extra packages.
_SELECTION_OWNER = r"""
import ctypes, ctypes.util
x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XInternAtom.restype = ctypes.c_ulong
x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XGetSelectionOwner.restype = ctypes.c_ulong
d = x.XOpenDisplay(None)
print(hex(x.XGetSelectionOwner(d, x.XInternAtom(d, b"_NET_SYSTEM_TRAY_S0", 0))))
"""

_XFCE4_PANEL_XML = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=8;x=640;y=785"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="30"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
        <value type="int" value="2"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="separator">
      <property name="expand" type="bool" value="true"/>
      <property name="style" type="uint" value="0"/>
    </property>
    <property name="plugin-2" type="string" value="systray"/>
  </property>
</channel>
"""

_LXQT_PANEL_CONF = """panels=panel1

[panel1]
plugins=statusnotifier
position=Bottom
desktop=0

[statusnotifier]
alignment=Right
type=statusnotifier
"""
