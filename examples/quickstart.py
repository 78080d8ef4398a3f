"""A first look at tarvelo: propagate a real element set with SGP4 over a day, on all cores."""
import logging

from tarvelo import elements, propagation, set_thread_count, get_thread_count, time

logging.basicConfig(level=logging.INFO, format="%(levelname)s %(name)s: %(message)s")

# Fix the worker pool's size before any parallel work (0: one worker per logical CPU).
# Native log records, such as the pool's start, reach Python's logging.
set_thread_count(0)

tle = elements.TLE("1 25544U 98067A   08264.51782528 -.00002182  00000-0 -11606-4 0  2927",
                   "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391563537", name="ISS (ZARYA)")
sgp4 = propagation.SGP4(tle)
epochs = [tle.epoch + time.TimeSpan.from_minutes(10.0 * k) for k in range(145)]  # one day, every 10 minutes
ephemeris = sgp4.get_states_at_epochs(epochs)  # one call, evaluated on the worker pool
print(f"{tle.name}: {ephemeris.number_of_states} TEME states (km, km/s) on {get_thread_count()} workers")
for state in ephemeris.get_states()[::12]:
    print(state.epoch.to_iso(), state.position, state.velocity)
