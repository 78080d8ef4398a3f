"""The rotation-matrix, Earth-orientation and RIC functions of tarvelo.frames against ERFA and numpy."""
import math

import erfa
import numpy as np
import pytest

import _fixture_data
from tarvelo import frames
from tarvelo.elements import CartesianState, CartesianVector
from tarvelo.enums import PerformancePriority, ReferenceFrame, TimeSystem
from tarvelo.time import ModifiedJulianDate

DJM0 = 2400000.5
DAY_NS = 86_400_000_000_000
P = PerformancePriority


@pytest.fixture(autouse=True)
def tables():
    _fixture_data.install()


def epoch(mjd, system):
    days = math.floor(mjd)
    return ModifiedJulianDate(days, round((mjd - days) * DAY_NS), system)


def mjd_of(e):
    return e.days + e.nanoseconds / 8.64e13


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


ROSTER = ["GCRS", "J2000", "ITRF", "TEME", "PEF", "TEMEFrameTransform", "ITRFToTEMERotation",
          "get_x_rotation_matrix", "get_y_rotation_matrix", "get_z_rotation_matrix", "get_pef_to_itrf_matrix",
          "get_teme_to_pef_matrix", "get_teme_to_itrf_matrix", "get_j2000_to_teme_matrix",
          "get_gcrs_to_j2000_bias_matrix", "get_j2000_to_gcrs_bias_matrix", "get_1976_precession_matrix",
          "get_2006_precession_matrix", "get_2006_precession_angles", "get_2006_mean_obliquity", "fw2m",
          "get_1980_nutation_matrix", "get_nutation", "get_era", "fw2xy", "get_cio_locator_s06",
          "get_tio_locator_sp00", "c2ixys", "get_polar_motion_matrix", "get_xy_06", "get_gcrs_to_itrs_matrix",
          "get_gcrs_to_itrs_matrix_with_model", "get_itrs_to_gcrs_matrix", "get_itrs_to_gcrs_matrix_with_model",
          "ric_rotation_from_inertial", "ric_rotation_from_inertial_6", "ric_rotation_to_inertial_6"]


def test_roster_and_text_signatures():
    assert frames.__all__ == ROSTER
    assert frames.get_gcrs_to_itrs_matrix_with_model.__text_signature__ == "(epoch, xp, yp, dx, dy, priority)"
    assert frames.get_1980_nutation_matrix.__text_signature__ == "(epoch, delta_epsilon, delta_psi)"


# Dates as given: an epoch in UT1 or TT needs no table to be brought to its own system.
DATES = [51544.5, 57720.25, 58849.123456, 45000.0]


@pytest.mark.parametrize("mjd", DATES)
def test_epoch_functions_agree_with_erfa(mjd):
    ut1, tt = epoch(mjd, TimeSystem.UT1), epoch(mjd, TimeSystem.TT)
    d = mjd_of(tt)
    assert frames.get_era(ut1) == pytest.approx(erfa.era00(DJM0, d), abs=1e-12)
    gmst = erfa.gmst82(DJM0, d)
    assert as_array(frames.get_teme_to_pef_matrix(ut1)) == pytest.approx(erfa.rz(gmst, np.eye(3)), abs=1e-12)
    assert frames.get_xy_06(tt) == pytest.approx(erfa.xy06(DJM0, d), abs=1e-15)
    assert frames.get_nutation(tt, P.Precision) == pytest.approx(erfa.nut06a(DJM0, d), abs=1e-14)
    assert frames.get_nutation(tt, P.Speed) == pytest.approx(erfa.nut00b(DJM0, d), abs=1e-14)
    assert frames.get_nutation(tt, P.Balanced) == frames.get_nutation(tt, P.Speed)
    assert frames.get_nutation(tt, P.Precision) != frames.get_nutation(tt, P.Speed)
    x, y = erfa.xy06(DJM0, d)
    assert frames.get_cio_locator_s06(tt, x, y) == pytest.approx(erfa.s06(DJM0, d, x, y), abs=1e-16)
    assert frames.get_tio_locator_sp00(tt) == pytest.approx(erfa.sp00(DJM0, d), abs=1e-18)
    assert frames.get_2006_mean_obliquity(tt) == pytest.approx(erfa.obl06(DJM0, d), abs=1e-15)
    angles = frames.get_2006_precession_angles(tt)
    assert angles == pytest.approx(erfa.pfw06(DJM0, d), abs=1e-14)
    assert frames.get_2006_precession_matrix(tt) == frames.fw2m(*angles)
    assert as_array(frames.get_1976_precession_matrix(tt)) == pytest.approx(erfa.pmat76(DJM0, d), abs=1e-14)
    dpsi, deps = erfa.nut80(DJM0, d)
    nutation = erfa.numat(erfa.obl80(DJM0, d), dpsi + 2e-9, deps - 1e-9)
    assert as_array(frames.get_1980_nutation_matrix(tt, -1e-9, 2e-9)) == pytest.approx(nutation, abs=1e-14)
    eqeq = erfa.rz((dpsi + 2e-9) * math.cos(erfa.obl80(DJM0, d)), np.eye(3))
    assert as_array(frames.get_j2000_to_teme_matrix(tt, delta_epsilon=-1e-9, delta_psi=2e-9)) == pytest.approx(
        eqeq @ nutation @ erfa.pmat76(DJM0, d), abs=1e-14)


def test_published_values_at_j2000():
    assert frames.get_era(epoch(51544.5, TimeSystem.UT1)) == 4.894961212823757
    assert frames.get_tio_locator_sp00(epoch(51544.5, TimeSystem.TT)) == 0.0
    assert frames.get_tio_locator_sp00(epoch(88069.5, TimeSystem.TT)) == pytest.approx(-2.2786243012148186e-10,
                                                                                       rel=1e-14)
    assert frames.get_2006_mean_obliquity(epoch(51544.5, TimeSystem.TT)) == pytest.approx(0.4090926006005828,
                                                                                          rel=1e-15)


def test_teme_to_itrf_matrix_is_polar_motion_after_sidereal_rotation():
    e = epoch(57720.25, TimeSystem.UT1)
    xp, yp = 1.2e-6, -0.8e-6
    fused = as_array(frames.get_teme_to_itrf_matrix(e, xp, yp))
    product = as_array(frames.get_pef_to_itrf_matrix(xp, yp)) @ as_array(frames.get_teme_to_pef_matrix(e))
    assert fused == pytest.approx(product, abs=1e-15)
    assert as_array(frames.get_teme_to_itrf_matrix(e, 0, 0)) == pytest.approx(
        as_array(frames.get_teme_to_pef_matrix(e)), abs=1e-16)
    with pytest.raises(TypeError, match="argument 'polar_y'"):
        frames.get_teme_to_itrf_matrix(e, 0.0, "0")


def celestial_terrestrial(model, tt, ut1, xp, yp, dx, dy):
    if model == 0:
        x, y = erfa.xy06(DJM0, tt)
    else:
        gamb, phib, psib, epsa = erfa.pfw06(DJM0, tt)
        dpsi, deps = erfa.nut00b(DJM0, tt)
        x, y = erfa.fw2xy(gamb, phib, psib + dpsi, epsa + deps)
    s = erfa.s06(DJM0, tt, x, y)
    return erfa.c2tcio(erfa.c2ixys(x + dx, y + dy, s), erfa.era00(DJM0, ut1), erfa.pom00(xp, yp, erfa.sp00(DJM0, tt)))


def test_gcrs_itrs_matrices_use_tt_and_ut1_of_the_epoch():
    e = epoch(57780.3, TimeSystem.UTC)
    tt, ut1 = mjd_of(e.to_system(TimeSystem.TT)), mjd_of(e.to_system(TimeSystem.UT1))
    pole = (1.2e-6, 1.5e-6, 3e-10, -2e-10)
    speed = as_array(frames.get_gcrs_to_itrs_matrix(e, *pole))
    assert speed == pytest.approx(celestial_terrestrial(2, tt, ut1, *pole), abs=2e-12)
    precision = as_array(frames.get_gcrs_to_itrs_matrix_with_model(e, *pole, P.Precision))
    assert precision == pytest.approx(celestial_terrestrial(0, tt, ut1, *pole), abs=2e-12)
    assert frames.get_gcrs_to_itrs_matrix_with_model(e, *pole, priority=P.Speed) == frames.get_gcrs_to_itrs_matrix(
        e, *pole)
    assert frames.get_gcrs_to_itrs_matrix_with_model(e, *pole, P.Balanced) == frames.get_gcrs_to_itrs_matrix(e, *pole)
    assert as_array(frames.get_itrs_to_gcrs_matrix(e, *pole)).tolist() == speed.T.tolist()
    assert as_array(frames.get_itrs_to_gcrs_matrix_with_model(e, *pole, P.Precision)).tolist() == precision.T.tolist()
    with pytest.raises(TypeError, match="argument 'priority': 'int' object cannot be cast as 'PerformancePriority'"):
        frames.get_gcrs_to_itrs_matrix_with_model(e, *pole, 0)


def test_an_instant_gives_the_same_result_in_every_time_system():
    utc = epoch(57780.3, TimeSystem.UTC)
    for system in (TimeSystem.TAI, TimeSystem.TT):
        other = utc.to_system(system)
        assert frames.get_era(other) == pytest.approx(frames.get_era(utc), abs=1e-12)
        assert frames.get_xy_06(other) == pytest.approx(frames.get_xy_06(utc), abs=1e-16)
        assert as_array(frames.get_gcrs_to_itrs_matrix(other, 0, 0, 0, 0)) == pytest.approx(
            as_array(frames.get_gcrs_to_itrs_matrix(utc, 0, 0, 0, 0)), abs=1e-12)


def test_epoch_functions_raise_the_time_error():
    outside = ModifiedJulianDate(60000, 0, TimeSystem.UTC)
    with pytest.raises(ValueError) as expected:
        outside.to_system(TimeSystem.UT1)
    for call in (lambda: frames.get_era(outside), lambda: frames.get_teme_to_pef_matrix(outside),
                 lambda: frames.get_gcrs_to_itrs_matrix(outside, 0, 0, 0, 0)):
        with pytest.raises(ValueError) as raised:
            call()
        assert str(raised.value) == str(expected.value)
    # TT needs only the leap seconds.
    assert frames.get_xy_06(outside) == frames.get_xy_06(outside.to_system(TimeSystem.TT))
    with pytest.raises(TypeError, match="argument 'epoch'"):
        frames.get_era(60000.0)


def state(position, velocity):
    return CartesianState(ModifiedJulianDate(57720, 0, TimeSystem.UTC), ReferenceFrame.GCRS,
                          CartesianVector(*position), None if velocity is None else CartesianVector(*velocity))


def test_ric_rotation_against_its_definition():
    r, v = np.array([6524.834, 6862.875, 6448.296]), np.array([4.901327, 5.533756, -1.976341])
    radial = r / np.linalg.norm(r)
    cross = np.cross(r, v) / np.linalg.norm(np.cross(r, v))
    expected = np.array([radial, np.cross(cross, radial), cross])
    s = state(r, v)
    m = as_array(frames.ric_rotation_from_inertial(s))
    assert m == pytest.approx(expected, abs=1e-15)
    t6 = np.array(frames.ric_rotation_from_inertial_6(reference_state=s))
    back6 = np.array(frames.ric_rotation_to_inertial_6(s))
    assert t6.shape == back6.shape == (6, 6)
    assert t6[:3, :3].tolist() == m.tolist() and t6[3:, 3:].tolist() == m.tolist()
    assert not t6[:3, 3:].any() and not t6[3:, :3].any()
    assert back6.tolist() == t6.T.tolist()
    # Circular orbit: the in-track axis is the velocity direction.
    circular = as_array(frames.ric_rotation_from_inertial(state((7000.0, 0, 0), (0, 0, 7.5))))
    assert circular[1] == pytest.approx([0, 0, 1], abs=1e-16)


@pytest.mark.parametrize("position, velocity, message", [
    ((7000.0, 0, 0), None, "reference state must carry a velocity to define RIC axes"),
    ((5e-13, 0, 0), (0, 7.5, 0), "reference state position magnitude 5.000e-13 km is below singularity tolerance"),
    ((7000.0, 0, 0), (1.0, 0, 0),
     "reference state angular momentum magnitude 0.000e0 km²/s is below singularity tolerance "
     "(r and v are nearly parallel)"),
])
def test_ric_rotation_refuses_degenerate_states(position, velocity, message):
    for fn in (frames.ric_rotation_from_inertial, frames.ric_rotation_from_inertial_6,
               frames.ric_rotation_to_inertial_6):
        with pytest.raises(ValueError) as raised:
            fn(state(position, velocity))
        assert str(raised.value) == message


def test_ric_rotation_argument_type():
    with pytest.raises(TypeError, match="argument 'reference_state'"):
        frames.ric_rotation_from_inertial((7000.0, 0.0, 0.0))
