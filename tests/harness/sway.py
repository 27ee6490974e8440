"""sway 1.7 with mako, its notification server, on a test's desktop (made with wm=False and
tray=False). sway will not run as root: it runs as an unprivileged user, with a runtime folder of
that user's, and everything else (mako, the program, swaymsg) as the test's own user, on the
desktop's buses, reaching sway's sockets by their paths. sway draws its one output (1024 x 768)
at the top left of the desktop's X screen, where xdotool's pointer and keys reach it."""

import glob
import json
import os
import subprocess

from .buses import wait_for_name
from .processes import run, wait_for

USER = ("setpriv", "--reuid=65534", "--regid=65534", "--clear-groups")

CONFIG = """
output * bg #204060 solid_color
default_border none
"""


class Sway:
    def __init__(self, desktop):
        self.desktop = desktop
        os.chmod(desktop.tmp, 0o755)  # for the configuration and the runtime folder below
        runtime = os.path.join(desktop.tmp, "sway")
        os.mkdir(runtime, 0o700)
        os.chown(runtime, 65534, 65534)
        config = os.path.join(desktop.tmp, "sway.conf")
        with open(config, "w") as f:
            f.write(CONFIG)
        quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        desktop.processes.spawn(
            *USER, "sway", "-c", config,
            env=dict(desktop.env, HOME=runtime, XDG_RUNTIME_DIR=runtime, WLR_BACKENDS="x11",
                     WLR_RENDERER="pixman", WLR_X11_OUTPUTS="1"), **quiet)
        socket = wait_for(lambda: [p for p in glob.glob(os.path.join(runtime, "wayland-*"))
                                   if not p.endswith(".lock")], timeout=30, what="sway")[0]
        self.env = dict(WAYLAND_DISPLAY=socket, XDG_CURRENT_DESKTOP="sway", SWAYSOCK=wait_for(
            lambda: (glob.glob(os.path.join(runtime, "sway-ipc.*.sock")) or [None])[0],
            what="sway's IPC socket"))
        desktop.start("mako", env=self.env, **quiet)
        wait_for_name(desktop.env, "org.freedesktop.Notifications")

    def run(self, *args):
        return run(*args, env=dict(self.desktop.env, **self.env))

    def windows(self):
        """sway's windows: each a dict of its tree node (app_id, rect, focused, visible...)."""
        found = []

        def walk(node):
            if node.get("pid"):
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(json.loads(self.run("swaymsg", "-t", "get_tree", "-r")))
        return found

    def window(self, app_id):
        return next((w for w in self.windows() if w.get("app_id") == app_id), None)
