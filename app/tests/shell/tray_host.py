"""A tray host's part, for the X tests of the real program.

  tray_host.py watch FILE            makes the python3-dbusmock object on
      org.kde.StatusNotifierWatcher a watcher with a host: every item that
      registers has its bus name appended to FILE.
  tray_host.py click SERVICE LABEL   clicks the entry LABEL of the item's
      menu as a host does, over com.canonical.dbusmenu.
"""
import sys

import dbus

WATCHER = "org.kde.StatusNotifierWatcher"


def watch(path):
    mock = dbus.Interface(dbus.SessionBus().get_object(WATCHER, "/StatusNotifierWatcher"),
                          "org.freedesktop.DBus.Mock")
    mock.AddProperty(WATCHER, "IsStatusNotifierHostRegistered", dbus.Boolean(True))
    mock.AddProperty(WATCHER, "ProtocolVersion", dbus.Int32(0))
    mock.AddProperty(WATCHER, "RegisteredStatusNotifierItems", dbus.Array([], signature="s"))
    mock.AddMethod(WATCHER, "RegisterStatusNotifierItem", "s", "",
                   "open(%r, 'a').write(str(args[0]) + '\\n')" % path)
    mock.AddMethod(WATCHER, "RegisterStatusNotifierHost", "s", "", "")


def entry(node, label):
    ident, props, children = node
    if str(props.get("label", "")).replace("_", "") == label:
        return ident
    for child in children:
        found = entry(child, label)
        if found is not None:
            return found
    return None


def click(service, label):
    bus = dbus.SessionBus()
    item = bus.get_object(service, "/StatusNotifierItem")
    menu_path = item.Get("org.kde.StatusNotifierItem", "Menu", dbus_interface="org.freedesktop.DBus.Properties")
    menu = dbus.Interface(bus.get_object(service, menu_path), "com.canonical.dbusmenu")
    menu.AboutToShow(0)
    _, layout = menu.GetLayout(0, -1, [])
    ident = entry(layout, label)
    if ident is None:
        sys.exit("the tray menu has no entry " + label)
    menu.Event(ident, "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0))


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "watch":
        watch(sys.argv[2])
    elif len(sys.argv) == 4 and sys.argv[1] == "click":
        click(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)
