"""The one desktop harness of the tests and the benchmarks: every helper program they start,
every private bus and mocked service, and where the window's controls are."""

from . import layout, panels
from .buses import Logind, Notifications, bus_names, start_bus
from .desktop import NO_SYSTEM_BUS, Desktop, drawn_pixels
from .processes import PYTHON, Processes, run, wait_for
from .session import (DORVEX, NAVY, RATE, RED, Clock, DorvexTest, beep_onsets, fake_clock_preload,
                      shown_number, tray_icon, wakeups)
from .wine import make_template, wine_environment
from .x11 import root_property, selection_owner, start_xvfb

__all__ = ["Clock", "DORVEX", "Desktop", "DorvexTest", "Logind", "NAVY", "NO_SYSTEM_BUS",
           "Notifications", "PYTHON", "Processes", "RATE", "RED", "beep_onsets", "bus_names",
           "drawn_pixels", "fake_clock_preload", "layout", "make_template", "panels",
           "root_property", "run", "selection_owner", "shown_number", "start_bus", "start_xvfb",
           "tray_icon", "wait_for", "wakeups", "wine_environment"]
