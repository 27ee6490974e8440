"""The Windows program under Wine beside the least a Win32 clock does (bench_floor_clock_win: a
window painting the time as text from a one-second SetTimer), both cross-built with mingw-w64 in
build-bench-windows/. Each runs in a Wine prefix of its own, with winebus's SDL polling switched
off, and only each program's own process is counted: Wine's own background work (its device
driver host, the wineserver) costs some thirty times what a clock does and would hide it.

Shown: the two side by side on the harness's desktop, CPU time per minute from
/proc/PID/task/*/schedstat, in rounds with fresh prefixes. Hidden with "[M]" and not armed: the
voluntary context switches of Dorvex's threads, each one a wake-up.

Requests: in a round of its own, each prefix's wineserver traces every request (wineserver -f
-d1), and the requests of each program's own threads are counted: from its start to its first
painted window, and a tick at a time (from one WM_TIMER of its clock to the next) shown and idle,
armed, in the countdown, and a second at a time hidden. How often a program asks the wineserver
does not move with the machine's load, as its CPU time does."""

import collections
import datetime
import glob
import os
import re
import shutil
import statistics
import subprocess
import time

import harness
import table
from harness import layout
from harness.desktop import drawn_pixels

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build-bench-windows")
DORVEX = os.path.join(BUILD, "dorvex.exe")
FLOOR = os.path.join(BUILD, "bench", "bench_floor_clock_win.exe")
TEMPLATE = os.path.join(BUILD, "wine-template")
HIDE = (80, 6)  # "[M]" in the window at 96 dpi
AWAY = (1275, 5)  # off both windows


def build():
    if not os.path.exists(os.path.join(BUILD, "CMakeCache.txt")):
        subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-G", "Ninja",
                        "-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(ROOT, "cmake", "mingw-w64.cmake"),
                        "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF"], check=True,
                       stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "--target", "dorvex", "bench_floor_clock_win"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run([os.path.join(ROOT, "tests", "windows", "make-prefix-then"), TEMPLATE, "true"],
                   check=True)


class Wine:
    """One program in a Wine prefix of its own, copied from the template."""

    def __init__(self, desk, folder, exe, title, trace=False):
        self.desk = desk
        self.prefix = os.path.join(folder, "prefix")
        shutil.copytree(TEMPLATE, self.prefix, symlinks=True)
        # Debian's wineserver leaves its socket's folder under TMPDIR: in the round's folder.
        tmp = os.path.join(folder, "tmp")
        os.makedirs(tmp)
        self.env = dict(WINEPREFIX=self.prefix, WINEARCH="win64", WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=", TMPDIR=tmp)
        self.trace = None
        if trace:
            # The prefix's server, traced from before anything runs in it.
            self.trace = os.path.join(folder, "wineserver.log")
            with open(self.trace, "wb") as log:
                desk.start("wineserver", "-f", "-p", "-d1", env=self.env, stderr=log)
            harness.wait_for(lambda: glob.glob(os.path.join(tmp, "*wine-*", "server-*", "socket")),
                             what="the traced wineserver")
        # winedevice.exe would otherwise poll for game controllers every millisecond.
        # Not waiting for its output's end: the persistent server's other processes hold it.
        subprocess.run(["wine", "reg", "add", r"HKLM\System\CurrentControlSet\Services\winebus",
                        "/v", "Enable SDL", "/t", "REG_DWORD", "/d", "0", "/f"],
                       env=dict(desk.env, **self.env), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True, timeout=120)
        self.process = desk.start("wine", exe, env=self.env)
        self.window = desk.window(f"^{title}$", pid=self.process.pid, timeout=60)
        if trace:
            harness.wait_for(lambda: drawn_pixels(desk.pixels(self.window)),
                             what=f"{title} painted")
            self.painted = self.mark()

    def mark(self):
        """Where the trace stands now."""
        return os.path.getsize(self.trace)

    def stop(self):
        self.desk.stop(self.process)
        subprocess.run(["wineserver", "-k"], env=dict(self.desk.env, **self.env), check=False)


def cpu_and_wakeups(pids, seconds, read_activity):
    before = {pid: read_activity(pid) for pid in pids}
    time.sleep(seconds)
    after = {pid: read_activity(pid) for pid in pids}
    return {pid: ((after[pid][0] - before[pid][0]) * 60000 / seconds,
                  (after[pid][1] - before[pid][1]) * 60 / seconds) for pid in pids}


def measure(rounds, seconds, warmup, hidden_seconds, read_activity, log):
    """CPU ms a minute shown for each program in each round, and Dorvex's wake-ups a minute
    hidden (in the last round)."""
    shown = {"Dorvex": [], "Win32 floor": []}
    shown_wakeups = {"Dorvex": [], "Win32 floor": []}
    hidden = None
    with harness.Desktop() as desk:
        for n in range(rounds):
            folder = os.path.join(desk.tmp, f"round-{n}")
            programs = {}
            try:
                programs["Dorvex"] = Wine(desk, os.path.join(folder, "dorvex"), DORVEX, "Dorvex")
                programs["Win32 floor"] = Wine(desk, os.path.join(folder, "floor"), FLOOR,
                                               "Win32 floor")
                # Off both windows: with the pointer resting on "Shutdown at", Wine polls it for
                # the pointer's leaving a thousand times a second.
                desk.xdotool("mousemove", 1275, 5)
                time.sleep(warmup)
                log(f"windows: round {n + 1} of {rounds}, {seconds} s shown")
                pids = {name: p.process.pid for name, p in programs.items()}
                figures = cpu_and_wakeups(pids.values(), seconds, read_activity)
                for name, pid in pids.items():
                    shown[name].append(figures[pid][0])
                    shown_wakeups[name].append(figures[pid][1])
                if n == rounds - 1 and hidden_seconds:
                    dorvex = programs["Dorvex"]
                    x, y, _, _ = desk.geometry(dorvex.window)
                    desk.xdotool("mousemove", x + HIDE[0], y + HIDE[1], "click", 1)
                    harness.wait_for(lambda: not desk.is_mapped(dorvex.window),
                                     what="[M] to hide Dorvex")
                    time.sleep(5)
                    log(f"windows: {hidden_seconds} s hidden")
                    hidden = cpu_and_wakeups([dorvex.process.pid], hidden_seconds,
                                             read_activity)[dorvex.process.pid]
            finally:
                for program in programs.values():
                    program.stop()
    return shown, shown_wakeups, hidden


# A request of a thread in the trace, or its reply: "0024: get_message( flags=... )" and
# "0024: get_message() = 0 { ... }".
TRACE_LINE = re.compile(rb"^([0-9a-f]{4}): (\w+)\((.*)")


class Requests:
    """The requests that one process's own threads made, read from its prefix's trace: its first
    thread is the one whose init_first_thread names its pid, later ones come from its new_thread
    requests. Positions are offsets in the trace, as mark() gives them."""

    def __init__(self, trace, pid):
        self.requests = []  # (offset, request name)
        self.ticks = []  # offsets of the clock's WM_TIMER (timer 1) reaching the program
        threads, created = set(), set()
        offset = 0
        with open(trace, "rb") as log:
            for line in log:
                here, offset = offset, offset + len(line)
                match = TRACE_LINE.match(line)
                if not match:
                    continue
                tid, name, rest = match.groups()
                if rest.startswith(b") = "):
                    if tid not in threads or not rest.startswith(b") = 0 "):
                        continue
                    if name == b"new_thread":
                        created.add(re.search(rb"tid=([0-9a-f]{4})", rest)[1])
                    elif name == b"get_message" and b"msg=00000113, wparam=00000001," in rest:
                        self.ticks.append(here)
                    continue
                if name == b"init_first_thread":
                    if f"unix_pid={pid},".encode() in rest:
                        threads.add(tid)
                    else:
                        threads.discard(tid)
                elif name == b"init_thread":
                    if tid in created:
                        threads.add(tid)
                        created.discard(tid)
                    else:
                        threads.discard(tid)
                if tid in threads:
                    self.requests.append((here, name.decode()))

    def before(self, end):
        return sum(1 for at, _ in self.requests if at < end)

    def per_tick(self, start, end):
        """Requests a tick, over the whole ticks between two marks, and the commonest ones."""
        ticks = [at for at in self.ticks if start <= at < end]
        if len(ticks) < 2:
            return None, {}
        names = collections.Counter(name for at, name in self.requests
                                    if ticks[0] <= at < ticks[-1])
        count = len(ticks) - 1
        return sum(names.values()) / count, {n: c / count for n, c in names.most_common()}

    def per_second(self, start, end, seconds):
        names = collections.Counter(name for at, name in self.requests if start <= at < end)
        return sum(names.values()) / seconds, {n: c / seconds for n, c in names.most_common()}


def press(desk, window, point):
    """Moves the pointer onto point of the window from beside it, and clicks there: a press that
    arrives with the pointer's first move over a control may miss it."""
    x, y, _, _ = desk.geometry(window)
    desk.xdotool("mousemove", x - 10, y - 10)
    time.sleep(0.1)
    desk.xdotool("mousemove", x + point[0], y + point[1])
    time.sleep(0.2)
    desk.xdotool("click", "1")


def arm_for(desk, window, target):
    """Picks the target as a user does (type-ahead in the hour list, Tab, the minute) and ticks
    "Shutdown at"; the pointer is then put off the window."""
    desk.xdotool("windowactivate", "--sync", window)
    desk.xdotool("windowfocus", "--sync", window)
    time.sleep(0.3)
    desk.xdotool("type", "--delay", "40", f"{target.hour:02d}")
    time.sleep(0.6)
    desk.xdotool("key", "Tab")
    desk.xdotool("type", "--delay", "40", f"{target.minute:02d}")
    press(desk, window, layout.SHUTDOWN_AT)
    desk.xdotool("mousemove", *AWAY)


def sleep_until(moment):
    time.sleep(max(0.0, (moment - datetime.datetime.now()).total_seconds()))


def measure_requests(seconds, warmup, log):
    """Requests of each program's own threads, each in a prefix whose wineserver traces them."""
    phases = {}
    with harness.Desktop() as desk:
        programs = {}
        try:
            # The pointer where "Shutdown at" comes, in the window centred on the screen: resting
            # on it as the window opens, as it is left after a click there.
            width, height = map(int, desk.xdotool("getdisplaygeometry").split())
            desk.xdotool("mousemove", width // 2 - 54 + layout.SHUTDOWN_AT[0],
                         height // 2 - 49 + layout.SHUTDOWN_AT[1])
            programs["Dorvex"] = Wine(desk, os.path.join(desk.tmp, "dorvex"), DORVEX, "Dorvex",
                                      trace=True)
            dorvex = programs["Dorvex"]
            time.sleep(1)
            log("windows: requests, the pointer on \"Shutdown at\"")
            before, woken = dorvex.mark(), voluntary_switches(dorvex.process.pid)
            time.sleep(5)
            pointer = (before, dorvex.mark(),
                       (voluntary_switches(dorvex.process.pid) - woken) / 5)
            desk.xdotool("mousemove", *AWAY)
            programs["Win32 floor"] = Wine(desk, os.path.join(desk.tmp, "floor"), FLOOR,
                                           "Win32 floor", trace=True)
            time.sleep(warmup)

            def span(name, length):
                marks = {n: p.mark() for n, p in programs.items()}
                time.sleep(length)
                phases[name] = (marks, {n: p.mark() for n, p in programs.items()}, length)

            log(f"windows: requests, {seconds} s shown")
            span("shown", seconds)
            # Armed for two minutes ahead: a stretch armed before the countdown, then the
            # countdown's own ticks, which end well before the target.
            now = datetime.datetime.now()
            if now.second > 25:
                sleep_until(now.replace(second=2, microsecond=0) + datetime.timedelta(minutes=1))
            now = datetime.datetime.now()
            target = now.replace(second=0, microsecond=0) + datetime.timedelta(minutes=2)
            arm_for(desk, dorvex.window, target)
            countdown = target - datetime.timedelta(seconds=60)
            time.sleep(2)
            log("windows: requests, armed")
            span("armed", (countdown - datetime.datetime.now()).total_seconds() - 2)
            sleep_until(countdown + datetime.timedelta(seconds=2))
            log("windows: requests, the countdown")
            span("countdown", 36)
            press(desk, dorvex.window, layout.SHUTDOWN_AT)
            desk.xdotool("mousemove", *AWAY)
            press(desk, dorvex.window, HIDE)
            desk.xdotool("mousemove", *AWAY)
            harness.wait_for(lambda: not desk.is_mapped(dorvex.window), what="[M] to hide Dorvex")
            time.sleep(3)
            log(f"windows: requests, {seconds} s hidden")
            span("hidden", seconds)
            counted = {n: Requests(p.trace, p.process.pid) for n, p in programs.items()}
            # The traces, for a closer look, where the environment names a folder for them.
            if os.environ.get("DORVEX_BENCH_TRACES"):
                for name, program in programs.items():
                    shutil.copy(program.trace, os.path.join(
                        os.environ["DORVEX_BENCH_TRACES"], f"{name.replace(' ', '-')}.log"))
                    with open(os.path.join(os.environ["DORVEX_BENCH_TRACES"],
                                           f"{name.replace(' ', '-')}.marks"), "w") as marks:
                        marks.write(f"pid {program.process.pid} painted {program.painted}\n")
                        for phase, (start, end, _) in phases.items():
                            marks.write(f"{phase} {start[name]} {end[name]}\n")
                        if name == "Dorvex":
                            marks.write(f"pointer {pointer[0]} {pointer[1]}\n")
            startup = {n: counted[n].before(p.painted) for n, p in programs.items()}
        finally:
            for program in programs.values():
                program.stop()
    results = {"pointer": {"Dorvex": counted["Dorvex"].per_second(*pointer[:2], 5)}}
    woken = pointer[2]
    for phase, (start, end, length) in phases.items():
        results[phase] = {}
        for name, requests in counted.items():
            if phase == "hidden":
                results[phase][name] = requests.per_second(start[name], end[name], length)
            else:
                results[phase][name] = requests.per_tick(start[name], end[name])
    return startup, results, woken


def voluntary_switches(pid):
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/status") as status:
            for line in status:
                if line.startswith("voluntary_ctxt_switches:"):
                    total += int(line.split()[1])
    return total


def request_report(startup, results, woken):
    """Rows, goals and notes of the request counts."""
    def figure(phase, name):
        return results[phase][name][0]

    both = ("Dorvex", "Win32 floor")
    rows = [("Wine: requests from start to the first painted window", startup, 0)]
    labels = {"shown": "Wine: requests a tick, shown and idle",
              "armed": "Wine: requests a tick, armed, before the countdown",
              "countdown": "Wine: requests a tick, in the countdown"}
    for phase, label in labels.items():
        rows.append((label, {n: figure(phase, n) for n in both}, 2))
    rows.append(("Wine: requests a second hidden, idle", {"Dorvex": figure("hidden", "Dorvex")},
                 2))
    rows.append(('Wine: requests a second, pointer resting on "Shutdown at"',
                 {"Dorvex": figure("pointer", "Dorvex")}, 1))
    rows.append(('Wine: wakeups a second, pointer resting on "Shutdown at"', {"Dorvex": woken}, 1))
    goals = []
    for phase, allowed in (("shown", 0.5), ("armed", 0.5), ("countdown", 1.5)):
        extra = figure(phase, "Dorvex") - figure(phase, "Win32 floor")
        goals.append((f"Wine: requests a tick {phase}, at most {allowed} above the floor's",
                      extra <= allowed, f"{extra:+.2f}"))
    goals.append(("Wine: hidden, no request at all", figure("hidden", "Dorvex") == 0,
                  f"{figure('hidden', 'Dorvex'):.2f} a second"))
    ratio = startup["Dorvex"] / startup["Win32 floor"]
    goals.append(("Wine: start-up requests at most 1.5 x the floor's", ratio <= 1.5,
                  f"{ratio:.2f} x"))
    notes = []
    for phase in ("shown", "armed", "countdown", "pointer"):
        for name in both:
            if name not in results[phase]:
                continue
            value, names = results[phase][name]
            if value is None:
                continue
            top = ", ".join(f"{n} {c:.2f}" for n, c in list(names.items())[:8])
            notes.append(f"Requests ({phase}, {name}): {top}")
    return rows, goals, notes


def report(shown, shown_wakeups, hidden, seconds):
    """Rows (label, {name: value}, digits), goals (text, met, detail) and notes."""
    cpu = {name: statistics.median(v) for name, v in shown.items()}
    wake = {name: statistics.median(v) for name, v in shown_wakeups.items()}
    ratio = cpu["Dorvex"] / cpu["Win32 floor"]
    rows = [
        (f"Wine: CPU shown, ms per minute (median of {len(shown['Dorvex'])} rounds of {seconds} s)",
         cpu, 1),
        ("Wine: wakeups per minute shown (voluntary)", wake, 1),
    ]
    goals = [("Wine: CPU shown at most 1.1 x the Win32 floor's", ratio <= 1.1, f"{ratio:.2f} x")]
    if hidden is not None:
        rows.append(("Wine: wakeups per minute hidden, idle", {"Dorvex": hidden[1]}, 1))
        rows.append(("Wine: CPU hidden, idle, ms per minute", {"Dorvex": hidden[0]}, 2))
        goals.append(("Wine: hidden and idle, no wakeup at all", hidden[1] == 0,
                      f"{hidden[1]:.1f} per minute"))
    notes = ["Samples (Wine): CPU ms per minute shown " + "; ".join(
        f"{name} {', '.join(f'{v:.1f}' for v in values)}" for name, values in shown.items()),
        "         Dorvex/floor per round " + ", ".join(
            f"{d / f:.2f}" for d, f in zip(shown["Dorvex"], shown["Win32 floor"]))]
    return rows, goals, notes


def print_report(rows, goals, notes):
    table.print_report(rows, goals, notes, ("Win32 floor",), ["Dorvex/floor"])
