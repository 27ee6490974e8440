"""Starting and stopping the helper programs of a test or a benchmark run.

Each helper runs in a process group of its own, so that stopping it also stops what it started,
and it gets SIGTERM when the runner dies, so that a killed ctest leaves nothing behind."""

import ctypes
import os
import signal
import subprocess
import time

PYTHON = "/usr/bin/python3"  # Debian's, which has dbusmock and pyatspi

_PR_SET_PDEATHSIG = 1
_libc = ctypes.CDLL(None, use_errno=True)


def _tie_to_parent():
    # Runs in the child between fork and exec; getppid() == 1 means the parent is already gone.
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)
    if os.getppid() == 1:
        os._exit(1)


def wait_for(predicate, timeout=10.0, interval=0.05, what="condition"):
    """The first true value of predicate(), polled until timeout seconds have passed."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(f"timed out waiting for {what}")
        time.sleep(interval)


def run(*args, env=None, check=True, timeout=60):
    """The standard output of a command that runs to its end."""
    return subprocess.run(args, env=env, check=check, capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, timeout=timeout).stdout


class Processes:
    """The helpers a test or a benchmark started, stopped in reverse order by stop_all()."""

    def __init__(self):
        self.started = []

    def spawn(self, *args, env=None, **kwargs):
        kwargs.setdefault("stdin", subprocess.DEVNULL)
        process = subprocess.Popen(args, env=env, start_new_session=True,
                                   preexec_fn=_tie_to_parent, **kwargs)
        self.started.append(process)
        return process

    def stop(self, process, sig=signal.SIGTERM):
        """Stops a helper and everything in its process group; returns its exit status."""
        if process in self.started:
            self.started.remove(process)
        if process.poll() is None:
            try:
                os.killpg(process.pid, sig)
            except ProcessLookupError:
                pass
        try:
            status = process.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            status = process.wait(10)
        # Whatever it left in its group goes too.
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        return status

    def stop_all(self):
        for process in reversed(list(self.started)):
            self.stop(process)

    def stop_strays(self, display):
        """Stops daemons that a bus or a panel started for this display and that were then
        handed to PID 1 (xfconfd, at-spi): they are found by the DISPLAY in their environment."""
        mine = f"DISPLAY={display}".encode()
        for name in os.listdir("/proc"):
            if not name.isdigit() or int(name) in (os.getpid(), os.getppid()):
                continue
            try:
                with open(f"/proc/{name}/environ", "rb") as f:
                    environ = f.read().split(b"\0")
            except OSError:
                continue
            if mine in environ:
                try:
                    os.kill(int(name), signal.SIGTERM)
                except ProcessLookupError:
                    pass
