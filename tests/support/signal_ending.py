"""How a script that stands for a program ends as the program did: by the
same signal. ctest tells a try that ended by a signal from one that failed,
and CI fails the run on it even when a second try passed
(scripts/ctest-tries.sh signals); a status of 1 or 134 would read as a
plain failure there."""

import os
import resource
import signal
import sys


def end_by_signal(number):
    """Ends this process by the signal `number`, its output flushed first."""
    sys.stdout.flush()
    sys.stderr.flush()
    # The script's own core is not the program's: none is written.
    resource.setrlimit(resource.RLIMIT_CORE, (0, resource.getrlimit(resource.RLIMIT_CORE)[1]))
    if number not in (signal.SIGKILL, signal.SIGSTOP):
        signal.signal(number, signal.SIG_DFL)
    signal.pthread_sigmask(signal.SIG_UNBLOCK, {number})
    os.kill(os.getpid(), number)
    # A signal whose default is not to end a process.
    sys.exit(128 + number)
