#!/usr/bin/python3
"""A stand-in file manager on the session bus (DBUS_SESSION_BUS_ADDRESS).

Owns org.freedesktop.FileManager1 and serves on /org/freedesktop/FileManager1:
  org.freedesktop.FileManager1.ShowItems(as, s)   writes each URI as one line to the
                                                  file named by the first argument
With --fail as the second argument ShowItems answers with an error instead (and
writes nothing). Prints "ready" once the name is owned.
"""
import sys

from gi.repository import Gio, GLib

XML = """
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems">
      <arg type="as" direction="in"/><arg type="s" direction="in"/>
    </method>
  </interface>
</node>
"""
PATH = "/org/freedesktop/FileManager1"


def main():
    log = sys.argv[1]
    fail = len(sys.argv) > 2 and sys.argv[2] == "--fail"

    def on_call(_connection, _sender, _path, _interface, method, params, invocation):
        if method != "ShowItems":
            return
        if fail:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.Failed", "refused")
            return
        uris, _startup_id = params.unpack()
        with open(log, "a", encoding="utf-8", errors="surrogateescape") as out:
            for uri in uris:
                out.write(uri + "\n")
        invocation.return_value(None)

    connection = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    info = Gio.DBusNodeInfo.new_for_xml(XML)
    connection.register_object(PATH, info.interfaces[0], on_call, None, None)
    loop = GLib.MainLoop()

    def on_acquired(_connection, _name):
        print("ready", flush=True)

    def on_lost(_connection, _name):
        loop.quit()

    Gio.bus_own_name_on_connection(connection, "org.freedesktop.FileManager1",
                                   Gio.BusNameOwnerFlags.NONE, on_acquired, on_lost)
    loop.run()


main()
