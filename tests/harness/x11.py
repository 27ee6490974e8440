"""An X server of a test's own, and what a user can see of the windows on it."""

import ctypes
import ctypes.util
import os
import subprocess

from .processes import run, wait_for


def start_xvfb(processes, env, screens=((1280, 800),), dpi=None):
    """Starts Xvfb on a display number it picks itself and returns the display name."""
    read_fd, write_fd = os.pipe()
    args = ["Xvfb", "-displayfd", str(write_fd), "-nolisten", "tcp", "-noreset"]
    if len(screens) > 1:
        args.append("+xinerama")
    for i, (w, h) in enumerate(screens):
        args += ["-screen", str(i), f"{w}x{h}x24"]
    if dpi:
        args += ["-dpi", str(dpi)]
    processes.spawn(*args, env=env, pass_fds=(write_fd,), stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd) as pipe:
        number = pipe.readline().strip()
    if not number:
        raise RuntimeError("Xvfb did not start")
    return f":{number}"


_xlib = None


def _x():
    global _xlib
    if _xlib is None:
        _xlib = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
        _xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        _xlib.XOpenDisplay.restype = ctypes.c_void_p
        _xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        _xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        _xlib.XInternAtom.restype = ctypes.c_ulong
        _xlib.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        _xlib.XGetSelectionOwner.restype = ctypes.c_ulong
        _xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        _xlib.XDefaultRootWindow.restype = ctypes.c_ulong
        _xlib.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + \
            [ctypes.c_int] * 2 + [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2
        _xlib.XCreateSimpleWindow.restype = ctypes.c_ulong
        _xlib.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        _xlib.XUnmapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        _xlib.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        _xlib.XFlush.argtypes = [ctypes.c_void_p]
        _xlib.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + \
            [ctypes.POINTER(ctypes.c_ulong)] * 2 + \
            [ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)), ctypes.POINTER(ctypes.c_uint)]
        _xlib.XFree.argtypes = [ctypes.c_void_p]
    return _xlib


def wait_until_managing(display, timeout=20):
    """Waits until the window manager takes new windows: it announces itself before its event
    loop runs, and a window mapped in between is never managed, so never shown."""
    x = _x()
    connection = x.XOpenDisplay(display.encode())
    root = x.XDefaultRootWindow(connection)
    probe = x.XCreateSimpleWindow(connection, root, 0, 0, 1, 1, 0, 0, 0)
    x.XMapWindow(connection, probe)
    x.XFlush(connection)

    def parent():
        root_out, parent_out = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        x.XQueryTree(connection, probe, ctypes.byref(root_out), ctypes.byref(parent_out),
                     ctypes.byref(children), ctypes.byref(count))
        if children:
            x.XFree(children)
        if parent_out.value != root:
            return True
        # The probe itself may have been mapped in that gap: map it again, so that the window
        # manager gets a fresh request once its loop runs.
        x.XUnmapWindow(connection, probe)
        x.XMapWindow(connection, probe)
        x.XFlush(connection)
        return False

    try:
        wait_for(parent, timeout=timeout, interval=0.2,
                 what="the window manager to manage windows")
    finally:
        x.XDestroyWindow(connection, probe)
        x.XCloseDisplay(connection)


def selection_owner(display, selection):
    """The window that owns an X selection (such as _NET_SYSTEM_TRAY_S0), or None."""
    _xlib = _x()
    connection = _xlib.XOpenDisplay(display.encode())
    if not connection:
        return None
    try:
        owner = _xlib.XGetSelectionOwner(connection,
                                         _xlib.XInternAtom(connection, selection.encode(), 0))
    finally:
        _xlib.XCloseDisplay(connection)
    return hex(owner) if owner else None


def root_property(env, name):
    return run("xprop", "-root", name, env=env, check=False)
