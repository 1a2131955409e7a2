#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""One connection to a headless mutter's remote desktop and screen cast, as
the end-to-end harness drives it: mutter ends a session when the connection
that made it goes, so this lives as long as the test's compositor.

Reads commands from stdin, one a line, and answers each with a line starting
"ok" or "error":
    keys KEYSYM...   press and release each keysym (numbers, 0x.. allowed)
    shot PATH        one frame of the virtual monitor as a PNG file
Runs under the system's Python, which has the D-Bus and GObject bindings.
"""
import subprocess
import sys
import time

import dbus
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

REMOTE = "org.gnome.Mutter.RemoteDesktop"
CAST = "org.gnome.Mutter.ScreenCast"


def answer(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def start_keyboard(bus):
    desktop = dbus.Interface(bus.get_object(REMOTE, "/org/gnome/Mutter/RemoteDesktop"), REMOTE)
    path = desktop.CreateSession()
    session = dbus.Interface(bus.get_object(REMOTE, path), REMOTE + ".Session")
    session.Start()
    # mutter drops the first key after Start: a modifier alone goes first.
    time.sleep(0.3)
    press(session, 0xFFE1)
    return session


def press(session, keysym):
    session.NotifyKeyboardKeysym(dbus.UInt32(keysym), True)
    time.sleep(0.03)
    session.NotifyKeyboardKeysym(dbus.UInt32(keysym), False)
    time.sleep(0.08)


def start_cast(bus, monitor):
    """The PipeWire node that streams `monitor`."""
    cast = dbus.Interface(bus.get_object(CAST, "/org/gnome/Mutter/ScreenCast"), CAST)
    session_path = cast.CreateSession(dbus.Dictionary({}, signature="sv"))
    session = dbus.Interface(bus.get_object(CAST, session_path), CAST + ".Session")
    stream_path = session.RecordMonitor(monitor, dbus.Dictionary({"cursor-mode": dbus.UInt32(0)}, signature="sv"))
    loop = GLib.MainLoop()
    node = {}

    def added(node_id):
        node["id"] = int(node_id)
        loop.quit()
    bus.add_signal_receiver(added, "PipeWireStreamAdded", CAST + ".Stream", CAST, stream_path)
    session.Start()
    GLib.timeout_add_seconds(15, loop.quit)
    loop.run()
    if "id" not in node:
        raise RuntimeError("mutter announced no PipeWire stream")
    return session, node["id"]


def shot(node, path):
    done = subprocess.run(["gst-launch-1.0", "-q", "pipewiresrc", f"path={node}", "num-buffers=1", "!",
                           "videoconvert", "!", "video/x-raw,format=RGB", "!", "pngenc", "!", "filesink",
                           f"location={path}"], capture_output=True, timeout=20)
    if done.returncode != 0:
        raise RuntimeError(done.stderr.decode(errors="replace").strip() or f"gst-launch ended with {done.returncode}")


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    keyboard = start_keyboard(bus)
    cast, node = start_cast(bus, sys.argv[1] if len(sys.argv) > 1 else "Meta-0")
    answer("ok ready")
    for line in sys.stdin:
        command, _, rest = line.strip().partition(" ")
        try:
            if command == "keys":
                for keysym in rest.split():
                    press(keyboard, int(keysym, 0))
            elif command == "shot":
                shot(node, rest)
            else:
                raise ValueError(f"unknown command {command!r}")
            answer("ok")
        except Exception as e:  # the harness reads the reason
            answer(f"error {' '.join(str(e).split())}")
    keyboard.Stop()
    cast.Stop()


if __name__ == "__main__":
    main()
