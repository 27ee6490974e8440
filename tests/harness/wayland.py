"""A weston of a test's own, headless or nested in an Xvfb of its own, and what can be read back
from it: a client's protocol log (WAYLAND_DEBUG=client) and the compositor's screenshots."""

import os
import re
import shutil
import struct
import subprocess
import tempfile
import zlib

from .desktop import NO_SOUND_SERVER, NO_SYSTEM_BUS
from .processes import Processes, run
from .processes import wait_for as _wait_for
from .session import DORVEX
from .x11 import start_xvfb


def wait_for(predicate, timeout=20.0, what="condition"):
    return _wait_for(predicate, timeout=timeout, what=what)


class ProtocolLog:
    """The requests and events of one client, as libwayland prints them for WAYLAND_DEBUG."""

    LINE = re.compile(r"^\[\s*(\d+)\.(\d+)\] (?: -> )?(\w+)@(\d+)\.(\w+)\((.*)\)$")

    def __init__(self, path):
        self.path = path

    def messages(self):
        """(milliseconds, interface, id, message, arguments) of every line logged so far."""
        with open(self.path, errors="replace") as log:
            for line in log:
                match = self.LINE.match(line.strip())
                if match:
                    ms, frac, interface, oid, message, args = match.groups()
                    yield int(ms) + int(frac) / 1000, interface, int(oid), message, args

    def text(self):
        with open(self.path, errors="replace") as log:
            return log.read()

    def toplevels(self):
        """{xdg_toplevel id: (wl_surface id, title)} of the live toplevels that have a title."""
        surface_of_xdg = {}
        surface_of_toplevel = {}
        titled = {}
        for _, interface, oid, message, args in self.messages():
            if message == "get_xdg_surface":
                new, surface = re.findall(r"@(\d+)", args)[:2]
                surface_of_xdg[int(new)] = int(surface)
            elif interface == "xdg_surface" and message == "get_toplevel":
                new = int(re.search(r"@(\d+)", args).group(1))
                surface_of_toplevel[new] = surface_of_xdg.get(oid)
                titled.pop(new, None)
            elif interface == "xdg_toplevel" and message == "set_title":
                titled[oid] = (surface_of_toplevel.get(oid), args.strip('"'))
            elif interface == "xdg_toplevel" and message == "destroy":
                titled.pop(oid, None)
        return titled

    def toplevel(self, title):
        """The wl_surface id of the toplevel with this title, or None."""
        for surface, text in self.toplevels().values():
            if text == title:
                return surface
        return None

    def presented(self, surface):
        """Times of the commits that attached a new buffer to the surface."""
        times = []
        attached = False
        for ms, interface, oid, message, _ in self.messages():
            if interface == "wl_surface" and oid == surface:
                if message == "attach":
                    attached = True
                elif message == "commit" and attached:
                    times.append(ms)
                    attached = False
        # libwayland prints milliseconds as a 32-bit count, which may wrap during a run.
        return [times[0] + (t - times[0]) % 2**32 for t in times] if times else []

def read_png(path):
    """(width, height, rows of (r, g, b)) of an 8-bit RGB or RGBA PNG without interlacing."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path} is not a PNG")
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace:
                raise ValueError(f"{path}: unsupported PNG layout")
            bpp = 4 if colour == 6 else 3
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - bpp] if i >= bpp else 0
            up = previous[i]
            corner = previous[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                pred = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[i] = (line[i] + pred) & 0xFF
        rows.append([tuple(line[x:x + 3]) for x in range(0, stride, bpp)])
        previous = line
    return width, height, rows

class Weston:
    """A weston of the test's own with a private runtime folder; everything it started stops when
    the `with` block ends."""

    def __init__(self, backend, size=(400, 300)):
        self.backend = backend
        self.size = size
        self.processes = Processes()

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.__exit__()
            raise
        return self

    def __exit__(self, *exc):
        self.processes.stop_all()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def spawn(self, *args, env, **kwargs):
        return self.processes.spawn(*args, env=env, **kwargs)

    def _start(self):
        self.tmp = tempfile.mkdtemp(prefix="dorvex-wayland-")
        self.runtime = os.path.join(self.tmp, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("DBUS_", "WAYLAND_", "XDG_", "QT_", "DISPLAY", "LC_",
                                         "LANG"))}
        self.env.update(LC_ALL="C.UTF-8", 
            XDG_RUNTIME_DIR=self.runtime, HOME=self.tmp,
            DBUS_SYSTEM_BUS_ADDRESS=NO_SYSTEM_BUS,
            DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/dorvex-test-session-bus",
            PULSE_SERVER=NO_SOUND_SERVER, CANBERRA_DRIVER="pulse",
            TMPDIR=os.path.join(self.tmp, "tmp"))
        os.mkdir(self.env["TMPDIR"], 0o700)

        weston_env = dict(self.env)
        if self.backend == "x11":
            w, h = self.size
            display = start_xvfb(self.processes, self.env, ((w + 100, h + 100),))
            self.x_env = dict(self.env, DISPLAY=display)
            weston_env = self.x_env
            # Xvfb starts with the pointer at the screen's centre, where weston's window is about
            # to be mapped. Weston 10.0.1's X11 backend turns the EnterNotify of that mapping into
            # compositor coordinates with its output's inverse matrix, which stays all zeros until
            # the output's first repaint. When the event wins that race (most starts), the pointer
            # lands at 0,0 with a NaN previous position, no later motion moves it, and no click or
            # drag reaches a client. Parked outside the window, the pointer first enters it when a
            # test moves it there, long after the first repaint.
            run("xdotool", "mousemove", str(w + 99), str(h + 99), env=self.x_env)

        self.socket = "dorvex-test"
        self.log = os.path.join(self.tmp, "weston.log")
        # A plain black desktop: nothing in the screenshots but the windows, shown at once.
        config = os.path.join(self.tmp, "weston.ini")
        with open(config, "w") as ini:
            ini.write("[shell]\nbackground-color=0xff000000\nbackground-image=\n"
                      "panel-position=none\nanimation=none\nstartup-animation=none\n")
        # --debug lets weston-screenshooter take screenshots.
        with open(self.log, "w") as log:
            self.weston = self.spawn(
                "weston", f"--backend={self.backend}-backend.so", f"--socket={self.socket}",
                f"--config={config}", "--use-pixman", "--debug", "--idle-time=0",
                f"--width={self.size[0]}", f"--height={self.size[1]}",
                env=weston_env, stdout=log, stderr=subprocess.STDOUT)
        wait_for(self._ready, what="weston")
        if self.backend == "x11":
            self.x_origin = wait_for(self._x_window_origin, what="weston's X window")

    def _ready(self):
        if self.weston.poll() is not None:
            with open(self.log) as log:
                raise RuntimeError(f"weston exited:\n{log.read()}")
        return os.path.exists(os.path.join(self.runtime, self.socket))

    def _x_window_origin(self):
        info = run("xwininfo", "-root", "-children", env=self.x_env, check=False)
        match = re.search(r'"Weston Compositor[^"]*":.* \d+x\d+\+(-?\d+)\+(-?\d+)', info)
        return match and (int(match.group(1)), int(match.group(2)))

    def start_dorvex(self, log_name="dorvex.log", **extra_env):
        self.dorvex_log = ProtocolLog(os.path.join(self.tmp, log_name))
        env = dict(self.env, QT_QPA_PLATFORM="wayland", WAYLAND_DISPLAY=self.socket,
                   WAYLAND_DEBUG="client", **extra_env)
        with open(self.dorvex_log.path, "w") as log:
            return self.spawn(DORVEX, env=env, stdout=subprocess.DEVNULL, stderr=log)

    def screenshot(self):
        """The compositor's output as (width, height, rows)."""
        folder = tempfile.mkdtemp(dir=self.tmp)
        subprocess.run(["weston-screenshooter"], cwd=folder, check=True, timeout=20,
                       env=dict(self.env, WAYLAND_DISPLAY=self.socket))
        (name,) = os.listdir(folder)
        return read_png(os.path.join(folder, name))

    def xdotool(self, *args, check=True):
        return run("xdotool", *map(str, args), env=self.x_env, check=check).strip()
