"""Gate sets, illumination and the condition margin: the fold on a table of states and gate sets,
and the lighting geometry restated in numpy from the library's Sun position."""
import math

import numpy as np
import pytest

from tarvelo.elements import CartesianState, CartesianVector
from tarvelo.enums import CelestialBody, PerformancePriority, ReferenceFrame, TimeSystem
from tarvelo.frames import get_1976_precession_matrix
from tarvelo.propagation import RPOConstraints, RPOIllumination, evaluate_rpo_margin
from tarvelo.time import ModifiedJulianDate, TimeSpan

INF, NAN = math.inf, math.nan
# TT reaches the analytic Sun series without the time tables.
EPOCH = ModifiedJulianDate(60310, 0, TimeSystem.TT)
R_EARTH = 6378.137


def rel(p, v=None):
    return CartesianState(EPOCH, ReferenceFrame.RIC, CartesianVector(*p), None if v is None else CartesianVector(*v))


def gates(**fields):
    c = RPOConstraints()
    for k, v in fields.items():
        setattr(c, k, v)
    return c


def test_default_gate_set_text_equality_and_storage():
    c = RPOConstraints()
    assert repr(c) == ("RPOConstraints(minimum_range=0, maximum_range=inf, maximum_range_rate=inf, "
                       "minimum_sun_angle=0, allow_target_eclipse=True, allow_sensor_eclipse=True, "
                       "allow_v_bar_crossing=True, allow_r_bar_crossing=True, minimum_duration=0 s)")
    assert c == RPOConstraints() and c != object()
    c.minimum_duration = TimeSpan.from_seconds(129600)
    assert "minimum_duration=129600 s" in repr(c) and c != RPOConstraints()
    c.minimum_duration = TimeSpan.from_seconds(0.25)
    assert repr(c).endswith("minimum_duration=0.25 s)")
    c.maximum_range = NAN
    assert math.isnan(c.maximum_range) and c != c
    c.minimum_range = 1
    assert c.minimum_range == 1.0 and isinstance(c.minimum_range, float)
    with pytest.raises(TypeError, match="value"):
        c.allow_v_bar_crossing = 1
    with pytest.raises(AttributeError, match="can't delete attribute"):
        del c.minimum_range
    with pytest.raises(TypeError):
        hash(c)


def test_fold_table():
    moving = rel((10, 0, 0), (0.002, 0.5, 0))
    sun_far = (1.5e8, 0.0, 0.0)
    # The chaser 1 km sunward of the target: the Sun behind it, sun angle pi, both lit.
    behind = RPOIllumination.from_geometry(CartesianVector(7001, 0, 0), CartesianVector(7000, 0, 0),
                                           CartesianVector(*sun_far))
    # The target deep in shadow, the chaser lit beside the cylinder.
    shadowed = RPOIllumination.from_geometry(CartesianVector(-7000, 7000, 0), CartesianVector(-7000, 0, 0),
                                             CartesianVector(*sun_far))
    cases = [
        ("defaults give the range", rel((1, 0, 0)), None, gates(), 1.0),
        ("zero range", rel((0, 0, 0)), None, gates(), -INF),
        ("rate cap without velocity", rel((1, 0, 0)), None, gates(maximum_range_rate=0.01), -INF),
        ("rate cap with velocity", moving, None, gates(maximum_range_rate=0.01), 0.01 - 0.002),
        ("band", moving, None, gates(minimum_range=2.0, maximum_range=12.0), 2.0),
        ("NaN limit", moving, None, gates(maximum_range=NAN), -INF),
        ("NaN rate cap", moving, None, gates(maximum_range_rate=NAN), -INF),
        ("sun gate, no illumination", moving, None, gates(minimum_sun_angle=0.5), -INF),
        ("target eclipse, no illumination", moving, None, gates(allow_target_eclipse=False), -INF),
        ("sun angle folds in", moving, behind, gates(), math.pi),
        ("sun gate met", moving, behind, gates(minimum_sun_angle=0.5), math.pi - 0.5),
        ("target shadowed", moving, shadowed, gates(allow_target_eclipse=False), -R_EARTH),
        ("sensor lit", moving, shadowed, gates(allow_sensor_eclipse=False, maximum_range=10.5), 0.5),
    ]
    for name, state, illumination, constraints, expected in cases:
        assert evaluate_rpo_margin(state, illumination, constraints) == pytest.approx(expected, abs=1e-12), name
    degenerate = RPOIllumination.from_geometry(CartesianVector(7000, 0, 0), CartesianVector(7000, 0, 0),
                                               CartesianVector(*sun_far))
    assert math.isnan(degenerate.sun_angle)
    assert evaluate_rpo_margin(moving, degenerate, gates()) == -INF
    with pytest.raises(TypeError, match="constraints"):
        evaluate_rpo_margin(moving, None, None)


def shadow_margin(p, s):
    """Signed distance from the anti-sunward cylinder of the Earth's equatorial radius."""
    u = s / np.linalg.norm(s)
    along = p @ u
    off = np.linalg.norm(p - along * u)
    if along < 0 and off < R_EARTH:
        return -min(-along, R_EARTH - off)
    if along < 0:
        return off - R_EARTH
    return along if off <= R_EARTH else math.hypot(along, off - R_EARTH)


def restated(epoch, chief_p, chief_v, rho):
    r_hat = chief_p / np.linalg.norm(chief_p)
    h = np.cross(chief_p, chief_v)
    c_hat = h / np.linalg.norm(h)
    i_hat = np.cross(c_hat, r_hat)
    chaser = chief_p + rho[0] * r_hat + rho[1] * i_hat + rho[2] * c_hat
    # The library's analytic Sun in J2000, carried back to the mean equator of date of the series.
    s = CelestialBody.Sun.get_position_at_epoch(epoch, PerformancePriority.Speed)
    s = np.array(get_1976_precession_matrix(epoch)) @ np.array([s.x, s.y, s.z])
    a, b = chief_p - chaser, s - chaser
    angle = math.acos(np.clip(a @ b / (np.linalg.norm(a) * np.linalg.norm(b)), -1, 1))
    return angle, shadow_margin(chief_p, s), shadow_margin(chaser, s)


def chief_at(t):
    r, n = 7000.0, math.sqrt(398600.4418 / 7000.0 ** 3)
    w, inc = n * t, 0.9
    p = np.array([r * math.cos(w), r * math.sin(w) * math.cos(inc), r * math.sin(w) * math.sin(inc)])
    v = r * n * np.array([-math.sin(w), math.cos(w) * math.cos(inc), math.cos(w) * math.sin(inc)])
    return p, v


def test_illumination_at_epoch_restated_and_eclipse_edges_against_a_scan():
    rho = np.array([0.3, -1.2, 0.5])
    for t in range(0, 6000, 450):
        epoch = EPOCH + TimeSpan.from_seconds(t)
        p, v = chief_at(t)
        state = CartesianState(epoch, ReferenceFrame.TEME, CartesianVector(*p), CartesianVector(*v))
        got = RPOIllumination.at_epoch(epoch, state, CartesianVector(*rho))
        angle, target, sensor = restated(epoch, p, v, rho)
        assert got.sun_angle == pytest.approx(angle, abs=1e-12)
        assert got.target_eclipse_margin == pytest.approx(target, abs=1e-9)
        assert got.sensor_eclipse_margin == pytest.approx(sensor, abs=1e-9)
        assert got.is_target_lit == (target >= 0)
    # Eclipse entry and exit of the target: sign changes of the library's margin on a 1 s scan
    # fall in the same seconds as those of the restated test.
    library, mine = [], []
    for t in range(0, 6000, 1):
        epoch = EPOCH + TimeSpan.from_seconds(t)
        p, v = chief_at(t)
        state = CartesianState(epoch, ReferenceFrame.TEME, CartesianVector(*p), CartesianVector(*v))
        library.append(RPOIllumination.at_epoch(epoch, state, CartesianVector(*rho)).is_target_lit)
        mine.append(restated(epoch, p, v, rho)[1] >= 0)
    edges = [t for t in range(1, 6000) if library[t] != library[t - 1]]
    assert len(edges) == 2
    assert edges == [t for t in range(1, 6000) if mine[t] != mine[t - 1]]
    no_velocity = CartesianState(EPOCH, ReferenceFrame.TEME, CartesianVector(7000, 0, 0), None)
    with pytest.raises(ValueError, match="^illumination could not be resolved: the chief state has no velocity"):
        RPOIllumination.at_epoch(EPOCH, no_velocity, CartesianVector(1, 0, 0))
    lit_pair = RPOIllumination.from_geometry(CartesianVector(7001, 0, 0), CartesianVector(7000, 0, 0),
                                             CartesianVector(1.5e8, 0, 0))
    assert repr(lit_pair) == f"RPOIllumination(sun_angle={math.pi!r}, target_lit=True, sensor_lit=True)"
    zero_sun = RPOIllumination.from_geometry(CartesianVector(1, 0, 0), CartesianVector(2, 0, 0),
                                             CartesianVector(0, 0, 0))
    assert zero_sun.target_eclipse_margin == INF and zero_sun.sensor_eclipse_margin == INF
