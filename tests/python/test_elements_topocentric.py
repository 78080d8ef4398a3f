"""Ground sites and topocentric observations: geodetic positions, angles and frames."""
import math
import re

import erfa
import numpy as np
import pytest

import _fixture_data
from tarvelo import elements
from tarvelo.enums import ReferenceFrame, TimeSystem
from tarvelo.time import ModifiedJulianDate

EPOCH = ModifiedJulianDate(57750, 21_600_000_000_000, TimeSystem.UTC)
UUID = re.compile(r"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")


@pytest.fixture(autouse=True)
def tables():
    _fixture_data.install()


def site_state(frame=ReferenceFrame.ITRF, epoch=EPOCH):
    return elements.CartesianState(epoch, frame, elements.CartesianVector(6378.137, 0, 0),
                                   elements.CartesianVector(0, 0, 0))


def test_geodetic_position_value_and_text():
    a, b = elements.GeodeticPosition(0.5, 1.0, 0.0), elements.GeodeticPosition(0.5, 1.0, 0.0)
    assert UUID.match(a.id) and UUID.match(b.id) and a.id != b.id and a.name is None
    assert repr(a) == str(a) == "GeodeticPosition(latitude=0.5, longitude=1, altitude=0)"
    odd = elements.GeodeticPosition(latitude=-1.5, longitude=-7, altitude=-1.5)
    assert (odd.latitude, odd.longitude, odd.altitude) == (-1.5, -7.0, -1.5)
    a.id, a.name = "site-1", "Pad"
    assert (a.id, a.name) == ("site-1", "Pad")
    a.name = None
    assert a.name is None
    with pytest.raises(TypeError, match="^argument 'altitude': "):
        elements.GeodeticPosition(0, 0, "high")
    with pytest.raises(TypeError, match="^argument 'id': "):
        a.id = 5
    with pytest.raises(TypeError, match="^argument 'name': "):
        a.name = 5
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        del a.name
    with pytest.raises(AttributeError):
        a.latitude = 0.1


def test_geodetic_position_states_agree_with_erfa():
    lat, lon, h = math.radians(37.5), math.radians(-122.25), 0.35
    site = elements.GeodeticPosition(lat, lon, h)
    expected = erfa.gd2gc(1, lon, lat, h * 1000) / 1000
    fixed = site.get_state_at_epoch(EPOCH, ReferenceFrame.ITRF)
    assert fixed.reference_frame == ReferenceFrame.ITRF and fixed.epoch == EPOCH
    assert np.allclose(fixed.position.as_tuple(), expected, atol=1e-9)
    assert fixed.velocity.as_tuple() == (0, 0, 0)
    teme = site.get_state_at_epoch(EPOCH)
    assert teme.reference_frame == ReferenceFrame.TEME
    assert teme.position.magnitude == pytest.approx(np.linalg.norm(expected), abs=1e-6)
    # Inertial velocity of a site is the Earth's rotation about the pole.
    speed = 7.2921158553e-5 * math.hypot(expected[0], expected[1])
    assert teme.velocity.magnitude == pytest.approx(speed, rel=1e-5)
    with pytest.raises(ValueError, match="ITRF.*RIC"):
        site.get_state_at_epoch(EPOCH, ReferenceFrame.RIC)
    back = elements.GeodeticPosition.from_cartesian_state(teme)
    assert UUID.match(back.id) and back.id != site.id and back.name is None
    assert (back.latitude, back.longitude, back.altitude) == pytest.approx((lat, lon, h), abs=1e-9)
    with pytest.raises(TypeError, match="^argument 'state': "):
        elements.GeodeticPosition.from_cartesian_state((1, 2, 3))


def test_theta_is_gmst82_plus_longitude():
    ut1 = EPOCH.to_system(TimeSystem.UT1)
    gmst = erfa.gmst82(2400000.5, ut1.days + ut1.nanoseconds / 86_400e9)
    for lon in (0.0, 1.0, -3.0, 10.0):
        theta = elements.GeodeticPosition(0.2, lon, 0).get_theta(EPOCH)
        assert 0 <= theta < 2 * math.pi
        # The angle is formed from a whole Julian date, which limits it to a few 1e-9 rad.
        assert math.remainder(theta - (gmst + lon), 2 * math.pi) == pytest.approx(0, abs=5e-9)
    with pytest.raises(ValueError):
        elements.GeodeticPosition(0, 0, 0).get_theta(ModifiedJulianDate(40000, 0, TimeSystem.UTC))


def test_topocentric_elements_fields_and_copies():
    e = elements.TopocentricElements(None, None)
    assert e.observed_direction is None and repr(e) == "TopocentricElements(right_ascension=None, declination=None)"
    e = elements.TopocentricElements(1.0, 0.5)
    assert str(e) == "TopocentricElements(right_ascension=1, declination=0.5)"
    assert e.observed_direction.as_tuple() == pytest.approx(
        (math.cos(0.5) * math.cos(1), math.cos(0.5) * math.sin(1), math.sin(0.5)), abs=1e-15)
    assert elements.TopocentricElements(1.0, None).observed_direction is None
    for name in ("range", "range_rate", "right_ascension_rate", "declination_rate"):
        assert getattr(e, name) is None
        copy = getattr(e, f"with_{name}")(2)
        assert getattr(copy, name) == 2.0 and getattr(e, name) is None
        assert getattr(getattr(copy, f"with_{name}")(None), name) is None
        setattr(e, name, 3)
        assert getattr(e, name) == 3.0
        setattr(e, name, None)
        assert getattr(e, name) is None
        with pytest.raises(TypeError, match=f"^argument '{name}': "):
            setattr(e, name, "x")
        with pytest.raises(AttributeError, match="^can't delete attribute$"):
            delattr(e, name)
    e.declination = float("nan")
    assert repr(e) == "TopocentricElements(right_ascension=1, declination=NaN)"
    with pytest.raises(TypeError, match="^argument 'declination': "):
        elements.TopocentricElements(1.0, "x")


def test_topocentric_state_construction_and_frames():
    obs = elements.TopocentricElements(0.3, -0.2).with_range(1000.0)
    state = elements.TopocentricState(EPOCH, obs, ReferenceFrame.TEME, site_state())
    assert repr(state) == f"TopocentricState(epoch={EPOCH.to_iso()}, reference_frame=TEME)"
    # The observer is stored in the state's frame; the angles are not touched.
    expected_origin = site_state().to_reference_frame(ReferenceFrame.TEME, elements_priority())
    assert state.origin_state.reference_frame == ReferenceFrame.TEME
    assert state.origin_state.position.distance(expected_origin.position) < 1e-9
    assert (state.elements.right_ascension, state.elements.declination, state.elements.range) == (0.3, -0.2, 1000)
    same = state.to_frame(ReferenceFrame.TEME)
    assert same is not state and same.elements.right_ascension == 0.3 and same.epoch == EPOCH
    # Into ITRF and back gives the same line of sight.
    there = state.to_frame(ReferenceFrame.ITRF)
    assert there.reference_frame == ReferenceFrame.ITRF and 0 <= there.elements.right_ascension < 2 * math.pi
    assert there.elements.range == pytest.approx(1000, rel=1e-12)
    back = there.to_frame(ReferenceFrame.TEME).elements
    assert (back.right_ascension, back.declination) == pytest.approx((0.3, -0.2), abs=1e-12)
    with pytest.raises(ValueError, match="ITRF.*RIC|RIC"):
        state.to_frame(ReferenceFrame.RIC)
    tai = ModifiedJulianDate(EPOCH.days, EPOCH.nanoseconds, TimeSystem.TAI)
    with pytest.raises(ValueError, match="^topocentric epoch must match origin_state epoch$"):
        elements.TopocentricState(tai, obs, ReferenceFrame.TEME, site_state())
    for kwargs, name in ((dict(epoch=1.0), "epoch"), (dict(elements=(1, 2)), "elements"),
                         (dict(reference_frame="TEME"), "reference_frame"), (dict(origin_state=None), "origin_state")):
        args = dict(epoch=EPOCH, elements=obs, reference_frame=ReferenceFrame.TEME, origin_state=site_state())
        args.update(kwargs)
        with pytest.raises(TypeError, match=f"^argument '{name}': "):
            elements.TopocentricState(**args)


def elements_priority():
    from tarvelo.enums import PerformancePriority
    return PerformancePriority.Balanced


SITE = elements.GeodeticPosition(math.radians(-33.9), math.radians(18.4), 0.1)


def fixed_state(position, velocity=(0, 0, 0), epoch=EPOCH):
    return elements.CartesianState(epoch, ReferenceFrame.ITRF, elements.CartesianVector(*position),
                                   None if velocity is None else elements.CartesianVector(*velocity))


def test_horizon_elements_fields_and_copies():
    e = elements.HorizonElements(7.0, 2.0)
    assert (e.azimuth, e.elevation) == (7.0, 2.0) and repr(e) == str(e) == "HorizonElements(azimuth=7, elevation=2)"
    for name in ("range", "range_rate", "azimuth_rate", "elevation_rate"):
        assert getattr(e, name) is None
        copy = getattr(e, f"with_{name}")(1.5)
        assert getattr(copy, name) == 1.5 and getattr(e, name) is None
        assert getattr(getattr(copy, f"with_{name}")(None), name) is None
        setattr(e, name, 2)
        assert getattr(e, name) == 2.0
        setattr(e, name, None)
        assert getattr(e, name) is None
    e.azimuth = 1
    assert e.azimuth == 1.0
    for name in ("azimuth", "elevation", "range"):
        with pytest.raises(TypeError, match=f"^argument '{name}': "):
            setattr(e, name, "x")
    with pytest.raises(TypeError, match="^argument 'azimuth': "):
        e.azimuth = None
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        del e.elevation


def test_horizon_state_construction():
    teme = SITE.get_state_at_epoch(EPOCH)
    state = elements.HorizonState(EPOCH, elements.HorizonElements(1, 0.5).with_range(900), teme)
    assert repr(state) == f"HorizonState(epoch={EPOCH.to_iso()})" and state.epoch == EPOCH
    assert state.origin_state.reference_frame == ReferenceFrame.ITRF
    fixed = SITE.get_state_at_epoch(EPOCH, ReferenceFrame.ITRF)
    assert state.origin_state.position.distance(fixed.position) < 1e-6
    assert state.elements.range == 900 and state.elements.azimuth == 1
    tai = ModifiedJulianDate(EPOCH.days, EPOCH.nanoseconds, TimeSystem.TAI)
    with pytest.raises(ValueError, match="^horizon epoch must match origin_state epoch$"):
        elements.HorizonState(tai, state.elements, teme)
    with pytest.raises(TypeError, match="^argument 'elements': "):
        elements.HorizonState(EPOCH, elements.TopocentricElements(1, 2), teme)


def test_horizon_from_cartesian_agrees_with_erfa():
    observer = SITE.get_state_at_epoch(EPOCH, ReferenceFrame.ITRF)
    o = np.array(observer.position.as_tuple())
    for d in ((300.0, -800.0, 450.0), (-2000.0, 100.0, -900.0), (5.0, 7.0, -1.0)):
        got = elements.HorizonState.from_cartesian(observer, fixed_state(o + d)).elements
        az, el = erfa.hd2ae(SITE.longitude - math.atan2(d[1], d[0]), math.atan2(d[2], math.hypot(d[0], d[1])),
                            SITE.latitude)
        assert math.remainder(got.azimuth - az, 2 * math.pi) == pytest.approx(0, abs=1e-12)
        assert 0 <= got.azimuth < 2 * math.pi and got.elevation == pytest.approx(el, abs=1e-12)
        assert got.range == pytest.approx(np.linalg.norm(d), rel=1e-14)
    # Due east and due west in the horizontal plane; straight up.
    east = (-math.sin(SITE.longitude), math.cos(SITE.longitude), 0.0)
    for sign, azimuth in ((1, math.pi / 2), (-1, 3 * math.pi / 2)):
        got = elements.HorizonState.from_cartesian(observer, fixed_state(o + sign * 100 * np.array(east))).elements
        assert (got.azimuth, got.elevation) == pytest.approx((azimuth, 0), abs=1e-12)
    up = SITE.get_state_at_epoch(EPOCH, ReferenceFrame.ITRF)
    lifted = elements.GeodeticPosition(SITE.latitude, SITE.longitude, 500.1).get_state_at_epoch(
        EPOCH, ReferenceFrame.ITRF)
    zenith = elements.HorizonState.from_cartesian(up, fixed_state(lifted.position.as_tuple(), (0, 0, 1))).elements
    assert zenith.elevation == pytest.approx(math.pi / 2, abs=1e-7) and zenith.azimuth_rate is None
    assert zenith.range_rate is not None


def test_horizon_from_cartesian_rates_and_failures():
    observer = SITE.get_state_at_epoch(EPOCH, ReferenceFrame.ITRF)
    o, p, v = np.array(observer.position.as_tuple()), np.array((900.0, -400.0, 1200.0)), np.array((1.2, 3.4, -0.7))
    got = elements.HorizonState.from_cartesian(observer, fixed_state(o + p, v)).elements
    h = 1e-3
    ahead = elements.HorizonState.from_cartesian(observer, fixed_state(o + p + h * v)).elements
    behind = elements.HorizonState.from_cartesian(observer, fixed_state(o + p - h * v)).elements
    for name in ("range", "azimuth", "elevation"):
        numeric = (getattr(ahead, name) - getattr(behind, name)) / (2 * h)
        assert getattr(got, f"{name}_rate") == pytest.approx(numeric, rel=1e-7)
    plain = elements.HorizonState.from_cartesian(observer, fixed_state(o + p, None)).elements
    assert plain.range is not None and (plain.range_rate, plain.azimuth_rate, plain.elevation_rate) == (None,) * 3
    with pytest.raises(ValueError, match="^observer and target positions coincide$"):
        elements.HorizonState.from_cartesian(observer, observer)
    tai = ModifiedJulianDate(EPOCH.days, EPOCH.nanoseconds, TimeSystem.TAI)  # 37 s earlier
    with pytest.raises(ValueError, match="^observer and target must share the same epoch$"):
        elements.HorizonState.from_cartesian(observer, fixed_state(o + p, epoch=tai))
    # One instant written in another time system is the same epoch.
    for system in (TimeSystem.TAI, TimeSystem.TT, TimeSystem.GPS, TimeSystem.UT1, TimeSystem.TDB):
        same = elements.HorizonState.from_cartesian(observer, fixed_state(o + p, v, epoch=EPOCH.to_system(system)))
        fields = ("range", "azimuth", "elevation", "range_rate", "azimuth_rate", "elevation_rate")
        assert [getattr(same.elements, f) for f in fields] == [getattr(got, f) for f in fields], system
    with pytest.raises(TypeError, match="^argument 'target_state': "):
        elements.HorizonState.from_cartesian(observer, (1, 2, 3))


def test_topocentric_and_horizon_round_trip():
    observer = SITE.get_state_at_epoch(EPOCH, ReferenceFrame.ITRF)
    o = np.array(observer.position.as_tuple())
    target = fixed_state(o + (-700.0, 300.0, -900.0), (0.5, -1.0, 2.0))
    horizon = elements.HorizonState.from_cartesian(observer, target)
    topo = elements.TopocentricState.from_horizon_state(horizon, ReferenceFrame.TEME)
    assert topo.reference_frame == ReferenceFrame.TEME and topo.epoch == EPOCH
    obs_teme = observer.to_reference_frame(ReferenceFrame.TEME, elements_priority())
    tgt_teme = target.to_reference_frame(ReferenceFrame.TEME, elements_priority())
    line = np.subtract(tgt_teme.position.as_tuple(), obs_teme.position.as_tuple())
    rel_v = np.subtract(tgt_teme.velocity.as_tuple(), obs_teme.velocity.as_tuple())
    e = topo.elements
    assert 0 <= e.right_ascension < 2 * math.pi
    assert e.right_ascension == pytest.approx(math.atan2(line[1], line[0]) % (2 * math.pi), abs=1e-10)
    assert e.declination == pytest.approx(math.atan2(line[2], math.hypot(line[0], line[1])), abs=1e-10)
    assert e.range == pytest.approx(np.linalg.norm(line), rel=1e-12)
    assert e.range_rate == pytest.approx(line @ rel_v / np.linalg.norm(line), rel=1e-8)
    ra_rate = (line[0] * rel_v[1] - line[1] * rel_v[0]) / (line[0] ** 2 + line[1] ** 2)
    assert e.right_ascension_rate == pytest.approx(ra_rate, rel=1e-7)
    assert topo.origin_state.position.distance(obs_teme.position) < 1e-9
    # And back into the horizon.
    again = elements.HorizonState.from_topocentric_state(topo).elements
    assert (again.azimuth, again.elevation, again.range) == pytest.approx(
        (horizon.elements.azimuth, horizon.elements.elevation, horizon.elements.range), rel=1e-10)
    # Without range the line of sight is a unit vector and no range comes out; zenith gives no rates.
    unit = elements.HorizonState(EPOCH, elements.HorizonElements(0.0, math.pi / 2).with_range_rate(1.0)
                                 .with_azimuth_rate(0.0).with_elevation_rate(0.0), observer)
    zenith = elements.TopocentricState.from_horizon_state(unit, ReferenceFrame.ITRF).elements
    assert zenith.range is None and zenith.range_rate == 1.0 and zenith.right_ascension_rate is None
    assert (zenith.right_ascension, zenith.declination) == pytest.approx(
        (SITE.longitude % (2 * math.pi), math.atan(math.tan(SITE.latitude))), abs=1e-9)
    with pytest.raises(ValueError, match="RIC"):
        elements.TopocentricState.from_horizon_state(horizon, ReferenceFrame.RIC)
    with pytest.raises(ValueError, match="^right_ascension and declination are required$"):
        elements.HorizonState.from_topocentric_state(
            elements.TopocentricState(EPOCH, elements.TopocentricElements(None, 0.1), ReferenceFrame.ITRF, observer))


def plot_row(days, system=TimeSystem.UTC, scale=1.0):
    epoch = ModifiedJulianDate(days, 43_200_000_000_000, system)
    site = elements.GeodeticPosition(0.1 * scale, 0.2 * scale, 400 * scale)
    return elements.OrbitPlotState(epoch, site, (7000 * scale, 0.01 * scale, 0.9, 1.2), (6990.0, 7070.0, 6930.0))


def test_orbit_plot_rows_and_columns():
    row = plot_row(57750)
    assert (row.latitude, row.longitude, row.altitude, row.semi_major_axis, row.eccentricity, row.inclination,
            row.ascending_node, row.radius, row.apogee_radius, row.perigee_radius) == \
        (0.1, 0.2, 400, 7000, 0.01, 0.9, 1.2, 6990, 7070, 6930)
    assert row.epoch == ModifiedJulianDate(57750, 43_200_000_000_000, TimeSystem.UTC)
    data = elements.OrbitPlotData("sat-1")
    columns = ("epochs", "latitudes", "longitudes", "altitudes", "semi_major_axes", "eccentricities", "inclinations",
               "ascending_nodes", "radii", "apogee_radii", "perigee_radii")
    assert data.satellite_id == "sat-1" and all(getattr(data, c) == [] for c in columns)
    for days, system, scale in ((57751, TimeSystem.UTC, 1.0), (57750, TimeSystem.TAI, 2.0), (57749, TimeSystem.UTC, 3.0)):
        assert data.add_state(plot_row(days, system, scale)) is None
    assert all(len(getattr(data, c)) == 3 for c in columns)
    assert data.epochs[0].endswith("Z") and "TAI" in data.epochs[1] and data.epochs[2].startswith("2016-12-27")
    assert data.latitudes == pytest.approx([0.1, 0.2, 0.3]) and data.semi_major_axes == [7000, 14000, 21000]
    radii = data.radii
    radii.append(1.0)
    assert data.radii == [6990.0] * 3


def test_orbit_plot_argument_rules():
    epoch, site = EPOCH, elements.GeodeticPosition(0, 0, 0)
    with pytest.raises(TypeError, match="^argument 'orbital': "):
        elements.OrbitPlotState(epoch, site, [7000, 0, 0, 0], (1, 2, 3))
    with pytest.raises(ValueError, match="^expected tuple of length 4, but got tuple of length 5$"):
        elements.OrbitPlotState(epoch, site, (7000, 0, 0, 0, 0), (1, 2, 3))
    with pytest.raises(ValueError, match="^expected tuple of length 3, but got tuple of length 2$"):
        elements.OrbitPlotState(epoch, site, (7000, 0, 0, 0), (1, 2))
    with pytest.raises(TypeError, match="^argument 'geodetic': "):
        elements.OrbitPlotState(epoch, (0, 0, 0), (7000, 0, 0, 0), (1, 2, 3))
    with pytest.raises(TypeError, match="^argument 'satellite_id': "):
        elements.OrbitPlotData(5)
    with pytest.raises(TypeError, match="^argument 'plot_state': "):
        elements.OrbitPlotData("s").add_state(site)
