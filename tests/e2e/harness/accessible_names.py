#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""accessible_names.py PID: every named thing process PID shows, one a line
as ROLE<tab>NAME (ROLE as AT-SPI names it: "push button", "menu item"),
read through the accessibility bus of the session in the environment (the
words a screen reader would say). Runs under the system's Python, which has
the AT-SPI bindings."""
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def walk(node, found, depth=0):
    if node is None or depth > 40:
        return
    if node.get_name():
        found.append((node.get_role_name(), node.get_name()))
    for i in range(node.get_child_count()):
        walk(node.get_child_at_index(i), found, depth + 1)


def main():
    pid = int(sys.argv[1])
    desktop = Atspi.get_desktop(0)
    found = []
    for i in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(i)
        if application is not None and application.get_process_id() == pid:
            walk(application, found)
    for role, name in found:
        print(f"{role}\t{name}")


if __name__ == "__main__":
    main()
