# SPDX-License-Identifier: MIT
"""The program's main thread held still and let go with ptrace, to look at
the window while the work is in progress."""
import ctypes
import os
import time

_libc = ctypes.CDLL(None, use_errno=True)
_libc.ptrace.argtypes = (ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p)
_libc.ptrace.restype = ctypes.c_long
PTRACE_DETACH, PTRACE_SEIZE, PTRACE_INTERRUPT = 17, 0x4206, 0x4207
WALL = 0x40000000


class MainThread:
    """The program's main thread, held still and let go with ptrace; its
    other threads run on. While it is held nothing else may wait for the
    process (the stop would be taken for the end)."""

    def __init__(self, pid):
        self.pid = pid
        self.held = False

    def _ptrace(self, request):
        if _libc.ptrace(request, self.pid, None, None) != 0:
            error = ctypes.get_errno()
            raise OSError(error, f"ptrace {request:#x} on {self.pid}: {os.strerror(error)}")

    def hold(self):
        self._ptrace(PTRACE_SEIZE)
        self._ptrace(PTRACE_INTERRUPT)
        _, status = os.waitpid(self.pid, WALL)
        if not os.WIFSTOPPED(status):
            raise RuntimeError(f"the program ended instead of stopping (status {status:#x})")
        self.held = True

    def release(self):
        if self.held:
            self.held = False
            self._ptrace(PTRACE_DETACH)

    def _state(self):
        """The thread's scheduler state letter and its time on a CPU so far (ns)."""
        with open(f"/proc/{self.pid}/task/{self.pid}/stat") as f:
            state = f.read().rpartition(")")[2].split()[0]
        with open(f"/proc/{self.pid}/task/{self.pid}/schedstat") as f:
            ran = int(f.read().split()[0])
        return state, ran

    def step(self, timeout=30):
        """Lets the held thread run a sliver and holds it again. It is held
        again only once it has really run: its time on a CPU has grown, or it
        has gone to sleep (waiting for another thread). Let go and taken back
        at once, a thread on a busy machine may not get a CPU in between at
        all, and a loop of such steps would make no progress."""
        _, before = self._state()
        self.release()
        deadline = time.monotonic() + timeout
        while True:
            state, ran = self._state()
            if ran != before or state not in ("R", "t", "T"):
                break
            if time.monotonic() > deadline:
                raise TimeoutError(f"the main thread of {self.pid} got no CPU in {timeout} s")
            time.sleep(0.0002)
        self.hold()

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

