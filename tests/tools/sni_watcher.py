#!/usr/bin/python3
"""A StatusNotifierWatcher for tests, and a client for the items it has seen.

  sni_watcher.py serve STATE [--refuse N] [--stall N]
                                 own org.kde.StatusNotifierWatcher on the session bus
                                 and write each registered item ("bus path") to STATE;
                                 the first N registrations are answered with an error
                                 (--refuse) or never answered (--stall)
  sni_watcher.py title STATE     print the item's Title
  sni_watcher.py labels STATE    print the labels of its menu, one per line
  sni_watcher.py click STATE L   send "clicked" to the menu entry labelled L
  sni_watcher.py icon STATE      print IconName and IconThemePath
"""
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""


def serve(state, refuse=0, stall=0):
    items = []
    node = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML)
    stalled = []  # kept so the unanswered calls are not answered by their release

    def on_call(conn, sender, path, iface, method, params, invocation):
        nonlocal refuse, stall
        if method == "RegisterStatusNotifierItem" and refuse > 0:
            refuse -= 1
            invocation.return_dbus_error("org.freedesktop.DBus.Error.Failed", "refused")
            return
        if method == "RegisterStatusNotifierItem" and stall > 0:
            stall -= 1
            stalled.append(invocation)
            return
        if method == "RegisterStatusNotifierItem":
            (service,) = params.unpack()
            if service.startswith("/"):
                bus, obj = sender, service
            else:
                bus, obj = service, "/StatusNotifierItem"
            items.append(f"{bus} {obj}")
            with open(state + ".tmp", "w") as out:
                out.write("\n".join(items) + "\n")
            import os
            os.replace(state + ".tmp", state)
            conn.emit_signal(None, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                             "StatusNotifierItemRegistered", GLib.Variant("(s)", (f"{bus}{obj}",)))
        invocation.return_value(None)

    def on_get(conn, sender, path, iface, prop):
        if prop == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", [i.replace(" ", "") for i in items])
        if prop == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        if prop == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return None

    def on_bus(conn, name):
        conn.register_object("/StatusNotifierWatcher", node.interfaces[0], on_call, on_get, None)

    def on_name(conn, name):
        print("watcher ready", flush=True)

    def on_lost(conn, name):
        print("watcher name lost", file=sys.stderr, flush=True)
        sys.exit(1)

    Gio.bus_own_name(Gio.BusType.SESSION, "org.kde.StatusNotifierWatcher",
                     Gio.BusNameOwnerFlags.NONE, on_bus, on_name, on_lost)
    GLib.MainLoop().run()


def item(state):
    with open(state) as f:
        lines = [line.split() for line in f if line.strip()]
    bus, path = lines[-1]
    return Gio.bus_get_sync(Gio.BusType.SESSION, None), bus, path


def prop(conn, bus, path, name):
    answer = conn.call_sync(bus, path, "org.freedesktop.DBus.Properties", "Get",
                            GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", name)),
                            GLib.VariantType("(v)"), Gio.DBusCallFlags.NONE, 5000, None)
    return answer.unpack()[0]


def menu_entries(conn, bus, menu):
    answer = conn.call_sync(bus, menu, "com.canonical.dbusmenu", "GetLayout",
                            GLib.Variant("(iias)", (0, -1, [])), None, Gio.DBusCallFlags.NONE,
                            5000, None)
    _, layout = answer.unpack()
    entries = []

    def walk(node):
        node_id, props, children = node
        if node_id != 0 and props.get("type", "standard") != "separator":
            entries.append((node_id, props.get("label", "")))
        for child in children:
            walk(child)

    walk(layout)
    return entries


def main():
    command, state = sys.argv[1], sys.argv[2]
    if command == "serve":
        options = dict(zip(sys.argv[3::2], sys.argv[4::2]))
        serve(state, int(options.get("--refuse", 0)), int(options.get("--stall", 0)))
        return 0
    conn, bus, path = item(state)
    if command == "title":
        print(prop(conn, bus, path, "Title"))
    elif command == "icon":
        print(prop(conn, bus, path, "IconName"))
        print(prop(conn, bus, path, "IconThemePath"))
    elif command in ("labels", "click"):
        menu = prop(conn, bus, path, "Menu")
        entries = menu_entries(conn, bus, menu)
        if command == "labels":
            for _, label in entries:
                print(label)
        else:
            wanted = sys.argv[3]
            ids = [i for i, label in entries if label == wanted]
            if not ids:
                print(f"no menu entry {wanted!r}", file=sys.stderr)
                return 1
            conn.call_sync(bus, menu, "com.canonical.dbusmenu", "Event",
                           GLib.Variant("(isvu)", (ids[0], "clicked", GLib.Variant("s", ""), 0)),
                           None, Gio.DBusCallFlags.NONE, 5000, None)
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
