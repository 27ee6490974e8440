"""Real panels that can host tray icons, with configurations of their own: a tray and nothing that
changes by itself (no clock), so that a screenshot of a panel changes only with the icons."""

import os

PANELS = ("xfce4-panel", "lxqt-panel")


def configure(panel, config_home):
    """Writes the panel's configuration under config_home (its XDG_CONFIG_HOME)."""
    if panel == "xfce4-panel":
        folder = os.path.join(config_home, "xfce4", "xfconf", "xfce-perchannel-xml")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "xfce4-panel.xml"), "w") as file:
            file.write(_XFCE4_PANEL_XML)
    else:
        os.makedirs(os.path.join(config_home, "lxqt"), exist_ok=True)
        with open(os.path.join(config_home, "lxqt", "panel.conf"), "w") as file:
            file.write(_LXQT_PANEL_CONF)


_XFCE4_PANEL_XML = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=8;x=640;y=785"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="30"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
        <value type="int" value="2"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="separator">
      <property name="expand" type="bool" value="true"/>
      <property name="style" type="uint" value="0"/>
    </property>
    <property name="plugin-2" type="string" value="systray"/>
  </property>
</channel>
"""

_LXQT_PANEL_CONF = """panels=panel1

[panel1]
plugins=statusnotifier
position=Bottom
desktop=0

[statusnotifier]
alignment=Right
type=statusnotifier
"""
