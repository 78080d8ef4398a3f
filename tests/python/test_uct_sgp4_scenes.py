"""UCT candidate generation on small scenes of real element sets flown by the sgp4 package and seen
from skyfield sites (tests/python/_sgp4_scenes.py), scored against the sgp4 truth."""
import math
import os

import numpy as np
import pytest

import _sgp4_scenes as sc
import _uct_corpus as uc
from tarvelo.elements import ARBounds
from tarvelo.enums import ReferenceFrame
from tarvelo.estimation import UCTCandidateGenerator, UCTCandidateGroupingConfig

ARCSECOND = math.radians(1.0 / 3600.0)
# Catalogue object 19478 (2021-05-29 catalogue): a 6.5 h orbit of eccentricity 0.61.
HEO = ("1 19478U 81070L   21147.62723203 -.00000111  00000-0 -60160-3 0  9996",
       "2 19478  90.3860  36.5230 6090183 306.9729  17.3422  3.68558306363925")
# Diego Garcia, Moron, Tenerife and southern Germany.
HEO_SITES = [(-7.3, 72.4), (37.2, -5.6), (28.3, -16.5), (48.0, 11.0)]


@pytest.fixture(scope="module", autouse=True)
def sun_and_moon():
    """The candidates are flown numerically with the Sun and Moon of January 2017."""
    shared = uc.use_sun_and_moon()
    yield
    os.environ["TARVELO_DATA_DIR"] = shared


def wide_generator():
    bounds = (150.0, 100000.0, 0.99)
    default = UCTCandidateGroupingConfig.default()
    grouping = UCTCandidateGroupingConfig(default.pair_scoring, default.assembly, default.ambiguity_score_margin,
                                          ARBounds(*bounds), default.ar_sampling)
    return UCTCandidateGenerator().with_candidate_grouping_config(grouping).with_ar_bounds(*bounds)


# Two hours of an eccentric orbit in 35 tracklets of six one-arcsecond sightings, 10 s apart,
# from four sites: one span, whose fit misses its detections a little more than their noise
# (numerical flight against the element set). Each tracklet must not be refused as another
# object's: the candidate's semi-major axis is within 50 km of the sgp4 state's.
@pytest.mark.parametrize("seed", [3, 4])
def test_a_span_of_many_tracklets_of_one_eccentric_object_gives_its_candidate(seed):
    orbit = sc.Orbit(*HEO)
    observations = sc.tracklets(orbit, HEO_SITES, sc.sensor("optical", ARCSECOND), 7200.0, 14400.0, 720.0, 6, 10.0,
                                np.random.default_rng(seed))
    report = wide_generator().generate(observations)
    assert report.diagnostics.lost_spans == []
    best = max(report.candidates, key=lambda c: len(c.associated_observation_ids))
    assert len(best.associated_observation_ids) >= 0.9 * len(observations)
    state = best.satellite.cartesian_state
    a = state.to_keplerian(sc.MU).semi_major_axis
    assert abs(a - orbit.semi_major_axis((state.epoch - uc.START).in_seconds())) < 50.0
