"""The installer under Wine, as an administrator runs it: "/S" installs Dorvex into Program Files,
the Start menu and Apps & features; the uninstaller named there, also with "/S", takes away all
of it and leaves the prefix as it found it."""

import filecmp
import glob
import os
import subprocess
import unittest

from wine_desktop import EXE, WineDesktop

SETUP = glob.glob(os.path.join(os.path.dirname(EXE), "dorvex-*-setup.exe"))
KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Dorvex"


class Installer(unittest.TestCase):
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
        result = subprocess.run(["wine", "reg", "query", key, "/reg:64"], env=desktop.env,
                                capture_output=True, text=True)
        return result.stdout.replace("\r", "") if result.returncode == 0 else None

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
            self.assertRegex(entry, r"DisplayName\s+REG_SZ\s+Dorvex")
            quiet = entry.split("QuietUninstallString")[1].split("REG_SZ")[1].splitlines()[0]
            self.assertEqual(quiet.strip(), '"C:\\Program Files\\Dorvex\\uninstall.exe" /S')

            # The uninstaller runs a copy of itself from the temporary folder and returns at once.
            desktop.wine("C:\\Program Files\\Dorvex\\uninstall.exe", "/S")
            subprocess.run(["wineserver", "-w"], env=desktop.env, timeout=60)
            self.assertIsNone(self.registry(desktop, KEY))
            self.assertEqual(self.files(drive) - before, set())


if __name__ == "__main__":
    unittest.main(verbosity=2)
