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


class Desktop:
    def __init__(self, screens=((1280, 800),), wm=True, tray=True, sound=False, logind=False,
                 dpi=None):
        self.screens = screens
        self.dpi = dpi
        self.want_wm = wm
        self.want_tray = tray
        self.want_sound = sound
        self.want_logind = logind
        self.processes = []
        self.tray = None
        self.logind_log = None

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

    def _start(self):
        self.tmp = tempfile.mkdtemp(prefix="dorvex-desktop-")
        runtime = os.path.join(self.tmp, "runtime")
        os.mkdir(runtime, 0o700)
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("DBUS_", "WAYLAND_", "XDG_SESSION", "PULSE_"))}
        self.env.update(XDG_RUNTIME_DIR=runtime, HOME=self.tmp, QT_QPA_PLATFORM="xcb",
                        DBUS_SYSTEM_BUS_ADDRESS="unix:path=/nonexistent/dorvex-test-system-bus")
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
            self._spawn("openbox", "--sm-disable", stderr=subprocess.DEVNULL)
            wait_for(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in
                     run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", env=self.env, check=False),
                     what="the window manager")
        if self.want_tray:
            self.start_tray()
        if self.want_sound:
            self._start_sound()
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
        """Starts an XEmbed tray host docked at the bottom right."""
        self.tray = self._spawn("trayer", "--edge", "bottom", "--align", "right", "--widthtype",
                                "pixel", "--width", "120", "--heighttype", "pixel", "--height",
                                "24", "--SetDockType", "true", stderr=subprocess.DEVNULL)
        wait_for(lambda: self.tray_manager() is not None, what="the tray host")
        return self.tray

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
