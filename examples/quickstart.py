"""A first look at tarvelo: the worker pool and native log records in Python's logging."""
import logging

import tarvelo

logging.basicConfig(level=logging.INFO, format="%(levelname)s %(name)s: %(message)s")

# Fix the worker pool's size before any parallel work; the pool starts now and logs it.
tarvelo.set_thread_count(2)
print("worker threads:", tarvelo.get_thread_count())
print("native log level:", tarvelo.get_native_log_level())
print("time systems:", [str(s) for s in (tarvelo.enums.TimeSystem.UTC, tarvelo.enums.TimeSystem.TT)])
