"""The Windows program under Wine beside the least a Win32 clock does (bench_floor_clock_win: a
window painting the time as text from a one-second SetTimer), both cross-built with mingw-w64 in
build-bench-windows/. Each runs in a Wine prefix of its own, with winebus's SDL polling switched
off, and only each program's own process is counted: Wine's own background work (its device
driver host, the wineserver) costs some thirty times what a clock does and would hide it.

Shown: the two side by side on the harness's desktop, CPU time per minute from
/proc/PID/task/*/schedstat, in rounds with fresh prefixes. Hidden with "[M]" and not armed: the
voluntary context switches of Dorvex's threads, each one a wake-up."""

import os
import shutil
import statistics
import subprocess
import time

import harness
import table

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build-bench-windows")
DORVEX = os.path.join(BUILD, "dorvex.exe")
FLOOR = os.path.join(BUILD, "bench", "bench_floor_clock_win.exe")
TEMPLATE = os.path.join(BUILD, "wine-template")
HIDE = (80, 6)  # "[M]" in the window at 96 dpi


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

    def __init__(self, desk, folder, exe, title):
        self.desk = desk
        self.prefix = os.path.join(folder, "prefix")
        shutil.copytree(TEMPLATE, self.prefix, symlinks=True)
        # Debian's wineserver leaves its socket's folder under TMPDIR: in the round's folder.
        tmp = os.path.join(folder, "tmp")
        os.makedirs(tmp)
        self.env = dict(WINEPREFIX=self.prefix, WINEARCH="win64", WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=", TMPDIR=tmp)
        # winedevice.exe would otherwise poll for game controllers every millisecond.
        harness.run("wine", "reg", "add", r"HKLM\System\CurrentControlSet\Services\winebus",
                    "/v", "Enable SDL", "/t", "REG_DWORD", "/d", "0", "/f",
                    env=dict(desk.env, **self.env))
        self.process = desk.start("wine", exe, env=self.env)
        self.window = desk.window(f"^{title}$", pid=self.process.pid, timeout=60)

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
