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


def two_body(r, v, dt):
    f = lambda t, y: np.concatenate([y[3:], -MU * y[:3] / np.linalg.norm(y[:3]) ** 3])
    out = solve_ivp(f, (0.0, dt), np.concatenate([r, v]), method="DOP853", rtol=1e-13, atol=1e-12)
    return out.y[:3, -1], out.y[3:, -1]


def budget(index):
    """Remaining rocket-equation delta-v of the stage burning at sample `index`."""
    stages, payload = TWO_STAGE
    active = sum(1 for s in FLOWN.separation_indices if s <= index)
    dry, propellant, isp, _ = stages[active]
    above = sum(d + p for d, p, _, _ in stages[active + 1:]) + payload
    mass = min(FLOWN.masses[index], above + dry + propellant)
    return isp * G0 / 1000.0 * math.log(mass / (dry + above))


@pytest.mark.parametrize("index, cone", [(600, None), (1500, 0.4)])
def test_particles_are_two_body_flights_of_the_diverted_state(index, cone):
    t = FLOWN.epochs[index]
    config = elements.DivertConfig(FLOWN.epochs[-1]).with_priority(PerformancePriority.Speed)
    if cone is not None:
        config = config.with_max_divert_angle(cone)
    cloud = elements.LaunchReachableSet.divert(FLOWN, vehicle(), t, config)
    r = np.array(FLOWN.positions[3 * index:3 * index + 3])
    v = np.array(FLOWN.velocities[3 * index:3 * index + 3])
    dt = seconds(FLOWN.epochs[-1], t)
    assert cloud.budget == pytest.approx(budget(index), rel=1e-12)
    dvs = np.reshape(cloud.delta_vs, (-1, 3))
    positions = np.reshape(cloud.positions, (-1, 3))
    np.testing.assert_allclose(np.linalg.norm(dvs, axis=1), cloud.budget, rtol=1e-12)
    np.testing.assert_allclose(dvs[0] / cloud.budget, v / np.linalg.norm(v), atol=1e-12)
    for dv, p in list(zip(dvs, positions))[:8]:
        expected, _ = two_body(r, v + dv, dt)
        np.testing.assert_allclose(p, expected, rtol=0, atol=1e-6)
    nominal, _ = two_body(r, v, dt)
    n = cloud.nominal
    np.testing.assert_allclose([n.position.x, n.position.y, n.position.z], nominal, rtol=0, atol=1e-6)
    if cone is None:
        assert len(cloud) == 64
    else:
        assert 1 <= len(cloud) < 64
        assert np.all(dvs @ v / (np.linalg.norm(v) * cloud.budget) >= math.cos(cone) - 1e-12)
    assert cloud.extent == pytest.approx(max(np.linalg.norm(positions - nominal, axis=1)), rel=1e-9)
    assert repr(cloud) == f"LaunchReachableSet(samples={len(cloud)}, budget={cloud.budget!r})"


def test_seed_cone_edges_and_errors():
    t = FLOWN.epochs[800]
    config = elements.DivertConfig(FLOWN.epochs[-1]).with_priority(PerformancePriority.Speed)
    assert (elements.DivertConfig(t).priority, elements.DivertConfig(t).max_divert_angle,
            elements.DivertConfig(t).seed) == (PerformancePriority.Balanced, None, 7323590847172059)
    same = [elements.LaunchReachableSet.divert(FLOWN, vehicle(), t, config).positions for _ in range(2)]
    other = elements.LaunchReachableSet.divert(FLOWN, vehicle(), t, config.with_seed(1))
    assert same[0] == same[1] and other.positions != same[0]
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
