"""Intercept probability refinement against scipy's dblquad of the encounter-plane Gaussian over
the hard-body disk, the Monte Carlo route within its binomial spread, and launch-window epochs."""
import math

import numpy as np
import pytest
from scipy.integrate import dblquad

from _launch_fixture import EPOCH
from _launch_screen_fixture import ns, target_record, teme_position
from tarvelo import bodies, elements, estimation, events
from tarvelo.enums import CovarianceType, LaunchInterceptMode, PerformancePriority, ReferenceFrame, TimeSystem
from tarvelo.time import ModifiedJulianDate

T_INTERCEPT = 1500.0
# A full position block (km²) for the target, tiny velocity variances.
TARGET_POSITION = np.array([[0.8, 0.3, -0.1], [0.3, 0.5, 0.2], [-0.1, 0.2, 0.6]])
INTERCEPT_VELOCITY = (1.0, -6.0, 3.5)  # km/s, TEME


def target_covariance():
    p = np.zeros((6, 6))
    p[:3, :3] = TARGET_POSITION
    p[3:, 3:] = np.eye(3) * 1e-12
    return estimation.CovarianceMatrix.from_matrix(p.tolist(), CovarianceType.Inertial(ReferenceFrame.TEME))


def scene(covariance=True):
    target, record = target_record()
    if covariance:
        target = target.with_covariance(target_covariance())
    catalogue = bodies.Constellation()
    catalogue["leo"] = target
    epoch = at(EPOCH, T_INTERCEPT)
    hit = events.LaunchIntercept("leo", LaunchInterceptMode.DirectAscent, 2.0, T_INTERCEPT, epoch, 1.0)
    hit = hit.with_intercept_velocity(elements.CartesianVector(*INTERCEPT_VELOCITY))
    report = events.LaunchInterceptReport(EPOCH, 3600.0, 3.0, 0.8).with_intercepts([hit])
    return report, catalogue, record


def encounter_plane_pc(position_covariance, relative_velocity, radius):
    """The 2-D Gaussian of the projected covariance integrated over the disk, centred on the hit."""
    u = relative_velocity / np.linalg.norm(relative_velocity)
    a = np.cross(u, [1.0, 0.0, 0.0])
    a /= np.linalg.norm(a)
    b = np.cross(u, a)
    basis = np.array([a, b])
    c = basis @ position_covariance @ basis.T
    inv, det = np.linalg.inv(c), np.linalg.det(c)

    def density(y, x):
        d = np.array([x, y])
        return math.exp(-0.5 * d @ inv @ d) / (2 * math.pi * math.sqrt(det))

    value, _ = dblquad(density, -radius, radius, lambda x: -math.sqrt(radius**2 - x**2),
                       lambda x: math.sqrt(radius**2 - x**2), epsabs=0.0, epsrel=1e-11)
    return value


def expected_pc(record, dispersion_sigma):
    _, v_target = teme_position(record, ns(T_INTERCEPT))
    relative = v_target - np.array(INTERCEPT_VELOCITY)
    return encounter_plane_pc(TARGET_POSITION + np.eye(3) * dispersion_sigma**2, relative, 0.8)


def test_foster_refinement_matches_the_encounter_plane_integral():
    report, catalogue, record = scene()
    config = events.PcRefinementConfig(events.LaunchDispersion.isotropic(0.5, 0.0))
    refined = events.refine_launch_intercept_pc(report, catalogue, config)
    assert refined.pcs[0] == pytest.approx(expected_pc(record, 0.5), rel=1e-6)
    assert (refined.target_ids, refined.min_delta_vs, refined.budget) == (report.target_ids, [2.0], 3.0)
    again = events.refine_launch_intercept_pc(refined, catalogue, events.PcRefinementConfig())
    assert again.pcs[0] == pytest.approx(expected_pc(record, 1.0), rel=1e-6)


def test_monte_carlo_refinement_falls_within_its_binomial_spread():
    report, catalogue, record = scene()
    samples = 200_000
    config = events.PcRefinementConfig(events.LaunchDispersion.isotropic(0.5, 0.0)).with_monte_carlo(
        events.MonteCarloPcSettings(samples, 11))
    assert config.uses_monte_carlo and not events.PcRefinementConfig(None).uses_monte_carlo
    p = expected_pc(record, 0.5)
    estimate = events.refine_launch_intercept_pc(report, catalogue, config).pcs[0]
    assert abs(estimate - p) <= 4.0 * math.sqrt(p * (1 - p) / samples)


def test_target_without_covariance_uses_the_dispersion_alone():
    report, catalogue, record = scene(covariance=False)
    refined = events.refine_launch_intercept_pc(report, catalogue, events.PcRefinementConfig())
    _, v_target = teme_position(record, ns(T_INTERCEPT))
    p = encounter_plane_pc(np.eye(3), v_target - np.array(INTERCEPT_VELOCITY), 0.8)
    assert refined.pcs[0] == pytest.approx(p, rel=1e-6)


def test_refinement_errors_and_unrefinable_records():
    report, catalogue, _ = scene()
    bare = events.LaunchIntercept("gone", LaunchInterceptMode.CoOrbital, 0.1, 10.0, EPOCH, 0.0)
    kept = events.refine_launch_intercept_pc(report.with_intercepts([bare]), bodies.Constellation(),
                                             events.PcRefinementConfig())
    assert kept.pcs == [None] and kept.target_ids == ["gone"]
    assert events.PcRefinementConfig(events.LaunchDispersion((1.0, 1.0, 1.0), (-0.0, 0.0, 0.0))) is not None
    cases = [
        (report.with_intercepts([]), events.LaunchDispersion((1.0, -1.0, 1.0), (0.0, 0.0, 0.0)),
         "invalid launch dispersion: dispersion sigma -1 must be finite and >= 0"),
        (report, events.LaunchDispersion((1.0, 1.0, 1.0), (0.0, 0.0, math.inf)),
         "invalid launch dispersion: dispersion sigma inf must be finite and >= 0"),
    ]
    for r, dispersion, message in cases:
        with pytest.raises(ValueError) as raised:
            events.refine_launch_intercept_pc(r, catalogue, events.PcRefinementConfig(dispersion))
        assert str(raised.value) == message
    with pytest.raises(ValueError) as raised:
        events.refine_launch_intercept_pc(report, bodies.Constellation(), events.PcRefinementConfig())
    assert str(raised.value) == 'report entry target "leo" is not in the constellation'
    dispersion = events.LaunchDispersion.isotropic(0.5, 0.002)
    assert (dispersion.position_sigmas, dispersion.velocity_sigmas) == ((0.5,) * 3, (0.002,) * 3)
    default = events.PcRefinementConfig().dispersion
    assert (default.position_sigmas, default.velocity_sigmas) == ((1.0,) * 3, (0.01,) * 3)
    with pytest.raises(TypeError, match="position_sigmas"):
        events.LaunchDispersion([1.0, 1.0, 1.0], (0.0, 0.0, 0.0))


def at(epoch, seconds):
    return ModifiedJulianDate(epoch.days, epoch.nanoseconds + round(seconds * 1e9), epoch.time_system)


@pytest.mark.parametrize("span, priority, offsets", [
    (3600.0, PerformancePriority.Speed, [0, 1800, 3600]),
    (3600.0, PerformancePriority.Balanced, [0, 900, 1800, 2700, 3600]),
    (3600.0, PerformancePriority.Precision, [450 * i for i in range(9)]),
    (16e-9, PerformancePriority.Precision, [2e-9 * i for i in range(9)]),
    (7.0, PerformancePriority.Speed, [0, 3.5, 7]),
    (0.0, PerformancePriority.Precision, [0]),
    (0.0, PerformancePriority.Speed, [0]),
])
def test_window_epochs_are_even_fractions_of_the_span(span, priority, offsets):
    start = ModifiedJulianDate(57750, 123, TimeSystem.UTC)
    window = events.LaunchWindow(start, at(start, span))
    assert window.duration_seconds == pytest.approx(span, abs=1e-12)
    assert window.epochs(priority) == [at(start, s) for s in offsets]


def test_window_grids_nest_and_bad_windows_are_refused():
    start = ModifiedJulianDate(57750, 0, TimeSystem.UTC)
    window = events.LaunchWindow(start, at(start, 4 * 3600.0 + 1e-9 * 7))
    grids = [set((e.days, e.nanoseconds) for e in window.epochs(p)) for p in
             (PerformancePriority.Speed, PerformancePriority.Balanced, PerformancePriority.Precision)]
    assert grids[0] <= grids[1] <= grids[2]
    with pytest.raises(ValueError) as raised:
        events.LaunchWindow(at(start, 1.0), start)
    assert str(raised.value) == "launch window end is 1 s before its start (t1 < t0)"
    # 36 leap seconds: a TAI end 10 s after a UTC start's instant is accepted, its epochs stay in UTC.
    mixed = events.LaunchWindow(start, at(ModifiedJulianDate(57750, 0, TimeSystem.TAI), 46.0))
    assert mixed.duration_seconds == pytest.approx(10.0, abs=1e-9)
    assert all(e.time_system == TimeSystem.UTC for e in mixed.epochs(PerformancePriority.Speed))
