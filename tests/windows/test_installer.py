"""The installer under Wine, as an administrator runs it: "/S" installs Dorvex into Program Files,
the Start menu and Apps & features; the entry's quiet uninstall command, run as it stands, takes
away all of it, leaves the prefix as it found it and ends with 0. Over a running Dorvex, silent
and in the wizard (its pages read with the probe): an upgrade from an older version ends the
running clock first, leaves one entry with the new version and the new file, and starts the new
clock again through Explorer; an uninstall ends it and leaves nothing; a clock that does not end
stops the installer, and the quiet uninstall command, with exit code 2 and changes nothing."""

import filecmp
import glob
import os
import re
import shutil
import signal
import subprocess
import time
import unittest

from wine_desktop import EXE, WineDesktop, run, wait_for

RUNLINE = os.environ.get("DORVEX_RUNLINE", "build-windows/tests/windows/runline.exe")

SETUP = glob.glob(os.path.join(os.path.dirname(EXE), "dorvex-*-setup.exe"))
VERSION = re.search(r"dorvex-(.*)-setup\.exe$", SETUP[0])[1] if len(SETUP) == 1 else None
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Dorvex"
PROGRAM_FILES = "C:\\Program Files\\Dorvex"
# The wizards' titles name the version they install (a page may add to them after it).
SETUP_TITLE = f"^Dorvex {re.escape(VERSION or '')} Setup"
UNINSTALL_TITLE = f"^Dorvex {re.escape(VERSION or '')} Uninstall"


class InstallerTest(unittest.TestCase):
    def files(self, drive):
        """Every file and folder of the drive, but Wine's and the users' temporary folders."""
        found = set()
        for folder, folders, files in os.walk(drive):
            relative = os.path.relpath(folder, drive)
            if relative.lower().startswith(("windows/temp", "users/")) and \
                    "temp" in relative.lower():
                continue
            found.update(os.path.join(relative, name) for name in folders + files)
        return found

    def registry(self, desktop, key):
        """The key's values as reg prints them; None where it is not there. Wine can fail to
        start reg while another program of the prefix starts (the clock the installer starts
        again): a failure is asked again before it counts."""
        for attempt in range(3):
            result = subprocess.run(["wine", "reg", "query", key, "/reg:64"], env=desktop.env,
                                    capture_output=True, text=True)
            if result.returncode == 0:
                return result.stdout.replace("\r", "")
            time.sleep(0.5)
        return None

    def entries(self, desktop):
        """The names of Apps & features' entries that are Dorvex's."""
        listing = self.registry(desktop, os.path.dirname(KEY.replace("\\", "/"))
                                .replace("/", "\\")) or ""
        return [line for line in listing.splitlines() if "dorvex" in line.lower()]

    folder = PROGRAM_FILES

    def installed(self, desktop):
        """Where dorvex.exe is installed, as a path of this system."""
        return os.path.join(desktop.prefix, "drive_c", *self.folder[3:].split("\\"), "dorvex.exe")

    def wine(self, desktop, *args, timeout=120):
        """Runs a Windows program to its end; its exit code. (Output is not kept: a clock that
        the program starts would hold a pipe open after it ended.)"""
        return subprocess.run(["wine", *args], env=desktop.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=timeout).returncode

    def quiet_uninstall_string(self, desktop):
        entry = self.registry(desktop, KEY)
        return entry.split("QuietUninstallString")[1].split("REG_SZ")[1].splitlines()[0].strip()

    def quiet_uninstall(self, desktop):
        """Runs the entry's quiet uninstall command as Apps & features and deployment tools do:
        the command line as it stands, waited for; its exit code."""
        return subprocess.run(["wine", RUNLINE], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=120,
                              env=dict(desktop.env,
                                       DORVEX_COMMAND=self.quiet_uninstall_string(desktop))
                              ).returncode


class Installer(InstallerTest):
    def test_silent_install_and_uninstall(self):
        self.assertEqual(len(SETUP), 1, "one installer in the build folder")
        with WineDesktop(wm=False, tray=False) as desktop:
            drive = os.path.join(desktop.prefix, "drive_c")
            before = self.files(drive)

            desktop.wine(SETUP[0], "/S")
            subprocess.run(["wineserver", "-w"], env=desktop.env, timeout=60)
            folder = os.path.join(drive, "Program Files", "Dorvex")
            self.assertTrue(filecmp.cmp(os.path.join(folder, "dorvex.exe"), EXE, shallow=False))
            self.assertTrue(os.path.exists(os.path.join(
                drive, "ProgramData", "Microsoft", "Windows", "Start Menu", "Programs",
                "Dorvex.lnk")))
            entry = self.registry(desktop, KEY)
            self.assertIsNotNone(entry, "no entry in Apps & features")
            self.assertRegex(entry, r"DisplayName\s+REG_SZ\s+Dorvex\n")
            self.assertRegex(entry, rf"DisplayVersion\s+REG_SZ\s+{re.escape(VERSION)}\n")
            self.assertEqual(self.quiet_uninstall_string(desktop),
                             '"C:\\Program Files\\Dorvex\\uninstall.exe" /S '
                             '_?=C:\\Program Files\\Dorvex')

            self.assertEqual(self.quiet_uninstall(desktop), 0)
            # Its own file and the folder go once it has ended.
            subprocess.run(["wineserver", "-w"], env=desktop.env, timeout=60)
            self.assertIsNone(self.registry(desktop, KEY))
            self.assertEqual(self.files(drive) - before, set())


class RunningClock(InstallerTest):
    """Each test: version 0.0.1 installed (the same program with a few bytes more, so that the
    file tells the versions apart) into folder and running, on a desktop with a window manager
    and a tray."""

    def setUp(self):
        self.assertEqual(len(SETUP), 1, "one installer in the build folder")
        self.desktop = WineDesktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
        tmp = self.desktop.tmp
        self.old_exe = os.path.join(tmp, "old-dorvex.exe")
        shutil.copy(EXE, self.old_exe)
        with open(self.old_exe, "ab") as f:
            f.write(b"version 0.0.1")
        self.old_setup = os.path.join(tmp, "dorvex-0.0.1-setup.exe")
        run("makensis", "-V1", "-DVERSION=0.0.1", f"-DEXE={self.old_exe}",
            f"-DICON={SOURCE}/windows/dorvex.ico", f"-DOUTFILE={self.old_setup}",
            f"{SOURCE}/packaging/windows/dorvex.nsi", timeout=120)
        # "/D=" takes no quotes, and Wine would quote a folder with a space.
        where = [f"/D={self.folder}"] if self.folder != PROGRAM_FILES else []
        self.assertEqual(self.wine(self.desktop, self.old_setup, "/S", *where), 0)
        self.exe = self.folder + "\\dorvex.exe"
        self.uninstall = self.folder + "\\uninstall.exe"
        self.drive = os.path.join(self.desktop.prefix, "drive_c")
        self.log = open(os.path.join(tmp, "wine.log"), "w+")
        self.addCleanup(self.log.close)
        self.program, self.window = self.desktop.launch("wine", self.exe, stdout=self.log,
                                                        stderr=subprocess.STDOUT, timeout=60)

    def assert_upgraded(self):
        wait_for(lambda: self.program.poll() is not None, what="the old Dorvex to end")
        self.assertTrue(filecmp.cmp(self.installed(self.desktop), EXE, shallow=False))
        self.assertRegex(self.registry(self.desktop, KEY),
                         rf"DisplayVersion\s+REG_SZ\s+{re.escape(VERSION)}\n")
        self.assertEqual(len(self.entries(self.desktop)), 1, self.entries(self.desktop))

    def assert_nothing_left(self):
        wait_for(lambda: self.program.poll() is not None, what="Dorvex to end")
        wait_for(lambda: not os.path.exists(os.path.dirname(self.installed(self.desktop))),
                 timeout=30, what="the program's folder to go")
        self.assertIsNone(self.registry(self.desktop, KEY))
        self.assertEqual([f for f in self.files(self.drive) if "dorvex" in f.lower()], [])

    # The wizard, as the probe reads it and a user's keys drive it.

    def wizard_texts(self):
        return [c["text"] for w, controls in self.desktop.probe() for c in [w] + controls
                if w["cls"] == "#32770" and c["visible"]]

    def wizard_shows(self, text):
        return wait_for(lambda: any(text in t for t in self.wizard_texts()), timeout=60,
                        what=f"the wizard to show {text!r}")

    def wizard_key(self, title, key):
        window = self.desktop.window(title, timeout=30)
        self.desktop.xdotool("windowactivate", "--sync", window, check=False)
        time.sleep(0.5)
        self.desktop.xdotool("key", key)


    def clock_again(self):
        """The clock the installer started again: one, a new process, from the installed file.
        (That Explorer starts it, with the user's own rights, Wine cannot show: it has no
        elevation.) Returns a stand-in for its process, to wait for its end."""
        wait_for(lambda: self.desktop.windows("^Dorvex$"), timeout=60, what="the clock again")
        time.sleep(1)
        forms = [w for w, controls in self.desktop.probe() if w["cls"] == "TForm1" and controls]
        self.assertEqual(len(forms), 1)
        window, = self.desktop.windows("^Dorvex$")
        pid = int(self.desktop.xdotool("getwindowpid", window))
        self.assertNotEqual(pid, self.program.pid)
        self.assertEqual(self.command(pid).lower(), self.exe.lower())
        return Process(pid)

    def command(self, pid):
        """The Windows program a process of Wine runs."""
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().split(b"\0")[0].decode()


class Process:
    """A process that is not this test's child: ended once gone or a zombie."""

    def __init__(self, pid):
        self.pid = pid

    def poll(self):
        try:
            with open(f"/proc/{self.pid}/stat") as f:
                return 0 if f.read().rsplit(")", 1)[1].split()[0] == "Z" else None
        except OSError:
            return 0


class OverRunning(RunningClock):
    def test_silent_upgrade_then_uninstall(self):
        self.assertEqual(self.wine(self.desktop, SETUP[0], "/S"), 0)
        self.assert_upgraded()
        self.program = self.clock_again()

        self.assertEqual(self.quiet_uninstall(self.desktop), 0)
        self.assert_nothing_left()

    def test_wizard_upgrade_then_uninstall(self):
        setup = self.desktop.start("wine", SETUP[0], stdout=self.log, stderr=subprocess.STDOUT)
        self.wizard_shows("Choose Install Location")
        # The page whose "Install" ends the clock says what becomes of a scheduled shutdown.
        self.wizard_shows("a shutdown it was counting down to is called off")
        self.wizard_key(SETUP_TITLE, "Return")  # Install
        self.wizard_shows("Completing Dorvex Setup")
        self.assertIn("&Run Dorvex", self.wizard_texts())
        self.assert_upgraded()
        self.wizard_key(SETUP_TITLE, "Return")  # Finish, "Run Dorvex" ticked
        self.assertEqual(setup.wait(30), 0)
        # The new version runs, once.
        self.window = self.desktop.window("^Dorvex$", timeout=60)
        time.sleep(2)
        forms = [w for w, _ in self.desktop.probe() if w["cls"] == "TForm1"]
        self.assertEqual(len(forms), 1)

        uninstall = self.desktop.start("wine", self.uninstall, stdout=self.log,
                                       stderr=subprocess.STDOUT)
        self.wizard_shows("Remove Dorvex from your computer")
        self.wizard_key(UNINSTALL_TITLE, "Return")  # Uninstall
        self.wizard_shows("Uninstall was completed successfully")
        self.wizard_key(UNINSTALL_TITLE, "Return")  # Close
        uninstall.wait(30)
        self.program = self.desktop.start("true")
        self.assert_nothing_left()

    def test_wizard_over_a_clock_that_does_not_end(self):
        os.kill(self.program.pid, signal.SIGSTOP)
        try:
            setup = self.desktop.start("wine", SETUP[0], stdout=self.log,
                                       stderr=subprocess.STDOUT)
            self.wizard_shows("Choose Install Location")
            self.wizard_key(SETUP_TITLE, "Return")
            self.wizard_shows("did not close")
            self.wizard_key(SETUP_TITLE, "Return")  # OK
            self.wizard_shows("Installation Aborted")
            self.assertTrue(filecmp.cmp(self.installed(self.desktop), self.old_exe,
                                        shallow=False))
            self.wizard_key(SETUP_TITLE, "Return")  # Close
            self.assertEqual(setup.wait(30), 2)
        finally:
            os.kill(self.program.pid, signal.SIGCONT)


class OverRunningElsewhere(RunningClock):
    """Installed into a folder of the user's choice; the upgrade finds it there."""

    folder = "C:\\Dorvex"

    def test_silent_upgrade_over_a_clock_that_does_not_end(self):
        # A clock that no longer reads its messages: stopped.
        os.kill(self.program.pid, signal.SIGSTOP)
        try:
            self.assertEqual(self.wine(self.desktop, SETUP[0], "/S"), 2)
            self.assertTrue(filecmp.cmp(self.installed(self.desktop), self.old_exe,
                                        shallow=False))
            self.assertRegex(self.registry(self.desktop, KEY),
                             r"DisplayVersion\s+REG_SZ\s+0\.0\.1\n")
            self.assertEqual(self.quiet_uninstall(self.desktop), 2)
            self.assertTrue(os.path.exists(self.installed(self.desktop)))
            self.assertIsNotNone(self.registry(self.desktop, KEY))
        finally:
            os.kill(self.program.pid, signal.SIGCONT)
        # Answering again, it ends (the messages that asked it to are still there for it), and
        # the upgrade goes into its folder.
        self.assertEqual(self.wine(self.desktop, SETUP[0], "/S"), 0)
        self.assert_upgraded()


if __name__ == "__main__":
    unittest.main(verbosity=2)
