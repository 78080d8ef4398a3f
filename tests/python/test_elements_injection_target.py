"""InjectionTarget: the injection point of suspected elements by closed forms."""
import math

import pytest

from tarvelo import elements

MU = 398600.4418


def target(a, e, i, raan, m):
    return elements.InjectionTarget.from_suspected(elements.KeplerianElements(a, e, i, raan, 1.0, m), MU)


def reference(a, e, m):
    """Kepler's equation by bisection, then the radius, vis-viva speed and flight-path angle."""
    lo, hi = m - 1.0, m + 1.0
    for _ in range(200):
        mid = 0.5 * (lo + hi)
        lo, hi = (mid, hi) if mid - e * math.sin(mid) < m else (lo, mid)
    E = 0.5 * (lo + hi)
    nu = 2.0 * math.atan2(math.sqrt(1 + e) * math.sin(E / 2), math.sqrt(1 - e) * math.cos(E / 2))
    r = a * (1 - e * math.cos(E))
    return r, math.sqrt(MU * (2 / r - 1 / a)), math.atan2(e * math.sin(nu), 1 + e * math.cos(nu))


@pytest.mark.parametrize("a, e, m", [
    (7000.0, 0.0, 2.3), (7000.0, 0.1, 0.0), (7000.0, 0.1, math.pi), (26560.0, 0.7, 1.0),
    (42164.0, 0.3, 4.0), (8000.0, 0.05, 6.0),
])
def test_injection_point_matches_kepler_solution(a, e, m):
    t = target(a, e, 0.9, 2.1, m)
    r, v, gamma = reference(a, e, m)
    assert (t.inclination, t.raan) == (0.9, 2.1)
    assert t.injection_radius == pytest.approx(r, rel=1e-12)
    assert t.injection_speed == pytest.approx(v, rel=1e-12)
    assert t.flight_path_angle == pytest.approx(gamma, abs=1e-12)
    assert (t.flight_path_angle > 0) == (0 < m % (2 * math.pi) < math.pi) or e == 0 or m in (0.0, math.pi)


def test_circular_orbit_repr_and_class():
    t = target(7000.0, 0.0, 0.5, 1.0, 1.7)
    assert (t.injection_radius, t.flight_path_angle) == (7000.0, 0.0)
    assert t.injection_speed == pytest.approx(math.sqrt(MU / 7000.0), rel=1e-15)
    assert repr(t) == str(t) == "InjectionTarget(inclination=0.5, raan=1, injection_radius=7000)"
    again = target(7000.0, 0.0, 0.5, 1.0, 1.7)
    assert (again.injection_speed, again.flight_path_angle) == (t.injection_speed, t.flight_path_angle)
    assert type(t).__module__ == "tarvelo.elements"
    with pytest.raises(TypeError):
        elements.InjectionTarget()
    with pytest.raises(TypeError, match="mu"):
        elements.InjectionTarget.from_suspected(elements.KeplerianElements(7000.0, 0.0, 0.0, 0.0, 0.0, 0.0), "x")
