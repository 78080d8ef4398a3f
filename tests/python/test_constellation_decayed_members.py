"""A decayed element set among healthy ones: caching, screening and ephemerides leave it out and name it,
and the healthy members keep the states the `sgp4` package gives them."""
import logging

import numpy as np
import pytest
from sgp4.api import Satrec

import _fixture_data
from tarvelo import bodies, elements
from tarvelo.enums import DevicePreference, TimeSystem
from tarvelo.time import ModifiedJulianDate, TimeSpan

_fixture_data.install()

# From the 2021-05-29 catalogue. COSMOS 1275 DEB (13455) is below one Earth radius from 1.4 days after its
# epoch on: the `sgp4` package gives error 6 at every epoch of the window.
SETS = {
    "13455": ("1 13455U 81053FB  21144.36896043  .24390215 -12843-5  44631-2 0  9996",
              "2 13455  82.8155 214.3512 0014830 284.3339  75.6310 16.32073157 48318"),
    "25544": ("1 25544U 98067A   21149.07106325  .00000442  00000-0  16218-4 0  9993",
              "2 25544  51.6444  77.2731 0003280  43.2730  57.1193 15.48930226285635"),
    "20580": ("1 20580U 90037B   21149.82056888  .00000463  00000-0  17026-4 0  9999",
              "2 20580  28.4688 188.3685 0002475 217.8059 305.2833 15.09649346508444"),
    "43226": ("1 43226U 18022A   21149.45480073  .00000090  00000-0  00000-0 0  9997",
              "2 43226   0.0425 251.2541 0000724 199.9090 182.5606  1.00271815 11915"),
}
DECAYED = "13455"
START = ModifiedJulianDate(59363, 43_200_000_000_000, TimeSystem.UTC)  # 2021-05-29T12:00
END = START + TimeSpan.from_seconds(3 * 3600.0)
STEP = TimeSpan.from_seconds(60.0)


def constellation():
    c = bodies.Constellation()
    for key, lines in SETS.items():
        c[key] = bodies.Satellite.from_tle(elements.TLE(*lines))
    return c


def oracle(key):
    """The `sgp4` package's TEME positions (km) on the window's grid, and whether any epoch failed."""
    satrec = Satrec.twoline2rv(*SETS[key])
    minutes = np.arange(0.0, 180.0 + 1e-9, 1.0)
    errors, positions, _ = satrec.sgp4_array(np.full(minutes.size, 2459363.5), 0.5 + minutes / 1440.0)
    return positions, bool(errors.any())


def test_the_oracle_sees_the_decay():
    assert [oracle(key)[1] for key in SETS] == [key == DECAYED for key in SETS]


def cached(c):
    c.cache_ephemeris(START, END, STEP, True, device=DevicePreference.CPU)
    return {key: np.reshape(c.get_ephemeris_positions(key), (-1, 3)) for key in c.keys()}


def screened(c):
    report = c.get_ca_report_vs_many(START, END, 3000.0, device=DevicePreference.CPU)
    assert report.close_approaches  # the healthy members still meet
    assert all(DECAYED not in (row.primary_id, row.secondary_id) for row in report.close_approaches)
    return {key: np.reshape(c.get_ephemeris_positions(key), (-1, 3)) for key in c.keys()}


def served(c):
    ephemerides = c.get_ephemeris(START, END, STEP)
    return {key: np.array([[s.position.x, s.position.y, s.position.z] for s in e.get_states()])
            for key, e in ephemerides.items()}


@pytest.mark.parametrize("call, purged", [(cached, True), (screened, True), (served, False)])
def test_a_decayed_member_is_left_out_and_named(caplog, call, purged):
    c = constellation()
    with caplog.at_level(logging.WARNING, logger="tarvelo.bodies.constellation"):
        states = call(c)
    assert sorted(states) == sorted(key for key in SETS if key != DECAYED)
    assert (DECAYED in c) is not purged
    removed = [r.getMessage() for r in caplog.records if r.getMessage().startswith("Removed")]
    assert removed == ([f"Removed 1 satellites whose propagation failed: {DECAYED}"] if purged else [])
    minutes = 5 if call is screened else 1  # the screening cache steps five minutes
    for key, positions in states.items():
        np.testing.assert_allclose(positions, oracle(key)[0][::minutes], rtol=0, atol=1e-4)
