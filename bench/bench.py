"""Measures Dorvex side by side with xclock and KShutdown on one Xvfb and one private D-Bus.

Start-up to the first painted window, memory after 10 s, idle CPU and wakeups, how long after each
second boundary the shown seconds change, how long after the target second the power-off request
reaches a mocked logind, and the instructions and allocations each tick costs under callgrind;
idle CPU and the work per tick also for the Qt floor (bench_floor_clock), an opaque widget that
fills one small rectangle a second, the least a Qt Widgets clock can do. Then, with a tray
host and beside the cheapest Qt Widgets clock (bench_qt_clock), the wakeups shown, hidden and
hidden while armed, and how soon a window shown again shows the right second. Last, Dorvex
started again and again while stress-ng keeps every core busy, and Dorvex's memory as a client of
weston beside its memory on X11 in the same run. Prints one table
with medians and Dorvex's ratio to each of the others; then the Windows program under Wine beside
a minimal Win32 clock (windows.py), in a table of its own.

bench/run installs what it compares against (tools/install-deps --bench) and starts this; it
builds Dorvex in build-bench/. Nothing it starts can reach the machine's own system bus: the private bus
is both the session and the system bus, and logind on it is python3-dbusmock's.
"""

import argparse
import datetime
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests"))

import harness  # noqa: E402
import table  # noqa: E402
import windows  # noqa: E402
from harness import layout, wait_for  # noqa: E402
from harness.wayland import Weston  # noqa: E402
from xdamage import XDisplay, painted  # noqa: E402

BUILD = os.path.join(ROOT, "build-bench")
DORVEX = os.path.join(BUILD, "linux", "app", "dorvex")
TICK_LAG = os.path.join(BUILD, "bench", "bench_tick_lag")
QT_CLOCK = os.path.join(BUILD, "bench", "bench_qt_clock")
FLOOR_CLOCK = os.path.join(BUILD, "bench", "bench_floor_clock")

XCLOCK = ["xclock", "-digital", "-update", "1", "-strftime", "%T"]
# Where each program's window goes, so that none covers another.
PLACES = {"Dorvex": None, "xclock": (40, 40), "KShutdown": (900, 40), "Qt clock": (40, 600),
          "Qt floor": (300, 600)}


def log(message):
    print(message, file=sys.stderr, flush=True)


# The desktop: the harness's Xvfb, openbox, one bus as session and system bus, and its mocked
# logind.

class Desktop(harness.Desktop):
    """The harness's desktop with one bus as both session and system bus. Everything runs in a
    process group of its own, tied to this script's life, and is stopped at the end. Like every
    bus of the harness, the bus activates nothing, so nothing gets started behind the programs'
    backs (KShutdown would otherwise start kglobalaccel5 through it)."""

    def __init__(self):
        super().__init__()
        self.x = None

    def __exit__(self, *exc):
        if self.x:
            self.x.close()
            self.x = None
        super().__exit__(*exc)

    def spawn(self, args, env=None, output=None):
        out = open(os.path.join(self.tmp, output), "ab") if output else subprocess.DEVNULL
        try:
            return self.processes.spawn(*args, env=env or self.env, stdout=out,
                                        stderr=subprocess.STDOUT if output else
                                        subprocess.DEVNULL)
        finally:
            if output:
                out.close()

    def _start(self):
        self.tmp = tempfile.mkdtemp(prefix="bench-")
        home = os.path.join(self.tmp, "home")
        runtime = os.path.join(self.tmp, "runtime")
        os.makedirs(home)
        os.mkdir(runtime, 0o700)
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("DBUS_", "WAYLAND_", "XDG_", "QT_", "DESKTOP_"))}
        self.env.update(HOME=home, XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="xcb",
                        LC_ALL="C.UTF-8")
        self.env.pop("DISPLAY", None)

        self.display = harness.start_xvfb(self.processes, self.env)
        self.env["DISPLAY"] = self.display
        self.x = XDisplay(self.display)
        self.bus = harness.start_bus(self.processes, self.env, self.tmp)
        self.env.update(DBUS_SESSION_BUS_ADDRESS=self.bus, DBUS_SYSTEM_BUS_ADDRESS=self.bus)
        self.logind = harness.Logind(self.processes, self.env, self.tmp)
        self.start_wm()

    def bus_pid(self, unique_name):
        out = harness.run("dbus-send", "--bus=" + self.bus, "--print-reply",
                          "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                          "org.freedesktop.DBus.GetConnectionUnixProcessID",
                          "string:" + unique_name, env=self.env, check=False)
        match = re.search(r"uint32 (\d+)", out)
        return int(match.group(1)) if match else None

    def power_off_calls(self):
        return [when for when, _ in self.logind.calls("PowerOff")]


class Program:
    def __init__(self, name, argv, title):
        self.name, self.argv, self.title = name, argv, title


PROGRAMS = [
    Program("Dorvex", [DORVEX], r"^Dorvex$"),
    Program("xclock", XCLOCK + ["-geometry", "+%d+%d" % PLACES["xclock"]], r"^xclock$"),
    Program("KShutdown", ["kshutdown"], r"KShutdown$"),
]
QT_CLOCK_PROGRAM = Program("Qt clock", [QT_CLOCK], r"^Qt clock$")
# The toolkit's floor: an opaque widget filling one small rectangle a second (bench_floor_clock).
FLOOR_PROGRAM = Program("Qt floor", [FLOOR_CLOCK], r"^Qt floor$")


def launch(desk, program, extra=(), timeout=60):
    """Starts program and returns (process, window, seconds from exec to the first painted
    frame) once its window is viewable and painted, then moves the window to its place."""
    start = time.monotonic()
    process = desk.spawn(program.argv + list(extra), output=program.name + ".log")
    window = None
    while True:
        if process.poll() is not None:
            raise RuntimeError(f"{program.name} ended at start-up")
        if time.monotonic() - start > timeout:
            desk.stop(process)
            raise TimeoutError(f"{program.name} showed no window within {timeout} s")
        if window is None:
            # The largest: a tray icon may carry the same title.
            windows = sorted(desk.x.find(program.title), key=lambda w: area(desk, w))
            window = windows[-1] if windows else None
        if window is not None:
            image = desk.x.image(window)
            if image and painted(image):
                elapsed = time.monotonic() - start
                break
        # A short pause keeps this client from hogging the X server's time slices.
        time.sleep(0.001)
    place = PLACES[program.name]
    if place:
        desk.xdotool("windowmove", window, *place)
    return process, window, elapsed


def area(desk, window):
    attrs = desk.x.attributes(window)
    return attrs.width * attrs.height if attrs else 0


def read_memory(pid):
    fields = {}
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            parts = line.split()
            if len(parts) == 3 and parts[2] == "kB":
                fields[parts[0].rstrip(":")] = int(parts[1]) / 1024
    return fields["Rss"], fields["Pss_Anon"]


def read_activity(pid):
    """(CPU seconds, voluntary and involuntary context switches) summed over the process's
    threads. A voluntary switch is the thread going to sleep, so it counts the wakeups; an
    involuntary one is the thread losing the processor to another, which says more about the
    machine's load."""
    cpu, voluntary, involuntary = 0, 0, 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                cpu += int(f.read().split()[0])
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches"):
                        voluntary += int(line.split()[1])
                    elif line.startswith("nonvoluntary_ctxt_switches"):
                        involuntary += int(line.split()[1])
        except FileNotFoundError:
            pass  # a thread that ended meanwhile
    return cpu / 1e9, voluntary, involuntary


def percentile(values, q):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(q * len(ordered)))]


# The measurements

def measure_startup(desk, runs):
    log(f"start-up: {runs} runs of each (after one warm-up)")
    times = {p.name: [] for p in PROGRAMS}
    for run in range(runs + 1):
        for program in PROGRAMS[run % 3:] + PROGRAMS[:run % 3]:
            process, _, elapsed = launch(desk, program)
            desk.stop(process)
            time.sleep(0.3)
            if run:
                times[program.name].append(elapsed * 1000)
    return times


def measure_resident(desk, rounds, idle_seconds):
    """Memory after 10 s in each round; in the last round also idle CPU, wakeups and the tick
    lag, the three programs and the Qt floor side by side with their windows shown."""
    memory = {p.name: [] for p in PROGRAMS + [FLOOR_PROGRAM]}
    idle, lags = {}, {}
    for round_ in range(rounds):
        running, started = {}, {}
        for program in PROGRAMS + [FLOOR_PROGRAM]:
            started[program.name] = time.monotonic()
            running[program.name] = launch(desk, program)
        for name, (process, _, _) in running.items():
            time.sleep(max(0.0, started[name] + 10 - time.monotonic()))
            memory[name].append(read_memory(process.pid))
        if round_ == rounds - 1:
            log(f"idle CPU, wakeups and tick lag over {idle_seconds} s")
            idle, lags = measure_idle(desk, running, idle_seconds)
        for process, _, _ in running.values():
            desk.stop(process)
        time.sleep(0.5)
    return memory, idle, lags


def measure_wayland_memory(desk, rounds):
    """Dorvex's memory 10 s after start as a client of a headless weston and on the X desktop,
    the two in turn in each round, so that both meet the same machine."""
    log(f"memory on Wayland and on X11: {rounds} rounds")
    memory = {"Wayland": [], "X11": []}
    with Weston("headless") as weston:
        env = dict(weston.env, QT_QPA_PLATFORM="wayland", WAYLAND_DISPLAY=weston.socket)
        for _ in range(rounds):
            process = weston.spawn(DORVEX, env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
            time.sleep(10)
            memory["Wayland"].append(read_memory(process.pid))
            weston.processes.stop(process)
            process, _, _ = launch(desk, PROGRAMS[0])
            time.sleep(10)
            memory["X11"].append(read_memory(process.pid))
            desk.stop(process)
    return memory


def wayland_report(memory):
    def med(index):
        return {kind: statistics.median(m[index] for m in samples)
                for kind, samples in memory.items()}

    rss, anon = med(0), med(1)
    rounds = len(memory["X11"])
    rows = [(f"Wayland (weston): Rss after 10 s, MiB (median of {rounds})",
             {"Dorvex": rss["Wayland"]}, 1),
            ("Wayland (weston): Pss_Anon after 10 s, MiB", {"Dorvex": anon["Wayland"]}, 1),
            ("X11, the same rounds: Rss, MiB", {"Dorvex": rss["X11"]}, 1),
            ("X11, the same rounds: Pss_Anon, MiB", {"Dorvex": anon["X11"]}, 1)]
    goals = [("memory on Wayland within 1.1 x X11's (Rss and Pss_Anon)",
              rss["Wayland"] <= 1.1 * rss["X11"] and anon["Wayland"] <= 1.1 * anon["X11"],
              f"Rss {rss['Wayland'] / rss['X11']:.2f} x, Pss_Anon "
              f"{anon['Wayland'] / anon['X11']:.2f} x")]
    return rows, goals


def measure_idle(desk, running, seconds):
    watcher = XDisplay(desk.display)
    drawables = {}
    for name in ("Dorvex", "xclock"):
        window = running[name][1]
        watcher.watch_damage(window)
        drawables[window] = name
    before = {name: read_activity(p.pid) for name, (p, _, _) in running.items()}
    began = time.monotonic()
    events = watcher.damage_events(seconds)
    elapsed = time.monotonic() - began
    after = {name: read_activity(p.pid) for name, (p, _, _) in running.items()}
    watcher.close()

    idle = {name: [(a - b) / elapsed for a, b in zip(after[name], before[name])]
            for name in running}
    # The first drawing in each wall-clock second is that second's change; the first and last
    # seconds may be cut short.
    first = {}
    for when, drawable in events:
        key = (drawables.get(drawable), int(when))
        first.setdefault(key, when - int(when))
    seconds_seen = sorted({second for _, second in first})[1:-1]
    lags = {name: [first[(name, s)] * 1000 for s in seconds_seen if (name, s) in first]
            for name in drawables.values()}
    lags["missed"] = {name: sum((name, s) not in first for s in seconds_seen)
                      for name in drawables.values()}
    return idle, lags


def measure_timer_alone(ticks):
    """Dorvex's second timer without a window or an X server: the part of the tick lag that is
    the timer's own."""
    log(f"Dorvex's timer alone: {ticks} ticks")
    return subprocess.run([TICK_LAG, str(ticks)], capture_output=True, text=True,
                          check=True).stdout.strip()


def type_choice(desk, value):
    """Picks value in the focused list the way a user would: by typing its two digits."""
    desk.xdotool("type", "--delay", "40", f"{value:02d}")


def arm_dorvex(desk, window, target):
    desk.xdotool("windowactivate", "--sync", window)
    desk.xdotool("windowfocus", "--sync", window)
    time.sleep(0.2)
    type_choice(desk, target.hour)
    desk.xdotool("key", "Tab")
    type_choice(desk, target.minute)
    desk.xdotool("mousemove", "--window", window, *layout.SHUTDOWN_AT, "click", "1")


def next_target(earliest):
    """The first whole minute at or after earliest."""
    return (earliest + datetime.timedelta(seconds=59)).replace(second=0, microsecond=0)


def measure_power_off(desk, trials):
    """One fresh Dorvex and one fresh KShutdown per trial, both set for the same minute. A
    monitor on the bus tells whose each call to the mocked logind is."""
    lags = {"Dorvex": [], "KShutdown": []}
    monitor = desk.spawn(["dbus-monitor", "--address", desk.bus,
                          "type='method_call',interface='org.freedesktop.login1.Manager',"
                          "member='PowerOff'"], output="monitor.log")
    monitor_log = os.path.join(desk.tmp, "monitor.log")
    time.sleep(0.5)
    dorvex, kshutdown = PROGRAMS[0], PROGRAMS[2]
    earliest = datetime.datetime.now() + datetime.timedelta(seconds=60)
    for trial in range(trials):
        target = next_target(earliest)
        log(f"power-off request: trial {trial + 1} of {trials}, target "
            f"{target:%H:%M:%S}, {(target - datetime.datetime.now()).total_seconds():.0f} s ahead")
        d_process, d_window, _ = launch(desk, dorvex)
        arm_dorvex(desk, d_window, target)
        k_process, _, _ = launch(desk, kshutdown, ["-s", f"{target:%H:%M}"])
        deadline = target.timestamp()
        calls_before = len(desk.power_off_calls())
        with open(monitor_log) as f:
            senders_before = len(re.findall(r"sender=(\S+)", f.read()))
        pids = {d_process.pid: "Dorvex", k_process.pid: "KShutdown"}
        time.sleep(max(0.0, deadline + 3 - time.time()))
        calls = desk.power_off_calls()[calls_before:]
        with open(monitor_log) as f:
            senders = re.findall(r"sender=(\S+)", f.read())[senders_before:]
        owners = [pids.get(desk.bus_pid(sender)) for sender in senders]
        for owner, when in zip(owners, calls):
            if owner:
                lags[owner].append((when - deadline) * 1000)
        for name in ("Dorvex", "KShutdown"):
            if name not in owners:
                log(f"  no power-off request from {name}")
        desk.stop(d_process)
        desk.stop(k_process)
        earliest = target + datetime.timedelta(seconds=20)
    desk.stop(monitor)
    return lags


def parse_callgrind(path):
    """(total instructions, {function: calls}) from an uncompressed callgrind profile."""
    total, calls, callee = 0, {}, None
    with open(path) as f:
        for line in f:
            if line.startswith("totals:"):
                total = int(line.split()[1])
            elif line.startswith("cfn="):
                callee = line[4:].strip()
            elif line.startswith("calls=") and callee:
                calls[callee] = calls.get(callee, 0) + int(line[6:].split()[0])
    return total, calls


def calls_of(calls, prefix):
    return sum(n for name, n in calls.items() if name.startswith(prefix))


def allocations(calls):
    return sum(calls.get(name, 0) for name in ("malloc", "calloc", "realloc"))


def measure_work(desk, seconds):
    """Instructions per tick under callgrind, counted only over a stretch of whole ticks once
    each window has settled, and how many displays each tick repaints."""
    log(f"work per tick: callgrind over {seconds} s")
    profiles, processes = {}, {}
    measured = PROGRAMS[:2] + [FLOOR_PROGRAM]
    for program in measured:
        out = os.path.join(desk.tmp, f"callgrind.{program.name}")
        profiles[program.name] = out
        argv = ["valgrind", "--tool=callgrind", "--instr-atstart=no", "--compress-strings=no",
                "--compress-pos=no", f"--callgrind-out-file={out}"] + program.argv
        processes[program.name] = desk.spawn(argv, output=f"callgrind-{program.name}.log")
    for program in measured:
        wait_for(lambda: desk.x.find(program.title), 120,
                 what=f"{program.name} under valgrind")
    # Steady ticks: Dorvex draws each digit's image on its first showing, so the stretch begins
    # once every seconds digit has been shown.
    time.sleep(62)
    # Switched on just after a tick, so the stretch holds `seconds` ticks.
    time.sleep(1.3 - time.time() % 1)
    for process in processes.values():
        subprocess.run(["callgrind_control", "-i", "on", str(process.pid)], capture_output=True)
    time.sleep(seconds)
    for process in processes.values():
        subprocess.run(["callgrind_control", "-i", "off", str(process.pid)], capture_output=True)
        subprocess.run(["callgrind_control", "-d", str(process.pid)], capture_output=True)
    work = {}
    for name, process in processes.items():
        dump = profiles[name] + ".1"
        # The dump is complete once its totals line is written.
        wait_for(lambda: os.path.exists(dump) and "totals:" in open(dump).read(), 60,
                 what=f"{name}'s callgrind dump")
        desk.stop(process)
        work[name] = parse_callgrind(dump)
    ticks = calls_of(work["Dorvex"][1], "TForm1::Timer1Timer")
    # xclock's binary has no symbols, but it formats the time once a tick.
    xclock_ticks = calls_of(work["xclock"][1], "strftime_l") or seconds
    floor_ticks = calls_of(work["Qt floor"][1], "FloorClock::paintEvent")
    return {
        "ticks": ticks,
        "Dorvex": work["Dorvex"][0] / max(ticks, 1),
        "xclock": work["xclock"][0] / max(xclock_ticks, 1),
        "Qt floor": work["Qt floor"][0] / max(floor_ticks, 1),
        "allocations": {"Dorvex": allocations(work["Dorvex"][1]) / max(ticks, 1),
                        "Qt floor": allocations(work["Qt floor"][1]) / max(floor_ticks, 1)},
        "paints": calls_of(work["Dorvex"][1], "SegmentDisplay::paintEvent") / max(ticks, 1),
        "digits": calls_of(work["Dorvex"][1], "SegmentDisplay::paintDigit") / max(ticks, 1),
        "panel paints": calls_of(work["Dorvex"][1], "QFrame::paintEvent") / max(ticks, 1),
    }


# Asleep while nobody can see it: shown, hidden, hidden and armed, and shown again.

SECONDS_BOX = layout.rect("js")


def voluntary(pid):
    return read_activity(pid)[1]


def shown_seconds(desk, window):
    """The number on Dorvex's seconds display, or None while it shows none (not mapped, not
    painted yet)."""
    x, y, w, h = SECONDS_BOX
    image = desk.x.image(window, (x, y, w, h))
    if not image:
        return None

    def colour_at(px, py):
        b, g, r = image[4 * (py * w + px):4 * (py * w + px) + 3]
        return r, g, b

    return harness.shown_number(colour_at)


def tray_icon(desk, pid):
    return harness.tray_icon(desk, pid)


def click_tray(desk, pid):
    icon = wait_for(lambda: tray_icon(desk, pid), 10, what="Dorvex's tray icon")
    desk.xdotool("mousemove", "--window", icon, 8, 8, "click", "1")


def viewable(desk, window):
    attrs = desk.x.attributes(window)
    return attrs is not None and attrs.map_state == XDisplay.VIEWABLE


def wakeups_over(processes, seconds):
    """Voluntary context switches per minute of each process, side by side over one stretch of
    whole seconds. The clocks tick just after each second boundary, so the stretch runs from the
    middle of one second to the middle of another: begun or ended just beside a boundary, it
    would count one tick more or less than the seconds it lasts."""
    time.sleep(1.5 - time.time() % 1 if time.time() % 1 > 0.5 else 0.5 - time.time() % 1)
    before = {name: voluntary(p.pid) for name, p in processes.items()}
    began = time.time()
    time.sleep(max(0.0, began + seconds - time.time()))
    after = {name: voluntary(p.pid) for name, p in processes.items()}
    return {name: (after[name] - before[name]) * 60 / seconds for name in processes}


def show_lag(desk, process, window):
    """Milliseconds from the tray click's map of the window to a seconds display that shows the
    current second."""
    click_tray(desk, process.pid)
    deadline = time.monotonic() + 10
    while not viewable(desk, window):
        if time.monotonic() > deadline:
            raise TimeoutError("the window did not come back")
        time.sleep(0.0005)
    mapped = time.monotonic()
    while time.monotonic() - mapped < 5:
        before = datetime.datetime.now().second
        value = shown_seconds(desk, window)
        if value in (before, datetime.datetime.now().second):
            return (time.monotonic() - mapped) * 1000
        time.sleep(0.0005)
    return None


def measure_sleep(desk, seconds, trials):
    """Dorvex docked in a tray host beside xclock, KShutdown and the Qt clock: the wakeups of all
    four shown, then with their windows hidden (Dorvex by "[M]", the others unmapped), then with
    Dorvex and KShutdown armed for an hour ahead; and the first tick after a show, repeated."""
    desk.start_tray()
    running = {p.name: launch(desk, p) for p in PROGRAMS + [QT_CLOCK_PROGRAM, FLOOR_PROGRAM]}
    processes = {name: r[0] for name, r in running.items()}
    windows = {name: r[1] for name, r in running.items()}
    dorvex = processes["Dorvex"]
    wait_for(lambda: tray_icon(desk, dorvex.pid), 10, what="Dorvex's tray icon")
    # Qt's pixmap cache, which icons and the style's drawings fill at start-up, frees what it
    # no longer needs once, 30 s after its first entry: a start-up timer, not the idle rate.
    time.sleep(35)

    log(f"wakeups shown, idle: {seconds} s")
    shown = wakeups_over(processes, seconds)

    def hide_all():
        desk.xdotool("mousemove", "--window", windows["Dorvex"], *layout.HIDE, "click", "1")
        for name, window in windows.items():
            if name != "Dorvex":
                desk.xdotool("windowunmap", window)
        wait_for(lambda: not viewable(desk, windows["Dorvex"]), 10, what="Dorvex hidden")
        # Qt's own one-off timers from the clicks and keys just before (one was seen 30 s after
        # arming) run out first: the figure is the idle rate, not the echo of the interaction.
        time.sleep(35)

    hide_all()
    log(f"wakeups hidden, idle: {seconds} s")
    hidden = wakeups_over(processes, seconds)

    # Armed for a minute an hour ahead: Dorvex shown from the tray, set, hidden again; KShutdown
    # started afresh with the time.
    target = next_target(datetime.datetime.now() + datetime.timedelta(hours=1))
    click_tray(desk, dorvex.pid)
    wait_for(lambda: viewable(desk, windows["Dorvex"]), 10, what="Dorvex shown")
    arm_dorvex(desk, windows["Dorvex"], target)
    desk.stop(processes.pop("KShutdown"))
    del windows["KShutdown"]
    try:
        processes["KShutdown"], windows["KShutdown"], _ = launch(
            desk, PROGRAMS[2], ["-s", f"{target:%H:%M}"])
    except (RuntimeError, TimeoutError) as error:
        log(f"  KShutdown not armed: {error}")
    time.sleep(1)
    hide_all()
    log(f"wakeups hidden, armed for {target:%H:%M}: {seconds} s")
    armed = wakeups_over({n: p for n, p in processes.items() if n in ("Dorvex", "KShutdown")},
                         seconds)

    log(f"first tick after a show: {trials} shows")
    lags = []
    for trial in range(trials):
        # Hidden for a second and a half to three, so that shows fall anywhere in a second and
        # what was shown at the hide is out of date.
        time.sleep(1.5 + 1.5 * trial / trials)
        lags.append(show_lag(desk, dorvex, windows["Dorvex"]))
        desk.xdotool("mousemove", "--window", windows["Dorvex"], *layout.HIDE, "click", "1")
        wait_for(lambda: not viewable(desk, windows["Dorvex"]), 10, what="Dorvex hidden")
    for process in processes.values():
        desk.stop(process)
    desk.stop_tray()
    return shown, hidden, armed, lags


def measure_loaded_starts(desk, runs, timeout):
    """Dorvex started again and again while stress-ng keeps both cores busy: milliseconds from
    exec to the first painted window of each start, and how many showed none within timeout
    seconds."""
    log(f"start-up under load: {runs} starts beside stress-ng --cpu {os.cpu_count()}")
    stress = desk.spawn(["stress-ng", "--cpu", str(os.cpu_count()), "--quiet"],
                        output="stress-ng.log")
    times, missing = [], 0
    try:
        time.sleep(1)  # the workers are up and spinning
        for run in range(runs):
            if stress.poll() is not None:
                raise RuntimeError(f"stress-ng ended with status {stress.returncode}")
            try:
                process, _, elapsed = launch(desk, PROGRAMS[0], timeout=timeout)
            except (TimeoutError, RuntimeError) as error:
                missing += 1
                log(f"  start {run + 1}: {error}")
                continue
            desk.stop(process)
            times.append(elapsed * 1000)
    finally:
        desk.stop(stress)
    return times, missing


# Setting up, and the report

def build():
    # An existing build-bench keeps its settings (a developer may have turned the tests on).
    if not os.path.exists(os.path.join(BUILD, "CMakeCache.txt")):
        subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-G", "Ninja",
                        "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DBUILD_TESTING=OFF"], check=True,
                       stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "--target", "dorvex", "bench_tick_lag",
                    "bench_qt_clock", "bench_floor_clock"],
                   check=True, stdout=subprocess.DEVNULL)


def machine():
    def first(path, pattern):
        with open(path) as f:
            match = re.search(pattern, f.read(), re.M)
        return match.group(1).strip() if match else "?"

    memory = int(first("/proc/meminfo", r"^MemTotal:\s+(\d+)")) / 1024 / 1024
    qt = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "libqt6core6"],
                        capture_output=True, text=True).stdout
    build_type = first(os.path.join(BUILD, "CMakeCache.txt"), r"^CMAKE_BUILD_TYPE:\w+=(\w*)")
    cpu = first("/proc/cpuinfo", r"^model name\s*:(.*)$")
    return (f"{os.cpu_count()} CPUs ({cpu}), "
            f"{memory:.1f} GiB, Debian {first('/etc/debian_version', r'(.*)')}, "
            f"kernel {os.uname().release}, Qt {qt}, Dorvex built {build_type}")


def report(rows, goals, notes):
    table.print_report(rows, goals, notes, ("xclock", "KShutdown", "Qt clock", "Qt floor"))


def loaded_report(loaded, timeout):
    """The rows, goal and notes of the starts under load."""
    times, missing = loaded
    runs = len(times) + missing
    rows, p99 = [], float("inf")
    if times:
        p99 = percentile(times, 0.99)
        rows = [
            (f"start-up under load (both cores busy), median ms ({len(times)} of {runs} starts)",
             {"Dorvex": statistics.median(times)}, 0),
            ("start-up under load, 99th percentile ms", {"Dorvex": p99}, 0),
            ("start-up under load, maximum ms", {"Dorvex": max(times)}, 0),
        ]
    rows.append((f"starts under load with no window within {timeout} s",
                 {"Dorvex": missing}, 0))
    goals = [("start-up under load: none missing and p99 under 1 s",
              missing == 0 and p99 < 1000,
              f"{missing} of {runs} missing, p99 {p99:.0f} ms")]
    notes = ["         start-up under load ms: " + ", ".join(f"{t:.0f}" for t in times)]
    return rows, goals, notes


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--startup-runs", type=int, default=5)
    parser.add_argument("--memory-rounds", type=int, default=3)
    parser.add_argument("--idle-seconds", type=int, default=120)
    parser.add_argument("--power-trials", type=int, default=3)
    parser.add_argument("--callgrind-seconds", type=int, default=30)
    parser.add_argument("--timer-ticks", type=int, default=60)
    parser.add_argument("--sleep-seconds", type=int, default=60)
    parser.add_argument("--show-trials", type=int, default=20)
    parser.add_argument("--loaded-starts", type=int, default=50,
                        help="starts of Dorvex while both cores are busy (default 50)")
    parser.add_argument("--loaded-timeout", type=int, default=30,
                        help="seconds a start under load may take before it counts as missing")
    parser.add_argument("--wayland-rounds", type=int, default=3)
    parser.add_argument("--windows-rounds", type=int, default=3)
    parser.add_argument("--windows-seconds", type=int, default=60,
                        help="seconds each round measures the Windows program shown under Wine")
    parser.add_argument("--windows-warmup", type=int, default=20)
    parser.add_argument("--windows-hidden-seconds", type=int, default=60)
    parser.add_argument("--windows-request-seconds", type=int, default=20,
                        help="seconds each stretch of the request count lasts, shown and hidden")
    parser.add_argument("--only", choices=["loaded-starts", "wayland-memory", "windows",
                                           "windows-requests"],
                        help="run only this measurement and report only its rows")
    args = parser.parse_args()

    began = time.monotonic()

    def measure_requests():
        return windows.request_report(*windows.measure_requests(
            args.windows_request_seconds, args.windows_warmup, log))

    def measure_windows():
        windows.build()
        rows, goals, notes = measure_requests()
        figures = windows.measure(args.windows_rounds, args.windows_seconds, args.windows_warmup,
                                  args.windows_hidden_seconds, read_activity, log)
        cpu_rows, cpu_goals, cpu_notes = windows.report(*figures, args.windows_seconds)
        return rows + cpu_rows, goals + cpu_goals, notes + cpu_notes

    if args.only == "windows-requests":
        windows.build()
        rows, goals, notes = measure_requests()
        windows.print_report(rows, goals, notes + [
            f"Total time: {(time.monotonic() - began) / 60:.1f} min"])
        return
    if args.only == "windows":
        rows, goals, notes = measure_windows()
        windows.print_report(rows, goals, notes + [
            f"Total time: {(time.monotonic() - began) / 60:.1f} min"])
        return
    build()
    if args.only == "loaded-starts":
        with Desktop() as desk:
            loaded = measure_loaded_starts(desk, args.loaded_starts, args.loaded_timeout)
        rows, goals, notes = loaded_report(loaded, args.loaded_timeout)
        notes = ["Machine: " + machine()] + notes + [
            f"Total time: {(time.monotonic() - began) / 60:.1f} min"]
        report(rows, goals, notes)
        return
    if args.only == "wayland-memory":
        with Desktop() as desk:
            rows, goals = wayland_report(measure_wayland_memory(desk, args.wayland_rounds))
        report(rows, goals, ["Machine: " + machine(),
                             f"Total time: {(time.monotonic() - began) / 60:.1f} min"])
        return
    with Desktop() as desk:
        startup = measure_startup(desk, args.startup_runs)
        memory, idle, ticks = measure_resident(desk, args.memory_rounds, args.idle_seconds)
        power = measure_power_off(desk, args.power_trials)
        work = measure_work(desk, args.callgrind_seconds)
        shown, hidden, armed, show_lags = measure_sleep(desk, args.sleep_seconds,
                                                        args.show_trials)
        loaded = measure_loaded_starts(desk, args.loaded_starts, args.loaded_timeout)
        wayland_memory = measure_wayland_memory(desk, args.wayland_rounds)
    timer_alone = measure_timer_alone(args.timer_ticks)
    windows_figures = measure_windows()

    def med(samples):
        return {k: statistics.median(v) for k, v in samples.items() if v}

    names = [p.name for p in PROGRAMS]
    lag_names = ("Dorvex", "xclock")
    start = med(startup)
    rss = med({n: [m[0] for m in memory[n]] for n in names})
    anon = med({n: [m[1] for m in memory[n]] for n in names})
    cpu = {n: idle[n][0] * 60000 for n in names + ["Qt floor"]}
    wake = {n: idle[n][1] + idle[n][2] for n in names + ["Qt floor"]}
    p99 = {n: percentile(ticks[n], 0.99) for n in lag_names}
    power_lag = med(power)
    rows = [
        (f"start-up to first painted window, ms (median of {args.startup_runs})", start, 0),
        (f"resident memory (Rss) after 10 s, MiB (median of {args.memory_rounds})", rss, 1),
        ("private memory (Pss_Anon) after 10 s, MiB", anon, 1),
        (f"idle CPU, ms per minute (over {args.idle_seconds} s)", cpu, 1),
        ("wakeups per second (context switches, all threads)", wake, 2),
        (f"tick lag median, ms ({len(ticks['Dorvex'])} ticks)",
         {n: statistics.median(ticks[n]) for n in lag_names}, 2),
        ("tick lag 99th percentile, ms", p99, 2),
        ("tick lag maximum, ms", {n: max(ticks[n]) for n in lag_names}, 2),
        (f"power-off request lag, ms (median of {args.power_trials})", power_lag, 1),
        (f"instructions per tick (callgrind, {work['ticks']} ticks)",
         {n: work[n] for n in lag_names + ("Qt floor",)}, 0),
        ("allocations per tick (malloc, calloc, realloc)", work["allocations"], 1),
        ("display paint events per tick", {"Dorvex": work["paints"]}, 2),
        ("display digits drawn per tick", {"Dorvex": work["digits"]}, 2),
        (f"wakeups per minute shown, idle (voluntary, over {args.sleep_seconds} s)", shown, 1),
        ("wakeups per minute hidden, idle", hidden, 1),
        ("wakeups per minute hidden, armed an hour ahead", armed, 1),
    ]
    seen_lags = [lag for lag in show_lags if lag is not None]
    if seen_lags:
        rows += [
            (f"first tick after a show, median ms ({len(seen_lags)} of {len(show_lags)} shows)",
             {"Dorvex": statistics.median(seen_lags)}, 1),
            ("first tick after a show, 99th percentile ms",
             {"Dorvex": percentile(seen_lags, 0.99)}, 1),
        ]
    show_p99 = percentile(seen_lags, 0.99) if seen_lags else float("inf")
    cheapest_shown = min(shown["xclock"], shown["Qt clock"])
    dorvex_power = power_lag.get("Dorvex", float("nan"))
    goals = [
        ("tick lag p99 under 5 ms", p99["Dorvex"] < 5, f"{p99['Dorvex']:.2f} ms"),
        ("power-off request lag under 20 ms", dorvex_power < 20, f"{dorvex_power:.1f} ms"),
        ("resident memory under 0.3 x KShutdown's", rss["Dorvex"] < 0.3 * rss["KShutdown"],
         f"{rss['Dorvex'] / rss['KShutdown']:.2f} x"),
        ("private memory under 0.25 x KShutdown's", anon["Dorvex"] < 0.25 * anon["KShutdown"],
         f"{anon['Dorvex'] / anon['KShutdown']:.2f} x"),
        ("idle CPU no higher than xclock's", cpu["Dorvex"] <= cpu["xclock"],
         f"{cpu['Dorvex']:.1f} vs {cpu['xclock']:.1f} ms per minute"),
        ("idle CPU at most 0.8 x xclock's and 1.15 x the Qt floor's",
         cpu["Dorvex"] <= 0.8 * cpu["xclock"] and cpu["Dorvex"] <= 1.15 * cpu["Qt floor"],
         f"{cpu['Dorvex'] / cpu['xclock']:.2f} x and {cpu['Dorvex'] / cpu['Qt floor']:.2f} x"),
        ("instructions per tick at most 1.35 x the Qt floor's",
         work["Dorvex"] <= 1.35 * work["Qt floor"],
         f"{work['Dorvex'] / work['Qt floor']:.2f} x"),
        ("wakeups no higher than xclock's", wake["Dorvex"] <= wake["xclock"],
         f"{wake['Dorvex']:.2f} vs {wake['xclock']:.2f} per second"),
        ("start-up faster than KShutdown's", start["Dorvex"] < start["KShutdown"],
         f"{start['Dorvex']:.0f} vs {start['KShutdown']:.0f} ms"),
        ("hidden and idle: at most 1 wakeup a minute", hidden["Dorvex"] <= 1,
         f"{hidden['Dorvex']:.1f} per minute"),
        ("hidden, armed an hour ahead: at most 1 wakeup a minute", armed["Dorvex"] <= 1,
         f"{armed['Dorvex']:.1f} per minute"),
        ("shown and idle: no more wakeups than the Qt clock's and xclock's",
         shown["Dorvex"] <= cheapest_shown,
         f"{shown['Dorvex']:.1f} vs {shown['Qt clock']:.1f} and {shown['xclock']:.1f} a minute"),
        ("first tick after a show: p99 under 50 ms", show_p99 < 50,
         f"{show_p99:.1f} ms, {len(show_lags) - len(seen_lags)} shows never right"),
    ]
    notes = [
        "Machine: " + machine(),
        "Samples: start-up ms " + "; ".join(
            f"{n} {', '.join(f'{t:.0f}' for t in startup[n])}" for n in names),
        "         power-off lag ms " + "; ".join(
            f"{n} {', '.join(f'{t:.1f}' for t in power[n]) or 'none'}" for n in power),
        "         of the wakeups per second, voluntary + involuntary: " + "; ".join(
            f"{n} {idle[n][1]:.2f} + {idle[n][2]:.2f}" for n in names),
        "         ticks with no change seen: " + ", ".join(
            f"{n} {c}" for n, c in ticks["missed"].items()),
        f"         panel (QFrame) paint events per tick {work['panel paints']:.2f}",
        "         Dorvex's timer alone (bench_tick_lag): " + timer_alone,
    ]
    loaded_rows, loaded_goals, loaded_notes = loaded_report(loaded, args.loaded_timeout)
    wayland_rows, wayland_goals = wayland_report(wayland_memory)
    rows += loaded_rows + wayland_rows
    goals += loaded_goals + wayland_goals
    notes += loaded_notes + [f"Total time: {(time.monotonic() - began) / 60:.1f} min"]
    report(rows, goals, notes)
    print()
    windows.print_report(*windows_figures)


if __name__ == "__main__":
    main()
