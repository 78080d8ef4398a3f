"""SGP4-XP element sets (ephemeris type 4) through tarvelo.propagation.SGP4."""
import math

import pytest

from tarvelo import elements, propagation, time

# A geostationary set of the SGP4 verification set re-typed as ephemeris type 4:
# agom 0.01 m^2/kg in columns 45-52, no B-term.
GEO_XP = ("1 28626U 05008A   06176.46683397 -.00000205  10000-1  00000-0 4  2190",
          "2 28626   0.0019 286.9433 0000335  13.7918  55.6504  1.00270176  4891")


def norm(v):
    return math.sqrt(v.x * v.x + v.y * v.y + v.z * v.z)


def test_type_four_set_propagates():
    tle = elements.TLE(*GEO_XP)
    sgp4 = propagation.SGP4(tle)
    for days in (0.0, 1.0, -2.0):
        state = sgp4.get_state_at_epoch(tle.epoch + time.TimeSpan.from_days(days))
        assert 42000.0 < norm(state.position) < 42300.0  # geostationary radius
        assert 3.0 < norm(state.velocity) < 3.1


def test_many_epochs_equal_the_loop_of_single_queries():
    tle = elements.TLE(*GEO_XP)
    epochs = [tle.epoch + time.TimeSpan.from_days(d) for d in (-1.0, 0.5, 3.0, 3.25)]
    sweep = propagation.SGP4(tle).get_states_at_epochs(epochs)
    single = propagation.SGP4(tle)
    positions, velocities = list(sweep.positions), list(sweep.velocities)
    for k, epoch in enumerate(epochs):
        one = single.get_state_at_epoch(epoch)
        assert positions[3 * k] == one.position.x
        assert velocities[3 * k + 2] == one.velocity.z


def test_extend_xp_cache_warms_without_changing_results():
    tle = elements.TLE(*GEO_XP)
    warmed, cold = propagation.SGP4(tle), propagation.SGP4(tle)
    assert warmed.extend_xp_cache(time.TimeSpan.from_days(5.0)) is None
    assert warmed.extend_xp_cache(time.TimeSpan.from_days(-5.0)) is None
    target = tle.epoch + time.TimeSpan.from_days(5.0)
    assert warmed.get_state_at_epoch(target).position.y == cold.get_state_at_epoch(target).position.y


def test_failing_offset_is_reported_by_the_query_not_by_extend():
    # A LEO set with an extreme B-term decays within weeks.
    tle = elements.TLE("1 06251U 62025E   06176.82412014  .00008885  00000-0  50000-0 4  3985",
                       "2 06251  58.0579  54.0425 0030035 139.1568 221.1854 15.56387291  6774")
    sgp4 = propagation.SGP4(tle)
    offset = time.TimeSpan.from_days(30.0)
    assert sgp4.extend_xp_cache(offset) is None
    with pytest.raises(RuntimeError, match="^integration failed with error code 4$"):
        sgp4.get_state_at_epoch(tle.epoch + offset)
