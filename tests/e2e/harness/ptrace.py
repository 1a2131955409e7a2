# SPDX-License-Identifier: MIT
"""The program's main thread held still and let go with ptrace, to look at
the window while the work is in progress."""
import ctypes
import os
import signal
import time

_libc = ctypes.CDLL(None, use_errno=True)
_libc.ptrace.argtypes = (ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p)
_libc.ptrace.restype = ctypes.c_long
PTRACE_DETACH, PTRACE_SYSCALL, PTRACE_SEIZE, PTRACE_INTERRUPT = 17, 24, 0x4206, 0x4207
# A stop at a system call reports SIGTRAP | 0x80, told apart from a signal's.
PTRACE_O_TRACESYSGOOD = 1
WALL = 0x40000000


class MainThread:
    """The program's main thread, held still and let go with ptrace; its
    other threads run on. While it is held nothing else may wait for the
    process (the stop would be taken for the end)."""

    def __init__(self, pid):
        self.pid = pid
        self.held = False
        self.signal = 0  # a signal the thread was stopped on its way to take

    def _ptrace(self, request, data=0):
        if _libc.ptrace(request, self.pid, None, ctypes.c_void_p(data)) != 0:
            error = ctypes.get_errno()
            raise OSError(error, f"ptrace {request:#x} on {self.pid}: {os.strerror(error)}")

    def _wait(self, flags=0):
        """Takes the thread's next stop; False (with WNOHANG) while it runs
        on. A signal it was stopped on its way to take is kept, to be given to
        it when it goes on."""
        tid, status = os.waitpid(self.pid, WALL | flags)
        if tid == 0:
            return False
        if not os.WIFSTOPPED(status):
            raise RuntimeError(f"the program ended instead of stopping (status {status:#x})")
        stop = os.WSTOPSIG(status)
        self.signal = 0 if status >> 16 or stop == signal.SIGTRAP | 0x80 else stop
        return True

    def hold(self):
        self._ptrace(PTRACE_SEIZE, PTRACE_O_TRACESYSGOOD)
        self._ptrace(PTRACE_INTERRUPT)
        self._wait()
        self.held = True

    def release(self):
        if self.held:
            self.held = False
            self._ptrace(PTRACE_DETACH, self.signal)

    def _state(self):
        """The thread's scheduler state letter."""
        with open(f"/proc/{self.pid}/task/{self.pid}/stat") as f:
            return f.read().rpartition(")")[2].split()[0]

    def step(self, timeout=30):
        """Lets the held thread run to its next system call (its entry or its
        return) and holds it there, or where it sleeps in that call (waiting
        for another thread). The kernel stops it at the call, however long the
        test takes to look: on a busy machine a thread let go until the test
        saw it run could run on through the whole of a short piece of work."""
        self.held = False
        self._ptrace(PTRACE_SYSCALL, self.signal)
        deadline = time.monotonic() + timeout
        while not self._wait(os.WNOHANG):
            if self._state() not in ("R", "t", "T"):
                # Asleep in the call: held there (a stop at its return that
                # comes first leaves the hold for the next step, a step of nothing).
                self._ptrace(PTRACE_INTERRUPT)
                self._wait()
                break
            if time.monotonic() > deadline:
                raise TimeoutError(f"the main thread of {self.pid} came to no system call in {timeout} s")
            time.sleep(0.0002)
        self.held = True

    def _window_thread(self):
        """The window's thread: the first the program starts, before the
        toolkit or the work start theirs. Told by its start, not by the
        smallest id: ids wrap round on a busy machine, and a worker started
        later may get a smaller one. Among threads started in the same tick,
        the one named as the program (the toolkit names its own)."""
        def started(tid):
            try:
                with open(f"/proc/{self.pid}/task/{tid}/stat") as f:
                    stat = f.read()
            except (FileNotFoundError, ProcessLookupError):
                return None  # ended meanwhile (a thread that ends while read is ESRCH)
            name = stat[stat.index("(") + 1:stat.rindex(")")]
            return int(stat[stat.rindex(")") + 2:].split()[19]), name != program
        with open(f"/proc/{self.pid}/comm") as f:
            program = f.read().strip()
        found = [(key, tid) for tid in (int(t) for t in os.listdir(f"/proc/{self.pid}/task") if int(t) != self.pid)
                 if (key := started(tid)) is not None]
        return min(found)[1] if found else None

    def _switches(self, tid):
        with open(f"/proc/{self.pid}/task/{tid}/status") as f:
            return int(next(line.split()[1] for line in f if line.startswith("voluntary_ctxt_switches:")))

    def window_goes_on(self, rounds=3, timeout=3):
        """Whether, with this thread held, the window's thread still goes
        round its loop (it wakes for its copy timer many times a second). It
        does not when this thread was held inside a lock that the window's
        thread then waits for (GLib's signal lock, the framebuffer's, the
        list of stdio streams): a hold no real run ever sees, since such a
        lock is held only a moment."""
        tid = self._window_thread()
        if tid is None:
            return False
        start = self._switches(tid)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self._switches(tid) >= start + rounds:
                return True
            time.sleep(0.005)
        return False

