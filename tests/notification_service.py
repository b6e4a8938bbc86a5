"""A desktop notification service for the tests: owns org.freedesktop.Notifications on
the session bus that DBUS_SESSION_BUS_ADDRESS names and writes each Notify call it gets
as one JSON line (app_name, summary, body) to the file given as its argument. It prints
"ready" once it owns the name. With --silent it records the calls but never answers
them, as a service that hangs.

    python3 tests/notification_service.py [--silent] RECORD"""

import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

INTERFACE = "org.freedesktop.Notifications"


class Notifications(dbus.service.Object):
    def __init__(self, bus, record, silent):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.record, self.silent, self.count = record, silent, 0

    @dbus.service.method(INTERFACE, in_signature="susssasa{sv}i", out_signature="u",
                         async_callbacks=("reply", "error"))
    def Notify(self, app_name, replaces_id, icon, summary, body, actions, hints, timeout,
               reply, error):
        with open(self.record, "a") as f:
            f.write(json.dumps({"app_name": str(app_name), "summary": str(summary),
                                "body": str(body)}) + "\n")
        self.count += 1
        if not self.silent:
            reply(dbus.UInt32(self.count))

    @dbus.service.method(INTERFACE, out_signature="as")
    def GetCapabilities(self):
        return ["body", "body-markup"]

    @dbus.service.method(INTERFACE, out_signature="ssss")
    def GetServerInformation(self):
        return ["renstamp-test", "renstamp", "1", "1.2"]

    @dbus.service.method(INTERFACE, in_signature="u")
    def CloseNotification(self, number):
        pass


def main():
    silent = "--silent" in sys.argv[1:]
    (record,) = [a for a in sys.argv[1:] if a != "--silent"]
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(INTERFACE, bus, do_not_queue=True)
    service = Notifications(bus, record, silent)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del name, service


if __name__ == "__main__":
    main()
