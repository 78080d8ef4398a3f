"""Collision-probability settings and result classes: defaults, conversions, setters and text forms."""
import pytest

from tarvelo import events, time
from tarvelo.enums import PcSampleMotion


def test_monte_carlo_settings_defaults_and_setters():
    s = events.MonteCarloPcSettings()
    assert (s.samples, s.seed, s.motion, s.confidence_level) == (
        1000000, 6840345914353885461, PcSampleMotion.LinearRelative, 0.95)
    assert s.half_window.in_seconds() == 900.0
    assert repr(s) == str(s) == (
        "MonteCarloPcSettings(samples=1000000, seed=6840345914353885461, motion=LinearRelative, "
        "half_window_s=900, confidence_level=0.95)")
    built = events.MonteCarloPcSettings(10, 7, PcSampleMotion.TwoBody, time.TimeSpan.from_seconds(1.5), 1.5)
    assert repr(built) == ("MonteCarloPcSettings(samples=10, seed=7, motion=TwoBody, half_window_s=1.5, "
                           "confidence_level=1.5)")
    for refused in (lambda: events.MonteCarloPcSettings(samples=-1), lambda: setattr(s, "samples", -1)):
        with pytest.raises(ValueError, match="^samples must be a non-negative count; got -1$"):
            refused()
    with pytest.raises(TypeError, match="samples"):
        events.MonteCarloPcSettings(samples=1.5)
    with pytest.raises(TypeError, match="motion"):
        events.MonteCarloPcSettings(motion=1)
    s.samples = 2000
    s.motion = PcSampleMotion.TwoBody
    assert (s.samples, s.motion) == (2000, PcSampleMotion.TwoBody)
    for name in ("half_window", "motion"):
        with pytest.raises(TypeError, match="value"):
            setattr(s, name, None)
    with pytest.raises(AttributeError, match="can't delete attribute"):
        del s.seed


def test_sensitivity_settings():
    s = events.PcSensitivitySettings()
    assert (s.scale_min, s.scale_max, s.samples_per_decade) == (0.1, 10.0, 40)
    assert repr(s) == "PcSensitivitySettings(scale_min=0.1, scale_max=10, samples_per_decade=40)"
    s.scale_min = 0
    assert s.scale_min == 0.0
    with pytest.raises(TypeError, match="samples_per_decade"):
        events.PcSensitivitySettings(samples_per_decade="40")
    with pytest.raises(OverflowError):
        s.samples_per_decade = -4


def test_result_classes_have_no_constructor():
    for cls in (events.PcReport, events.PcSensitivity, events.MonteCarloPcResult):
        with pytest.raises(TypeError, match="cannot create"):
            cls()


def _encounter():
    from tarvelo import elements, estimation
    from tarvelo.enums import CovarianceType, ReferenceFrame, TimeSystem

    epoch = time.ModifiedJulianDate(60000, 0, TimeSystem.UTC)

    def state(position, velocity):
        return elements.CartesianState(epoch, ReferenceFrame.J2000, elements.CartesianVector(*position),
                                       elements.CartesianVector(*velocity))

    cov = estimation.CovarianceMatrix([0.1, 0.1, 0.1, 1e-4, 1e-4, 1e-4], CovarianceType.Inertial(ReferenceFrame.J2000))
    return state((7000, 0, 0), (0, 7.5, 0)), state((7000.05, 0, 0.02), (0, -7.0, 1.2)), cov


def test_probability_methods_agree():
    from tarvelo.enums import HBRShape

    a, b, cov = _encounter()
    report = events.CloseApproachReport.get_probability_of_collision_report(a, b, cov, cov, 10.0, 10.0)
    assert 0.0 < report.probability < 1.0 and report.remediated is False
    assert events.CloseApproachReport.get_probability_of_collision(a, b, cov, cov, 10.0, 10.0) == report.probability
    assert events.CloseApproachReport.get_probability_of_collision_with_shape(
        a, b, cov, cov, 10.0, 10.0, HBRShape.Circle) == report.probability
    settings = events.MonteCarloPcSettings(samples=200_000, confidence_level=0.999)
    mc = events.CloseApproachReport.get_monte_carlo_probability_of_collision(a, b, cov, cov, 10.0, 10.0, settings)
    low, high = mc.confidence_interval
    assert low <= report.probability <= high and mc.samples == 200_000
    sweep = events.CloseApproachReport.get_probability_of_collision_sensitivity(
        a, b, cov, cov, 10.0, 10.0, events.PcSensitivitySettings())
    assert len(sweep.scales) == 81 and sweep.scales[40] == 1.0 and sweep.nominal_probability == report.probability
    with pytest.raises(ValueError, match="^Monte Carlo Pc requires at least 1000 samples; got 999$"):
        events.CloseApproachReport.get_monte_carlo_probability_of_collision(
            a, b, cov, cov, 10.0, 10.0, events.MonteCarloPcSettings(samples=999))
    text = repr(mc)
    assert text.startswith("MonteCarloPcResult(probability=") and "e-" in text.split(",")[0]
    assert f", hits={mc.hits}, samples=200000, confidence_interval=(" in text
    assert text.endswith(", motion=LinearRelative)") and mc.seed == settings.seed
    far = _encounter()[1]
    far_b = type(far)(far.epoch, far.reference_frame, type(far.position)(9000.0, 0.0, 0.0), far.velocity)
    miss = events.CloseApproachReport.get_probability_of_collision_report(a, far_b, cov, cov, 10.0, 10.0)
    assert repr(miss) == "PcReport(probability=0e0, remediated=false)"
    with pytest.raises(TypeError, match="cov_b"):
        events.CloseApproachReport.get_probability_of_collision(a, b, cov, None, 10.0, 10.0)


def test_monte_carlo_is_the_same_for_any_thread_count(run_fresh):
    code = """
        import _tarvelo
        _tarvelo.set_thread_count({})
        import sys; sys.path.insert(0, {!r})
        from test_events_pc import _encounter
        from tarvelo import events
        a, b, cov = _encounter()
        s = events.MonteCarloPcSettings(samples=300_000, seed=11)
        print(events.CloseApproachReport.get_monte_carlo_probability_of_collision(a, b, cov, cov, 10.0, 10.0, s).hits)
    """
    import os

    here = os.path.dirname(__file__)
    assert run_fresh(code.format(1, here)) == run_fresh(code.format(3, here))


# Far tail: the encounter-plane probability against an independent high-precision quadrature.

def _oracle_plane(r, v, c):
    """The miss vector and 2x2 covariance in an encounter-plane basis of the oracle's own (mpmath)."""
    import mpmath as mp

    r, v = [mp.mpf(x) for x in r], [mp.mpf(x) for x in v]
    c = [[mp.mpf(x) for x in row] for row in c]
    w = [x / mp.sqrt(sum(y * y for y in v)) for x in v]
    k = min(range(3), key=lambda i: abs(w[i]))
    e1 = [(1 if i == k else 0) - w[k] * w[i] for i in range(3)]
    e1 = [x / mp.sqrt(sum(y * y for y in e1)) for x in e1]
    e2 = [w[1] * e1[2] - w[2] * e1[1], w[2] * e1[0] - w[0] * e1[2], w[0] * e1[1] - w[1] * e1[0]]

    def dot(a, b):
        return sum(a[i] * b[i] for i in range(3))

    def quad_form(a, b):
        return sum(a[i] * c[i][j] * b[j] for i in range(3) for j in range(3))

    return (dot(r, e1), dot(r, e2)), (quad_form(e1, e1), quad_form(e1, e2), quad_form(e2, e2))


def _oracle_disk(r, v, c, radius):
    """Pc over the disk in polar coordinates about its centre: along each ray the integral of the
    density is in closed form; the angle is integrated by tanh-sinh quadrature over one period
    centred on the brightest ray of a scan, with cuts closing in on it."""
    import mpmath as mp

    with mp.workdps(20):
        (mx, my), (sxx, sxy, syy) = _oracle_plane(r, v, c)
        big_r = mp.mpf(radius)
        det = sxx * syy - sxy * sxy
        p, q, s = syy / det, -sxy / det, sxx / det  # the inverse covariance

        def ray(t):
            # Along the ray the density is exp(-(a rho² - 2 b rho + gamma) / 2), gamma the squared
            # Mahalanobis distance of the mean; mu = b / a.
            ct, st = mp.cos(t), mp.sin(t)
            a = p * ct * ct + 2 * q * ct * st + s * st * st
            b = (p * mx + q * my) * ct + (q * mx + s * my) * st
            mu, g = b / a, mp.sqrt(a / 2)
            if mu > big_r:
                band = mp.erfc(g * (mu - big_r)) - mp.erfc(g * mu)
            elif mu > 0:
                band = mp.erf(g * (big_r - mu)) + mp.erf(g * mu)
            else:
                band = mp.erfc(-g * mu) - mp.erfc(g * (big_r - mu))
            radial = (mp.exp(-a * mu * mu / 2) - mp.exp(-a * (big_r - mu) ** 2 / 2)) / a
            # gamma - b mu, the squared distance of the mean from the ray's line, without the cancellation.
            off_line = (mx * st - my * ct) ** 2 / (det * a)
            return mp.exp(-off_line / 2) * (radial + mu * mp.sqrt(mp.pi / (2 * a)) * band)

        peak = max((k * 2 * mp.pi / 360 for k in range(360)), key=ray)
        offsets = {k * mp.pi / 16 for k in range(-16, 17)}
        offsets.update(sign * mp.mpf(2) ** j for j in range(-12, 2) for sign in (-1, 1))
        return mp.quad(ray, sorted(peak + d for d in offsets)) / (2 * mp.pi * mp.sqrt(det))


def _oracle_square(r, v, c, half):
    """Pc over a square of half-side `half` along the principal axes: a product of normal masses."""
    import mpmath as mp

    with mp.workdps(40):
        (mx, my), (sxx, sxy, syy) = _oracle_plane(r, v, c)
        mean, spread = (sxx + syy) / 2, mp.sqrt((sxx - syy) ** 2 / 4 + sxy * sxy)
        theta = mp.atan2(2 * sxy, sxx - syy) / 2
        x, y = mx * mp.cos(theta) + my * mp.sin(theta), my * mp.cos(theta) - mx * mp.sin(theta)

        def mass(centre, variance):
            # Symmetric band: with the centre on the positive side no two tails cancel.
            lo, hi = (half - abs(centre)) / mp.sqrt(2 * variance), (half + abs(centre)) / mp.sqrt(2 * variance)
            return (mp.erf(lo) + mp.erf(hi)) / 2 if lo > 0 else (mp.erfc(-lo) - mp.erfc(hi)) / 2

        return mass(x, mean + spread) * mass(y, mean - spread)


# (miss along the plane axes e1, e2 [km], principal sigmas [km], their angle from e1 [rad], combined radius [km])
FAR_TAIL = {
    "zero miss, Pc 0.5": ((0.0, 0.0), (0.017, 0.015), 0.3, 0.02),
    "moderate": ((0.2, 0.1), (0.1, 0.3), 0.4, 0.02),
    "Pc 1e-15": ((0.4, 0.0), (0.05, 0.045), 0.3, 0.02),
    "Pc 1e-25": ((0.52, 0.1), (0.05, 0.04), 0.3, 0.02),
    "miss 30 sigma": ((0.03, 0.0), (0.001, 0.0012), 0.2, 0.02),
    "miss 100 sigma, large body": ((0.0, 0.3), (0.003, 0.0025), 0.5, 0.25),
    "1000:1, miss across the short axis": ((0.0, 0.03), (1.0, 0.001), 0.0, 0.02),
    "1000:1, miss along the long axis": ((3.5, 0.0), (0.5, 0.0005), 0.0, 0.02),
    "1000:1, oblique": ((0.3, 0.01), (1.0, 0.001), 0.02, 0.02),
    "Pc 1e-291": ((1.55, 0.9), (0.05, 0.04), 0.2, 0.02),
    "0.1 mm body in a 30 km covariance": ((60.0, 10.0), (30.0, 20.0), 0.3, 1e-7),
    "5 mm across the plane, 500 m along the track": ((0.0007, 0.00014), (0.0006, 0.000005), 0.4, 0.00002),
}


@pytest.mark.parametrize("name", FAR_TAIL)
def test_probability_matches_high_precision_quadrature(name):
    import math

    import numpy as np
    from tarvelo import elements, estimation
    from tarvelo.enums import CovarianceType, HBRShape, ReferenceFrame, TimeSystem

    (m1, m2), (s1, s2), angle, radius = FAR_TAIL[name]
    v = np.array([3.0, -12.0, 5.0])
    w = v / np.linalg.norm(v)
    e1 = np.cross(w, [0.0, 0.0, 1.0])
    e1 /= np.linalg.norm(e1)
    e2 = np.cross(w, e1)
    u1, u2 = math.cos(angle) * e1 + math.sin(angle) * e2, math.cos(angle) * e2 - math.sin(angle) * e1
    # Half the combined covariance each, so that their sum is exact; 0.5 km along the track.
    half = (s1 ** 2 * np.outer(u1, u1) + s2 ** 2 * np.outer(u2, u2) + 0.25 * np.outer(w, w)) / 2
    half = (half + half.T) / 2
    block = np.diag([0.0, 0.0, 0.0, 1e-8, 1e-8, 1e-8])
    block[:3, :3] = half
    cov = estimation.CovarianceMatrix.from_matrix(block.tolist(), CovarianceType.Inertial(ReferenceFrame.J2000))
    pa, va = np.array([7000.0, 0.0, 0.0]), np.array([0.0, 7.5, 0.0])
    pb, vb = pa + m1 * e1 + m2 * e2 + 0.3 * w, va + v
    epoch = time.ModifiedJulianDate(60000, 0, TimeSystem.UTC)

    def state(p, u):
        return elements.CartesianState(epoch, ReferenceFrame.J2000, elements.CartesianVector(*p),
                                       elements.CartesianVector(*u))

    a, b = state(pa, va), state(pb, vb)
    # The relative state as the library forms it, so both sides integrate the same inputs.
    r, rel_v, combined = [float(x) for x in pb - pa], [float(x) for x in vb - va], (half + half).tolist()
    hbr = radius * 500.0
    expected = [
        (HBRShape.Circle, _oracle_disk(r, rel_v, combined, radius)),
        (HBRShape.Square, _oracle_square(r, rel_v, combined, radius)),
        (HBRShape.SquareEquivalentArea, _oracle_square(r, rel_v, combined, radius * math.sqrt(math.pi) / 2)),
    ]
    for shape, value in expected:
        assert 1e-300 < value < 1.0
        got = events.CloseApproachReport.get_probability_of_collision_with_shape(a, b, cov, cov, hbr, hbr, shape)
        assert abs(got - value) <= 1e-8 * value, (shape.get_name(), got, float(value))


# Frames: the encounter is formed in the covariance's frame, whatever the states' frame.

def test_states_are_carried_into_the_covariance_frame():
    import _fixture_data
    from tarvelo import elements, estimation
    from tarvelo.enums import CovarianceType, PerformancePriority, ReferenceFrame, TimeSystem

    _fixture_data.install()  # the Earth-fixed legs need the Earth-orientation tables
    pc = events.CloseApproachReport
    epoch = time.ModifiedJulianDate(57720, 43_200_000_000_000, TimeSystem.UTC)

    def state(position, velocity, when=epoch):
        return elements.CartesianState(when, ReferenceFrame.J2000, elements.CartesianVector(*position),
                                       elements.CartesianVector(*velocity))

    j2000 = CovarianceType.Inertial(ReferenceFrame.J2000)
    cov = estimation.CovarianceMatrix([0.1, 0.3, 0.05, 1e-4, 1e-4, 1e-4], j2000)
    a, b = state((7000.0, 0.0, 0.0), (0.0, 7.5, 0.0)), state((7000.05, 0.0, 0.02), (0.0, -7.0, 1.2))
    inertial = pc.get_probability_of_collision(a, b, cov, cov, 10.0, 10.0)

    def earth_fixed(s):
        return s.to_reference_frame(ReferenceFrame.ITRF, PerformancePriority.Speed)

    fixed_a, fixed_b = earth_fixed(a), earth_fixed(b)
    # Taken as they stand, the Earth-fixed miss vector and velocity meet the J2000 covariance in the wrong axes.
    assert pc.get_probability_of_collision(fixed_a, fixed_b, cov, cov, 10.0, 10.0) == pytest.approx(inertial, rel=1e-9)
    report = pc.get_probability_of_collision_report(fixed_a, fixed_b, cov, cov, 10.0, 10.0)
    assert report.probability == pytest.approx(inertial, rel=1e-9)
    sweep = pc.get_probability_of_collision_sensitivity(fixed_a, fixed_b, cov, cov, 10.0, 10.0,
                                                        events.PcSensitivitySettings())
    assert sweep.nominal_probability == pytest.approx(inertial, rel=1e-9)
    settings = events.MonteCarloPcSettings(samples=20_000)
    assert (pc.get_monte_carlo_probability_of_collision(fixed_a, fixed_b, cov, cov, 10.0, 10.0, settings).hits
            == pc.get_monte_carlo_probability_of_collision(a, b, cov, cov, 10.0, 10.0, settings).hits)
    # A second covariance in another inertial frame is carried into the first one's.
    teme = cov.to_type(CovarianceType.Inertial(ReferenceFrame.TEME), a)
    assert pc.get_probability_of_collision(fixed_a, fixed_b, cov, teme, 10.0, 10.0) == pytest.approx(inertial, rel=1e-9)
    # A CDM's RTN covariance is refused with the way to turn it inertial; turned with its object's own
    # state, it gives the same probability.
    rtn = cov.to_type(CovarianceType.Relative, b)
    with pytest.raises(ValueError, match=r"CovarianceType::Inertial; turn a Relative \(RTN\) .* with to_type\("):
        pc.get_probability_of_collision(a, b, cov, rtn, 10.0, 10.0)
    assert pc.get_probability_of_collision(a, b, cov, rtn.to_type(j2000, b), 10.0, 10.0) == pytest.approx(inertial,
                                                                                                         rel=1e-9)

    # Where the states cannot be carried, the error names both frames.
    outside = time.ModifiedJulianDate(60000, 0, TimeSystem.UTC)
    stale_a = elements.CartesianState(outside, ReferenceFrame.ITRF, a.position, a.velocity)
    stale_b = elements.CartesianState(outside, ReferenceFrame.ITRF, b.position, b.velocity)
    with pytest.raises(ValueError, match=r"^states in ITRF cannot be carried into the covariance frame J2000: "):
        pc.get_probability_of_collision(stale_a, stale_b, cov, cov, 10.0, 10.0)
    ric_a = elements.CartesianState(epoch, ReferenceFrame.RIC, a.position, a.velocity)
    ric_b = elements.CartesianState(epoch, ReferenceFrame.RIC, b.position, b.velocity)
    with pytest.raises(ValueError, match=r"^states in RIC cannot be carried into the covariance frame J2000: "
                                         r"Unsupported reference frame transformation from RIC to J2000$"):
        pc.get_monte_carlo_probability_of_collision(ric_a, ric_b, cov, cov, 10.0, 10.0, settings)


# Monte Carlo two-body window: samples whose closest approach lies beyond it are reported.

def _window_warnings(caplog, a, b, cov):
    import logging

    from tarvelo.enums import PcSampleMotion

    settings = events.MonteCarloPcSettings(samples=2000, motion=PcSampleMotion.TwoBody)
    with caplog.at_level(logging.WARNING, logger="tarvelo.events.probability_of_collision"):
        caplog.clear()
        result = events.CloseApproachReport.get_monte_carlo_probability_of_collision(a, b, cov, cov, 10.0, 10.0,
                                                                                     settings)
    return result, [r.getMessage() for r in caplog.records if r.name == "tarvelo.events.probability_of_collision"]


def test_monte_carlo_warns_when_closest_approaches_fall_outside_the_window(caplog):
    from tarvelo import elements, estimation
    from tarvelo.enums import CovarianceType, ReferenceFrame, TimeSystem

    # Two co-located GEO objects drifting 3 cm/s apart: within +/-900 s most samples are still closing.
    epoch = time.ModifiedJulianDate(60000, 0, TimeSystem.UTC)

    def state(position, velocity):
        return elements.CartesianState(epoch, ReferenceFrame.J2000, elements.CartesianVector(*position),
                                       elements.CartesianVector(*velocity))

    a, b = state((42164.0, 0.0, 0.0), (0.0, 3.0747, 0.0)), state((42164.0, 0.0, 0.03), (2e-5, 3.07472, 0.0))
    cov = estimation.CovarianceMatrix([0.1, 0.1, 0.1, 1e-5, 1e-5, 1e-5], CovarianceType.Inertial(ReferenceFrame.J2000))
    slow, warnings = _window_warnings(caplog, a, b, cov)
    assert len(warnings) == 1, warnings
    share = warnings[0].split(" of 2000 samples (")[1].split("%)")[0]
    assert float(share) > 50.0
    assert "edge of the +/-900 s search window" in warnings[0] and warnings[0].endswith("widen half_window")
    # The result stands as computed, below the encounter-plane value.
    assert slow.probability < events.CloseApproachReport.get_probability_of_collision(a, b, cov, cov, 10.0, 10.0)

    # A fast LEO crossing meets its closest approach well inside the window.
    fast, warnings = _window_warnings(caplog, *_encounter())
    assert warnings == [] and fast.hits > 0
