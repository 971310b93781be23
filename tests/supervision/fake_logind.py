#!/usr/bin/python3
"""A stand-in for logind on the bus named by DBUS_SYSTEM_BUS_ADDRESS.

Owns org.freedesktop.login1 and serves on /org/freedesktop/login1:
  org.freedesktop.login1.Manager.Inhibit(ssss) -> h   a pipe end; the entry goes
                                                      when the caller closes it
  org.freedesktop.login1.Manager.ListInhibitors() -> a(ssssuu)
  org.kestrava.TestLogin.EmitPrepareForSleep(b)       sends PrepareForSleep(b) as the
                                                      name's owner
Prints "ready" once the name is owned.
"""
import os
import sys

from gi.repository import Gio, GLib

XML = """
<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="Inhibit">
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="h" direction="out"/>
    </method>
    <method name="ListInhibitors">
      <arg type="a(ssssuu)" direction="out"/>
    </method>
    <signal name="PrepareForSleep"><arg type="b"/></signal>
  </interface>
  <interface name="org.kestrava.TestLogin">
    <method name="EmitPrepareForSleep"><arg type="b" direction="in"/></method>
  </interface>
</node>
"""
PATH = "/org/freedesktop/login1"
inhibitors = {}


def on_hang_up(fd, _condition, key):
    inhibitors.pop(key, None)
    os.close(fd)
    return False


def on_call(connection, _sender, _path, _interface, method, params, invocation):
    if method == "Inhibit":
        what, who, why, mode = params.unpack()
        read_end, write_end = os.pipe()
        inhibitors[read_end] = (what, who, why, mode, 0, 0)
        GLib.unix_fd_add_full(GLib.PRIORITY_DEFAULT, read_end,
                              GLib.IOCondition.HUP | GLib.IOCondition.ERR, on_hang_up, read_end)
        fds = Gio.UnixFDList.new()
        index = fds.append(write_end)
        os.close(write_end)
        invocation.return_value_with_unix_fd_list(GLib.Variant("(h)", (index,)), fds)
    elif method == "ListInhibitors":
        invocation.return_value(GLib.Variant("(a(ssssuu))", (list(inhibitors.values()),)))
    elif method == "EmitPrepareForSleep":
        (going,) = params.unpack()
        connection.emit_signal(None, PATH, "org.freedesktop.login1.Manager", "PrepareForSleep",
                               GLib.Variant("(b)", (going,)))
        invocation.return_value(None)


def main():
    connection = Gio.bus_get_sync(Gio.BusType.SYSTEM, None)
    info = Gio.DBusNodeInfo.new_for_xml(XML)
    for interface in info.interfaces:
        connection.register_object(PATH, interface, on_call, None, None)

    def acquired(_connection, _name):
        print("ready", flush=True)

    def lost(_connection, _name):
        sys.exit(1)

    Gio.bus_own_name_on_connection(connection, "org.freedesktop.login1",
                                   Gio.BusNameOwnerFlags.NONE, acquired, lost)
    GLib.MainLoop().run()


main()
