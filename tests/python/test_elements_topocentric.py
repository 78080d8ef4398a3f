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
    odd = elements.GeodeticPosition(latitude=4, longitude=-7, altitude=-1.5)
    assert (odd.latitude, odd.longitude, odd.altitude) == (4.0, -7.0, -1.5)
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
    with pytest.raises(BaseException, match="topocentric epoch must match origin_state epoch") as raised:
        elements.TopocentricState(tai, obs, ReferenceFrame.TEME, site_state())
    assert not isinstance(raised.value, Exception)
    for kwargs, name in ((dict(epoch=1.0), "epoch"), (dict(elements=(1, 2)), "elements"),
                         (dict(reference_frame="TEME"), "reference_frame"), (dict(origin_state=None), "origin_state")):
        args = dict(epoch=EPOCH, elements=obs, reference_frame=ReferenceFrame.TEME, origin_state=site_state())
        args.update(kwargs)
        with pytest.raises(TypeError, match=f"^argument '{name}': "):
            elements.TopocentricState(**args)


def elements_priority():
    from tarvelo.enums import PerformancePriority
    return PerformancePriority.Balanced
