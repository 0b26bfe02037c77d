#!/usr/bin/python3
# A desktop portal that misbehaves, on the session bus it is started on:
#   fake_portal.py refuse   answers the Screenshot call, then refuses (response 1)
#   fake_portal.py silent   never answers the call at all
#   fake_portal.py answer URI   answers with URI as the screenshot taken
# Prints "ready" once it owns org.freedesktop.portal.Desktop.
import sys
import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

mode = sys.argv[1]
unanswered = []


class Request(dbus.service.Object):
    @dbus.service.signal("org.freedesktop.portal.Request", signature="ua{sv}")
    def Response(self, code, results):
        pass


class Screenshot(dbus.service.Object):
    @dbus.service.method("org.freedesktop.portal.Screenshot", in_signature="sa{sv}",
                         out_signature="o", sender_keyword="sender",
                         async_callbacks=("reply", "error"))
    def Screenshot(self, parent, options, sender=None, reply=None, error=None):
        if mode == "silent":
            unanswered.append(reply)
            return
        token = str(options.get("handle_token", "request"))
        path = "/org/freedesktop/portal/desktop/request/%s/%s" % (
            sender[1:].replace(".", "_"), token)
        request = Request(bus, path)
        reply(dbus.ObjectPath(path))

        def respond():
            if mode == "answer":
                request.Response(dbus.UInt32(0),
                                 dbus.Dictionary({"uri": sys.argv[2]}, signature="sv"))
            else:
                request.Response(dbus.UInt32(1), dbus.Dictionary({}, signature="sv"))
            return False
        GLib.timeout_add(100, respond)


DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus)
Screenshot(bus, "/org/freedesktop/portal/desktop")
print("ready", flush=True)
GLib.MainLoop().run()
