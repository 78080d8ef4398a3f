"""Access reports from Python: hand-built reports, horizon passes against skyfield and the sgp4
package, sensor-access windows against a brute-force scan of the gates, and argument errors."""
import logging
import math

import numpy as np
import pytest

import _fixture_data
from tarvelo import bodies, elements, events
from tarvelo.enums import ReferenceFrame, TimeSystem
from tarvelo.time import ModifiedJulianDate, TimeSpan

_fixture_data.install()

skyfield_api = pytest.importorskip("skyfield.api")
from sgp4.api import Satrec  # noqa: E402
from skyfield.sgp4lib import TEME_to_ITRF  # noqa: E402

# Real element sets (catalogue of 2021-05-29) with the epoch field moved to 2017 day 15, inside
# the fixture Earth-orientation tables.
LINES = {
    "25544": ("1 25544U 98067A   17015.07106325  .00000442  00000-0  16218-4 0  9993",
              "2 25544  51.6444  77.2731 0003280  43.2730  57.1193 15.48930226285635"),
    "28057": ("1 28057U 03049A   17015.76556818 -.00000016  00000-0  95336-5 0  9990",
              "2 28057  98.5127  93.3993 0000576 106.8261 253.2997 14.35646303922492"),
}
T0 = ModifiedJulianDate(57768, 0, TimeSystem.UTC)  # 2017-01-15T00:00:00Z
DAY = 86400.0


def at(seconds):
    return T0 + TimeSpan.from_seconds(seconds)


def seconds_from_t0(epoch):
    return (epoch - T0).in_seconds()


def satellite(number):
    return bodies.Satellite.from_tle(elements.TLE(*LINES[number]))


def site(name, lat, lon, alt):
    g = elements.GeodeticPosition(math.radians(lat), math.radians(lon), alt)
    g.id = name
    return g


# The GEO element set 43226 (2021-05-29 catalogue) with its epoch moved as the others.
GEO_LINES = ("1 43226U 18022A   17015.45480073  .00000090  00000-0  00000-0 0  9997",
             "2 43226   0.0425 251.2541 0000724 199.9090 182.5606  1.00271815 11915")
SITES = [("boulder", 40.0, -105.3, 1.6), ("perth", -31.9, 115.9, 0.0), ("tromso", 69.6, 18.9, 0.1)]


def test_reports_built_by_hand_start_empty_and_name_their_arguments():
    horizon = events.HorizonAccessReport(T0, at(60), 0, TimeSpan.from_seconds(5))
    assert len(horizon) == 0 and horizon.accesses == [] and horizon.elevation_threshold == 0.0
    for column in ("target_ids", "observer_ids", "start_epochs", "end_epochs", "start_azimuths",
                   "start_elevations", "end_azimuths", "end_elevations"):
        assert getattr(horizon, column) == []
    with pytest.raises(TypeError, match="min_elevation"):
        events.HorizonAccessReport(T0, at(60), "x", TimeSpan.from_seconds(5))
    sensor = events.SensorAccessReport(T0, at(60), bodies.SensorConstraints())
    assert len(sensor) == 0 and sensor.observer_ids == [] and sensor.start_epochs == []
    assert sensor.constraints is not sensor.constraints
    with pytest.raises(TypeError, match="constraints"):
        events.SensorAccessReport(T0, at(60), None)
    backwards = events.SensorAccess("o", "t", at(60), T0)
    assert backwards.start_epoch == at(60) and backwards.end_epoch == T0
    fov = events.FieldOfViewReport(T0, elements.CartesianVector(1, 2, 3), elements.TopocentricElements(1.0, None), 1,
                                   ReferenceFrame.TEME)
    assert len(fov) == 0 and fov.candidates == [] and fov.right_ascensions == [] and fov.fov_angle == 1.0
    with pytest.raises(TypeError, match="sensor_direction"):
        events.FieldOfViewReport(T0, elements.CartesianVector(1, 2, 3), ReferenceFrame.TEME, 1, ReferenceFrame.TEME)
    candidate = events.FieldOfViewCandidate("s", elements.TopocentricElements(0.5, None))
    assert candidate.direction.right_ascension == 0.5 and candidate.direction.declination is None
    state = elements.HorizonState(T0, elements.HorizonElements(0.5, 0.2),
                                  elements.GeodeticPosition(0.1, 0.2, 0.0).get_state_at_epoch(T0, ReferenceFrame.ITRF))
    access = events.HorizonAccess("t", "o", state, state, target_name="")
    assert access.target_name == "" and access.observer_name is None and access.start.elements.azimuth == 0.5


def skyfield_passes(number, sites, mask_deg, seconds):
    """Per site, rise and set times (s from T0) from a 1 s brute-force elevation scan refined by
    bisection, and skyfield's find_events: skyfield's wgs84 sites, the sgp4 package inside."""
    ts = skyfield_api.load.timescale(builtin=True)
    sat = skyfield_api.EarthSatellite(*LINES[number], ts=ts)
    utc = lambda s: ts.utc(2017, 1, 15, 0, 0, s)
    grid = np.arange(0.0, seconds + 1.0)
    # The satellite once for the whole scan (the sgp4 package), turned Earth-fixed by skyfield's
    # TEME-to-ITRF rotation; each site's elevation from it.
    t = utc(grid)
    _, r, v = Satrec.twoline2rv(*LINES[number]).sgp4_array(np.full(grid.size, 2457768.5), grid / DAY)
    positions, _ = TEME_to_ITRF(t.whole, r.T, v.T, fraction_ut1=t.ut1_fraction)
    out = {}
    for name, lat, lon, alt in sites:
        topos = skyfield_api.wgs84.latlon(lat, lon, elevation_m=alt * 1000.0)
        up = np.array([math.cos(math.radians(lat)) * math.cos(math.radians(lon)),
                       math.cos(math.radians(lat)) * math.sin(math.radians(lon)), math.sin(math.radians(lat))])
        d = positions - topos.itrs_xyz.km[:, None]
        above = np.degrees(np.arcsin(up @ d / np.linalg.norm(d, axis=0))) >= mask_deg
        elevation = lambda s: (sat - topos).at(utc(s)).altaz()[0].degrees

        def bisect(lo, hi, rising):
            for _ in range(25):
                mid = 0.5 * (lo + hi)
                if (elevation(mid) >= mask_deg) == rising:
                    hi = mid
                else:
                    lo = mid
            return 0.5 * (lo + hi)

        scan = [bisect(grid[i], grid[i + 1], bool(above[i + 1])) for i in np.flatnonzero(above[1:] != above[:-1])]
        times, kinds = sat.find_events(topos, utc(0.0), utc(seconds), altitude_degrees=mask_deg)
        out[name] = scan, [(t - utc(0.0)) * DAY for t, k in zip(times, kinds) if k != 1]
    return out


@pytest.mark.parametrize("number", ["25544", "28057"])
def test_horizon_passes_match_skyfield_and_a_brute_force_scan(number):
    mask = 10.0
    observers = [site(*s) for s in SITES]
    report = satellite(number).get_horizon_access_report(observers, T0, at(DAY), math.radians(mask),
                                                         TimeSpan.from_seconds(0))
    assert len(report) == len(report.accesses)
    assert report.start_epochs == [a.start.epoch for a in report.accesses]
    assert report.end_azimuths == [a.end.elements.azimuth for a in report.accesses]
    oracle = skyfield_passes(number, SITES, mask, DAY)
    for name, _, _, _ in SITES:
        ours = [(seconds_from_t0(a.start.epoch), seconds_from_t0(a.end.epoch))
                for a in report.accesses if a.observer_id == name]
        scan, skyfield_events = oracle[name]
        edges = [e for window in ours for e in window if 0.0 < e < DAY]
        assert len(edges) == len(scan) == len(skyfield_events), (name, ours, scan, skyfield_events)
        for ours_edge, scan_edge, sky_edge in zip(edges, scan, skyfield_events):
            assert abs(ours_edge - scan_edge) < 1.0, (name, ours_edge, scan_edge)
            assert abs(ours_edge - sky_edge) < 1.0, (name, ours_edge, sky_edge)


def test_site_constellation_and_satellite_reports_agree():
    observers = [site(*s) for s in SITES[:2]]
    mask, hours = math.radians(10.0), TimeSpan.from_seconds(0)
    c = bodies.Constellation()
    for number in LINES:
        c.add_satellite(number, satellite(number))
    merged = c.get_horizon_access_report(observers, T0, at(DAY / 2), mask, hours)
    keys = [(a.target_id, a.observer_id, a.start.epoch.days * DAY + a.start.epoch.nanoseconds * 1e-9)
            for a in merged.accesses]
    assert keys == sorted(keys) and len(keys) > 0
    for number in LINES:
        own = satellite(number).get_horizon_access_report(observers, T0, at(DAY / 2), mask, hours)
        assert [(a.observer_id, a.start.epoch, a.end.epoch) for a in merged.accesses if a.target_id == own.target_ids[0]] \
            == sorted([(a.observer_id, a.start.epoch, a.end.epoch) for a in own.accesses], key=lambda k: k[0])
        single = observers[0].get_horizon_access_report(satellite(number), T0, at(DAY / 2), mask, hours)
        assert single.start_epochs == [a.start.epoch for a in own.accesses if a.observer_id == observers[0].id]
    assert satellite("25544").get_horizon_access_report([], T0, at(60), mask, hours) is None
    with pytest.raises(TypeError, match="observers"):
        satellite("25544").get_horizon_access_report("boulder", T0, at(60), mask, hours)
    with pytest.raises(ValueError, match="start epoch must be <= end epoch"):
        observers[0].get_horizon_access_report(satellite("25544"), at(60), T0, mask, hours)


def test_a_latitude_or_a_mask_in_degrees_is_refused():
    # Paris in degrees, or a 10 degree mask, taken as radians is no place and no mask: the
    # calls refuse them instead of finding no pass.
    refused = r" must lie in \[-pi/2, pi/2\] \(angles are radians\), got "
    with pytest.raises(ValueError, match=f"^latitude{refused}48.8566$"):
        elements.GeodeticPosition(48.8566, 2.3522, 0.035)
    paris, hours = site("paris", 48.8566, 2.3522, 0.035), TimeSpan.from_seconds(0)
    c = bodies.Constellation()
    c.add_satellite("25544", satellite("25544"))
    calls = [lambda mask: satellite("25544").get_horizon_access_report([paris], T0, at(DAY), mask, hours),
             lambda mask: paris.get_horizon_access_report(satellite("25544"), T0, at(DAY), mask, hours),
             lambda mask: c.get_horizon_access_report([paris], T0, at(DAY), mask, hours)]
    for call in calls:
        for degrees in (10.0, -2.0):
            with pytest.raises(ValueError, match=f"^min_elevation{refused}{degrees:g}$"):
                call(degrees)
        assert len(call(math.radians(10.0)).accesses) > 0
    with pytest.raises(ValueError, match=f"^minimum_elevation{refused}10$"):
        bodies.Transmitter(paris, 1e3, 1e8, 10.0)
    # The ends of the range are angles still.
    assert elements.GeodeticPosition(-math.pi / 2, 0.0, 0.0).latitude == -math.pi / 2
    assert len(paris.get_horizon_access_report(satellite("25544"), T0, at(DAY), math.pi / 2, hours)) == 0


def zenith_at(start):
    origin = site("boulder", 40.0, -105.3, 1.6).get_state_at_epoch(start, ReferenceFrame.ITRF)
    return elements.HorizonState(start, elements.HorizonElements(0.0, math.pi / 2), origin)


MASK = math.radians(10.0)
WINDOW_CALLS = [
    pytest.param(lambda start, end: satellite("25544").get_horizon_access_report(
        [site(*SITES[0])], start, end, MASK, TimeSpan.from_seconds(0)), id="satellite-horizon"),
    pytest.param(lambda start, end: site(*SITES[0]).get_horizon_access_report(
        satellite("25544"), start, end, MASK, TimeSpan.from_seconds(0)), id="site-horizon"),
    pytest.param(lambda start, end: zenith_at(start).get_sensor_access_report(
        [], start, end, bodies.SensorConstraints()), id="sensor-access"),
    pytest.param(lambda start, end: bodies.SensorNetwork().schedule(
        [], start, end, events.SensorSchedulingOptions()), id="scheduling-horizon"),
]


# Across time systems the day and nanosecond fields do not order the instants: each window is
# refused when its end is the earlier instant, and accepted when only its fields are earlier.
@pytest.mark.parametrize("call", WINDOW_CALLS)
def test_windows_compare_instants_across_time_systems(call):
    tdb = T0.to_system(TimeSystem.TDB)
    end = tdb - TimeSpan.from_seconds(69.0)  # later fields, earlier instant
    assert (end.days, end.nanoseconds) > (T0.days, T0.nanoseconds)
    with pytest.raises(ValueError, match=r"epoch must be [<>]= "):
        call(T0, end)
    end = at(60)  # earlier fields, later instant
    assert (end.days, end.nanoseconds) < (tdb.days, tdb.nanoseconds)
    call(tdb, end)


def test_plot_data_walks_to_an_end_in_another_time_system():
    c = bodies.Constellation()
    c.add_satellite("25544", satellite("25544"))
    start = T0.to_system(TimeSystem.TDB)  # the UTC end 30 s later has fields 39 s earlier
    rows = dict(c.get_plot_data(start, at(30), TimeSpan.from_seconds(10.0)))["25544"].epochs
    assert rows == [(start + TimeSpan.from_seconds(s)).to_iso() for s in (0, 10, 20, 30)]


def angle(u, v):
    return math.atan2(np.linalg.norm(np.cross(u, v)), float(np.dot(u, v)))


def geodetic_zenith(ground, epoch):
    """The ellipsoid's normal at a site in TEME: the step from the site to the point 1 km above it."""
    above = elements.GeodeticPosition(ground.latitude, ground.longitude, ground.altitude + 1.0)
    return (np.array(above.get_state_at_epoch(epoch).position.as_tuple()) -
            np.array(ground.get_state_at_epoch(epoch).position.as_tuple()))


def test_sensor_access_to_a_catalogue_matches_a_brute_force_scan_of_the_gates():
    c = bodies.Constellation()
    for number in LINES:
        c.add_satellite(number, satellite(number))
    c.cache_ephemeris(T0, at(DAY / 2), TimeSpan.from_seconds(60))
    ground = site("boulder", 40.0, -105.3, 1.6)
    origin = ground.get_state_at_epoch(T0, ReferenceFrame.ITRF)
    zenith = elements.HorizonState(T0, elements.HorizonElements(0.0, math.pi / 2), origin)
    constraints = bodies.SensorConstraints(maximum_target_angle=math.radians(70.0),
                                           minimum_earth_angle=math.pi / 2 + math.radians(10.0))
    report = zenith.get_sensor_access_to_constellation(c, T0, at(DAY / 2), constraints)
    assert report.target_ids == [a.target_id for a in report.accesses]
    assert report.start_epochs == [a.start_epoch for a in report.accesses]
    assert set(report.observer_ids) == {"earth_fixed_observer"}
    # The gates recomputed every second: the 70 degree cone about the zenith of the horizon state (the
    # ellipsoid's normal) and the 10 degree elevation mask above the geocentric horizon.
    for number in LINES:
        arc = c[number].ephemeris
        windows = [(seconds_from_t0(a.start_epoch), seconds_from_t0(a.end_epoch))
                   for a in report.accesses if a.target_id == arc.satellite_id]
        inside = []
        for s in range(0, int(DAY / 2) + 1):
            epoch = at(s)
            o = np.array(ground.get_state_at_epoch(epoch).position.as_tuple())
            p = arc.get_state_at_epoch(epoch).position
            los = np.array([p.x, p.y, p.z]) - o
            up = geodetic_zenith(ground, epoch)
            inside.append(angle(los, up) <= math.radians(70.0) and angle(los, -o) >= math.pi / 2 + math.radians(10.0))
        inside = np.array(inside)
        changes = [i + 1 for i in np.flatnonzero(inside[1:] != inside[:-1])]
        edges = [e for w in windows for e in w if 0.0 < e < DAY / 2]
        assert len(edges) == len(changes), (number, windows, changes)
        for ours, first in zip(edges, changes):
            assert abs(ours - first) <= 1.0 + 1e-3
    with pytest.raises(ValueError, match="has no cached ephemeris"):
        zenith.get_sensor_access_to_satellite(satellite("25544"), T0, at(60), constraints)
    with pytest.raises(TypeError, match="candidates"):
        zenith.get_sensor_access_report("abc", T0, at(60), constraints)
    with pytest.raises(ValueError, match="start epoch must be <= end epoch"):
        zenith.get_sensor_access_report([], at(60), T0, constraints)


def test_link_budget_limits_transmitters_and_launch_sites():
    g = elements.GeodeticPosition(0.1, 0.2, 0.0)
    g.name = "tower"
    tx = bodies.Transmitter(g, 1000.0, 299792458.0, 0.1)
    assert tx.name == "tower" and tx.wavelength == 1.0
    assert bodies.BistaticLinkBudget.illustrative().max_range_product_squared(tx) == pytest.approx(6293.020285471718)
    assert repr(bodies.BistaticLinkBudget.illustrative()) == (
        "BistaticLinkBudget(receive_gain=1000, system_noise_temperature=290, noise_bandwidth=1000000, "
        "system_losses=2, minimum_snr=10, target_rcs=1)")
    with pytest.raises(TypeError, match="transmitter"):
        bodies.BistaticLinkBudget.illustrative().max_range_product_squared(None)
    assert repr(bodies.SensorCalibrationLimits.antenna()) == (
        "SensorCalibrationLimits(angular=[0.05, 0.5] deg, angular_rate=[0.0001, 0.1] deg/s, range=[0.25, 5] km, "
        "range_rate=[0.001, 0.05] km/s, tdoa=[0.00000001, 0.0000001] s, fdoa=[0.1, 100] Hz)")
    with pytest.raises(TypeError, match="minimum_tdoa_noise"):
        bodies.SensorCalibrationLimits().minimum_tdoa_noise = "x"
    corridor = bodies.LaunchSite(g, 6.0, 0.5)
    assert corridor.contains_azimuth(-0.1) and not corridor.contains_azimuth(3.0)
    with pytest.raises(ValueError, match="launch-site corridor min azimuth 7 is outside"):
        bodies.LaunchSite(g, 7.0, 1.0)


def arc(number, start_s, end_s):
    """The satellite's TEME states every 60 s over [start_s, end_s] as an Ephemeris."""
    s = satellite(number)
    s.cache_ephemeris(at(start_s), at(end_s), TimeSpan.from_seconds(60))
    return s.ephemeris


def test_ephemeris_sensor_access_clips_to_the_common_span():
    host, target = arc("25544", 0, 600), arc("28057", 300, 900)
    open_cone = bodies.SensorConstraints()
    report = host.get_horizon_sensor_access(elements.HorizonElements(0.0, 0.0), target, open_cone)
    assert (report.start, report.end) == (at(300), at(600))
    # Nothing but the degenerate geometry limits the defaults: one window over the whole span.
    assert [(a.start_epoch, a.end_epoch) for a in report.accesses] == [(at(300), at(600))]
    assert report.accesses[0].observer_id == host.satellite_id and report.target_ids == [target.satellite_id]
    disjoint = arc("25544", 0, 120).get_target_sensor_access(target, target, open_cone)
    assert disjoint.start == at(300) and disjoint.end == at(120) and len(disjoint) == 0
    with pytest.raises(ValueError, match="inertial bore requires right_ascension and declination"):
        host.get_inertial_sensor_access(elements.TopocentricElements(1.0, None), target, open_cone)
    with pytest.raises(TypeError, match="bore"):
        host.get_horizon_sensor_access(elements.TopocentricElements(1.0, 0.0), target, open_cone)
    # A minimum as long as the 300 s window keeps it; one a second longer drops it.
    for minimum, kept in ((300, 1), (301, 0)):
        gated = bodies.SensorConstraints(minimum_duration=TimeSpan.from_seconds(minimum))
        assert len(host.get_horizon_sensor_access(elements.HorizonElements(0.0, 0.0), target, gated)) == kept


def test_ephemeris_sensor_access_takes_the_common_span_by_instants():
    host, target = arc("25544", 0, 600), arc("28057", 300, 900)
    open_cone = bodies.SensorConstraints()
    expected = host.get_horizon_sensor_access(elements.HorizonElements(0.0, 0.0), target, open_cone)
    for system in (TimeSystem.TAI, TimeSystem.TT, TimeSystem.GPS):
        written = elements.Ephemeris.from_teme_states(target.satellite_id, [
            elements.CartesianState(e.to_system(system), ReferenceFrame.TEME, s.position, s.velocity)
            for e, s in ((e, target.get_state_at_epoch(e)) for e in target.epochs)])
        report = host.get_horizon_sensor_access(elements.HorizonElements(0.0, 0.0), written, open_cone)
        assert (report.start, report.end) == (at(300), at(600)), system
        assert [(a.start_epoch, a.end_epoch) for a in report.accesses] == \
            [(a.start_epoch, a.end_epoch) for a in expected.accesses], system


def test_field_of_view_report_lists_members_inside_the_cone_in_byte_order():
    ground = site("boulder", 40.0, -105.3, 1.6)
    c = bodies.Constellation()
    for key, number in (("A2", "25544"), ("A10", "28057")):
        c.add_satellite(key, satellite(number))
    direction = elements.TopocentricElements(0.0, 0.0)
    everything = ground.get_field_of_view_report(T0, direction, math.pi, c, ReferenceFrame.TEME)
    assert everything.satellite_ids == ["A10", "A2"]
    assert everything.right_ascensions == [cand.direction.right_ascension for cand in everything.candidates]
    # The exact off-boresight angle of a member, as the threshold, keeps it.
    cand = everything.candidates[1]
    ra, dec = cand.direction.right_ascension, cand.direction.declination
    off = math.acos(max(-1.0, min(1.0, math.cos(dec) * math.cos(ra))))
    assert "A2" in ground.get_field_of_view_report(T0, direction, off + 1e-12, c, ReferenceFrame.TEME).satellite_ids
    assert "A2" not in ground.get_field_of_view_report(T0, direction, off - 1e-9, c, ReferenceFrame.TEME).satellite_ids
    with pytest.raises(ValueError, match="sensor direction requires right ascension and declination"):
        ground.get_field_of_view_report(T0, elements.TopocentricElements(0.0, None), 1.0, c, ReferenceFrame.TEME)
    empty = ground.get_field_of_view_report(T0, direction, 1.0, bodies.Constellation(), ReferenceFrame.TEME)
    assert len(empty) == 0 and empty.sensor_position.magnitude > 6000.0


def test_a_narrow_boresight_pointed_by_the_library_own_azimuth_and_elevation_sees_its_target():
    """A 0.1 degree staring sensor at 45 degrees south pointed at a GEO satellite with the azimuth and elevation
    that HorizonState.from_cartesian gives for it: the horizon state's local horizon is the ellipsoid's, and
    the sensor access must turn the pair back into the same direction (the geocentric radial is 0.19 degrees
    off there, twice the cone)."""
    geo = bodies.Satellite.from_tle(elements.TLE(*GEO_LINES))
    c = bodies.Constellation()
    c.add_satellite("geo", geo)
    c.cache_ephemeris(T0, at(1800), TimeSpan.from_seconds(60))
    longitude = elements.GeodeticPosition.from_cartesian_state(c["geo"].ephemeris.get_state_at_epoch(T0)).longitude
    ground = elements.GeodeticPosition(math.radians(-45.0), longitude, 0.0)
    origin = ground.get_state_at_epoch(T0, ReferenceFrame.ITRF)
    pointing = elements.HorizonState.from_cartesian(origin, c["geo"].ephemeris.get_state_at_epoch(T0))
    stare = elements.HorizonState(T0, pointing.elements, origin)
    cone = bodies.SensorConstraints(maximum_target_angle=math.radians(0.05))
    report = stare.get_sensor_access_to_constellation(c, T0, at(600), cone)
    assert [(a.start_epoch, a.end_epoch) for a in report.accesses] == [(T0, at(600))]


def test_a_narrow_zenith_stare_keeps_transits_shorter_than_the_grid():
    """Sites under the ISS and Aqua tracks staring at the zenith through a 3 degree cone: each overhead
    transit lasts seconds, between two samples of the 60 s grid. The windows must be those of a 1 s
    scan of the cone about the ellipsoid's normal."""
    c = bodies.Constellation()
    for number in LINES:
        c.add_satellite(number, satellite(number))
    c.cache_ephemeris(T0, at(7200), TimeSpan.from_seconds(60))
    cone = math.radians(1.5)
    constraints = bodies.SensorConstraints(maximum_target_angle=cone)
    for number, offset in (("25544", 1530.0), ("28057", 4470.0)):
        arc = c[number].ephemeris
        below = elements.GeodeticPosition.from_cartesian_state(arc.get_state_at_epoch(at(offset)))
        ground = elements.GeodeticPosition(below.latitude, below.longitude, 0.0)
        zenith = elements.HorizonState(T0, elements.HorizonElements(0.0, math.pi / 2),
                                       ground.get_state_at_epoch(T0, ReferenceFrame.ITRF))
        report = zenith.get_sensor_access_to_constellation(c, T0, at(7200), constraints)
        ours = [(seconds_from_t0(a.start_epoch), seconds_from_t0(a.end_epoch))
                for a in report.accesses if a.target_id == arc.satellite_id]
        inside = []
        for s in range(0, 7201):
            o = np.array(ground.get_state_at_epoch(at(s)).position.as_tuple())
            p = np.array(arc.get_state_at_epoch(at(s)).position.as_tuple())
            inside.append(angle(p - o, geodetic_zenith(ground, at(s))) <= cone)
        inside = np.array(inside)
        starts = np.flatnonzero(inside[1:] & ~inside[:-1]) + 1
        assert len(starts) >= 1 and len(ours) == len(starts), (number, ours, starts)
        for (start, end), first in zip(ours, starts):
            assert first - 1.0 <= start <= first and 1.0 < end - start < 30.0


def test_a_field_of_view_report_over_a_catalogue_leaves_a_decayed_set_out_and_names_it(caplog):
    """COSMOS 1275 DEB (13455, 2021-05-29 catalogue, epoch moved five days before T0) is below one Earth radius
    1.4 days after its epoch: the report over a catalogue holding it equals the report without it and a warning
    names it; a catalogue of nothing else is refused with its error."""
    decayed = ("1 13455U 81053FB  17010.36896043  .24390215 -12843-5  44631-2 0  9996",
               "2 13455  82.8155 214.3512 0014830 284.3339  75.6310 16.32073157 48318")
    healthy = {**LINES, "43226": GEO_LINES}
    ground = site("ny-alesund", 78.9, 11.9, 0.0)
    direction = elements.TopocentricElements(0.0, math.pi / 2)

    def report(sets):
        c = bodies.Constellation()
        for key, lines in sets.items():
            c.add_satellite(key, bodies.Satellite.from_tle(elements.TLE(*lines)))
        return ground.get_field_of_view_report(T0, direction, math.pi, c, ReferenceFrame.TEME)

    with caplog.at_level(logging.WARNING, logger="tarvelo.bodies.constellation"):
        mixed = report({"13455": decayed, **healthy})
    assert mixed.satellite_ids == report(healthy).satellite_ids == ["25544", "28057", "43226"]
    warnings = [r.getMessage() for r in caplog.records if r.levelno == logging.WARNING]
    assert len(warnings) == 1 and "left out 1 satellites" in warnings[0] and ": 13455 (" in warnings[0]
    with pytest.raises(ValueError, match="13455.*decayed"):
        report({"13455": decayed})
