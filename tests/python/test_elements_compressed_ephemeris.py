"""CompressedEphemeris: piecewise Chebyshev series of an Ephemeris, against the orbit it compresses."""
import math
import threading
import time as wall

import numpy as np
import pytest

import _fixture_data

_fixture_data.install()

from tarvelo import elements, enums, time  # noqa: E402

UTC, TAI = enums.TimeSystem.UTC, enums.TimeSystem.TAI
DAY = 57760  # 2017-01-07, inside the fixture leap-second table
MU, A, ECC, INC = 398600.4418, 7000.0, 0.1, math.radians(50.0)
ARC, STEP = 6 * 3600, 60


def epoch(seconds, system=UTC):
    return time.ModifiedJulianDate(DAY, round(seconds * 1e9), system)


def kepler(t):
    """Position and velocity of an eccentric orbit, Kepler's equation solved by Newton."""
    n = math.sqrt(MU / A**3)
    m = n * t
    e = m
    for _ in range(50):
        e -= (e - ECC * math.sin(e) - m) / (1 - ECC * math.cos(e))
    b, edot = A * math.sqrt(1 - ECC**2), n / (1 - ECC * math.cos(e))
    px, py = A * (math.cos(e) - ECC), b * math.sin(e)
    vx, vy = -A * math.sin(e) * edot, b * math.cos(e) * edot
    ci, si = math.cos(INC), math.sin(INC)
    return np.array([px, py * ci, py * si]), np.array([vx, vy * ci, vy * si])


def knot(t, frame=enums.ReferenceFrame.TEME):
    r, v = kepler(t)
    return elements.CartesianState(epoch(t), frame, elements.CartesianVector(*r), elements.CartesianVector(*v))


def orbit():
    return elements.Ephemeris.from_teme_states("SAT", [knot(t) for t in range(0, ARC + 1, STEP)])


def vectors(state):
    return np.array([state.position.x, state.position.y, state.position.z]), \
        np.array([state.velocity.x, state.velocity.y, state.velocity.z])


def test_follows_the_orbit_it_compresses_at_and_between_knots():
    compressed = elements.CompressedEphemeris.compress(orbit(), time.TimeSpan(0, 600 * 10**9), 10)
    assert compressed.segment_count == 36
    # Degree 10 over 600 s truncates below a micrometre; the bound left is rounding: 1 mm, 1e-9 km/s.
    for t in np.arange(0, ARC + 1, STEP / 2):
        got = compressed.get_state_at_epoch(epoch(t))
        r, v = vectors(got)
        want_r, want_v = kepler(t)
        assert np.linalg.norm(r - want_r) < 1e-6 and np.linalg.norm(v - want_v) < 1e-9, t
        assert got.epoch == epoch(t) and got.acceleration is None


def test_round_trips():
    # No knot but the first lies on a segment boundary (multiples of 900 s), so each segment's
    # knots are answered by that segment's own series.
    source = elements.Ephemeris.from_teme_states("SAT", [knot(t) for t in [0, *range(45, ARC, STEP)]])
    span = time.TimeSpan(0, 900 * 10**9)
    compressed = elements.CompressedEphemeris.compress(source, span, 8)
    assert compressed.epoch_range == (source.epochs[0], source.epochs[-1])
    # Fitting what the series give back at the knots reproduces the series: least squares keeps
    # a polynomial, if the evaluation maps epochs and orders coefficients as the fit did.
    resampled = elements.Ephemeris.from_teme_states(
        "SAT", [compressed.get_state_at_epoch(e) for e in source.epochs])
    again = elements.CompressedEphemeris.compress(resampled, span, 8)
    for t in np.arange(0, ARC - 15, 10.0):
        (r1, v1), (r2, v2) = (vectors(c.get_state_at_epoch(epoch(t))) for c in (compressed, again))
        assert np.allclose(r1, r2, rtol=0, atol=1e-9) and np.allclose(v1, v2, rtol=0, atol=1e-12), t


def test_properties_and_queries_in_other_time_systems():
    source = elements.Ephemeris.from_teme_states(
        "SAT", [knot(0, enums.ReferenceFrame.J2000), knot(60), knot(120)])
    span = time.TimeSpan(0, 600 * 10**9)
    compressed = elements.CompressedEphemeris.compress(source, span, 2)
    assert repr(compressed.segment_span) == "TimeSpan(days=0, nanoseconds=600000000000)"
    assert compressed.segment_span is not compressed.segment_span
    assert (compressed.degree, compressed.segment_count) == (2, 1)
    assert compressed.reference_frame == enums.ReferenceFrame.J2000
    assert compressed.epoch_range == (epoch(0), epoch(120))
    # 60 s UTC is 97 s TAI (TAI - UTC = 37 s): placed after conversion, answered with the TAI epoch.
    tai = epoch(97, TAI)
    state = compressed.get_state_at_epoch(tai)
    assert state.epoch == tai and state.reference_frame == enums.ReferenceFrame.J2000
    assert np.allclose(vectors(state)[0], kepler(60)[0], rtol=0, atol=1e-6)
    assert compressed.get_state_at_epoch(epoch(158, TAI)) is None  # 120 s UTC + 1 s
    assert compressed.get_state_at_epoch(epoch(-1)) is None


def test_arguments_and_errors():
    source = orbit()
    span = time.TimeSpan(0, 600 * 10**9)
    compress = elements.CompressedEphemeris.compress
    assert compress.__text_signature__ == "(source, segment_span, degree)"
    with pytest.raises(TypeError, match="^cannot create 'tarvelo.elements.CompressedEphemeris' instances$"):
        elements.CompressedEphemeris()
    with pytest.raises(TypeError, match="^argument 'source': 'list' object cannot be cast as 'Ephemeris'$"):
        compress([knot(0), knot(60)], span, 1)
    with pytest.raises(TypeError, match="^argument 'segment_span': "):
        compress(source, 600.0, 1)
    with pytest.raises(TypeError, match="^argument 'degree': "):
        compress(source, span, 1.0)
    with pytest.raises(OverflowError):
        compress(source, span, -1)
    with pytest.raises(ValueError, match="^compression needs at least 2 source knots to span a time interval but "
                                         "got 1$"):
        compress(elements.Ephemeris("SAT", knot(0)), span, 1)
    with pytest.raises(ValueError, match=r"^segment span must be strictly positive but got -0\.5 s$"):
        compress(source, time.TimeSpan(-1, 86_399_500_000_000), 1)
    with pytest.raises(ValueError, match="^segment 0 could not be fitted: Chebyshev fit of degree 20 needs at least "
                                         "21 samples but only 11 were supplied$"):
        compress(source, span, 20)
    with pytest.raises(ValueError, match="^segment 0 could not be fitted: Chebyshev fit of degree 18446744073709551615 "
                                         "needs at least 18446744073709551616 samples but only 11 were supplied$"):
        compress(source, span, 2**64 - 1)
    compressed = compress(source, span, 1)
    with pytest.raises(TypeError, match="^argument 'epoch': "):
        compressed.get_state_at_epoch(60.0)


def test_a_compression_in_progress_holds_its_source():
    knots = [knot(t) for t in range(0, 3 * 86400, 10)]
    source = elements.Ephemeris.from_teme_states("SAT", knots)
    stop, refused, failures = threading.Event(), [], []

    def compress_repeatedly():
        try:
            while not stop.is_set():
                elements.CompressedEphemeris.compress(source, time.TimeSpan(0, 600 * 10**9), 12)
        except Exception as error:  # noqa: BLE001 - reported below
            failures.append(error)

    worker = threading.Thread(target=compress_repeatedly)
    worker.start()
    try:
        deadline = wall.monotonic() + 5.0
        while wall.monotonic() < deadline:
            try:
                source.add_state(knots[5])  # replaces a knot with itself
            except RuntimeError as error:
                refused.append(str(error))
                if len(refused) >= 5:
                    break
    finally:
        stop.set()
        worker.join()
    assert not failures
    assert refused and set(refused) == {"Already borrowed"}
