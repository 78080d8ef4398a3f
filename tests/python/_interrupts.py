"""Ctrl-C sent to a long call from a timer: how long the call ran on after it."""
import _thread
import threading
import time as clock

import pytest


def seconds_to_stop(call, after=0.3):
    """How long `call` ran on after an interrupt sent `after` seconds into it; it must raise KeyboardInterrupt."""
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
