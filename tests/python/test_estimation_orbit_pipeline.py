"""The catalogue-maintenance path end to end: an orbit started from three angle sightings, fitted
over a batch of radar observations, graded, turned into an element set, and a Lambert arc between
two fitted positions, each against the simulated truth."""
import math

import numpy as np
import pytest

import _filter_scenario as scenario
from _filter_scenario import sun_and_moon  # noqa: F401
from tarvelo import bodies, estimation
from tarvelo.enums import CovarianceType, KeplerianType, OrbitDeterminationQuality, ReferenceFrame
from tarvelo.time import TimeSpan

MU = 398600.4418


def xyz(vector):
    return np.array([vector.x, vector.y, vector.z])


def test_three_sightings_to_a_graded_fit_an_element_set_and_a_lambert_arc():
    truth = scenario.truth_satellite()
    observations = scenario.observations(40, 120.0, np.random.default_rng(3))
    # Three sightings of one site, four minutes apart: Gauss from the angles alone.
    start = estimation.GaussIOD([observations[0], observations[2], observations[4]], MU).solve()
    seen = truth.get_state_at_epoch(start.epoch)
    assert np.linalg.norm(xyz(start.position) - xyz(seen.position)) < 20.0  # two-body over 8 min

    cov = estimation.CovarianceMatrix([100.0] * 3 + [0.01] * 3, CovarianceType.Inertial(ReferenceFrame.TEME))
    fit = estimation.BatchLeastSquares(observations, bodies.Satellite().with_cartesian_state(start).with_covariance(cov))
    fit.output_type = KeplerianType.Osculating
    fit.solve()
    assert fit.converged and fit.weighted_rms == pytest.approx(1.0, abs=0.3)
    end = observations[-1].epoch
    fitted = fit.current_estimate
    assert np.linalg.norm(xyz(fitted.get_state_at_epoch(end).position) - xyz(truth.get_state_at_epoch(end).position)) < 0.05
    assert fit.report.quality in (OrbitDeterminationQuality.High, OrbitDeterminationQuality.Medium)

    tle = fitted.to_tle(KeplerianType.MeanKozaiGP)
    from_tle = bodies.Satellite.from_tle(tle)
    assert np.linalg.norm(xyz(from_tle.get_state_at_epoch(end).position) - xyz(fitted.get_state_at_epoch(end).position)) < 1.0

    # Lambert between two fitted positions ten minutes apart gives the fitted velocity up to J2.
    t1, t2 = observations[10].epoch, observations[15].epoch
    s1, s2 = fitted.get_state_at_epoch(t1), fitted.get_state_at_epoch(t2)
    arc = estimation.LambertIOD(s1, s2, MU, True).solve()
    assert np.linalg.norm(xyz(arc.v1) - xyz(s1.velocity)) < 0.01
