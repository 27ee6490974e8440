"""Where the window's controls are, read from the window's layout file: the one place a test or
a benchmark learns where to press."""

import os
import xml.etree.ElementTree as ElementTree

LAYOUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "linux", "ui",
                      "main_window.ui")


def _rects():
    rects = {}

    def walk(widget, origin):
        x, y = origin
        geometry = widget.find("./property[@name='geometry']/rect")
        if geometry is not None:
            x += int(geometry.findtext("x"))
            y += int(geometry.findtext("y"))
            rects[widget.get("name")] = (x, y, int(geometry.findtext("width")),
                                         int(geometry.findtext("height")))
        for child in widget.findall("./widget"):
            walk(child, (x, y) if geometry is not None else origin)

    walk(ElementTree.parse(LAYOUT).getroot().find("widget"), (0, 0))
    return rects


RECTS = _rects()
WINDOW = RECTS.pop("Form1")[2:]


def rect(name):
    """(x, y, width, height) of a control in window coordinates, cut to the window."""
    x, y, w, h = RECTS[name]
    return x, y, min(w, WINDOW[0] - x), min(h, WINDOW[1] - y)


def centre(name):
    x, y, w, h = rect(name)
    return x + w // 2, y + h // 2


# Points in window coordinates where a user presses.
HOURS = centre("jh")
MINUTES = centre("jm")
SECONDS = centre("js")
STATUS_LINE = (rect("Label2")[0] + 20, centre("Label2")[1])
CLOSE = centre("Label1")
HIDE = centre("Label3")
HOUR_LIST = centre("ch")
MINUTE_LIST = centre("cm")
SHUTDOWN_AT = centre("cshut")
SOUND = centre("csound")
# The bare panel, between the hour and the minute displays.
PANEL = ((rect("jh")[0] + rect("jh")[2] + rect("jm")[0]) // 2, centre("jh")[1] + 5)
