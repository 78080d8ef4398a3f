"""A first look at tarvelo: propagate a real element set with SGP4 over a day, on all cores, then find the
close approach of two catalogue satellites."""
import logging

from tarvelo import bodies, elements, propagation, set_thread_count, get_thread_count, time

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

# Two satellites of the public catalogue (2021-05-29) that pass within a kilometre of each other.
a = bodies.Satellite.from_tle(elements.TLE("1 48485U 21040BK  21149.83335648 -.01097817  00000-0 -98676-2 0  9996",
                                           "2 48485  53.0487 121.0938 0001211  60.1816  17.1606 15.70332444  4546",
                                           name="STARLINK-2500"))
b = bodies.Satellite.from_tle(elements.TLE("1 48486U 21040BL  21149.58335648 -.01097846  00000-0 -97085-2 0  9994",
                                           "2 48486  53.0486 122.3274 0001209  64.2976  38.9853 15.70718302  1770",
                                           name="STARLINK-2496"))
start = a.tle.epoch
approach = a.get_close_approach(b, start, start + time.TimeSpan.from_seconds(86400.0), 5.0)
if approach is None:   # no approach within 5 km over the day
    print("no approach within 5 km")
else:
    print(f"closest approach of {approach.primary_id} and {approach.secondary_id}: "
          f"{approach.distance:.3f} km at {approach.epoch.to_iso()}")
