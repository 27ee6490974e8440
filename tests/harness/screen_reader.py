"""Orca 43, the screen reader, on a desktop of the test's own: what it would speak, read from its
debug file, with speech-dispatcher's dummy output standing in for a voice."""

import os
import re
import subprocess
import time

from .processes import wait_for

# Only the dummy output module, whatever synthesizers the machine has. It plays one recorded
# message through PulseAudio, so the desktop needs its null sink (Desktop(sound=True)).
_SPEECHD_CONF = """\
AddModule "dummy" "sd_dummy" ""
DefaultModule dummy
AudioOutputMethod "pulse"
LogDir "{log}"
"""
_UTTERANCE = re.compile(r" - SPEECH OUTPUT: '(.*)' ?[\[{]")


class Orca:
    """Orca with settings of its own (its defaults) on the desktop's buses, which must have the
    accessibility bus. Orca refuses to start while any other Orca of the same user runs, so it runs
    alone in a process namespace of its own, where it sees no other."""

    def __init__(self, processes, env, tmp):
        self.debug = os.path.join(tmp, "orca-debug.txt")
        prefs = os.path.join(tmp, "orca")
        speechd = os.path.join(env["XDG_CONFIG_HOME"], "speech-dispatcher")
        log = os.path.join(tmp, "speech-dispatcher")
        for folder in (prefs, speechd, log):
            os.makedirs(folder, exist_ok=True)
        with open(os.path.join(speechd, "speechd.conf"), "w") as f:
            f.write(_SPEECHD_CONF.format(log=log))
        self.process = processes.spawn(
            "unshare", "--map-current-user", "--mount", "--pid", "--fork", "--mount-proc",
            "--kill-child", "orca", "-u", prefs, f"--debug-file={self.debug}", env=env,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: "Screen reader on." in self.spoken() or self.process.poll() is not None,
                 timeout=30, what="Orca to start")
        if self.process.poll() is not None:
            raise RuntimeError(f"Orca ended at its start (status {self.process.poll()})")

    def spoken(self):
        """Everything Orca has spoken so far, one entry an utterance."""
        try:
            with open(self.debug, errors="replace") as f:
                return [m.group(1) for m in map(_UTTERANCE.search, f) if m]
        except FileNotFoundError:
            return []

    def mark(self):
        """Where speech stands now, for since()."""
        return len(self.spoken())

    def since(self, mark):
        return self.spoken()[mark:]

    def hears(self, *utterances, after=0, timeout=10):
        """Waits until Orca has spoken these utterances in this order, with any others between,
        since the mark after; returns everything it spoke since then."""
        def found():
            heard = self.since(after)
            rest = iter(heard)
            return heard if all(any(u == h for h in rest) for u in utterances) else None
        try:
            return wait_for(found, timeout=timeout, what=f"Orca to say {utterances}")
        except TimeoutError:
            raise AssertionError(f"Orca did not say {utterances}; it said {self.since(after)}")

    def quiet(self, seconds=1.0):
        """Lets Orca finish what it is saying."""
        time.sleep(seconds)
