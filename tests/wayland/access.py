#!/usr/bin/python3
# A stand-in org.freedesktop.impl.portal.Access backend for the test
# session: grants every AccessDialog at once. xdg-desktop-portal 1.16
# offers Screenshot only when some backend implements Access.
import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib


class Access(dbus.service.Object):
    @dbus.service.method("org.freedesktop.impl.portal.Access",
                         in_signature="osssssa{sv}", out_signature="ua{sv}")
    def AccessDialog(self, handle, app_id, parent, title, subtitle, body, options):
        print("granted:", app_id, title, flush=True)
        return dbus.UInt32(0), dbus.Dictionary({}, signature="sv")


DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
name = dbus.service.BusName("org.freedesktop.impl.portal.desktop.murelaccess", bus)
Access(bus, "/org/freedesktop/portal/desktop")
GLib.MainLoop().run()
