# SPDX-License-Identifier: MIT
"""Waiting without a fixed sleep: polling for a condition, or for one to
hold, and stopping a started process group within a grace time."""
import os
import signal
import subprocess
import time


def wait_for(check, timeout=10.0, interval=0.02, what="a condition"):
    """Polls `check` until it returns something true, and returns that."""
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


def holds_for(check, duration=0.5, interval=0.02):
    """True when `check` stays true for `duration` seconds (for things that
    must not happen, such as a dialog appearing)."""
    deadline = time.monotonic() + duration
    while time.monotonic() < deadline:
        if not check():
            return False
        time.sleep(interval)
    return bool(check())


def stop(process, grace=5):
    if process is None or process.poll() is not None:
        return
    try:
        os.killpg(process.pid, signal.SIGTERM)
    except (ProcessLookupError, PermissionError):
        process.terminate()
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            process.kill()
        process.wait()
