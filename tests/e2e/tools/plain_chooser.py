# SPDX-License-Identifier: MIT
"""A plain GTK 3 open dialog, as any GTK program shows one, for comparing
with the program's: a small fixed-size window (a tiling compositor floats
it) with the chooser over it. Runs until it is killed."""
import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402


def main():
    owner = Gtk.Window(title="plain owner")
    owner.set_default_size(200, 100)
    owner.set_resizable(False)
    owner.show_all()
    chooser = Gtk.FileChooserDialog(title="plain chooser", transient_for=owner, action=Gtk.FileChooserAction.OPEN)
    chooser.add_buttons("_Cancel", Gtk.ResponseType.CANCEL, "_Open", Gtk.ResponseType.ACCEPT)
    chooser.set_modal(True)
    chooser.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
