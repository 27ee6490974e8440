"""Wine for the Windows program's tests: the template prefix that each test copies, made once,
and an environment that keeps Wine and all it starts in the test's own folders."""

import fcntl
import os
import shutil
import subprocess
import sys
import tempfile

from .desktop import NO_SOUND_SERVER, NO_SYSTEM_BUS
from .processes import Processes
from .x11 import start_xvfb

NO_SESSION_BUS = "unix:path=/nonexistent/dorvex-test-session-bus"


def wine_environment(env, prefix, home):
    """env with Wine pointed at prefix and every per-user folder at home: Wine's menu builder
    writes no Start menu entries into the user's menus (it is switched off), libdbus finds no bus
    to autolaunch for the display, the sound client neither starts a server nor writes a cookie,
    and wineserver makes its socket's folder under home's tmp, not in /tmp, where it would stay."""
    env = dict(env)
    env.update(WINEPREFIX=prefix, WINEARCH="win64",
               WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d",
               WINEDEBUG=env.get("WINEDEBUG", "-all"), HOME=home,
               DBUS_SESSION_BUS_ADDRESS=env.get("DBUS_SESSION_BUS_ADDRESS", NO_SESSION_BUS),
               DBUS_SYSTEM_BUS_ADDRESS=env.get("DBUS_SYSTEM_BUS_ADDRESS", NO_SYSTEM_BUS),
               PULSE_SERVER=env.get("PULSE_SERVER", NO_SOUND_SERVER))
    for name, folder in [("CONFIG", ".config"), ("CACHE", ".cache"), ("DATA", ".local/share"),
                         ("STATE", ".local/state")]:
        env.setdefault(f"XDG_{name}_HOME", os.path.join(home, folder))
    runtime = os.path.join(home, "runtime")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    env.setdefault("XDG_RUNTIME_DIR", runtime)
    env["TMPDIR"] = os.path.join(home, "tmp")
    os.makedirs(env["TMPDIR"], mode=0o700, exist_ok=True)
    return env


def _complete(template):
    return all(os.path.isfile(os.path.join(template, name))
               for name in ("system.reg", "user.reg", "userdef.reg"))


def make_template(template):
    """Makes the template prefix where it is missing: once, under a lock, for tests that start
    side by side. wineboot's output goes to standard error when it fails, and a prefix that is
    not whole is never put in place."""
    with open(template + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if _complete(template):
            return
        work = tempfile.mkdtemp(prefix=os.path.basename(template) + ".",
                                dir=os.path.dirname(os.path.abspath(template)))
        processes = Processes()
        try:
            env = wine_environment({k: v for k, v in os.environ.items()
                                    if not k.startswith(("DISPLAY", "WINE"))},
                                   os.path.join(work, "prefix"), os.path.join(work, "home"))
            # wineboot shows a progress window: on an X server of its own, never a real display.
            env["DISPLAY"] = start_xvfb(processes, env)
            boot = subprocess.run(["wineboot", "--init"], env=env, capture_output=True,
                                  text=True, stdin=subprocess.DEVNULL, timeout=300)
            subprocess.run(["wineserver", "--wait"], env=env, timeout=300)
            if boot.returncode != 0 or not _complete(env["WINEPREFIX"]):
                sys.stderr.write(boot.stdout + boot.stderr)
                raise RuntimeError(f"wineboot failed ({boot.returncode}) making {template}")
            shutil.rmtree(template, ignore_errors=True)
            os.rename(env["WINEPREFIX"], template)
        finally:
            processes.stop_all()
            shutil.rmtree(work, ignore_errors=True)
