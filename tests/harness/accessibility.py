"""What a screen reader gets of the program: its accessible tree over at-spi2-core's bus."""

import json
import subprocess
import time

from .processes import PYTHON

# Runs with Debian's python3 on the desktop's buses. Prints every object of the program's
# accessible tree as JSON; given "NAME:ACTION" ("Minimize:Press"), also runs that action of the
# object so named, as a screen reader's user would.
READER = r"""
import json, sys, pyatspi

def read(o, depth):
    entry = {"role": o.getRoleName(), "name": o.name, "description": o.description, "depth": depth,
             "showing": o.getState().contains(pyatspi.STATE_SHOWING)}
    try:
        entry["value"] = o.queryValue().currentValue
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
    if len(sys.argv) > 1 and action and sys.argv[1].partition(":")[0] == o.name:
        wanted = sys.argv[1].partition(":")[2]
        for i in range(action.nActions):
            if action.getName(i) == wanted:
                entry["done"] = action.doAction(i)
    objects.append(entry)
    if entry["role"] != "list":  # the lists' items are the 84 numbers, nothing to read here
        for child in o:
            if child is not None:
                read(child, depth + 1)

objects = []
for app in pyatspi.Registry.getDesktop(0):
    if app is not None and app.name == "dorvex":
        read(app, 0)
print(json.dumps(objects))
"""


def accessible_objects(env, action=None):
    """Every object of the program's accessible tree, in the order a screen reader walks it. A
    walk can meet an object that went away meanwhile (a label shown or hidden by a tick): that
    walk is taken again, as a screen reader would, up to three times; never one that ran an
    action, which must run once."""
    for _ in range(1 if action else 3):
        walk = subprocess.run([PYTHON, "-c", READER, *([action] if action else [])], env=env,
                              capture_output=True, text=True, stdin=subprocess.DEVNULL,
                              timeout=60)
        if walk.returncode == 0:
            return json.loads(walk.stdout)
        time.sleep(0.2)
    raise RuntimeError(f"the accessible tree could not be read:\n{walk.stderr}")
