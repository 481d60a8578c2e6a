#!/usr/bin/env python3
"""The desktop services a tray application talks to, faked on the session bus for tests.

Owns org.kde.StatusNotifierWatcher (so an AppIndicator registers its tray item instead of
falling back to an invisible status icon) and org.freedesktop.Notifications (recording what
it is asked to show). Each thing that happens is written to the record file as one JSON
line; "ready" goes to standard output once both names are owned.

    python3 fake_desktop.py RECORD_FILE
"""
import json
import sys

from gi.repository import Gio, GLib

WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" name="service" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" name="service" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""

NOTIFICATIONS_XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>
"""


class FakeDesktop:
    def __init__(self, record_path):
        self.record = open(record_path, "a", encoding="utf-8")
        self.items = []
        self.next_id = 1
        self.owned = 0
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def write(self, entry):
        self.record.write(json.dumps(entry, ensure_ascii=False) + "\n")
        self.record.flush()

    def watcher_call(self, connection, sender, path, interface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            (service,) = params.unpack()
            # An item names itself by its object path (then the caller's bus name counts) or
            # by a bus name (then the path is the standard one).
            if service.startswith("/"):
                item, item_path = sender, service
            else:
                item, item_path = service, "/StatusNotifierItem"
            self.items.append(f"{item}{item_path}")
            self.write({"kind": "item", "sender": sender, "service": service, "bus_name": item, "path": item_path})
            connection.emit_signal(None, path, interface, "StatusNotifierItemRegistered",
                                   GLib.Variant("(s)", (f"{item}{item_path}",)))
            invocation.return_value(None)
        elif method == "RegisterStatusNotifierHost":
            invocation.return_value(None)
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def watcher_property(self, connection, sender, path, interface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", self.items)
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        if name == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return None

    def notifications_call(self, connection, sender, path, interface, method, params, invocation):
        if method == "Notify":
            app_name, replaces, icon, summary, body, actions, hints, timeout = params.unpack()
            identifier = replaces or self.next_id
            self.next_id += 1
            self.write({"kind": "notification", "app_name": app_name, "summary": summary, "body": body,
                        "icon": icon, "hints": sorted(hints.keys())})
            invocation.return_value(GLib.Variant("(u)", (identifier,)))
        elif method == "CloseNotification":
            invocation.return_value(None)
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("fake", "zuvo-tests", "1", "1.2")))
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def acquired(self, connection, name):
        self.owned += 1
        if self.owned == 2:
            print("ready", flush=True)

    def lost(self, connection, name):
        self.write({"kind": "lost", "name": name})

    def run(self):
        watcher = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]
        notifications = Gio.DBusNodeInfo.new_for_xml(NOTIFICATIONS_XML).interfaces[0]
        self.bus.register_object("/StatusNotifierWatcher", watcher, self.watcher_call, self.watcher_property, None)
        self.bus.register_object("/org/freedesktop/Notifications", notifications, self.notifications_call, None, None)
        Gio.bus_own_name_on_connection(self.bus, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE,
                                       self.acquired, self.lost)
        Gio.bus_own_name_on_connection(self.bus, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.NONE,
                                       self.acquired, self.lost)
        GLib.MainLoop().run()


if __name__ == "__main__":
    FakeDesktop(sys.argv[1]).run()
