"""The big desktops' shells, run for real on a test's desktop: GNOME Shell (on X11) and KDE
Plasma. Each runs with its own settings in the desktop's private folders, on the desktop's
session bus, and with an empty bus of its own as its system bus, so that it never meets the
machine's services nor the test's mocked logind."""

import os
import subprocess
import time

from .buses import start_bus
from .processes import run, wait_for

# What the shells activate on the session bus: their settings store and notification helpers.
GNOME_SERVICES = ("ca.desrt.dconf", "org.gnome.Shell.Notifications")


def _notification_server(env):
    return run("dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.Notifications",
               "/org/freedesktop/Notifications",
               "org.freedesktop.Notifications.GetServerInformation", env=env, check=False)


def start_gnome_shell(desktop, extensions=()):
    """GNOME Shell 43 as the window manager and notification server of desktop (made with
    wm=False, tray=False and services=GNOME_SERVICES), with the accessibility bus running so that
    its banners can be read; extensions: the uuids of the extensions it runs."""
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
    shell = desktop.processes.spawn("gnome-shell", "--x11", "--sm-disable", env=env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for(lambda: "gnome-shell" in _notification_server(desktop.env), timeout=60,
             what="GNOME Shell's notification server")
    # It starts in the overview, once its opening animation is over; and as root it greets with a
    # banner that would hold back every notice until it goes.
    time.sleep(2)
    run("xdotool", "key", "Escape", env=desktop.env)
    time.sleep(1)
    try:
        wait_for(lambda: _shown(desktop, "Logged in as a privileged user"), timeout=5)
        run("xdotool", "mousemove", "640", "70", "click", "1", env=desktop.env)
        wait_for(lambda: not _shown(desktop, "Logged in as a privileged user"), timeout=10,
                 what="GNOME Shell's greeting to go")
    except TimeoutError:
        pass  # none this time
    return shell


def _shown(desktop, name, app="gnome-shell"):
    return any(o["name"] == name and o["showing"] for o in desktop.accessible_objects(app=app))


# What Plasma activates on the session bus: its activity manager and global shortcuts.
PLASMA_SERVICES = ("org.kde.ActivityManager", "org.kde.kglobalaccel")


def start_plasma(desktop, do_not_disturb=False):
    """KDE Plasma 5.27 on desktop (made with wm=False, tray=False and
    services=PLASMA_SERVICES): kded5, KWin and plasmashell, which is also the notification
    server, with the accessibility bus running so that its popups can be read. do_not_disturb:
    the user has switched notifications to do-not-disturb."""
    desktop.start_accessibility_bus()
    env = dict(desktop.env)
    env["DBUS_SYSTEM_BUS_ADDRESS"] = start_bus(desktop.processes, desktop.env, desktop.tmp)
    env.update(XDG_CURRENT_DESKTOP="KDE", KDE_FULL_SESSION="true", KDE_SESSION_VERSION="5",
               XDG_SESSION_TYPE="x11", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    if do_not_disturb:
        with open(os.path.join(env["XDG_CONFIG_HOME"], "plasmanotifyrc"), "w") as f:
            f.write("[DoNotDisturb]\nUntil=2099,1,1,0,0,0\n")
    quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    desktop.processes.spawn("kded5", env=env, **quiet)
    desktop.processes.spawn("kwin_x11", "--replace", env=env, **quiet)
    wait_for(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in
             run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", env=desktop.env, check=False),
             timeout=30, what="KWin")
    shell = desktop.processes.spawn("plasmashell", "--no-respawn", env=env, **quiet)
    wait_for(lambda: '"Plasma"' in _notification_server(desktop.env), timeout=60,
             what="plasmashell's notification server")
    return shell
