"""Ctrl-C sent to a long call from a timer: how long the call ran on after it."""
import _thread
import os
import subprocess
import sys
import threading
import time as clock

import pytest


def seconds_to_stop(call, after=0.3, from_child=False):
    """How long `call` ran on after an interrupt sent `after` seconds into it; it must raise KeyboardInterrupt.
    With `from_child`, a child process sends this process a SIGINT, as a shell's Ctrl-C does."""
    if from_child:
        return _seconds_to_stop_a_signal(call, after)
    fired = []

    def fire():
        fired.append(clock.monotonic())
        _thread.interrupt_main()

    timer = threading.Timer(after, fire)
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        try:
            call()
        finally:
            stopped = clock.monotonic()
            timer.cancel()
    assert fired
    return stopped - fired[0]


def _seconds_to_stop_a_signal(call, after):
    # The child reads the system-wide monotonic clock as it sends the signal, so the time the call ran on
    # is measured from the signal, not from the child's start-up.
    child = subprocess.Popen([sys.executable, "-c", f"import os, signal, time\ntime.sleep({after})\n"
                              f"print(time.monotonic(), flush=True)\nos.kill({os.getpid()}, signal.SIGINT)"],
                             stdout=subprocess.PIPE, text=True)
    try:
        with pytest.raises(KeyboardInterrupt):
            try:
                call()
            finally:
                stopped = clock.monotonic()
    finally:
        sent, _ = child.communicate(timeout=60)
    return stopped - float(sent)
