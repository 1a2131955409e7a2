# SPDX-License-Identifier: MIT
"""What every display server the tests start shares: the with-block, running
its tools in its environment, polling for windows and frames, and the private
environment of the programs it runs."""
import os
import subprocess

from harness.waiting import wait_for

TYPE_DELAY_MS = 50  # xdotool loses non-ASCII characters typed much faster


class Server:
    """A display server the tests start; `close` ends it and removes its
    folders, also on leaving a `with` block."""

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class Screen(Server):
    """What every display offers the tests: running its tools in its
    environment, and polling for windows and frames."""

    def run(self, *args, check=True, input=None, timeout=30):
        done = subprocess.run(list(args), env=self.env, input=input, capture_output=True, timeout=timeout)
        if check and done.returncode != 0:
            raise RuntimeError(f"{args} ended with {done.returncode}: {done.stderr.decode(errors='replace')}")
        return done.stdout

    def wait_window(self, pid, exclude=(), timeout=10, what=None):
        """A visible window of `pid` that is not in `exclude` (the newest one)."""
        def find():
            fresh = [w for w in self.windows(pid) if w not in exclude]
            return fresh[-1] if fresh else None
        return wait_for(find, timeout, what=what or f"a new window of process {pid}")

    def wait_frame(self, window, expected, timeout=10):
        """Polls screenshots of `window` until one equals `expected`; returns
        the last difference on timeout, in the exception."""
        last = []

        def equal():
            try:
                frame = self.shot(window)
            except RuntimeError:
                return False
            last[:] = frame.differences(expected)
            return not last
        try:
            wait_for(equal, timeout, interval=0.05, what="the expected frame")
        except TimeoutError as e:
            raise AssertionError(f"the window never showed the expected frame; differences: {last}") from e


def private_env(home, runtime, **extra):
    """The environment of the programs a display runs: a private HOME and XDG
    folders, no trace of the session the tests were started from."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY",
                        "GTK_IM_MODULE", "XMODIFIERS", "SESSION_MANAGER", "GDK_SCALE", "GDK_BACKEND")}
    for name, folder in (("XDG_DATA_HOME", "data"), ("XDG_CONFIG_HOME", "config"), ("XDG_CACHE_HOME", "cache")):
        env[name] = os.path.join(home, folder)
        os.makedirs(env[name], mode=0o700, exist_ok=True)
    env.update(XDG_RUNTIME_DIR=runtime, HOME=home, LANG="C.UTF-8", GSETTINGS_BACKEND="memory", NO_AT_BRIDGE="1",
               GTK_A11Y="none", **extra)
    return env
