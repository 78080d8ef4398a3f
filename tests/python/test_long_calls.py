"""Long calls report their progress and stop on an interrupt, leaving their objects usable."""
import _thread
import threading
import time as clock
from pathlib import Path

import pytest

import _fixture_data
from tarvelo import bodies, catalogs
from tarvelo.time import TimeSpan

_fixture_data.install()
SUBSET = Path(__file__).resolve().parents[1] / "data" / "constellation" / "screening_subset.txt"


def subset():
    return bodies.Constellation.from_tle_catalog(catalogs.TLECatalog.from_tle_file(str(SUBSET)))


def window(days):
    c = subset()
    start = max(c[key].tle.epoch for key in c.keys())
    return c, start, start + TimeSpan.from_seconds(86400.0 * days)


def vs_one(c, start, end):
    # Uncached members are propagated pair by pair against VANGUARD 1, whose eccentric orbit
    # crosses every shell: seconds of work in many small items.
    return c.get_ca_report_vs_one(c["5"], start, end, 10.0)


def test_a_long_call_logs_its_progress(run_fresh):
    # A fresh interpreter: the bridge keeps each logger's level from its first record.
    out = run_fresh(f"""
        import logging, os, sys
        os.environ["TARVELO_PROGRESS_INTERVAL"] = "0.05"
        logging.basicConfig(level=logging.INFO, stream=sys.stdout, format="%(name)s|%(message)s")
        sys.path.insert(0, {str(Path(__file__).resolve().parent)!r})
        import test_long_calls as t
        c, start, end = t.window(10)
        t.vs_one(c, start, end)
    """)
    progress = [line.split("|", 1)[1] for line in out.splitlines()
                if line.startswith("tarvelo.parallel|Constellation.")]
    assert progress, out
    assert all(m.startswith("Constellation.get_ca_report_vs_one: ") and "% done, " in m and "s elapsed" in m
               for m in progress), progress
    assert any("remaining" in m for m in progress), progress


def interrupt_after(seconds):
    fired = []

    def fire():
        fired.append(clock.monotonic())
        _thread.interrupt_main()

    timer = threading.Timer(seconds, fire)
    timer.start()
    return timer, fired


@pytest.mark.parametrize("call", ["screen", "cache"])
def test_an_interrupt_stops_a_long_call_within_a_second(call):
    c, start, end = window(120)
    before = (c.ephemeris_cache_start, c.ephemeris_cache_end, len(c))
    timer, fired = interrupt_after(0.3)
    with pytest.raises(KeyboardInterrupt):
        try:
            if call == "screen":
                vs_one(c, start, end)
            else:
                c.cache_ephemeris(start, end, TimeSpan.from_seconds(10.0))
        finally:
            stopped = clock.monotonic()
            timer.cancel()
    assert fired and stopped - fired[0] < 1.0
    # The object is as before and still serves.
    assert (c.ephemeris_cache_start, c.ephemeris_cache_end, len(c)) == before
    short = vs_one(c, start, start + TimeSpan.from_seconds(600.0))
    assert short.start == start
