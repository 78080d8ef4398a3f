"""Satellite.covariance_at_epoch from Python: the three routes, the checks made first and the types."""
import pytest

import _filter_scenario as scenario
from _filter_scenario import sun_and_moon  # noqa: F401
from tarvelo import bodies, elements, estimation
from tarvelo.enums import CovarianceType, PerformancePriority, ReferenceFrame
from tarvelo.time import TimeSpan

TEME = CovarianceType.Inertial(ReferenceFrame.TEME)
SIGMAS = [0.2, 0.3, 0.1, 2e-4, 1e-4, 3e-4]


def test_routes_agree_and_repeat():
    sat = scenario.truth_satellite().with_covariance(estimation.CovarianceMatrix(SIGMAS, TEME))
    target = scenario.T0 + TimeSpan.from_seconds(1800.0)
    names = ("Speed", "Balanced", "Precision")
    results = {name: sat.covariance_at_epoch(target, getattr(PerformancePriority, name)) for name in names}
    speed = results["Speed"].matrix
    for priority, result in results.items():
        assert result.covariance_type == TEME and result.dimension == 6
        for i in range(3):
            # Two-body against the full force model over half an orbit, and 1000 samples.
            assert result.matrix[i][i] == pytest.approx(speed[i][i], rel=0.25), priority
    assert sat.covariance_at_epoch(target, PerformancePriority.Precision).matrix == \
        results["Precision"].matrix
    assert sat.covariance_at_epoch(target).matrix == results["Balanced"].matrix
    same = sat.covariance_at_epoch(scenario.T0, PerformancePriority.Speed)
    assert same.matrix == estimation.CovarianceMatrix(SIGMAS, TEME).matrix


def test_checks_and_types():
    target = scenario.T0 + TimeSpan.from_seconds(600.0)
    bare = scenario.truth_satellite().with_id("bare")
    with pytest.raises(ValueError, match="^Satellite bare has no covariance attached; use with_covariance"):
        bare.covariance_at_epoch(target)
    line1 = "1 25544U 98067A   17015.00000000  .00002182  00000-0  40768-4 0  9991"
    line2 = "2 25544  51.6430 160.4574 0007417  84.8614  51.9837 15.54147489 39052"
    tle_only = bodies.Satellite.from_tle(elements.TLE(line1, line2)).with_id("tle") \
        .with_covariance(estimation.CovarianceMatrix(SIGMAS, TEME))
    with pytest.raises(ValueError, match="^Satellite tle has no cartesian_state; covariance propagation needs"):
        tle_only.covariance_at_epoch(target)
    relative = estimation.CovarianceMatrix(SIGMAS, CovarianceType.Relative)
    moved = scenario.truth_satellite().with_covariance(relative).covariance_at_epoch(target, PerformancePriority.Speed)
    assert moved.covariance_type == CovarianceType.Relative
    with pytest.raises(ValueError, match="^covariance propagation requires at least a 6x6 matrix, got 3x3$"):
        scenario.truth_satellite().with_covariance(estimation.CovarianceMatrix([1.0] * 3, TEME)) \
            .covariance_at_epoch(target)
    with pytest.raises(TypeError, match="priority"):
        scenario.truth_satellite().covariance_at_epoch(target, "Speed")
    assert bodies.Satellite.covariance_at_epoch.__text_signature__ == "($self, target_epoch, priority=None)"
