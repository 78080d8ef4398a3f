"""ProcessNoise from Python: factories, dimensions, discrete Q and the element-space derivation."""
import math

import pytest

import _fixture_data  # noqa: F401
from tarvelo import elements, estimation, time
from tarvelo.enums import ReferenceFrame, TimeSystem

ProcessNoise = estimation.ProcessNoise


def leo_state(mean_anomaly=0.3, frame=ReferenceFrame.TEME):
    # Two-body elements -> Cartesian, written out so the test does not lean on the library's conversion.
    mu, a, e, i, raan, argp = 398600.4415, 6815.0, 1e-3, math.radians(51.6), 0.4, 1.1
    ea = mean_anomaly
    for _ in range(30):
        ea -= (ea - e * math.sin(ea) - mean_anomaly) / (1 - e * math.cos(ea))
    nu = 2 * math.atan2(math.sqrt(1 + e) * math.sin(ea / 2), math.sqrt(1 - e) * math.cos(ea / 2))
    p = a * (1 - e * e)
    r = p / (1 + e * math.cos(nu))
    pf = (r * math.cos(nu), r * math.sin(nu))
    vf = (-math.sqrt(mu / p) * math.sin(nu), math.sqrt(mu / p) * (e + math.cos(nu)))
    co, so, ci, si, cw, sw = math.cos(raan), math.sin(raan), math.cos(i), math.sin(i), math.cos(argp), math.sin(argp)
    rot = [[co * cw - so * sw * ci, -co * sw - so * cw * ci], [so * cw + co * sw * ci, -so * sw + co * cw * ci],
           [sw * si, cw * si]]
    pos = [rot[k][0] * pf[0] + rot[k][1] * pf[1] for k in range(3)]
    vel = [rot[k][0] * vf[0] + rot[k][1] * vf[1] for k in range(3)]
    epoch = time.ModifiedJulianDate(60000, 0, TimeSystem.UTC)
    return elements.CartesianState(epoch, frame, elements.CartesianVector(*pos), elements.CartesianVector(*vel))


def test_default_cartesian_discrete_q():
    q = ProcessNoise.default_cartesian().get_discrete_q(60.0)
    assert len(q) == 6 and all(len(row) == 6 for row in q)
    for i in range(6):
        for j in range(6):
            if i == j:
                expected = 7.2e-11 if i < 3 else 6e-14
            elif abs(i - j) == 3:
                expected = 1.8e-12
            else:
                expected = 0.0
            assert q[i][j] == pytest.approx(expected, rel=1e-15, abs=0.0)
    assert ProcessNoise.default_cartesian().get_discrete_q(-60.0) == q
    assert ProcessNoise.default_cartesian().get_discrete_q(0.0) == [[0.0] * 6 for _ in range(6)]


def test_factories_and_dimensions():
    cases = [
        (ProcessNoise.default_cartesian(), 6), (ProcessNoise.default_cartesian_with_drag(), 7),
        (ProcessNoise.default_cartesian_with_drag_srp(), 8), (ProcessNoise.default_equinoctial(), 6),
        (ProcessNoise.default_equinoctial_with_drag(), 7), (ProcessNoise.default_equinoctial_with_drag_srp(), 8),
        (ProcessNoise([]), 0), (ProcessNoise.cartesian([1.0, 2.0], []), 4), (ProcessNoise([float("nan"), -1.0]), 2),
    ]
    for model, dimension in cases:
        assert model.dimension == dimension
    q = ProcessNoise.default_cartesian_with_drag_srp().get_discrete_q(10.0)
    assert q[6][6] == q[7][7] == 1e-8 * 10.0
    assert ProcessNoise([]).get_discrete_q(3.0) == []
    two = ProcessNoise.cartesian([1.0, 2.0], []).get_discrete_q(2.0)
    assert (two[0][2], two[1][3], two[0][3]) == (2.0, 4.0, 0.0)
    e = ProcessNoise.default_equinoctial().get_discrete_q(10.0)
    assert [e[i][i] for i in range(6)] == pytest.approx([3.2e-8, 4.2e-16, 4.2e-16, 3.2e-17, 3.2e-17, 7e-16])
    with pytest.raises(TypeError, match="spectral_densities"):
        ProcessNoise("123")


def test_from_unmodeled_acceleration():
    for sigma, seconds in [(1e-9, 1000.0), (-1e-9, -1000.0)]:
        model = ProcessNoise.from_unmodeled_acceleration(sigma, time.TimeSpan.from_seconds(seconds))
        q = model.get_discrete_q(1.0)
        assert model.dimension == 6
        assert q[3][3] == pytest.approx(1e-15, rel=1e-15)
    with pytest.raises(TypeError, match="correlation_time"):
        ProcessNoise.from_unmodeled_acceleration(1e-9, 1000.0)


def test_equinoctial_from_acceleration_psd():
    a = ProcessNoise.equinoctial_from_acceleration_psd(1e-15, leo_state(0.3))
    b = ProcessNoise.equinoctial_from_acceleration_psd(1e-15, leo_state(2.5), [1e-8])
    qa, qb = a.get_discrete_q(1.0), b.get_discrete_q(1.0)
    assert (a.dimension, b.dimension, qb[6][6]) == (6, 7, 1e-8)
    assert [qa[i][i] for i in range(6)] == pytest.approx([qb[i][i] for i in range(6)], rel=1e-9)
    assert qa[1][1] == qa[2][2] and qa[3][3] == qa[4][4]
    assert all(qa[i][i] > 0.0 for i in range(6))
    zero = ProcessNoise.equinoctial_from_acceleration_psd(-0.0, leo_state())
    assert [zero.get_discrete_q(1.0)[i][i] for i in range(6)] == [0.0] * 6
    for bad, text in [(-1e-20, "-0.00000000000000000001"), (float("nan"), "NaN"), (float("inf"), "inf")]:
        with pytest.raises(ValueError, match=rf"^acceleration spectral density must be finite and non-negative, got {text}$"):
            ProcessNoise.equinoctial_from_acceleration_psd(bad, leo_state())
    with pytest.raises(ValueError, match="^acceleration PSD has no equinoctial image at this orbit: "):
        ProcessNoise.equinoctial_from_acceleration_psd(1e-15, leo_state(frame=ReferenceFrame.ITRF))
