"""Coverage grids and sensor placement against an independent brute force: the sgp4 package
propagates three catalogue element sets (LEO, MEO, GEO) every second over a day, the TEME
positions are turned Earth-fixed by the IAU 1982 sidereal angle, and each site's visibility runs
(geocentric elevation above the mask) give the windows every metric is built from."""
import math

import numpy as np
import pytest

import _fixture_data
from tarvelo import bodies, elements, events
from tarvelo.enums import CoverageMetric, TimeSystem
from tarvelo.time import ModifiedJulianDate, TimeSpan

_fixture_data.install()

from sgp4.api import Satrec  # noqa: E402
from skyfield.sgp4lib import TEME_to_ITRF  # noqa: E402

# Catalogue of 2021-05-29 (ISS, NAVSTAR 43, a geostationary satellite) with the epoch field moved
# to 2017 day 15, inside the fixture Earth-orientation tables.
LINES = {
    "25544": ("1 25544U 98067A   17015.07106325  .00000442  00000-0  16218-4 0  9993",
              "2 25544  51.6444  77.2731 0003280  43.2730  57.1193 15.48930226285635"),
    "24876": ("1 24876U 97035A   17015.45494408  .00000045  00000-0  00000-0 0  9995",
              "2 24876  55.4718 170.6524 0047801  53.8089 306.6741  2.00562661174958"),
    "25924": ("1 25924U 99053A   17015.50661095 -.00000128  00000-0  00000-0 0  9999",
              "2 25924   0.0238   8.1079 0003031  56.5347 163.9720  1.00271694 79351"),
}
T0 = ModifiedJulianDate(57768, 0, TimeSystem.UTC)  # 2017-01-15T00:00:00Z
JD0 = 2457768.5
DAY = 86400
MASK = math.radians(10.0)
STEP = TimeSpan.from_seconds(60)
END = T0 + TimeSpan.from_seconds(DAY)
SITES = [(f"s{i}{j}", lat, lon) for i, lat in enumerate((-60.0, -30.0, 0.0, 30.0, 60.0))
         for j, lon in enumerate((-160.0, -80.0, 0.0, 80.0, 160.0))]


def site(name, lat, lon):
    g = elements.GeodeticPosition(math.radians(lat), math.radians(lon), 0.0)
    g.id = name
    return g


def sensor(elevation_mask=MASK):
    # A tiny field of view, which coverage lifts to a steerable pi.
    s = bodies.Sensor()
    s.constraints = bodies.SensorConstraints(maximum_target_angle=1e-3, minimum_earth_angle=math.pi / 2 + elevation_mask)
    return s


def constellation(numbers=LINES):
    c = bodies.Constellation()
    for number in numbers:
        c.add_satellite(number, bodies.Satellite.from_tle(elements.TLE(*LINES[number])))
    return c


def earth_fixed(lat, lon):
    """WGS-84 geodetic to Earth-fixed km."""
    a, f = 6378.137, 1.0 / 298.257223563
    e2 = f * (2.0 - f)
    phi, lam = math.radians(lat), math.radians(lon)
    n = a / math.sqrt(1.0 - e2 * math.sin(phi) ** 2)
    return np.array([n * math.cos(phi) * math.cos(lam), n * math.cos(phi) * math.sin(lam), (1.0 - e2) * n * math.sin(phi)])


def gmst82(seconds):
    """IAU 1982 Greenwich mean sidereal angle (rad), UTC standing in for UT1."""
    t = (JD0 - 2451545.0 + seconds / DAY) / 36525.0
    s = 67310.54841 + (876600.0 * 3600.0 + 8640184.812866) * t + 0.093104 * t * t - 6.2e-6 * t ** 3
    return np.mod(s * (2.0 * math.pi / DAY), 2.0 * math.pi)


def runs(mask):
    """(start, end) seconds of the True runs that the access search can see: it samples every
    60 s from the window start, so a run that holds no sample (a grazing pass of under a minute
    between two samples) is invisible to it by construction and left out here too."""
    edges = np.flatnonzero(np.diff(np.concatenate(([0], mask.astype(np.int8), [0]))))
    return [(a, b) for a, b in zip(edges[::2], edges[1::2] - 1) if b // 60 > (a - 1) // 60 or b == DAY]


def earth_fixed_track(number):
    seconds = np.arange(DAY + 1, dtype=float)
    _, r, _ = Satrec.twoline2rv(*LINES[number]).sgp4_array(np.full(seconds.size, JD0), seconds / DAY)
    g = gmst82(seconds)
    c, s = np.cos(g), np.sin(g)
    return np.stack([c * r[:, 0] + s * r[:, 1], -s * r[:, 0] + c * r[:, 1], r[:, 2]], axis=1)


TRACKS = {number: earth_fixed_track(number) for number in LINES}


def brute_windows(lat, lon, number, extra=None):
    """Visibility runs of one satellite over one site: geocentric elevation above the mask (the
    Earth-centre angle above pi/2 + mask), and `extra` (positions, site) -> bool mask if given."""
    o = earth_fixed(lat, lon)
    d = TRACKS[number] - o
    visible = np.arcsin(d @ o / (np.linalg.norm(d, axis=1) * np.linalg.norm(o))) > MASK
    if extra is not None:
        visible &= extra(TRACKS[number], o)
    return runs(visible)


BRUTE = {name: {n: brute_windows(lat, lon, n) for n in LINES} for name, lat, lon in SITES}


def brute_score(windows, metric, min_observations):
    covered = {n: w for n, w in windows.items() if len(w) >= max(1, min_observations)}
    duration = lambda ws: sum(b - a for a, b in ws)
    return {
        "UniqueSatellitesCovered": len(covered),
        "PassCount": sum(len(w) for w in windows.values()),
        "TotalAccessTime": sum(duration(w) for w in windows.values()),
        "UniqueThenAccessTime": sum(duration(w) for w in covered.values()),
    }[metric]


@pytest.mark.parametrize("metric, min_observations", [
    ("PassCount", 1), ("TotalAccessTime", 1), ("UniqueSatellitesCovered", 1), ("UniqueSatellitesCovered", 2),
    ("UniqueThenAccessTime", 2),
])
def test_every_metric_equals_the_brute_force_runs(metric, min_observations):
    grid = constellation().get_coverage_grid(sensor(), [site(*s) for s in SITES], T0, END, STEP,
                                             getattr(CoverageMetric, metric), min_observations)
    assert len(grid) == len(SITES) and grid.latitudes[5] == pytest.approx(-30.0, abs=1e-12)
    assert grid.longitudes[:5] == pytest.approx([-160.0, -80.0, 0.0, 80.0, 160.0], abs=1e-12)
    for (name, _, _), score in zip(SITES, grid.scores):
        windows = BRUTE[name]
        expected = brute_score(windows, metric, min_observations)
        if metric in ("TotalAccessTime", "UniqueThenAccessTime"):
            # Run lengths are counted in whole seconds: each window edge within a second or two.
            tolerance = 2.0 * sum(len(w) for w in windows.values()) + 1e-6
            assert score == pytest.approx(expected, abs=tolerance), name
        else:
            assert score == expected, (name, windows)
    # The instance separates the cases: some sites see the GEO, some do not, and some satellite
    # is seen exactly once somewhere (min_observations 2 then differs from 1).
    assert 0 < sum(bool(BRUTE[s[0]]["25924"]) for s in SITES) < len(SITES)
    assert any(len(w) == 1 for s in SITES for n, w in BRUTE[s[0]].items() if n != "25924")


def brute_covered(name):
    return {n for n, w in BRUTE[name].items() if w}


def test_placement_chooses_the_brute_force_best_sites():
    c = constellation()
    sites = [site(*s) for s in SITES]
    counts = [len(brute_covered(name)) for name, _, _ in SITES]
    report = c.optimize_sensor_locations([sensor(), sensor()], sites, T0, END, STEP)
    best = counts.index(max(counts))  # the earliest of the best
    assert [s.id for s in report.selected_sites] == [SITES[best][0]] * 2
    assert report.covered_satellite_ids == sorted(brute_covered(SITES[best][0]))
    assert report.covered_satellite_count == len(report.covered_satellite_ids)
    assert len(report) == len(report.per_sensor_grids) == 2
    assert report.selected_site_latitudes == [s.latitude for s in report.selected_sites]
    assert report.selected_site_altitudes == [0.0, 0.0]

    multi = c.optimize_sensor_locations([sensor()] * 3, sites, T0, END, STEP, allow_multisite=True)
    chosen = [s.id for s in multi.selected_sites]
    assert len(set(chosen)) == 3
    assert multi.covered_satellite_ids == sorted(set().union(*(brute_covered(name) for name in chosen)))
    assert multi.per_sensor_grids[0].scores == [float(n) for n in counts]

    # One satellite: the grid is the brute-force 0/1 coverage, and its placement agrees.
    geo = bodies.Satellite.from_tle(elements.TLE(*LINES["25924"]))
    grid = geo.get_coverage_grid(sensor(), sites, T0, END, STEP)
    assert grid.scores == [float(bool(BRUTE[name]["25924"])) for name, _, _ in SITES]
    one = geo.optimize_sensor_locations([sensor()], sites, T0, END, STEP)
    assert one.selected_sites[0].id == SITES[grid.scores.index(1.0)][0]
    assert one.covered_satellite_ids == ["25924"]


def test_several_grids_equal_one_call_per_sensor():
    c = constellation()
    sites = [site(*s) for s in SITES[:10]]
    wide = sensor()
    narrow = sensor(0.6)
    for metric in (CoverageMetric.PassCount, CoverageMetric.UniqueThenAccessTime):
        grids = c.get_coverage_grids([wide, narrow], sites, T0, END, STEP, metric)
        singles = [c.get_coverage_grid(s, sites, T0, END, STEP, metric) for s in (wide, narrow)]
        assert [g.scores for g in grids] == [g.scores for g in singles]
        assert grids[0].scores != grids[1].scores
    assert c.get_coverage_grids([], sites, T0, END, STEP) == []
    assert [len(g) for g in c.get_coverage_grids([wide, wide], [], T0, END, STEP)] == [0, 0]
    assert bodies.Constellation().get_coverage_grid(wide, sites, T0, END, STEP).scores == [0.0] * 10


def _grid(body, sites=None, start=T0, end=END, step=STEP):
    return body.get_coverage_grid(sensor(), sites or [site(*SITES[0])], start, end, step)


def _grids(sites=None, start=T0, end=END, step=STEP):
    return constellation().get_coverage_grids([sensor()], sites or [site(*SITES[0])], start, end, step)


def _placement(body, sites=None, start=T0, end=END, step=STEP):
    return body.optimize_sensor_locations([sensor()], sites or [site(*SITES[0])], start, end, step)


NAN_SITES = [site(*SITES[0]), site("bad", math.nan, 0.0)]
# Ends 20 s before the UTC start, written in TT and in TAI: their fields read 49 s and 17 s after it.
TT_END = T0.to_system(TimeSystem.TT) - TimeSpan.from_seconds(20.0)
TAI_END = T0.to_system(TimeSystem.TAI) - TimeSpan.from_seconds(20.0)
LEO = lambda: bodies.Satellite.from_tle(elements.TLE(*LINES["25544"]))  # noqa: E731


# An answer of all zeros would read as "nothing visible": each of these is refused, naming the argument.
@pytest.mark.parametrize("call, text", [
    (lambda: _grid(constellation(), start=END, end=T0),
     r"^end 2017-01-15T00:00:00\.0{9}Z is before start 2017-01-16T00:00:00\.0{9}Z$"),
    (lambda: _grids(start=END, end=T0), "^end .* is before start"),
    (lambda: _placement(constellation(), start=END, end=T0), "^end .* is before start"),
    (lambda: _grid(LEO(), start=END, end=T0), "^end .* is before start"),
    (lambda: _grid(constellation(), end=TT_END), r"^end 2017-01-15T00:00:49\.184000000 TT is before start "
                                                 r"2017-01-15T00:00:00\.0{9}Z$"),
    (lambda: _grid(LEO(), end=TAI_END), "^end .* is before start"),
    (lambda: _grids(end=TT_END), "^end .* is before start"),
    (lambda: _placement(constellation(), end=TAI_END), "^end .* is before start"),
    (lambda: _placement(LEO(), end=TT_END), "^end .* is before start"),
    (lambda: _grid(constellation(), step=TimeSpan(0, 0)), "^step must be positive, got 0 s$"),
    (lambda: _grids(step=TimeSpan(0, 0)), "^step must be positive"),
    (lambda: _placement(LEO(), step=TimeSpan(0, 0)), "^step must be positive"),
    (lambda: _grid(constellation(), step=TimeSpan(0, 1)), r"^step 0.000000001 s over the 86400 s window makes more than "
                                                          r"4194304 samples per target$"),
    (lambda: _grid(constellation(), NAN_SITES), r"^sites\[1\] \('bad'\) has a latitude that is not finite"),
    (lambda: _grids(NAN_SITES), r"^sites\[1\] \('bad'\) has a latitude"),
    (lambda: _placement(constellation(), NAN_SITES), r"^sites\[1\] \('bad'\) has a latitude"),
    (lambda: _grid(LEO(), NAN_SITES), r"^sites\[1\] \('bad'\) has a latitude"),
    (lambda: LEO().get_horizon_access_report([site(*SITES[0])], T0, END, math.nan, STEP),
     "^min_elevation must be a number, got NaN$"),
    (lambda: constellation().get_horizon_access_report([site(*SITES[0])], T0, END, math.nan, STEP),
     "^min_elevation must be a number"),
    (lambda: site(*SITES[0]).get_horizon_access_report(LEO(), T0, END, math.nan, STEP),
     "^min_elevation must be a number"),
    (lambda: LEO().get_horizon_access_report(NAN_SITES, T0, END, MASK, STEP),
     r"^observers\[1\] \('bad'\) has a latitude that is not finite"),
    (lambda: constellation().get_horizon_access_report(NAN_SITES, T0, END, MASK, STEP),
     r"^observers\[1\] \('bad'\) has a latitude"),
    (lambda: site("bad", 0.0, math.inf).get_horizon_access_report(LEO(), T0, END, MASK, STEP),
     r"^site\[0\] \('bad'\) has a longitude that is not finite"),
])
def test_bad_arguments_are_refused_not_scored_zero(call, text):
    with pytest.raises(ValueError, match=text):
        call()


# (4 pi)^3 k with the Boltzmann constant of the 2019 SI, and the bistatic radar equation:
# (Rt Rr)max^2 = P Gr lambda^2 sigma / ((4 pi)^3 k T B L S) (Willis, Bistatic Radar, ch. 4).
FOUR_PI_CUBED_K = (4.0 * math.pi) ** 3 * 1.380649e-23


def test_bistatic_grid_follows_the_range_product_bound():
    assert FOUR_PI_CUBED_K == pytest.approx(2.739762233112273e-20, rel=1e-15)
    tx_lat, tx_lon, tx_mask = 30.0, 0.0, math.radians(5.0)
    transmitter = bodies.Transmitter(site("tx", tx_lat, tx_lon), 4e10, 1e8, tx_mask)
    budget = bodies.BistaticLinkBudget(1000.0, 290.0, 1e6, 2.0, 10.0, 1.0)
    wavelength = 299792458.0 / 1e8
    bound = math.sqrt(4e10 * 1000.0 * wavelength ** 2 * 1.0
                      / (FOUR_PI_CUBED_K * 290.0 * 1e6 * 2.0 * 10.0) * 1e-12)  # km^2
    tx = earth_fixed(tx_lat, tx_lon)

    sites = [s for s in SITES if abs(s[1]) <= 30.0 and abs(s[2]) <= 80.0]
    leo = bodies.Satellite.from_tle(elements.TLE(*LINES["25544"]))
    grid = leo.get_coverage_grid(sensor(), [site(*s) for s in sites], T0, END, STEP, CoverageMetric.PassCount,
                                 transmitters=[transmitter], link_budget=budget)
    seconds = leo.get_coverage_grid(sensor(), [site(*s) for s in sites], T0, END, STEP,
                                    CoverageMetric.TotalAccessTime, 1, [transmitter], budget)
    clipped = 0
    for (name, lat, lon), passes, total in zip(sites, grid.scores, seconds.scores):
        def lit(track, o):
            rt = track - tx
            elevation = np.arcsin(rt @ tx / (np.linalg.norm(rt, axis=1) * np.linalg.norm(tx)))
            product = np.linalg.norm(rt, axis=1) * np.linalg.norm(track - o, axis=1)
            return (elevation >= tx_mask) & (product <= bound)

        windows = brute_windows(lat, lon, "25544", lit)
        assert passes == len(windows), (name, windows)
        assert total == pytest.approx(sum(b - a for a, b in windows), abs=2.0 * len(windows) + 1e-6), name
        clipped += len(BRUTE[name]["25544"]) - len(windows)
    assert clipped > 0  # the bound removes passes that the plain elevation mask keeps
    # Without a link budget, or without transmitters, the grid is the monostatic one.
    mono = leo.get_coverage_grid(sensor(), [site(*s) for s in sites], T0, END, STEP, CoverageMetric.PassCount)
    assert mono.scores == [float(len(BRUTE[s[0]]["25544"])) for s in sites]
    assert leo.get_coverage_grid(sensor(), [site(*s) for s in sites], T0, END, STEP, CoverageMetric.PassCount,
                                 transmitters=[transmitter]).scores == mono.scores
    assert leo.get_coverage_grid(sensor(), [site(*s) for s in sites], T0, END, STEP, CoverageMetric.PassCount,
                                 link_budget=budget).scores == mono.scores
    assert len(leo.get_coverage_grid(sensor(), [], T0, END, STEP, transmitters=[transmitter],
                                     link_budget=budget)) == 0


def test_refusals_and_argument_errors():
    leo = bodies.Satellite.from_tle(elements.TLE(*LINES["25544"]))
    sites = [site(*s) for s in SITES[:2]]
    cases = [
        (dict(sensors=[], sites=[]), "optimize_sensor_locations requires at least one sensor"),
        (dict(sensors=[sensor()], sites=[]), "optimize_sensor_locations requires at least one candidate site"),
        (dict(sensors=[sensor()] * 3, sites=sites, allow_multisite=True),
         r"multisite placement needs at least as many sites \(2\) as sensors \(3\)"),
    ]
    for body in (leo, constellation(["25544"])):
        for kwargs, text in cases:
            with pytest.raises(ValueError, match=f"^{text}$"):
                body.optimize_sensor_locations(start=T0, end=T0 + STEP, step=STEP, **kwargs)
    # The sensor x site records are bounded before anything is scored or allocated.
    many = [site("m", 0.0, 0.0)] * 4096
    with pytest.raises(ValueError, match=r"^sites: 4097 sensors x 4096 sites exceed the limit of 16777216"):
        leo.optimize_sensor_locations([sensor()] * 4097, many, T0, T0 + STEP, STEP)
    with pytest.raises(ValueError, match=r"^sites: 4097 sensors x 4096 sites exceed"):
        constellation(["25544"]).get_coverage_grids([sensor()] * 4097, many, T0, T0 + STEP, STEP)
    with pytest.raises(TypeError, match="metric"):
        leo.get_coverage_grid(sensor(), sites, T0, END, STEP, "PassCount")
    with pytest.raises(TypeError, match="sensors"):
        leo.optimize_sensor_locations([sensor(), "x"], sites, T0, END, STEP)
    with pytest.raises(TypeError, match="sites"):
        leo.get_coverage_grid(sensor(), "abc", T0, END, STEP)
    with pytest.raises(OverflowError, match="out of range integral type conversion attempted"):
        leo.get_coverage_grid(sensor(), sites, T0, END, STEP, min_observations=-1)
    for cls in (events.CoverageGrid, events.SensorPlacementReport):
        with pytest.raises(TypeError, match=f"cannot create 'tarvelo.events.{cls.__name__}' instances"):
            cls()
    # The satellite's own ephemeris failure comes first, even with an empty sensor list.
    with pytest.raises(ValueError, match="step|Step"):
        leo.optimize_sensor_locations([], sites, T0, END, TimeSpan.from_seconds(0))


def test_a_land_grid_is_scored_and_three_sensors_are_placed_on_land():
    # The operator's path: candidate sites from the land mask, one sensor's grid against the
    # constellation, then three sensors placed on distinct land sites.
    c = constellation()
    sites = elements.GeodeticGrid.global_land(30.0)
    assert sites and all(elements.is_land(s.latitude, s.longitude) for s in sites)
    grid = c.get_coverage_grid(sensor(), sites, T0, END, STEP)
    assert len(grid.scores) == len(sites) and max(grid.scores) > 0
    report = c.optimize_sensor_locations([sensor()] * 3, sites, T0, END, STEP, allow_multisite=True)
    chosen = [(s.latitude, s.longitude) for s in report.selected_sites]
    assert len(set(chosen)) == 3 and all(p in [(s.latitude, s.longitude) for s in sites] for p in chosen)
    assert report.covered_satellite_ids == sorted(LINES)


def test_the_callers_step_decides_which_short_passes_are_found():
    # Equatorial sites where the ISS rises above a 35 degree mask for under a minute, between two
    # samples of a 60 s scan. Oracle: sgp4 every second, turned Earth-fixed by skyfield.
    mask = math.radians(35.0)
    seconds = np.arange(DAY + 1, dtype=float)
    _, r, v = Satrec.twoline2rv(*LINES["25544"]).sgp4_array(np.full(seconds.size, JD0), seconds / DAY)
    track = TEME_to_ITRF(JD0 + seconds / DAY, r.T, v.T)[0].T
    longitudes = (-133.0, -62.0, -12.0, 0.0, 26.0, 144.0)
    fine = 5

    def oracle(lon):
        o = earth_fixed(0.0, lon)
        d = track - o
        visible = np.arcsin(d @ o / (np.linalg.norm(d, axis=1) * np.linalg.norm(o))) > mask
        edges = np.flatnonzero(np.diff(np.concatenate(([0], visible.astype(np.int8), [0]))))
        return list(zip(edges[::2], edges[1::2] - 1))

    def held(windows, step, margin=0):  # the runs holding a sample of a scan every `step` s, `margin` s inside
        return [(a, b) for a, b in windows if (b - margin) // step > (a + margin - 1) // step]

    runs = {lon: oracle(lon) for lon in longitudes}
    # Each run holds a fine sample a second inside its edges, or none a second outside them: the
    # models may disagree on the edges by a fraction of a second, not on which runs are found.
    assert all(len(held(ws, fine, 1)) == len(held(ws, fine, -1)) for ws in runs.values())
    assert sum(len(held(ws, fine)) for ws in runs.values()) > sum(len(held(ws, 60)) for ws in runs.values())

    leo = bodies.Satellite.from_tle(elements.TLE(*LINES["25544"]))
    sites = [site(f"e{lon:g}", 0.0, lon) for lon in longitudes]
    for metric in (CoverageMetric.PassCount, CoverageMetric.TotalAccessTime):
        grid = leo.get_coverage_grid(sensor(mask), sites, T0, END, TimeSpan.from_seconds(fine), metric)
        for lon, score in zip(longitudes, grid.scores):
            windows = held(runs[lon], fine)
            if metric == CoverageMetric.PassCount:
                assert score == len(windows), lon
            else:
                assert score == pytest.approx(sum(b - a for a, b in windows), abs=2.0 * len(windows) + 1e-6), lon
