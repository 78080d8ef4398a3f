"""Tracklet formation with the default strategy scored on a labelled synthetic corpus: twelve LEO,
four MEO and four GEO objects and three sparse LEO objects seen by three one-arcsecond optical
sites every 30 s for six hours (seed 7), so that one sensor sees several objects at every epoch.
The corpus starts inside the January 2017 tables of the test data.

Scores, against the corpus's truth:
- purity: the share of tracklets whose observations all come from one object;
- completeness: the share of the corpus's observations that lie in a pure tracklet, i.e. that
  formation attributed to an arc of their own object rather than orphaned or mixed.
"""
import os
import random

import pytest

import _uct_corpus as uc
from tarvelo import bodies, estimation
from tarvelo.elements import Tracklet
from tarvelo.enums import OrbitRegime
from tarvelo.estimation import TrackletFormationConfig
from tarvelo.time import TimeSpan

CONFIG = TrackletFormationConfig(max_track_duration=TimeSpan.from_seconds(3600))  # default strategy


@pytest.fixture(scope="module")
def corpus():
    shared = uc.use_sun_and_moon()
    try:
        config = bodies.SyntheticCorpusConfig(
            [bodies.RegimePopulation(OrbitRegime.LEO, 12), bodies.RegimePopulation(OrbitRegime.MEO, 4),
             bodies.RegimePopulation(OrbitRegime.GEO, 4)],
            uc.START, TimeSpan.from_seconds(6 * 3600), TimeSpan.from_seconds(30), 7).with_sparse(
            [bodies.SparsePopulation(OrbitRegime.LEO, 3, 3)])
        yield bodies.SyntheticCorpus.generate(config, uc.stations(3))
    finally:
        os.environ["TARVELO_DATA_DIR"] = shared


def partition(report, original_id=lambda i: i):
    return sorted(sorted(original_id(o.id) for o in t.observations) for t in report.tracklets)


def test_formation_keeps_one_object_per_tracklet_and_places_nearly_all_observations(corpus):
    observations = corpus.observations
    report = Tracklet.get_formation_report(observations, config=CONFIG)
    truth = corpus.get_truth_object
    objects = [{truth(o.id) for o in t.observations} for t in report.tracklets]
    pure = [len(s) == 1 for s in objects]
    purity = sum(pure) / len(pure)
    completeness = sum(len(t) for t, p in zip(report.tracklets, pure) if p) / len(observations)
    assert purity >= 0.95 and completeness >= 0.95, (len(pure), purity, completeness)
    # One object is never seen twice at one instant by one sensor.
    for t in report.tracklets:
        epochs = [(o.epoch.days, o.epoch.nanoseconds) for o in t.observations]
        assert len(set(epochs)) == len(epochs)


def test_the_same_input_gives_the_same_report_whatever_the_identifiers_and_order(corpus):
    observations = corpus.observations
    report = Tracklet.get_formation_report(observations, config=CONFIG)
    again = Tracklet.get_formation_report(observations, config=CONFIG)
    assert [(t.id, [o.id for o in t.observations]) for t in report.tracklets] == \
        [(t.id, [o.id for o in t.observations]) for t in again.tracklets]
    # New identifiers whose order at each epoch is the reverse of the old, and a shuffled batch:
    # the same observations form the same tracklets.
    renamed = []
    original = {}
    for k, o in enumerate(observations):
        copy = estimation.Observation(o.sensor, o.topocentric_state)
        copy.id = f"x{len(observations) - k:09}"
        original[copy.id] = o.id
        renamed.append(copy)
    random.Random(5).shuffle(renamed)
    other = Tracklet.get_formation_report(renamed, config=CONFIG)
    assert partition(other, original.get) == partition(report)
