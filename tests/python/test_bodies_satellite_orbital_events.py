"""Apsis, tangent and node epochs of element-set satellites against a brute-force scan by `sgp4`."""
from pathlib import Path

import numpy as np
import pytest
from sgp4.api import WGS72, Satrec

import _fixture_data
from tarvelo import bodies, elements

_fixture_data.install()
SETS = (Path(__file__).resolve().parents[1] / "data" / "satellite" / "orbital_events.tle").read_text().splitlines()
NAMES = [SETS[i][2:] for i in range(0, len(SETS), 3)]


def element_set(name):
    i = 3 * NAMES.index(name)
    return SETS[i + 1], SETS[i + 2]


class Scan:
    """The `sgp4` package's TEME states every second over two orbits from the set's epoch."""

    def __init__(self, line1, line2):
        self.satrec = Satrec.twoline2rv(line1, line2, WGS72)
        period = 2 * np.pi / self.satrec.no_kozai * 60.0
        self.seconds = np.arange(0.0, 2 * period, 1.0)
        jd = np.full(self.seconds.shape, self.satrec.jdsatepoch)
        _, self.r, self.v = self.satrec.sgp4_array(jd, self.satrec.jdsatepochF + self.seconds / 86400.0)

    def first_crossing(self, event, rising, falling):
        """Seconds to the first wanted sign change of `event(r, v)`, its bracketing second
        bisected to 1 us."""
        f = event(self.r, self.v)
        wanted = (rising & (f[:-1] < 0) & (f[1:] >= 0)) | (falling & (f[:-1] > 0) & (f[1:] <= 0))
        k = np.flatnonzero(wanted)[0]
        lo, hi = self.seconds[k], self.seconds[k + 1]
        while hi - lo > 1e-6:
            mid = (lo + hi) / 2
            _, r, v = self.satrec.sgp4_tsince(mid / 60.0)
            if np.sign(event(np.array([r]), np.array([v]))[0]) == np.sign(f[k]):
                lo = mid
            else:
                hi = mid
        return (lo + hi) / 2


def radial(r, v):
    return (r * v).sum(axis=1)


def height(r, v):
    return r[:, 2]


# (method, event, rising, falling): perigee and the ascending node rise through zero.
SEARCHES = [
    ("get_next_perigee_epoch", radial, True, False),
    ("get_next_apogee_epoch", radial, False, True),
    ("get_next_tangent_epoch", radial, True, True),
    ("get_next_ascending_node_epoch", height, True, False),
    ("get_next_descending_node_epoch", height, False, True),
    ("get_next_node_epoch", height, True, True),
]


@pytest.mark.parametrize("name", NAMES)
def test_event_epochs_agree_with_a_brute_force_scan(name):
    # The near-circular orbits (ISS, HST, GOES 5) came out up to 150 s off before: a Newton
    # step on the two-body slope of r.v, which is small and perturbed there.
    line1, line2 = element_set(name)
    scan = Scan(line1, line2)
    tle = elements.TLE(line1, line2)
    for method, event, rising, falling in SEARCHES:
        found = getattr(bodies.Satellite.from_tle(tle), method)()
        expected = scan.first_crossing(event, rising, falling)
        assert (found - tle.epoch).in_seconds() == pytest.approx(expected, abs=0.01), method
