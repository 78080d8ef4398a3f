import math

import erfa
import numpy as np
import pytest

import _fixture_data
from tarvelo import elements
from tarvelo.elements import CartesianState, CartesianVector, KeplerianElements
from tarvelo.enums import PerformancePriority, ReferenceFrame, RelativeFrame, TimeSystem
from tarvelo.time import ModifiedJulianDate

MU = 398600.4418
EPOCH = ModifiedJulianDate(60310, 0, TimeSystem.UTC)  # 2024-01-01T00:00:00Z


@pytest.fixture(autouse=True)
def tables():
    _fixture_data.install()


def test_vector_sequence_protocol_and_text():
    v = CartesianVector(7000.0, 0.5, 1e-7)
    assert len(v) == 3 and bool(CartesianVector(0, 0, 0))
    assert tuple(v) == v.as_tuple() == (7000.0, 0.5, 1e-7)
    assert (v[0], v[1], v[2], v[-1], v[-3]) == (7000.0, 0.5, 1e-7, 1e-7, 7000.0)
    assert repr(v) == str(v) == "CartesianVector(x=7000, y=0.5, z=0.0000001)"
    for index in (3, -4, 2**70):
        with pytest.raises(IndexError, match="^index out of range$"):
            v[index]
    with pytest.raises(TypeError, match="^argument 'index'"):
        v["0"]
    with pytest.raises(TypeError, match="^argument 'index'"):
        v[0:2]
    assert CartesianVector(x=1, y=2, z=3).z == 3.0


def test_vector_arithmetic_and_geometry():
    a, b = CartesianVector(1, 2, 3), CartesianVector(-4, 0.5, 2)
    assert (a + b).as_tuple() == (-3, 2.5, 5) and (a - b).as_tuple() == (5, 1.5, 1)
    n = -CartesianVector(0.0, 1.0, -2.0)
    assert math.copysign(1, n.x) == -1 and repr(n) == "CartesianVector(x=-0, y=-1, z=2)"
    assert a.dot(b) == 3.0 and a.magnitude == math.sqrt(14) and a.distance(b) == math.sqrt(28.25)
    assert 0.0 <= a.get_angle(a) < 1e-7
    assert a.get_angle(CartesianVector(-2, -4, -6)) == pytest.approx(math.pi)
    assert math.isnan(a.get_angle(CartesianVector(0, 0, 0)))
    assert a != CartesianVector(1, 2, 3) and a == a and hash(a) == hash(a)
    for bad in (lambda: a + (1, 2, 3), lambda: (1, 2, 3) + a, lambda: a * 2, lambda: 2 * a):
        with pytest.raises(TypeError):
            bad()
    with pytest.raises(TypeError, match=r"^argument 'other': 'tuple' object cannot be cast as 'CartesianVector'$"):
        a.dot((1, 2, 3))
    with pytest.raises(TypeError, match=r"^argument 'y': must be real number, not str$"):
        CartesianVector(1, "2", 3)


@pytest.mark.parametrize("position, sun, shadowed", [
    ((-7000, 0, 0), (1.5e8, 0, 0), True),
    ((-7000, 6378.137, 0), (1.5e8, 0, 0), False),
    ((-7000, 6378.136, 0), (1.5e8, 0, 0), True),
    ((7000, 0, 0), (1.5e8, 0, 0), False),
    ((-7000, 0, 0), (0, 0, 0), False),
    ((-7000, 0, 0), (math.inf, 0, 0), False),
    ((-7000, 0, 0), (math.nan, 0, 0), False),
])
def test_earth_shadow(position, sun, shadowed):
    assert CartesianVector(*position).in_earth_shadow(sun_position=CartesianVector(*sun)) is shadowed


def circular(r=7000.0, frame=ReferenceFrame.TEME, epoch=EPOCH, speed=None):
    speed = math.sqrt(MU / r) if speed is None else speed
    return CartesianState(epoch, frame, CartesianVector(r, 0, 0), CartesianVector(0, speed, 0))


def test_state_construction_and_text():
    state = CartesianState(EPOCH, ReferenceFrame.TEME, CartesianVector(7000, 0, 0), CartesianVector(0, 7.5, 0))
    assert repr(state) == str(state) == ("CartesianState(epoch=2024-01-01T00:00:00.000000000Z, reference_frame=TEME, "
                                         "position=(7000, 0, 0), velocity=(0, 7.5, 0))")
    assert state.epoch == EPOCH and state.epoch is not state.epoch
    assert state.reference_frame == ReferenceFrame.TEME and state.acceleration is None
    assert state.to_cartesian_vector().as_tuple() == state.position.as_tuple() == (7000, 0, 0)
    bare = CartesianState(EPOCH, ReferenceFrame.ITRF, CartesianVector(1, 2, 3), None)
    assert bare.velocity is None and repr(bare).endswith("velocity=None)")
    with pytest.raises(TypeError):
        CartesianState(EPOCH, ReferenceFrame.ITRF, CartesianVector(1, 2, 3))
    with pytest.raises(TypeError, match="^argument 'reference_frame': 'str' object cannot be cast as 'ReferenceFrame'$"):
        CartesianState(EPOCH, "TEME", CartesianVector(1, 2, 3), None)
    with pytest.raises(TypeError, match="^argument 'position': 'tuple' object cannot be cast as 'CartesianVector'$"):
        CartesianState(EPOCH, ReferenceFrame.TEME, (1, 2, 3), None)
    with pytest.raises(TypeError, match="^argument 'epoch': 'float' object cannot be cast as 'ModifiedJulianDate'$"):
        CartesianState(60310.0, ReferenceFrame.TEME, CartesianVector(1, 2, 3), None)


def test_with_acceleration_and_same_frame_copy():
    state = circular()
    accelerated = state.with_acceleration(CartesianVector(1e-3, 0, 0))
    assert state.acceleration is None and accelerated.acceleration.as_tuple() == (1e-3, 0, 0)
    assert repr(accelerated) == repr(state)
    copy = accelerated.to_reference_frame(ReferenceFrame.TEME, PerformancePriority.Balanced)
    assert copy.acceleration.as_tuple() == (1e-3, 0, 0) and repr(copy) == repr(state)
    with pytest.raises(ValueError, match="^Unsupported reference frame transformation from TEME to RIC$"):
        state.to_reference_frame(ReferenceFrame.RIC, PerformancePriority.Balanced)
    with pytest.raises(TypeError, match="^argument 'priority'"):
        state.to_reference_frame(ReferenceFrame.ITRF, "Balanced")


def test_frame_round_trip_and_earth_rotation():
    epoch = ModifiedJulianDate(57750, 3_600_000_000_000, TimeSystem.UTC)  # inside the fixture tables
    rest = CartesianState(epoch, ReferenceFrame.ITRF, CartesianVector(6378.137, 0, 0), CartesianVector(0, 0, 0))
    teme = rest.to_reference_frame(ReferenceFrame.TEME, PerformancePriority.Balanced)
    assert teme.velocity.magnitude == pytest.approx(7.2921158553e-5 * 6378.137, rel=1e-5)
    back = teme.to_reference_frame(ReferenceFrame.ITRF, PerformancePriority.Balanced)
    assert back.position.distance(rest.position) < 1e-8 and back.velocity.magnitude < 1e-12


def test_relative_state():
    origin = circular()
    above = CartesianState(EPOCH, ReferenceFrame.TEME, CartesianVector(7001, 0, 0), origin.velocity)
    rotating = above.relative_to(origin, RelativeFrame.Rotating)
    assert rotating.position.as_tuple() == pytest.approx((1, 0, 0)) and rotating.velocity.as_tuple() == (0, 0, 0)
    assert rotating.reference_frame == ReferenceFrame.RIC and rotating.acceleration is None
    inertial = above.relative_to(origin_state=origin, frame=RelativeFrame.Inertial)
    assert inertial.reference_frame == ReferenceFrame.RIC and inertial.position.as_tuple() == (1, 0, 0)
    tai = circular(epoch=ModifiedJulianDate(60310, 37_000_000_000, TimeSystem.TAI))
    bare = CartesianState(EPOCH, ReferenceFrame.TEME, CartesianVector(1, 0, 0), None)
    cases = [
        (tai, origin, "Relative state requires matching epochs"),
        (circular(frame=ReferenceFrame.J2000), origin, "Relative state requires matching reference frames"),
        (bare, bare, "Relative state requires velocity in secondary state"),
        (origin, bare, "Relative state requires velocity in origin state"),
    ]
    for secondary, base, message in cases:
        with pytest.raises(ValueError, match=f"^{message}$"):
            secondary.relative_to(base, RelativeFrame.Inertial)


def test_period_and_keplerian_elements():
    assert circular().get_period(MU) == pytest.approx(2 * math.pi * math.sqrt(7000**3 / MU), rel=1e-12)
    with pytest.raises(ValueError, match="^non-elliptic orbit$"):
        circular(speed=math.sqrt(2 * MU / 7000)).get_period(MU)
    bare = CartesianState(EPOCH, ReferenceFrame.TEME, CartesianVector(7000, 0, 0), None)
    for call in (lambda: bare.get_period(-1), lambda: bare.to_keplerian(MU)):
        with pytest.raises(ValueError, match="^state is missing velocity$"):
            call()
    # Vallado, Fundamentals of Astrodynamics (4th ed.), Example 2-5 (RV2COE).
    state = CartesianState(EPOCH, ReferenceFrame.J2000, CartesianVector(6524.834, 6862.875, 6448.296),
                           CartesianVector(4.901327, 5.533756, -1.976341))
    k = state.to_keplerian(mu=MU)
    assert isinstance(k, KeplerianElements)
    assert k.semi_major_axis == pytest.approx(36127.343, abs=0.01)
    assert k.eccentricity == pytest.approx(0.832853, abs=1e-6)
    assert math.degrees(k.inclination) == pytest.approx(87.870, abs=1e-3)
    assert math.degrees(k.ascending_node) == pytest.approx(227.89, abs=1e-2)
    assert math.degrees(k.argument_of_periapsis) == pytest.approx(53.38, abs=1e-2)


def test_spherical_vector_conversions_agree_with_erfa():
    for xyz in ((0.0, -5.0, 0.0), (3.0, 4.0, 12.0), (-7000.0, -1.0, -300.0), (0.0, 0.0, 2.0)):
        s = elements.SphericalVector.from_cartesian(elements.CartesianVector(*xyz))
        theta, phi, r = erfa.p2s(np.array(xyz))
        assert s.range == pytest.approx(r, rel=1e-15) and s.declination == pytest.approx(phi, abs=1e-15)
        assert -math.pi < s.right_ascension <= math.pi
        assert math.remainder(s.right_ascension - theta, 2 * math.pi) == pytest.approx(0, abs=1e-15)
        assert s.to_cartesian().as_tuple() == pytest.approx(xyz, abs=1e-12)
    south = elements.SphericalVector.from_cartesian(elements.CartesianVector(0, -5, 0))
    assert (south.range, south.right_ascension, south.declination) == (5, -math.pi / 2, 0)
    zero = elements.SphericalVector.from_cartesian(elements.CartesianVector(0, 0, 0))
    assert (zero.range, zero.right_ascension, zero.declination) == (0, 0, 0)
    wide = elements.SphericalVector(2.0, 4.0, -0.5)
    assert wide.right_ascension == 4.0
    assert wide.to_cartesian().as_tuple() == pytest.approx(tuple(erfa.s2p(4.0, -0.5, 2.0)), abs=1e-15)
    back = elements.SphericalVector.from_cartesian(wide.to_cartesian())
    assert back.right_ascension == pytest.approx(4.0 - 2 * math.pi, abs=1e-15)
    assert repr(elements.SphericalVector(7000, 0.5, 1)) == str(elements.SphericalVector(7000, 0.5, 1)) == \
        "SphericalVector(range=7000, right_ascension=0.5, declination=1)"
    with pytest.raises(TypeError, match="^argument 'declination': "):
        elements.SphericalVector(1, 2, "x")
    with pytest.raises(TypeError, match="^argument 'vector': "):
        elements.SphericalVector.from_cartesian((1, 2, 3))


def test_bore_to_body_angles_record():
    angles = elements.BoreToBodyAngles(0.5, 1, 3)
    assert (angles.earth_angle, angles.sun_angle, angles.moon_angle) == (0.5, 1.0, 3.0)
    assert repr(angles) == "BoreToBodyAngles(earth_angle=0.5, sun_angle=1, moon_angle=3)"
    with pytest.raises(AttributeError):
        angles.sun_angle = 0.0
    with pytest.raises(TypeError, match="^argument 'moon_angle': "):
        elements.BoreToBodyAngles(0, 0, None)
