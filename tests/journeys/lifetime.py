"""Every program a journey starts ends with it, even when the journey is killed (a time-out of the test
runner): no server or X server is left behind holding a port or a display."""

import ctypes
import signal

PR_SET_PDEATHSIG = 1
_libc = ctypes.CDLL(None, use_errno=True)


def die_with_parent():
    """For Popen's preexec_fn: the child gets SIGKILL when the journey's process ends."""
    _libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
