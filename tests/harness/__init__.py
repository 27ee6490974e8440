"""The one desktop harness of the tests and the benchmarks: every helper program they start,
every private bus and mocked service, and where the window's controls are."""

from . import layout, panels
from .buses import Logind, Notifications, bus_names, start_bus
from .desktop import NO_SYSTEM_BUS, Desktop, drawn_pixels
from .processes import PYTHON, Processes, run, wait_for
from .x11 import root_property, selection_owner, start_xvfb

__all__ = ["Desktop", "Logind", "NO_SYSTEM_BUS", "Notifications", "PYTHON", "Processes",
           "bus_names", "drawn_pixels", "layout", "panels", "root_property", "run",
           "selection_owner", "start_bus", "start_xvfb", "wait_for"]
