"""PPT3 at the edges of its validity, as SGP4: a decayed state is an error, an epoch more than 100 years
from the element set is refused naming the limit, and a long sweep stops on Ctrl-C."""
import math

import pytest
from sgp4.api import Satrec

import _fixture_data
from tarvelo import bodies, elements, propagation, time
from tarvelo.enums import TimeSystem

_fixture_data.install()

# Sets of the 2021-05-29 catalogue that the `sgp4` package refuses three days after their epochs: below one
# Earth radius (error 6), or with drag that has run the eccentricity out of range (error 1).
DECAYING = {
    "13455": ("1 13455U 81053FB  21144.36896043  .24390215 -12843-5  44631-2 0  9996",
              "2 13455  82.8155 214.3512 0014830 284.3339  75.6310 16.32073157 48318"),
    "18008": ("1 18008U 87043D   21138.66482666  .14744035  84233-5  30192-2 0  9998",
              "2 18008  63.2411  20.5227 0007276 155.9383 204.2124 16.30682275 98079"),
    "46729": ("1 46729U 20073BM  21148.12464446  .78257239  12668-4  53587-3 0  9998",
              "2 46729  53.0411  97.7780 0006244 224.0554 136.8152 16.52992505 35266"),
}
# A geostationary set of the same catalogue: one-day resonant, so PPT3 integrates its resonance half a
# day at a time from the epoch.
GEO = ("1 40746U 15036A   21149.46699383  .00000010  00000-0  00000-0 0  9992",
       "2 40746   0.0087 320.7886 0000022 153.4291 116.0960  1.00272140 21385")
DECAY = "produced a decayed state with radius below one Earth radius"
BOUND = r"is limited to 36525 days \(100 years\) from the element-set epoch"


def ppt3_set(lines):
    """The set re-typed for PPT3 (ephemeris type 3)."""
    line1, line2 = lines
    return elements.TLE(line1[:62] + "3" + line1[63:], line2)


def days_after(epoch, days):
    return time.ModifiedJulianDate(epoch.days + days, epoch.nanoseconds, TimeSystem.UTC)


@pytest.mark.parametrize("key", DECAYING)
def test_a_decaying_set_fails_with_the_decay_and_never_returns_a_state_inside_the_earth(key):
    tle = ppt3_set(DECAYING[key])
    assert Satrec.twoline2rv(*DECAYING[key]).sgp4_tsince(3 * 1440.0)[0] in (1, 6)
    ppt3 = propagation.PPT3(tle)
    for hours in range(0, 73, 3):
        try:
            state = ppt3.get_state_at_epoch(tle.epoch + time.TimeSpan.from_hours(hours))
        except RuntimeError as error:
            assert str(error) == DECAY
            continue
        assert math.hypot(state.position.x, state.position.y, state.position.z) >= 6378.135
    with pytest.raises(RuntimeError, match=f"^{DECAY}$"):
        ppt3.get_state_at_epoch(days_after(tle.epoch, 3))
    satellite = bodies.Satellite.from_tle(tle)
    with pytest.raises(ValueError, match=f"^Satellite {satellite.id} PPT3 propagation {DECAY} when propagated to "):
        satellite.get_state_at_epoch(days_after(tle.epoch, 3))


@pytest.mark.parametrize("days", [36526, -36526, 1_000_000, 2**62])
def test_a_far_epoch_is_refused_naming_the_limit(days):
    tle = ppt3_set(GEO)
    far = time.ModifiedJulianDate(tle.epoch.days + days, tle.epoch.nanoseconds, TimeSystem.UTC)
    # The bare propagator names its element set, the satellite its own id.
    for query in (lambda p: p.get_state_at_epoch(far), lambda p: p.get_states_at_epochs([far])):
        with pytest.raises(RuntimeError, match=f"^Element set {tle.satellite_number} PPT3 propagation {BOUND}"):
            query(propagation.PPT3(tle))
    satellite = bodies.Satellite.from_tle(tle)
    with pytest.raises(ValueError, match=f"^Satellite {satellite.id} PPT3 propagation {BOUND}"):
        satellite.get_state_at_epoch(far)
    # Within the bound the same set answers.
    assert propagation.PPT3(tle).get_state_at_epoch(days_after(tle.epoch, 36524)).velocity is not None


def far_sweep():
    """(PPT3 of the resonant set, a sweep of 1000 epochs 97 to 100 years out, what must read as before):
    each epoch integrates the resonance over a century, seconds of work in all."""
    tle = ppt3_set(GEO)
    epochs = [days_after(tle.epoch, 35500 + k) for k in range(1000)]
    return propagation.PPT3(tle), lambda p: p.get_states_at_epochs(epochs), lambda p: p.tle.line1
