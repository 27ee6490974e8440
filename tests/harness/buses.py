"""Private D-Bus buses and the services the program talks to on them, mocked with
python3-dbusmock: systemd-logind on the system bus, a notification server on the session bus."""

import json
import os
import subprocess
import tempfile

from .processes import PYTHON, run, wait_for

# Every bus a test starts activates only the services the test names: whatever notification
# servers, panels or sound daemons the machine has installed stay out of it. (KShutdown would start
# kglobalaccel5 through a bus, an installed dunst would answer for notifications.) The QtTests'
# buses use the same configuration.
_BUS_CONFIG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bus.conf")
SERVICE_FILES = "/usr/share/dbus-1/services"


def start_bus(processes, env, tmp, services=()):
    """Starts a dbus-daemon and returns its address. It can serve as session bus, system bus or
    both. It activates only the services named (as their .service files in the system's folder
    are named, such as "org.xfce.Xfconf"), never one that merely happens to be installed."""
    folder = tempfile.mkdtemp(prefix="bus-", dir=tmp)
    service_dir = os.path.join(folder, "services")
    os.mkdir(service_dir)
    for name in services:
        os.symlink(os.path.join(SERVICE_FILES, name + ".service"),
                   os.path.join(service_dir, name + ".service"))
    config = os.path.join(folder, "bus.conf")
    with open(_BUS_CONFIG) as template, open(config, "w") as f:
        f.write(template.read().replace("@DIR@", folder).replace("@SERVICES@", service_dir))
    process = processes.spawn("dbus-daemon", "--nofork", "--nopidfile", "--print-address=1",
                              f"--config-file={config}", env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True)
    address = process.stdout.readline().strip()
    if not address:
        raise RuntimeError("dbus-daemon did not start")
    return address


def bus_names(env, bus="--session"):
    return run("dbus-send", bus, "--print-reply", "--dest=org.freedesktop.DBus",
               "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames", env=env, check=False)


def wait_for_name(env, name, bus="--session", timeout=20):
    wait_for(lambda: f'"{name}"' in bus_names(env, bus), timeout=timeout, what=name)


def start_status_notifier_watcher(processes, env, log=None, shows=True):
    """A panel's StatusNotifierWatcher with a host registered, from a dbusmock template, so that
    its methods are there before its name is. Its host reads the icons to show them, unless shows
    is false."""
    template = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                            "status_notifier_watcher.py")
    process = processes.spawn(PYTHON, "-m", "dbusmock", "--template", template,
                              "--parameters", json.dumps({"shows": shows}),
                              *(["-l", log] if log else []), env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    wait_for_name(env, "org.kde.StatusNotifierWatcher")
    return process


def start_accessibility_bus(processes, env):
    """at-spi's bus launcher, as a desktop session starts it for screen readers."""
    process = processes.spawn("/usr/libexec/at-spi-bus-launcher", "--launch-immediately",
                              env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for_name(env, "org.a11y.Bus")
    return process


def _calls(log, method):
    """(epoch seconds, line) of each call of method that a dbusmock log holds."""
    if not log or not os.path.exists(log):
        return []
    with open(log) as f:
        return [(float(line.split()[0]), line.strip()) for line in f
                if line.split()[1:2] == [method]]


class Logind:
    """python3-dbusmock's systemd-logind on the system bus of env. can_power_off is what its
    CanPowerOff answers ("yes", "no", "challenge", "na")."""

    def __init__(self, processes, env, tmp, can_power_off=None):
        self.env = env
        self.log = os.path.join(tmp, "logind.log")
        args = [PYTHON, "-m", "dbusmock", "--system", "--template", "logind", "-l", self.log]
        if can_power_off:
            args += ["-p", '{"CanPowerOff": "%s"}' % can_power_off]
        self.process = processes.spawn(*args, env=env, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        wait_for_name(env, "org.freedesktop.login1", "--system")

    def add_method(self, name, in_signature, out_signature, code):
        run("dbus-send", "--system", "--print-reply", "--dest=org.freedesktop.login1",
            "/org/freedesktop/login1", "org.freedesktop.DBus.Mock.AddMethod",
            "string:org.freedesktop.login1.Manager", "string:" + name,
            "string:" + in_signature, "string:" + out_signature, "string:" + code, env=self.env)

    def refuses(self, error, message="Operation not permitted"):
        self.add_method("PowerOff", "b", "",
                        f"raise dbus.exceptions.DBusException({message!r}, name={error!r})")

    def hangs(self):
        """Makes it sit on PowerOff: nothing on its bus gets an answer any more."""
        self.add_method("PowerOff", "b", "", "import time\ntime.sleep(3600)")

    def inhibited_by(self, *inhibitors):
        """ListInhibitors answers these (what, who, why, mode, uid, pid) tuples."""
        self.add_method("ListInhibitors", "", "a(ssssuu)", f"ret = {list(inhibitors)!r}")

    def calls(self, method="PowerOff"):
        return _calls(self.log, method)


class Notifications:
    """python3-dbusmock's notification server on the session bus of env; capabilities as the
    server announces them, for instance "body actions"."""

    def __init__(self, processes, env, tmp, capabilities="body actions"):
        self.env = env
        self.log = os.path.join(tmp, "notifications.log")
        self.process = processes.spawn(
            PYTHON, "-m", "dbusmock", "--session", "--template", "notification_daemon",
            "-p", '{"capabilities": "%s"}' % capabilities, "-l", self.log, env=env,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for_name(env, "org.freedesktop.Notifications")

    def calls(self, method="Notify"):
        return _calls(self.log, method)

    def arguments(self, method="Notify"):
        """The argument text of each call of method, as the log shows it."""
        return [line.split(" ", 2)[2] if line.count(" ") >= 2 else ""
                for _, line in self.calls(method)]

    def invoke(self, notification, action):
        """Presses an action of a notification, as a user would on the server's bubble."""
        import dbus  # Debian's python3-dbus, as dbusmock itself needs

        bus = dbus.bus.BusConnection(self.env["DBUS_SESSION_BUS_ADDRESS"])
        try:
            server = bus.get_object("org.freedesktop.Notifications",
                                    "/org/freedesktop/Notifications")
            server.EmitSignal("", "ActionInvoked", "us",
                              [dbus.UInt32(notification), dbus.String(action)],
                              dbus_interface="org.freedesktop.DBus.Mock")
        finally:
            bus.close()
