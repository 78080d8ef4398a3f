"""Divert reachable sets: each particle is the two-body flight of the divert state plus the
remaining rocket-equation delta-v along its direction."""
import math

import numpy as np
import pytest
from scipy.integrate import solve_ivp

from _launch_fixture import EPOCH, G0, MU, SITE, TWO_STAGE, seconds, steering, vehicle
from tarvelo import elements
from tarvelo.enums import PerformancePriority
from tarvelo.time import TimeSpan

FLOWN = elements.AscentProfile.fly(vehicle(), SITE, 1.2, steering(), EPOCH)
# The WGS 84 ellipsoid, and one metre below it on its level function (x^2 + y^2) / a^2 + z^2 / b^2 - 1.
A, B = 6378.137, 6378.137 * (1.0 - 1.0 / 298.257223563)
METRE_BELOW = -2.0 * 0.001 / A


def two_body(r, v, dt):
    """The position and velocity after `dt`, or None when the flight goes a metre below the ellipsoid first."""
    f = lambda t, y: np.concatenate([y[3:], -MU * y[:3] / np.linalg.norm(y[:3]) ** 3])
    below = lambda t, y: (y[0] ** 2 + y[1] ** 2) / A**2 + y[2] ** 2 / B**2 - 1.0 - METRE_BELOW
    below.terminal, below.direction = True, -1
    out = solve_ivp(f, (0.0, dt), np.concatenate([r, v]), method="DOP853", rtol=1e-13, atol=1e-12, events=below)
    return None if out.status == 1 else (out.y[:3, -1], out.y[3:, -1])


def budget(index):
    """Remaining rocket-equation delta-v of the stage burning at sample `index`."""
    stages, payload = TWO_STAGE
    active = sum(1 for s in FLOWN.separation_indices if s <= index)
    dry, propellant, isp, _ = stages[active]
    above = sum(d + p for d, p, _, _ in stages[active + 1:]) + payload
    mass = min(FLOWN.masses[index], above + dry + propellant)
    return isp * G0 / 1000.0 * math.log(mass / (dry + above))


def xyz(vector):
    return np.array([vector.x, vector.y, vector.z])


# (divert sample, cone, query hours after injection): most of a cloud diverted halfway up (99 km) meets the
# surface within six hours, and so does the nominal coast; lower diverts fall back before injection.
@pytest.mark.parametrize("index, cone, hours", [(600, None, 0.0), (1500, 0.4, 0.0), (2601, None, 6.0)])
def test_particles_are_two_body_flights_of_the_diverted_state(index, cone, hours):
    t = FLOWN.epochs[index]
    query = FLOWN.epochs[-1] + TimeSpan.from_seconds(3600.0 * hours)
    config = elements.DivertConfig(query).with_priority(PerformancePriority.Speed)
    if cone is not None:
        config = config.with_max_divert_angle(cone)
    cloud = elements.LaunchReachableSet.divert(FLOWN, vehicle(), t, config)
    r = np.array(FLOWN.positions[3 * index:3 * index + 3])
    v = np.array(FLOWN.velocities[3 * index:3 * index + 3])
    dt = seconds(query, t)
    assert cloud.budget == pytest.approx(budget(index), rel=1e-12)
    dvs = np.reshape(cloud.delta_vs, (-1, 3))
    positions = np.reshape(cloud.positions, (-1, 3))
    velocities = np.reshape(cloud.velocities, (-1, 3))
    np.testing.assert_allclose(np.linalg.norm(dvs, axis=1), cloud.budget, rtol=1e-12)
    np.testing.assert_allclose(dvs[0] / cloud.budget, v / np.linalg.norm(v), atol=1e-12)
    # A flight that meets the surface is flagged (NaN position, no velocity), any other is the oracle's.
    flagged = np.isnan(positions[:, 0])
    assert np.array_equal(np.isnan(velocities[:, 0]), flagged)
    for dv, p, lost in list(zip(dvs, positions, flagged))[:8]:
        expected = two_body(r, v + dv, dt)
        assert lost == (expected is None)
        if expected is not None:
            np.testing.assert_allclose(p, expected[0], rtol=0, atol=1e-6)
    nominal = two_body(r, v, dt)
    n = cloud.nominal
    if nominal is None:
        assert math.isnan(n.position.x) and n.velocity is None and math.isnan(cloud.extent)
    else:
        np.testing.assert_allclose(xyz(n.position), nominal[0], rtol=0, atol=1e-6)
        distances = np.linalg.norm(positions[~flagged] - nominal[0], axis=1)
        assert cloud.extent == pytest.approx(max(distances, default=0.0), rel=1e-9)
    if hours:
        assert 0 < flagged.sum() < len(cloud)
    if cone is None:
        assert len(cloud) == 64
    else:
        assert 1 <= len(cloud) < 64
        assert np.all(dvs @ v / (np.linalg.norm(v) * cloud.budget) >= math.cos(cone) - 1e-12)
    for sample, lost in zip(cloud.samples, flagged):  # no state inside the Earth
        x, y, z = xyz(sample.state.position)
        assert lost or (x**2 + y**2) / A**2 + z**2 / B**2 - 1.0 > METRE_BELOW
    assert repr(cloud) == f"LaunchReachableSet(samples={len(cloud)}, budget={cloud.budget!r})"


def test_seed_cone_edges_and_errors():
    t = FLOWN.epochs[800]
    config = elements.DivertConfig(FLOWN.epochs[-1]).with_priority(PerformancePriority.Speed)
    assert (elements.DivertConfig(t).priority, elements.DivertConfig(t).max_divert_angle,
            elements.DivertConfig(t).seed) == (PerformancePriority.Balanced, None, 7323590847172059)
    same = [elements.LaunchReachableSet.divert(FLOWN, vehicle(), t, config).positions for _ in range(2)]
    other = elements.LaunchReachableSet.divert(FLOWN, vehicle(), t, config.with_seed(1))
    np.testing.assert_array_equal(same[0], same[1])  # flagged particles are NaN in both
    assert not np.array_equal(other.positions, same[0], equal_nan=True)
    assert len(elements.LaunchReachableSet.divert(FLOWN, vehicle(), t, config.with_max_divert_angle(0.0))) == 1
    assert config.with_seed(2**64 - 1).seed == 2**64 - 1
    with pytest.raises(OverflowError):
        config.with_seed(-1)
    with pytest.raises(ValueError) as raised:
        elements.LaunchReachableSet.divert(FLOWN, vehicle(), t, config.with_max_divert_angle(4.0))
    assert str(raised.value) == ("invalid divert configuration: steering-cone half-angle 4 rad must be finite "
                                 "and within [0, pi]")
    before = EPOCH - TimeSpan(0, 60_000_000_000)
    with pytest.raises(ValueError) as raised:
        elements.LaunchReachableSet.divert(FLOWN, vehicle(), before, config)
    assert str(raised.value) == "divert time is 60 s before liftoff"
    # On the pad the speed is the Earth's rotation (0.4 km/s), so the cone axis is defined.
    at_liftoff = elements.LaunchReachableSet.divert(FLOWN, vehicle(), EPOCH, config.with_max_divert_angle(0.5))
    assert at_liftoff.budget == pytest.approx(budget(0), rel=1e-12)
