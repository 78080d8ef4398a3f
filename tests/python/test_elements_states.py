import math

import pytest
from sgp4.api import WGS72, Satrec

from tarvelo import elements
from tarvelo.enums import KeplerianType, ReferenceFrame, TimeSystem
from tarvelo.time import ModifiedJulianDate

MU = 398600.4418
EPOCH = ModifiedJulianDate(60310, 0, TimeSystem.TT)
L1 = "1 00005U 58002B   00179.78495062  .00000023  00000-0  28098-4 0  4753"
L2 = "2 00005  34.2682 348.7242 1859667 331.7664  19.3264 10.82419157413667"


def test_element_sets_to_cartesian():
    # Circular equatorial orbit: the state is known in closed form.
    for source in (elements.KeplerianElements(7000, 0, 0, 0, 0, 0), elements.EquinoctialElements(7000, 0, 0, 0, 0, 0)):
        state = source.to_cartesian(EPOCH, ReferenceFrame.J2000, MU)
        assert state.reference_frame == ReferenceFrame.J2000 and state.epoch == EPOCH and state.acceleration is None
        assert state.position.as_tuple() == pytest.approx((7000, 0, 0), abs=1e-9)
        assert state.velocity.as_tuple() == pytest.approx((0, math.sqrt(MU / 7000), 0), abs=1e-12)
    # Round trip through the state for an inclined eccentric orbit.
    k = elements.KeplerianElements(8000, 0.2, 0.9, 1.1, 2.3, 0.4)
    back = k.to_cartesian(epoch=EPOCH, frame=ReferenceFrame.TEME, mu=MU).to_keplerian(MU)
    for name in ("semi_major_axis", "eccentricity", "inclination", "ascending_node", "argument_of_periapsis",
                 "mean_anomaly"):
        assert getattr(back, name) == pytest.approx(getattr(k, name), rel=1e-10)
    q = k.to_equinoctial().to_cartesian(EPOCH, ReferenceFrame.TEME, MU)
    assert q.position.distance(k.to_cartesian(EPOCH, ReferenceFrame.TEME, MU).position) < 1e-7
    cases = [(elements.KeplerianElements(7000, 1.5, 0, 0, 0, 0), "eccentricity must be in [0,1)"),
             (elements.KeplerianElements(0, 1.5, 0, 0, 0, 0), "semi-major axis must be positive"),
             (elements.EquinoctialElements(-1, 0, 0, 0, 0, 0), "semi-major axis must be positive"),
             (elements.EquinoctialElements(7000, 1, 0, 0, 0, 0), "eccentricity must be in [0,1)")]
    for source, message in cases:
        with pytest.raises(ValueError, match=f"^{re_escape(message)}$"):
            source.to_cartesian(EPOCH, ReferenceFrame.TEME, MU)
    with pytest.raises(TypeError, match="^argument 'frame': 'str' object cannot be cast as 'ReferenceFrame'$"):
        k.to_cartesian(EPOCH, "TEME", MU)


def re_escape(text):
    return text.replace("[", r"\[").replace(")", r"\)").replace("(", r"\(")


def test_equinoctial_state():
    q = elements.EquinoctialElements(7000, 0.01, 0, 0, 0, 1.0)
    state = elements.EquinoctialState(EPOCH, q, MU)
    assert state.epoch == EPOCH and state.mu == MU and state.elements.af == 0.01
    assert state.elements is not state.elements
    assert state.mean_motion == pytest.approx(14.8237, abs=1e-4)
    bad = elements.EquinoctialState(EPOCH, elements.EquinoctialElements(-1, 0, 0, 0, 0, 0), MU)
    assert bad.mu == MU
    with pytest.raises(ValueError, match="^Semi-major axis must be positive$"):
        bad.mean_motion
    with pytest.raises(TypeError, match="^argument 'elements': 'KeplerianElements' object cannot be cast as "
                                        "'EquinoctialElements'$"):
        elements.EquinoctialState(EPOCH, elements.KeplerianElements(7000, 0, 0, 0, 0, 0), MU)


def test_keplerian_state_of_a_tle():
    tle = elements.TLE(L1, L2)
    ks = tle.keplerian_state
    assert ks.epoch == tle.epoch and ks.keplerian_type == KeplerianType.MeanKozaiGP and ks.mu == 398600.8
    k = ks.keplerian_elements
    assert (k.semi_major_axis, k.eccentricity, k.inclination, k.ascending_node, k.argument_of_periapsis,
            k.mean_anomaly) == (tle.semi_major_axis, tle.eccentricity, tle.inclination, tle.raan,
                                tle.argument_of_perigee, tle.mean_anomaly)
    assert ks.mean_motion == pytest.approx(tle.mean_motion, rel=1e-14)
    assert ks.period == pytest.approx(tle.period, rel=1e-14)
    # The Kozai mean motion of the set, as the sgp4 package reads it.
    oracle = Satrec.twoline2rv(L1, L2, WGS72)
    assert ks.mean_motion == pytest.approx(oracle.no_kozai * 1440 / (2 * math.pi), rel=1e-13)
    state = ks.to_cartesian()
    assert state.reference_frame == ReferenceFrame.TEME and state.epoch == tle.epoch
    expected = k.to_cartesian(tle.epoch, ReferenceFrame.TEME, 398600.8)
    assert state.position.as_tuple() == expected.position.as_tuple()
    with pytest.raises(TypeError, match="^cannot create 'tarvelo.elements.KeplerianState' instances$"):
        elements.KeplerianState()



def test_advanced_state_bundle_has_no_constructor():
    # Satellite.to_advanced_state_bundle is its only producer.
    with pytest.raises(TypeError, match="^cannot create 'tarvelo.elements.AdvancedStateBundle' instances$"):
        elements.AdvancedStateBundle()


def test_satellite_advanced_state_bundle():
    """A Cartesian satellite flying a catalogue set's SGP4 week: the bundle's osculating elements
    match vis-viva of the sgp4 package's state, and its MeanKozaiGP set flies that state."""
    from tarvelo import bodies
    from tarvelo.time import TimeSpan

    l1 = "1 25544U 98067A   17015.00000000  .00002182  00000-0  40768-4 0  9991"
    l2 = "2 25544  51.6430 160.4574 0007417  84.8614  51.9837 15.54147489 39052"
    tle = elements.TLE(l1, l2)
    truth = bodies.Satellite.from_tle(tle)
    week = truth.cache_ephemeris(tle.epoch - TimeSpan.from_seconds(604800.0), tle.epoch, TimeSpan.from_seconds(1680.0))
    satellite = bodies.Satellite().with_cartesian_state(truth.get_state_at_epoch(tle.epoch)).with_ephemeris(week)
    bundle = satellite.to_advanced_state_bundle()

    assert bundle.epoch == tle.epoch and bundle.reference_frame == ReferenceFrame.TEME
    assert (bundle.drag_coefficient, bundle.srp_coefficient) == (satellite.drag_coefficient, satellite.srp_coefficient)
    _, r, v = Satrec.twoline2rv(l1, l2).sgp4_tsince(0.0)
    assert bundle.cartesian_state.position.as_tuple() == pytest.approx(r, abs=1e-6)
    radius = math.hypot(*r)
    a = 1.0 / (2.0 / radius - sum(x * x for x in v) / 398600.4415)
    kepler = bundle.osculating_keplerian
    assert kepler.keplerian_type == KeplerianType.Osculating and kepler.mu == 398600.4415
    assert kepler.keplerian_elements.semi_major_axis == pytest.approx(a, abs=1e-6)

    kozai = bundle.mean_kozai_gp
    assert kozai.keplerian_type == KeplerianType.MeanKozaiGP and kozai is not bundle.mean_kozai_gp
    assert kozai.line1 == bundle.mean_kozai_gp.line1
    _, fitted_r, _ = Satrec.twoline2rv(kozai.line1, kozai.line2).sgp4_tsince(0.0)
    assert math.dist(fitted_r, r) < 0.005  # km: the lines' own rounding
    assert bundle.mean_brouwer_xp.keplerian_type == KeplerianType.MeanBrouwerXP

    with pytest.raises(ValueError, match="^satellite has no state to build advanced state bundle from$"):
        bodies.Satellite().to_advanced_state_bundle()
