# SPDX-License-Identifier: MIT
"""Drives textfx like a user, one concern a module: the display servers
(xvfb: a private X server, optionally with openbox; sway: a headless sway;
mutter: a headless mutter for a smoke run), each with the driving interface
of servers.Screen; the program started on one (program) and its headless
twin's rendering as the reference; frames (screenshots and pictures read
back); ptrace (the main thread held still); waiting (everything polls,
nothing relies on a fixed sleep alone); and the test bases (cases).
Whatever a test starts is stopped again, also when the test fails.

The tests import it by its modules (`from harness.frames import Frame`):
Python puts a test file's own folder, tests/e2e, on the import path.
"""
