"""Xlib through ctypes for the benchmarks: window lookup, pixels and X DAMAGE events, without a
helper program."""

import ctypes
import ctypes.util
import re
import select
import time

_x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
_xdamage = ctypes.CDLL(ctypes.util.find_library("Xdamage") or "libXdamage.so.1")


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_char)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


class _XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong), ("c_class", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class _XAnyEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("drawable", ctypes.c_ulong)]


_ErrorHandler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
_P = ctypes.POINTER
_ul, _vp = ctypes.c_ulong, ctypes.c_void_p
for _name, _res, _args in [
        ("XOpenDisplay", _vp, [ctypes.c_char_p]),
        ("XCloseDisplay", ctypes.c_int, [_vp]),
        ("XDefaultRootWindow", _ul, [_vp]),
        ("XConnectionNumber", ctypes.c_int, [_vp]),
        ("XPending", ctypes.c_int, [_vp]),
        ("XNextEvent", ctypes.c_int, [_vp, _vp]),
        ("XSync", ctypes.c_int, [_vp, ctypes.c_int]),
        ("XFree", ctypes.c_int, [_vp]),
        ("XInternAtom", _ul, [_vp, ctypes.c_char_p, ctypes.c_int]),
        ("XQueryTree", ctypes.c_int, [_vp, _ul, _P(_ul), _P(_ul), _P(_P(_ul)),
                                      _P(ctypes.c_uint)]),
        ("XGetWindowProperty", ctypes.c_int, [_vp, _ul, _ul, ctypes.c_long, ctypes.c_long,
                                              ctypes.c_int, _ul, _P(_ul), _P(ctypes.c_int),
                                              _P(_ul), _P(_ul), _P(_P(ctypes.c_ubyte))]),
        ("XGetWindowAttributes", ctypes.c_int, [_vp, _ul, _P(_XWindowAttributes)]),
        ("XGetImage", _P(_XImage), [_vp, _ul, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                    ctypes.c_uint, _ul, ctypes.c_int]),
        ("XDestroyImage", ctypes.c_int, [_P(_XImage)]),
        ("XSetErrorHandler", _vp, [_ErrorHandler])]:
    getattr(_x11, _name).restype = _res
    getattr(_x11, _name).argtypes = _args
_xdamage.XDamageQueryExtension.argtypes = [_vp, _P(ctypes.c_int), _P(ctypes.c_int)]
_xdamage.XDamageCreate.restype = _ul
_xdamage.XDamageCreate.argtypes = [_vp, _ul, ctypes.c_int]

_x_errors = [0]


@_ErrorHandler
def _count_x_error(display, event):
    # A window that goes away between two requests is normal here, not fatal.
    _x_errors[0] += 1
    return 0


_x11.XSetErrorHandler(_count_x_error)


class XDisplay:
    VIEWABLE = 2

    def __init__(self, name, timeout=10.0):
        deadline = time.monotonic() + timeout
        while True:
            self.d = _x11.XOpenDisplay(name.encode())
            if self.d:
                break
            if time.monotonic() > deadline:
                raise RuntimeError(f"cannot open X display {name}")
            time.sleep(0.05)
        self.root = _x11.XDefaultRootWindow(self.d)
        self.atoms = {}

    def close(self):
        if self.d:
            _x11.XCloseDisplay(self.d)
            self.d = None

    def atom(self, name):
        if name not in self.atoms:
            self.atoms[name] = _x11.XInternAtom(self.d, name.encode(), False)
        return self.atoms[name]

    def property(self, window, name):
        kind, fmt = ctypes.c_ulong(), ctypes.c_int()
        count, after = ctypes.c_ulong(), ctypes.c_ulong()
        data = _P(ctypes.c_ubyte)()
        errors = _x_errors[0]
        status = _x11.XGetWindowProperty(self.d, window, self.atom(name), 0, 1024, False, 0,
                                         ctypes.byref(kind), ctypes.byref(fmt),
                                         ctypes.byref(count), ctypes.byref(after),
                                         ctypes.byref(data))
        if status != 0 or _x_errors[0] != errors or not data:
            return None
        size = ctypes.sizeof(ctypes.c_long) if fmt.value == 32 else fmt.value // 8
        value = ctypes.string_at(data, count.value * size)
        _x11.XFree(data)
        return value

    def name(self, window):
        for prop in ("_NET_WM_NAME", "WM_NAME"):
            value = self.property(window, prop)
            if value:
                return value.decode(errors="replace")
        return None

    def children(self, window):
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        kids, count = _P(ctypes.c_ulong)(), ctypes.c_uint()
        if not _x11.XQueryTree(self.d, window, ctypes.byref(root), ctypes.byref(parent),
                               ctypes.byref(kids), ctypes.byref(count)):
            return []
        result = [kids[i] for i in range(count.value)]
        if kids:
            _x11.XFree(kids)
        return result

    def attributes(self, window):
        attrs = _XWindowAttributes()
        errors = _x_errors[0]
        ok = _x11.XGetWindowAttributes(self.d, window, ctypes.byref(attrs))
        return attrs if ok and _x_errors[0] == errors else None

    def find(self, pattern):
        """Viewable windows whose title matches pattern: top level or a frame's client."""
        regex = re.compile(pattern)
        found = []

        def walk(window, level):
            for child in self.children(window):
                name = self.name(child)
                if name is not None and regex.search(name):
                    attrs = self.attributes(child)
                    if attrs and attrs.map_state == self.VIEWABLE:
                        found.append(child)
                elif level < 3:
                    walk(child, level + 1)

        walk(self.root, 1)
        return found

    def image(self, window, rect=None):
        """The window's pixels as bytes, 32 bits a pixel, or None while it cannot be read."""
        if rect is None:
            attrs = self.attributes(window)
            if not attrs or attrs.map_state != self.VIEWABLE:
                return None
            rect = (0, 0, attrs.width, attrs.height)
        x, y, width, height = rect
        errors = _x_errors[0]
        img = _x11.XGetImage(self.d, window, x, y, width, height, 0xFFFFFFFF, 2)  # ZPixmap
        if not img or _x_errors[0] != errors:
            return None
        data = ctypes.string_at(img.contents.data, img.contents.bytes_per_line * height)
        _x11.XDestroyImage(img)
        return data

    def watch_damage(self, window):
        """Asks for an event each time anything is drawn into window."""
        event_base, error_base = ctypes.c_int(), ctypes.c_int()
        if not _xdamage.XDamageQueryExtension(self.d, ctypes.byref(event_base),
                                              ctypes.byref(error_base)):
            raise RuntimeError("the X server has no DAMAGE extension")
        self.damage_event = event_base.value  # XDamageNotify is event 0 of the extension
        _xdamage.XDamageCreate(self.d, window, 0)  # XDamageReportRawRectangles
        _x11.XSync(self.d, False)

    def damage_events(self, timeout):
        """[(receipt time, drawable)] of the Damage events that arrive within timeout seconds."""
        events = []
        fd = _x11.XConnectionNumber(self.d)
        buffer = (ctypes.c_long * 24)()
        deadline = time.time() + timeout
        while True:
            while _x11.XPending(self.d):
                now = time.time()
                _x11.XNextEvent(self.d, buffer)
                event = ctypes.cast(buffer, _P(_XAnyEvent)).contents
                if event.type == self.damage_event:
                    events.append((now, event.drawable))
            left = deadline - time.time()
            if left <= 0:
                return events
            select.select([fd], [], [], left)


def painted(image):
    """Whether a window shows drawn content rather than the black root behind it. A couple of
    thousand pixels spread over the window are enough to tell, and quick to look at."""
    step = 4 * max(1, len(image) // 4 // 2000)
    pixels = [image[i:i + 3] for i in range(0, len(image), step)]
    black = pixels.count(b"\0\0\0")
    return len(set(pixels)) >= 3 and black < len(pixels) / 2
