import math

import erfa
import numpy as np
import pytest

from tarvelo import frames


def as_array(m):
    assert isinstance(m, tuple) and all(isinstance(row, tuple) and len(row) == 3 for row in m)
    return np.array(m)


def test_elementary_rotations_follow_the_iau_sign():
    for fn in (frames.get_x_rotation_matrix, frames.get_y_rotation_matrix, frames.get_z_rotation_matrix):
        assert as_array(fn(0.0)).tolist() == np.eye(3).tolist()
    psi = 0.3
    assert as_array(frames.get_z_rotation_matrix(psi)) @ [1, 0, 0] == pytest.approx([math.cos(psi), -math.sin(psi), 0])
    assert as_array(frames.get_x_rotation_matrix(psi)) == pytest.approx(erfa.rx(psi, np.eye(3)), abs=1e-16)
    assert as_array(frames.get_y_rotation_matrix(theta=2)) == pytest.approx(erfa.ry(2, np.eye(3)), abs=1e-16)
    with pytest.raises(TypeError, match="argument 'theta'"):
        frames.get_y_rotation_matrix("1")


def test_matrices_agree_with_erfa():
    gamb, phib, psib, epsa = erfa.pfw06(2400000.5, 58849.5)
    assert as_array(frames.fw2m(gamb, phib, psib, epsa)) == pytest.approx(erfa.fw2m(gamb, phib, psib, epsa), abs=1e-15)
    assert frames.fw2xy(gamb, phib, psib, epsa) == pytest.approx(erfa.fw2xy(gamb, phib, psib, epsa), abs=1e-17)
    assert frames.fw2xy(0, 0, 0, 0) == (0.0, 0.0)
    assert as_array(frames.c2ixys(1e-4, -2e-5, 3e-9)) == pytest.approx(erfa.c2ixys(1e-4, -2e-5, 3e-9), abs=1e-17)
    xp, yp = 2e-6, -1.5e-6
    assert as_array(frames.get_polar_motion_matrix(xp, yp, 1e-10)) == pytest.approx(
        erfa.pom00(xp, yp, 1e-10), abs=1e-17)
    w = as_array(frames.get_pef_to_itrf_matrix(xp, yp))
    assert w == pytest.approx(erfa.ry(-xp, erfa.rx(-yp, np.eye(3))), abs=1e-17)
    # Opposite factor order: the two differ by the product of the angles.
    assert not np.array_equal(w, as_array(frames.get_polar_motion_matrix(xp, yp, 0.0)))


def test_frame_bias():
    b = as_array(frames.get_gcrs_to_j2000_bias_matrix())
    assert b[0].tolist() == [0.9999999999999942, -7.078279744199197e-8, 8.056217146976131e-8]
    assert as_array(frames.get_j2000_to_gcrs_bias_matrix()).tolist() == b.T.tolist()
    rb, rp, rbp = erfa.bp00(2400000.5, 51544.5)
    assert b == pytest.approx(rb, abs=1e-12)
    with pytest.raises(TypeError):
        frames.get_gcrs_to_j2000_bias_matrix(1)
