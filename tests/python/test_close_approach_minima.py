"""A constellation screen reports each pair's true minimum whatever caches exist: none, a catalogue
screened before on its own 300 s caches beside an outside satellite cached at 60 s, a cache in
ITRF or in TEME. The truth is the sgp4 package's, scanned every second and then every millisecond
around the least range."""
import numpy as np
import pytest
from sgp4.api import Satrec

import _fixture_data
from tarvelo import bodies, catalogs, elements
from tarvelo.enums import ReferenceFrame, TimeSystem
from tarvelo.time import ModifiedJulianDate, TimeSpan

_fixture_data.install()

MJD = 59363
DAY = ModifiedJulianDate(MJD, 0, TimeSystem.UTC)
# Pairs of the catalogue of 2021-05-29 whose minima the models of coarse caches moved by 40 m to
# 130 m or by a minute and more, and the start of two hours around each minimum (seconds after
# 2021-05-29T00:00 UTC).
PAIRS = {
    "eccentric crossing": (
        ("1 03938U 68097BS  21149.20240919  .00000275  00000-0  20438-3 0  9991",
         "2 03938  63.0217 358.5343 1109270 186.2496 296.8418 12.52405045339552"),
        ("1 14556U 81053JL  21149.47967631  .00000382  00000-0  42174-3 0  9992",
         "2 14556  83.0142 235.0566 0134908  10.2924 359.9809 13.65789735859932"),
        111600.0),
    "co-orbiting": (
        ("1 48277U 21036B   21149.83335648 -.00008822  00000-0 -58501-4 0  9992",
         "2 48277  53.0524  16.5054 0001202 102.8659 340.6280 15.73195614  5590"),
        ("1 48280U 21036E   21149.83335648 -.00808290  00000-0 -63134-2 0  9999",
         "2 48280  53.0543  16.5056 0001142  98.4814 346.8931 15.73263301  5593"),
        5656.0),
}
THRESHOLD_KM = 10.0


def truth(a, b, start, end):
    sa, sb = Satrec.twoline2rv(*a), Satrec.twoline2rv(*b)

    def ranges(seconds):
        jd = np.full_like(seconds, 2400000.5 + MJD)
        _, ra, _ = sa.sgp4_array(jd, seconds / 86400.0)
        _, rb, _ = sb.sgp4_array(jd, seconds / 86400.0)
        return np.linalg.norm(ra - rb, axis=1)
    coarse = np.arange(start, end, 1.0)
    t = coarse[np.argmin(ranges(coarse))]
    fine = np.arange(t - 2.0, t + 2.0, 1e-3)
    d = ranges(fine)
    return d.min(), fine[np.argmin(d)]


def catalogue(*sets):
    catalog = catalogs.TLECatalog("pairs")
    for lines in sets:
        catalog.add_tle(elements.TLE(*lines))
    return bodies.Constellation.from_tle_catalog(catalog)


def at(seconds):
    return DAY + TimeSpan.from_seconds(seconds)


def vs_one_nothing_cached(a, b, start, end):
    return catalogue(b).get_ca_report_vs_one(bodies.Satellite.from_tle(elements.TLE(*a)), start, end, THRESHOLD_KM)


def vs_one_after_a_catalogue_screen(a, b, start, end):
    c = catalogue(b)
    c.get_ca_report_vs_many(start, end, THRESHOLD_KM)
    outside = bodies.Satellite.from_tle(elements.TLE(*a))
    outside.cache_ephemeris(start, end, TimeSpan.from_seconds(60.0))
    return c.get_ca_report_vs_one(outside, start, end, THRESHOLD_KM)


def vs_many_cached_in(frame):
    def screen(a, b, start, end):
        c = catalogue(a, b)
        c.cache_ephemeris(start, end, TimeSpan.from_seconds(60.0), reference_frame=frame)
        return c.get_ca_report_vs_many(start, end, THRESHOLD_KM)
    return screen


def vs_many_uncached(a, b, start, end):
    return catalogue(a, b).get_ca_report_vs_many(start, end, THRESHOLD_KM)


SCREENS = {
    "vs one, nothing cached": vs_one_nothing_cached,
    "vs one, catalogue screened before, outside cached at 60 s": vs_one_after_a_catalogue_screen,
    "vs many, cached in ITRF": vs_many_cached_in(ReferenceFrame.ITRF),
    "vs many, cached in TEME": vs_many_cached_in(ReferenceFrame.TEME),
    "vs many, uncached": vs_many_uncached,
}


@pytest.mark.parametrize("pair", PAIRS.values(), ids=PAIRS.keys())
@pytest.mark.parametrize("screen", SCREENS.values(), ids=SCREENS.keys())
def test_a_minimum_does_not_depend_on_the_caches(screen, pair):
    a, b, from_seconds = pair
    distance, seconds = truth(a, b, from_seconds, from_seconds + 7200.0)
    [row] = screen(a, b, at(from_seconds), at(from_seconds + 7200.0)).close_approaches
    assert row.distance == pytest.approx(distance, abs=0.005)
    assert (row.epoch - DAY).in_seconds() == pytest.approx(seconds, abs=0.5)
