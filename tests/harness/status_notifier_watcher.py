"""dbusmock template: a stand-in for a panel's StatusNotifierWatcher with a host registered, so
that programs put their tray icons on D-Bus. The host reads each registered item's pixels, as a
panel does to show it, unless the parameter "shows" is false: then it stands for a watcher whose
host shows nothing (kded5's, with Plasma's tray widget removed)."""

import dbus

BUS_NAME = "org.kde.StatusNotifierWatcher"
MAIN_OBJ = "/StatusNotifierWatcher"
MAIN_IFACE = "org.kde.StatusNotifierWatcher"
SYSTEM_BUS = False


def load(mock, parameters):
    def show(service):
        item = mock.connection.get_object(service, "/StatusNotifierItem", introspect=False)
        item.Get("org.kde.StatusNotifierItem", "IconPixmap", dbus_interface=dbus.PROPERTIES_IFACE,
                 reply_handler=lambda pixmaps: None, error_handler=lambda error: None)

    mock.show_item = show if parameters.get("shows", True) else (lambda service: None)
    mock.AddProperties(MAIN_IFACE, {
        "IsStatusNotifierHostRegistered": True,
        "ProtocolVersion": dbus.Int32(0),
        "RegisteredStatusNotifierItems": dbus.Array([], signature="s"),
    })
    mock.AddMethods(MAIN_IFACE, [
        ("RegisterStatusNotifierItem", "s", "", "self.show_item(args[0])"),
        ("RegisterStatusNotifierHost", "s", "", ""),
    ])
