"""What a screen reader gets of the program: its accessible tree over at-spi2-core's bus."""

import json
import subprocess
import time

from .processes import PYTHON

# Runs with Debian's python3 on the desktop's buses. Prints every object of the accessible tree of
# the application named first (the program's is "dorvex") as JSON; given "NAME:ACTION"
# ("Minimize:Press"), also runs that action of the object so named, as a screen reader's user
# would.
READER = r"""
import json, sys, pyatspi

def read(o, depth):
    entry = {"role": o.getRoleName(), "name": o.name, "description": o.description, "depth": depth,
             "showing": o.getState().contains(pyatspi.STATE_SHOWING),
             "focused": o.getState().contains(pyatspi.STATE_FOCUSED)}
    try:
        entry["value"] = o.queryValue().currentValue
    except NotImplementedError:
        pass
    try:
        box = o.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        entry["extents"] = [box.x, box.y, box.width, box.height]
    except NotImplementedError:
        pass
    try:
        entry["text"] = o.queryText().getText(0, -1)
    except NotImplementedError:
        pass
    try:
        action = o.queryAction()
        entry["actions"] = [action.getName(i) for i in range(action.nActions)]
    except NotImplementedError:
        action = None
    if len(sys.argv) > 2 and action and sys.argv[2].partition(":")[0] == o.name:
        wanted = sys.argv[2].partition(":")[2]
        for i in range(action.nActions):
            if action.getName(i) == wanted:
                entry["done"] = action.doAction(i)
    objects.append(entry)
    if entry["role"] != "list":  # the lists' items are the 84 numbers, nothing to read here
        try:
            children = list(o)
        except Exception:  # gone meanwhile, as another application's popup goes
            children = []
        for child in children:
            if child is not None:
                read(child, depth + 1)

objects = []
for app in pyatspi.Registry.getDesktop(0):
    if app is not None and app.name == sys.argv[1]:
        read(app, 0)
print(json.dumps(objects))
"""


def accessible_objects(env, action=None, app="dorvex"):
    """Every object of an application's accessible tree (the program's unless app names another),
    in the order a screen reader walks it. A
    walk can meet an object that went away meanwhile (a label shown or hidden by a tick): that
    walk is taken again, as a screen reader would, up to three times; never one that ran an
    action, which must run once."""
    for _ in range(1 if action else 3):
        walk = subprocess.run([PYTHON, "-c", READER, app, *([action] if action else [])], env=env,
                              capture_output=True, text=True, stdin=subprocess.DEVNULL,
                              timeout=60)
        if walk.returncode == 0:
            return json.loads(walk.stdout)
        time.sleep(0.2)
    raise RuntimeError(f"the accessible tree could not be read:\n{walk.stderr}")
