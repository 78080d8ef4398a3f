"""The frame classes, their batch methods and the precomputed TEME transforms against skyfield, ERFA and astropy
(expected values in tests/data/frames/reference.json, computed on the Earth-orientation fixtures of tests/data/eop)."""
import json
import math
import sys
import threading

import erfa
import numpy as np
import pytest

import _fixture_data
from tarvelo import bodies, elements, estimation, frames
from tarvelo.enums import PerformancePriority, ReferenceFrame, TimeSystem
from tarvelo.frames import GCRS, ITRF, J2000, PEF, TEME, ITRFToTEMERotation, TEMEFrameTransform
from tarvelo.time import ModifiedJulianDate

P = PerformancePriority
REFERENCE = json.loads((_fixture_data.DATA / "frames" / "reference.json").read_text())
EPOCHS = REFERENCE["eop_epochs"]
MM, UM_S = 1e-6, 1e-9
OMEGA = 7.2921158553e-5
OUTSIDE = ModifiedJulianDate(60000, 0, TimeSystem.UTC)
STALE = "Stale or limited finals data cannot support 60000."


@pytest.fixture(autouse=True)
def tables():
    _fixture_data.install()


def utc_day(mjd):
    return ModifiedJulianDate(int(mjd), 0, TimeSystem.UTC)


def cases(key):
    for e in EPOCHS:
        for c in e[key]:
            yield e, c


def close(a, b, tol):
    return np.linalg.norm(np.subtract(a, b)) < tol


def relative_round_trip(a, b):
    return np.linalg.norm(np.subtract(a, b)) <= 1e-12 * np.linalg.norm(b)


def test_teme_itrf_agrees_with_skyfield():
    for e, c in cases("teme_itrf"):
        epoch = utc_day(e["mjd_utc"])
        (r, v), (ri, vi) = c["teme"], c["itrf"]
        got_r, got_v = TEME.to_itrf(epoch, tuple(r), tuple(v))
        assert close(got_r, ri, MM) and close(got_v, vi, UM_S)
        back_r, back_v = TEME.from_itrf(epoch, got_r, got_v)
        assert relative_round_trip(back_r, r) and relative_round_trip(back_v, v)
        # PEF (GMST at the UT1 of the time services) and ITRF by finals.2000 polar motion.
        pef_r, pef_v = TEME.to_pef(epoch, tuple(r), tuple(v))
        assert (pef_r, pef_v) == PEF.from_teme(epoch, tuple(r), tuple(v))
        assert close(pef_r, c["pef_2000"][0], MM) and close(pef_v, c["pef_2000"][1], UM_S)
        itrf_r, itrf_v = ITRF.from_pef(epoch, pef_r, pef_v)
        assert close(itrf_r, c["itrf_2000"][0], MM) and close(itrf_v, c["itrf_2000"][1], UM_S)
        assert relative_round_trip(ITRF.to_pef(epoch, itrf_r, None)[0], pef_r)
        assert TEME.from_pef(epoch, pef_r, pef_v) == PEF.to_teme(epoch, pef_r, pef_v)
        assert relative_round_trip(PEF.to_teme(epoch, pef_r, pef_v)[1], v)


@pytest.mark.parametrize("priority, key", [(P.Precision, "itrf_precision"), (P.Balanced, "itrf_speed"),
                                           (P.Speed, "itrf_speed")])
def test_gcrs_itrf_agrees_with_erfa(priority, key):
    for e, c in cases("gcrs_itrf"):
        epoch = utc_day(e["mjd_utc"])
        r, v = map(tuple, c["gcrs"])
        got_r, got_v = GCRS.to_itrf(epoch, r, v, priority)
        assert close(got_r, c[key][0], MM) and close(got_v, c[key][1], UM_S)
        back_r, back_v = GCRS.from_itrf(epoch, got_r, got_v, priority=priority)
        assert relative_round_trip(back_r, r) and relative_round_trip(back_v, v)
        m = np.array(GCRS.gcrs_to_itrs_matrix(epoch, priority))
        name = "gcrs_to_itrs_precision" if priority == P.Precision else "gcrs_to_itrs_speed"
        assert m == pytest.approx(np.array(e[name]), abs=1e-14)
        assert m @ m.T == pytest.approx(np.eye(3), abs=1e-15)
        assert close(m @ r, got_r, 1e-9)


def test_j2000_teme_and_frame_bias():
    for e, c in cases("gcrs_itrf"):
        epoch = utc_day(e["mjd_utc"])
        r, v = map(tuple, c["gcrs"])
        m = np.array(e["j2000_to_teme"])
        teme_r, teme_v = J2000.to_teme(epoch, r, v)
        assert close(teme_r, m @ r, 1e-9) and close(teme_v, m @ v, 1e-12)
        back_r, back_v = J2000.from_teme(epoch, teme_r, teme_v)
        assert relative_round_trip(back_r, r) and relative_round_trip(back_v, v)
        # The frame bias: twins agree exactly, a round trip returns the input.
        b = np.array(frames.get_gcrs_to_j2000_bias_matrix())
        assert GCRS.to_j2000(r, v) == J2000.from_gcrs(r, v)
        assert GCRS.from_j2000(r, v) == J2000.to_gcrs(r, v)
        assert close(GCRS.to_j2000(r, None)[0], b @ r, 1e-9)
        assert relative_round_trip(J2000.to_gcrs(*GCRS.to_j2000(r, v))[0], r)
        # J2000 to ITRF is the bias to GCRS, then GCRS to ITRF.
        for priority in (P.Precision, P.Speed):
            via_gcrs = GCRS.to_itrf(epoch, *J2000.to_gcrs(r, v), priority)
            direct = J2000.to_itrf(epoch, r, v, priority)
            assert close(direct[0], via_gcrs[0], 1e-9) and close(direct[1], via_gcrs[1], 1e-12)
            back = J2000.from_itrf(epoch, *direct, priority)
            assert relative_round_trip(back[0], r) and relative_round_trip(back[1], v)


def test_teme_gcrs_agrees_with_astropy_up_to_the_celestial_pole_offsets():
    # astropy applies no dX, dY: the tolerance is their rotation of the vector plus 1 mm (1 um/s).
    for c in REFERENCE["eop_astropy_teme_gcrs"]:
        epoch = utc_day(c["mjd_utc"])
        row = next(e for e in EPOCHS if e["mjd_utc"] == c["mjd_utc"])["finals2000"]
        offset = math.hypot(row["a"], row["b"])
        r, v = map(tuple, c["teme"])
        got_r, got_v = GCRS.from_teme(epoch, r, v, P.Precision)
        assert close(got_r, c["gcrs"][0], offset * np.linalg.norm(r) + MM)
        assert close(got_v, c["gcrs"][1], offset * np.linalg.norm(v) + UM_S)
        back_r, back_v = GCRS.to_teme(epoch, got_r, got_v, P.Precision)
        assert relative_round_trip(back_r, r) and relative_round_trip(back_v, v)


DJM0 = 2400000.5


def erfa_itrs_to_j2000(e, model):
    """ERFA's CIO-based ITRS to GCRS (IAU 2006/2000A, or the IAU 2000B angles of model 2) with the
    finals.2000 values, then the IAU 2000 frame bias."""
    from test_frames import celestial_terrestrial

    f, tt = e["finals2000"], e["mjd_tt"]
    c2t = celestial_terrestrial(model, tt, e["ut1_2000"], f["xp"], f["yp"], f["a"], f["b"])
    return erfa.bp00(DJM0, tt)[0] @ c2t.T


def erfa_teme_to_j2000(e, model):
    """astropy's TEME to ITRS (GMST 1982 and polar motion), then erfa_itrs_to_j2000."""
    f = e["finals1980"]
    teme_to_itrs = erfa.pom00(f["xp"], f["yp"], 0.0) @ erfa.rz(erfa.gmst82(DJM0, e["ut1_1980"]), np.eye(3))
    return erfa_itrs_to_j2000(e, model) @ teme_to_itrs


def angle_between(a, b):
    a, b = np.asarray(a, dtype=float), np.asarray(b, dtype=float)
    return math.atan2(np.linalg.norm(np.cross(a, b)), a @ b)


MAS = math.radians(1.0 / 3600e3)
TINY_ANGLE = 0.01 * MAS


@pytest.mark.parametrize("priority, model", [(P.Precision, 0), (P.Balanced, 2), (P.Speed, 2)])
def test_states_from_teme_and_from_itrf_reach_one_j2000(priority, model):
    """J2000 is the frame bias on GCRS whether a state starts in TEME or in ITRF: both agree with
    ERFA's route to 0.01 mas (the IAU 1976/1980 route of J2000.from_teme is 17 to 28 mas away here)."""
    for e, c in cases("teme_itrf"):
        epoch = utc_day(e["mjd_utc"])
        for frame, position, matrix in [(ReferenceFrame.TEME, c["teme"][0], erfa_teme_to_j2000(e, model)),
                                        (ReferenceFrame.ITRF, c["itrf"][0], erfa_itrs_to_j2000(e, model))]:
            state = elements.CartesianState(epoch, frame, elements.CartesianVector(*position), None)
            got = state.to_reference_frame(ReferenceFrame.J2000, priority).position
            assert angle_between((got.x, got.y, got.z), matrix @ position) < TINY_ANGLE, frame
        if priority == P.Balanced:
            transform = TEMEFrameTransform(epoch, ReferenceFrame.J2000)
            assert angle_between(transform.apply_position(tuple(c["teme"][0])),
                                 erfa_teme_to_j2000(e, model) @ c["teme"][0]) < TINY_ANGLE


def test_j2000_angles_of_an_observation_agree_with_erfa():
    """An observation in J2000 from a site given in ITRF, of a satellite flown in TEME: its angles,
    computed on ERFA's J2000 for both, leave residuals far below 1 mas."""
    e = next(e for e in EPOCHS if e["mjd_utc"] == 57780)
    epoch = utc_day(e["mjd_utc"])
    site_itrf = np.array([-1288.0, -4720.0, 4080.0])
    for c in e["teme_itrf"]:
        sat_teme, vel_teme = map(np.array, c["teme"])
        sat = bodies.Satellite().with_cartesian_state(elements.CartesianState(
            epoch, ReferenceFrame.TEME, elements.CartesianVector(*sat_teme), elements.CartesianVector(*vel_teme)))
        d = erfa_teme_to_j2000(e, 2) @ sat_teme - erfa_itrs_to_j2000(e, 2) @ site_itrf
        ra, dec = math.atan2(d[1], d[0]), math.asin(d[2] / np.linalg.norm(d))
        origin = elements.CartesianState(epoch, ReferenceFrame.ITRF, elements.CartesianVector(*site_itrf),
                                         elements.CartesianVector(0.0, 0.0, 0.0))
        topo = elements.TopocentricState(epoch, elements.TopocentricElements(ra, dec), ReferenceFrame.J2000, origin)
        observation = estimation.Observation(bodies.Sensor(1e-5), topo).with_light_time_correction(False)
        residual = observation.get_residual(sat)
        assert abs(residual.right_ascension) * math.cos(dec) < TINY_ANGLE
        assert abs(residual.declination) < TINY_ANGLE


def test_epoch_in_any_time_system_and_position_only():
    utc = utc_day(57780)
    r, v = (6524.834, 6862.875, 6448.296), (4.901327, 5.533756, -1.976341)
    calls = [lambda e, v: TEME.to_itrf(e, r, v), lambda e, v: TEME.to_pef(e, r, v),
             lambda e, v: ITRF.to_pef(e, r, v), lambda e, v: GCRS.to_itrf(e, r, v, P.Precision),
             lambda e, v: GCRS.to_teme(e, r, v, P.Speed), lambda e, v: J2000.to_teme(e, r, v),
             lambda e, v: J2000.from_itrf(e, r, v, P.Balanced)]
    for call in calls:
        expected = call(utc, v)
        for system in (TimeSystem.TAI, TimeSystem.TT):
            got = call(utc.to_system(system), v)
            assert close(got[0], expected[0], 1e-9) and close(got[1], expected[1], 1e-12)
        position_only = call(utc, None)
        assert position_only[1] is None and position_only[0] == expected[0]
    assert GCRS.to_j2000(r, None)[1] is None


def test_balanced_and_speed_agree():
    epoch, r, v = utc_day(57720), (7000.0, -120.5, 35.0), (0.1, 7.4, 1.0)
    for method in (GCRS.to_itrf, GCRS.from_itrf, GCRS.to_teme, GCRS.from_teme, J2000.to_itrf, J2000.from_itrf):
        assert method(epoch, r, v, P.Balanced) == method(epoch, r, v, P.Speed)
    assert GCRS.gcrs_to_itrs_matrix(epoch, P.Balanced) == GCRS.gcrs_to_itrs_matrix(epoch, P.Speed)
    assert GCRS.to_itrf(epoch, r, v, P.Precision) != GCRS.to_itrf(epoch, r, v, P.Speed)


def test_error_texts_outside_the_tables():
    r = (7000.0, 0.0, 0.0)
    expectations = [
        (lambda: TEME.to_itrf(OUTSIDE, r, None), STALE),
        (lambda: TEME.to_pef(OUTSIDE, r, None), STALE),
        (lambda: TEME.to_itrf_batch(OUTSIDE, [], None), STALE),
        (lambda: GCRS.to_itrf(OUTSIDE, r, None, P.Speed), "IERS Finals 2000A EOP lookup failed at MJD UTC 60000: " + STALE),
        (lambda: GCRS.gcrs_to_itrs_matrix(OUTSIDE, P.Speed), "IERS Finals 2000A EOP lookup failed at MJD UTC 60000: "),
        (lambda: GCRS.to_itrf_batch_flat(OUTSIDE, [], None, P.Speed), "IERS Finals 2000A EOP lookup failed"),
        (lambda: ITRF.to_pef(OUTSIDE, r, None), "IERS Finals 2000A EOP lookup failed at MJD UTC 60000: "),
        (lambda: J2000.from_itrf_batch(OUTSIDE, [r], None, P.Precision), "IERS Finals 2000A EOP lookup failed"),
        (lambda: ITRFToTEMERotation(OUTSIDE), "IERS Finals 1980 EOP lookup failed at MJD UTC 60000: " + STALE),
        (lambda: TEMEFrameTransform(OUTSIDE, ReferenceFrame.GCRS), "TEMEFrameTransform missing EOP data: " + STALE),
        (lambda: TEMEFrameTransform(OUTSIDE, ReferenceFrame.RIC), "TEMEFrameTransform does not support target frame RIC"),
    ]
    for call, text in expectations:
        with pytest.raises(ValueError) as raised:
            call()
        assert str(raised.value).startswith(text)
    assert J2000.to_teme(OUTSIDE, r, None)  # the leap seconds suffice


def test_batches_match_the_single_vector_methods_in_input_order():
    epoch = utc_day(57780)
    rng = np.random.default_rng(7)
    rs = [tuple(x) for x in rng.uniform(-42000, 42000, (50, 3))]
    vs = [tuple(x) for x in rng.uniform(-7, 7, (50, 3))]
    flat_r, flat_v = [x for t in rs for x in t], [x for t in vs for x in t]
    pairs = [
        (TEME.to_pef, TEME.to_pef_batch, TEME.to_pef_batch_flat, (), 0.0),
        (TEME.from_pef, TEME.from_pef_batch, TEME.from_pef_batch_flat, (), 0.0),
        (TEME.to_itrf, TEME.to_itrf_batch, TEME.to_itrf_batch_flat, (), 1e-9),
        (TEME.from_itrf, TEME.from_itrf_batch, TEME.from_itrf_batch_flat, (), 1e-9),
        (GCRS.to_itrf, GCRS.to_itrf_batch, GCRS.to_itrf_batch_flat, (P.Precision,), 0.0),
        (GCRS.from_itrf, GCRS.from_itrf_batch, GCRS.from_itrf_batch_flat, (P.Speed,), 0.0),
        (J2000.to_itrf, J2000.to_itrf_batch, J2000.to_itrf_batch_flat, (P.Precision,), 0.0),
        (J2000.from_itrf, J2000.from_itrf_batch, J2000.from_itrf_batch_flat, (P.Balanced,), 0.0),
    ]
    for single, batch, flat, extra, tol in pairs:
        out_r, out_v = batch(epoch, rs, vs, *extra)
        for i, (r, v) in enumerate(zip(rs, vs)):
            one_r, one_v = single(epoch, r, v, *extra)
            if tol == 0.0:
                assert (out_r[i], out_v[i]) == (one_r, one_v), batch.__name__
            else:
                assert close(out_r[i], one_r, tol) and close(out_v[i], one_v, tol * 1e-3), batch.__name__
        f_r, f_v = flat(epoch, flat_r, flat_v, *extra)
        assert f_r == [x for t in out_r for x in t] and f_v == [x for t in out_v for x in t]
        assert batch(epoch, rs, None, *extra) == (out_r, None)
        assert flat(epoch, tuple(flat_r), None, *extra) == (f_r, None)


def test_batch_argument_forms():
    epoch = utc_day(57720)
    r, v = (7000.0, 0.0, 0.0), (0.0, 7.5, 0.0)
    value_errors = [
        (lambda: TEME.to_pef_batch_flat(epoch, [1.0] * 4, [1.0] * 5),
         "positions length (4) must be a multiple of 3 (flattened [x, y, z] triples)"),
        (lambda: TEME.to_pef_batch_flat(epoch, [1.0] * 6, [1.0] * 5),
         "velocities length (5) must be a multiple of 3 (flattened [x, y, z] triples)"),
        (lambda: GCRS.to_itrf_batch_flat(epoch, [1.0] * 6, [1.0] * 3, P.Speed),
         "velocities triple count (1) must match positions triple count (2)"),
        (lambda: J2000.to_itrf_batch(epoch, [r, r], [v, v, v], P.Speed),
         "velocities length (3) must match positions length (2)"),
        # Length checks come before any table work.
        (lambda: TEME.to_itrf_batch(OUTSIDE, [r, r], [v], ), "velocities length (1) must match positions length (2)"),
        (lambda: TEME.to_pef(epoch, (1.0, 2.0), None), "expected tuple of length 3, but got tuple of length 2"),
        (lambda: TEME.to_pef_batch(epoch, [r, (1.0, 2.0, 3.0, 4.0)], None),
         "expected tuple of length 3, but got tuple of length 4"),
    ]
    for call, text in value_errors:
        with pytest.raises(ValueError) as raised:
            call()
        assert str(raised.value) == text
    type_errors = [
        (lambda: TEME.to_pef(epoch, [7000.0, 0.0, 0.0], None), "argument 'position'"),
        (lambda: TEME.to_pef(epoch, None, None), "argument 'position'"),
        (lambda: TEME.to_pef(epoch, r, [0.0, 7.5, 0.0]), "argument 'velocity'"),
        (lambda: TEME.to_pef_batch(epoch, "abc", None), "argument 'positions'"),
        (lambda: TEME.to_pef_batch_flat(epoch, "abc", None), "argument 'positions'"),
        (lambda: TEME.to_pef_batch(epoch, [r], [("a", 0, 0)]), "argument 'velocities'"),
        (lambda: GCRS.to_itrf_batch(epoch, [r], None, 2), "argument 'priority'"),
        # Every argument is converted before the length rules are applied.
        (lambda: GCRS.to_itrf_batch_flat(epoch, [1.0] * 4, None, "Speed"), "argument 'priority'"),
        (lambda: TEME.to_pef(epoch, r), "missing 1 required positional argument: 'velocity'"),
    ]
    for call, text in type_errors:
        with pytest.raises(TypeError, match=text):
            call()
    # Integers are read as floats; tuples serve as flat buffers; empty batches keep their form.
    assert TEME.to_pef(epoch, (7000, 0, 0), None) == TEME.to_pef(epoch, r, None)
    assert TEME.to_itrf_batch_flat(epoch, (7000.0, 0.0, 0.0), None) == TEME.to_itrf_batch_flat(epoch, list(r), None)
    assert TEME.to_itrf_batch(epoch, [], None) == ([], None)
    assert GCRS.from_itrf_batch_flat(epoch, [], [], P.Precision) == ([], [])
    assert J2000.to_itrf_batch(epoch=epoch, positions=[], velocities=[], priority=P.Speed) == ([], [])


def test_frame_classes_are_static_namespaces():
    docs = {GCRS: "Geocentric Celestial Reference System (GCRS).",
            ITRF: "International Terrestrial Reference Frame (ITRF).",
            TEME: "True Equator, Mean Equinox (TEME) frame.",
            J2000: "J2000 mean-equatorial inertial frame (EME2000).", PEF: "Pseudo-Earth-Fixed (PEF) frame."}
    for cls, doc in docs.items():
        assert cls.__module__ == "tarvelo.frames" and cls.__doc__ == doc
        with pytest.raises(TypeError, match=f"cannot create 'tarvelo.frames.{cls.__name__}' instances"):
            cls()
    assert TEME.to_itrf.__doc__.startswith("Transforms a position (and optionally velocity) from TEME to ITRF")
    assert GCRS.to_itrf_batch.__doc__.startswith("Batch variant of `to_itrf` sharing one matrix build across all inputs.")
    assert GCRS.to_itrf_batch_flat.__doc__.startswith("Flat columnar twin of `to_itrf_batch`")
    assert GCRS.to_itrf_batch_flat.__text_signature__ == "(epoch, positions, velocities, priority)"
    assert TEMEFrameTransform.__doc__.startswith(
        "Per-epoch precomputed transform from TEME to another reference frame.")
    assert ITRFToTEMERotation.__doc__.startswith(
        "Per-epoch precomputed transform from ITRF to TEME (the velocity-capable reverse).")
    assert GCRS.gcrs_to_itrs_matrix.__doc__.startswith(
        "Returns the rotation matrix mapping GCRS coordinates to ITRS at ``epoch``.")


def test_teme_frame_transform_matches_the_frame_methods():
    epoch = utc_day(57780)
    r, v = (6524.834, 6862.875, 6448.296), (4.901327, 5.533756, -1.976341)
    expected = [
        (ReferenceFrame.TEME, (r, v)),
        (ReferenceFrame.PEF, TEME.to_pef(epoch, r, v)),
        (ReferenceFrame.ITRF, TEME.to_itrf(epoch, r, v)),
        (ReferenceFrame.J2000, GCRS.to_j2000(*GCRS.from_teme(epoch, r, v, P.Speed))),
        (ReferenceFrame.GCRS, GCRS.from_teme(epoch, r, v, P.Speed)),
    ]
    for target, (er, ev) in expected:
        t = TEMEFrameTransform(epoch, target)
        got_r, got_v = t.apply(r, v)
        # J2000 is one inertial rotation; the GCRS route adds Earth rotation back about the ITRF
        # pole, which polar motion (~1e-6 rad) tilts from the TEME one: ~1e-6 of the 0.7 km/s of ω × r.
        assert close(got_r, er, 1e-9) and close(got_v, ev, 2e-6 if target == ReferenceFrame.J2000 else 1e-12), target
        assert t.apply_position(r) == got_r
        assert t.apply_batch([r, r], [v, v]) == ([got_r, got_r], [got_v, got_v])
        assert t.apply_batch_flat(list(r) * 2, list(v) * 2) == (list(got_r) * 2, list(got_v) * 2)
    # Identity needs no data, and returns new tuples equal to the inputs.
    assert TEMEFrameTransform(OUTSIDE, ReferenceFrame.TEME).apply(r, v) == (r, v)
    pef = TEMEFrameTransform(epoch, ReferenceFrame.PEF)
    assert pef.apply((0.0, 0.0, 7000.0), (0.0, 0.0, 0.0))[1] == (0.0, 0.0, 0.0)
    at_rest_r, at_rest_v = pef.apply((7000.0, 0.0, 0.0), (0.0, 0.0, 0.0))
    assert at_rest_v == pytest.approx((OMEGA * at_rest_r[1], -OMEGA * at_rest_r[0], 0.0), abs=1e-15)


def test_itrf_to_teme_rotation():
    epoch = utc_day(57720)
    rotation = ITRFToTEMERotation(epoch)
    r, v = (6524.834, 6862.875, 6448.296), (4.901327, 5.533756, -1.976341)
    itrf_r, itrf_v = TEME.to_itrf(epoch, r, v)
    back_r, back_v = rotation.apply_with_velocity(itrf_r, itrf_v)
    assert close(back_r, r, 1e-9) and close(back_v, v, 1e-12)
    assert rotation.apply(itrf_r) == back_r
    site = (-2450.0, 4500.0, 3700.0)
    teme_r, teme_v = rotation.apply_with_velocity(site, (0.0, 0.0, 0.0))
    assert teme_v == pytest.approx((-OMEGA * teme_r[1], OMEGA * teme_r[0], 0.0), abs=1e-15)
    assert rotation.apply_batch([site, itrf_r], [(0.0, 0.0, 0.0), itrf_v]) == ([teme_r, back_r], [teme_v, back_v])
    assert rotation.apply_batch_flat(site + itrf_r, (0.0, 0.0, 0.0) + itrf_v) == (list(teme_r + back_r),
                                                                                 list(teme_v + back_v))
    assert rotation.apply_batch([], []) == ([], [])


@pytest.mark.parametrize("make", [lambda e: ITRFToTEMERotation(e), lambda e: TEMEFrameTransform(e, ReferenceFrame.ITRF)])
def test_precomputed_batch_arguments(make):
    t = make(utc_day(57720))
    r, v = (7000.0, 0.0, 0.0), (0.0, 7.5, 0.0)
    with pytest.raises(ValueError, match=r"^velocities length \(3\) must match positions length \(2\)$"):
        t.apply_batch([r, r], [v, v, v])
    with pytest.raises(ValueError, match=r"^velocities triple count \(1\) must match positions triple count \(2\)$"):
        t.apply_batch_flat([1.0] * 6, [1.0] * 3)
    with pytest.raises(TypeError, match="argument 'velocities'"):
        t.apply_batch([r], None)
    with pytest.raises(TypeError, match="argument 'velocities'"):
        t.apply_batch_flat([1.0] * 3, None)
    with pytest.raises(TypeError, match="argument 'target'"):
        TEMEFrameTransform(utc_day(57720), "ITRF")


def _runs_while_inside(call):
    """Whether another thread gets to run while `call` is in native code.

    With a switch interval of minutes, a thread waiting for the interpreter lock runs only where
    the holder lets it go: a call that keeps the lock lets the witness run after it has returned.
    A call that lets it go may still finish before the witness is scheduled, hence a few tries."""
    previous = sys.getswitchinterval()
    sys.setswitchinterval(100.0)
    try:
        for _ in range(20):
            inside, go, seen = [False], threading.Event(), []
            witness = threading.Thread(target=lambda: (go.wait(), seen.append(inside[0])))
            witness.start()
            inside[0] = True
            go.set()
            call()
            inside[0] = False
            witness.join()
            if seen[0]:
                return True
        return False
    finally:
        sys.setswitchinterval(previous)


def test_batch_transforms_release_the_lock_and_agree_across_threads():
    epoch = utc_day(57780)
    many = [(7000.0 + i, 10.0 * i, -5.0 * i) for i in range(100000)]
    rotation = TEMEFrameTransform(epoch, ReferenceFrame.GCRS)
    assert not _runs_while_inside(lambda: sum(range(300000)))  # the witness can fail
    assert _runs_while_inside(lambda: GCRS.to_itrf_batch(epoch, many, many, P.Precision))
    assert _runs_while_inside(lambda: J2000.from_itrf_batch_flat(epoch, [x for r in many for x in r], None, P.Speed))
    assert _runs_while_inside(lambda: rotation.apply_batch(many, many))

    rs = many[:2000]
    expected = GCRS.to_itrf_batch(epoch, rs, rs, P.Precision)
    expected_t = rotation.apply_batch(rs, rs)
    results = []

    def work():
        for _ in range(5):
            results.append(GCRS.to_itrf_batch(epoch, rs, rs, P.Precision) == expected
                           and rotation.apply_batch(rs, rs) == expected_t
                           and J2000.to_teme(epoch, rs[7], None) == J2000.to_teme(epoch, rs[7], None))

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == [True] * 20


def predicted_rows(text, from_mjd, dut1, dpole):
    """The rows from `from_mjd` on turned into predictions of UT1 - UTC (s) and polar motion (arcsec)
    shifted by (dut1, dpole): a table whose forecast was made on another day."""
    def row(line):
        if int(line[7:12]) < from_mjd:
            return line
        xp, yp, ut1 = float(line[18:27]) + dpole, float(line[37:46]) + dpole, float(line[58:68]) + dut1
        return (line[:16] + "P " + f"{xp:9.6f}" + line[27:37] + f"{yp:9.6f}" + line[46:57] + "P" + f"{ut1:10.7f}"
                + line[68:])
    return "".join(row(line) + "\n" for line in text.splitlines())


def test_teme_to_celestial_frames_use_one_ut1_for_both_legs(tmp_path, run_fresh):
    """TEME to GCRS and J2000 go through ITRF; with one UT1 and one polar motion on both legs they
    cancel, so two finals tables whose predictions disagree by 0.35 s and 30 mas (5 arcsec of
    Earth rotation) still give ERFA's rotation, computed here from finals.2000 alone."""
    for name in ("finals.2000", "tai-utc.dat"):
        (tmp_path / name).write_text((_fixture_data.DATA / "eop" / name).read_text())
    (tmp_path / "finals.1980").write_text(
        predicted_rows((_fixture_data.DATA / "eop" / "finals.1980").read_text(), 57760, 0.35, 0.03))
    mjd, r, v = 57780, [6524.834, 6862.875, 6448.296], [4.901327, 5.533756, -1.976341]
    out = run_fresh(f"""
        import json, os
        os.environ["TARVELO_DATA_DIR"] = {str(tmp_path)!r}
        os.environ.pop("TARVELO_ASSET_DIRECTORY", None)
        os.environ["TARVELO_DATA_AUTO_UPDATE"] = "0"
        from tarvelo import data, elements
        from tarvelo.enums import PerformancePriority as P, ReferenceFrame as F, TimeSystem
        from tarvelo.frames import GCRS, TEMEFrameTransform
        from tarvelo.time import ModifiedJulianDate
        epoch, r, v = ModifiedJulianDate({mjd}, 0, TimeSystem.UTC), {tuple(r)}, {tuple(v)}
        assert data.TarVeloData.finals1980.at(epoch).ut1_utc != data.TarVeloData.finals2000.at(epoch).ut1_utc
        state = elements.CartesianState(epoch, F.TEME, elements.CartesianVector(*r), elements.CartesianVector(*v))
        def position(s):
            return [s.position.x, s.position.y, s.position.z]
        rows = []
        for priority, model in ((P.Precision, 0), (P.Balanced, 2), (P.Speed, 2)):
            gcrs = GCRS.from_teme(epoch, r, v, priority)[0]
            rows += [("GCRS", model, "GCRS.from_teme", gcrs),
                     ("GCRS", model, "state to GCRS", position(state.to_reference_frame(F.GCRS, priority))),
                     ("J2000", model, "state to J2000", position(state.to_reference_frame(F.J2000, priority))),
                     ("TEME", model, "GCRS.to_teme", GCRS.to_teme(epoch, gcrs, None, priority)[0])]
        for frame in (F.GCRS, F.J2000):
            rows.append((str(frame).split(".")[-1], 2, "TEMEFrameTransform",
                         TEMEFrameTransform(epoch, frame).apply_position(r)))
        print(json.dumps(rows))
    """)
    e = next(e for e in EPOCHS if e["mjd_utc"] == mjd)
    f, tt, ut1 = e["finals2000"], e["mjd_tt"], e["ut1_2000"]
    from test_frames import celestial_terrestrial

    teme_to_itrs = erfa.pom00(f["xp"], f["yp"], 0.0) @ erfa.rz(erfa.gmst82(DJM0, ut1), np.eye(3))
    failures = []
    for frame, model, route, got in json.loads(out):
        teme_to_gcrs = celestial_terrestrial(model, tt, ut1, f["xp"], f["yp"], f["a"], f["b"]).T @ teme_to_itrs
        expected = {"GCRS": teme_to_gcrs @ r, "J2000": erfa.bp00(DJM0, tt)[0] @ teme_to_gcrs @ r, "TEME": r}[frame]
        angle = angle_between(got, expected)
        if angle > TINY_ANGLE:
            failures.append(f"{route} (model {model}): {angle / MAS:.3f} mas")
    assert not failures, failures
