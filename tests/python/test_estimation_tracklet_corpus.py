"""Tracklet formation scored against the truth of a synthetic corpus: LEO, MEO and GEO objects,
sparse objects seen at one epoch only and a cluster of confusable GEO objects, observed every
minute for two hours by three stations and delivered unlabelled."""
import math
import os
import random
import shutil
from collections import Counter, defaultdict

import pytest

import _fixture_data
from tarvelo import bodies, elements
from tarvelo.elements import Tracklet
from tarvelo.enums import OrbitRegime, TimeSystem, TrackletFormation, TrackletOrphanReason
from tarvelo.estimation import TrackletFormationConfig
from tarvelo.time import ModifiedJulianDate, TimeSpan

_fixture_data.install()

START = ModifiedJulianDate(57768, 0, TimeSystem.UTC)
CADENCE = 60.0
RETRYABLE = (TrackletOrphanReason.ArcBelowMinimum, TrackletOrphanReason.Unsegmented)


@pytest.fixture(scope="module")
def corpus(tmp_path_factory):
    """The corpus integrates its objects with the Sun and Moon of January 2017: it is generated
    from a copy of the shared tables with those two beside them."""
    shared = os.environ["TARVELO_DATA_DIR"]
    private = tmp_path_factory.mktemp("tracklet-corpus-data")
    for name in os.listdir(shared):
        shutil.copy(os.path.join(shared, name), private / name)
    for name in ["sun.441", "moon.441"]:
        shutil.copy(_fixture_data.DATA / "sun_moon" / name, private / name)
    os.environ["TARVELO_DATA_DIR"] = str(private)
    try:
        stations = []
        for k, (lat, lon) in enumerate([(33.8, -106.7), (20.7, -156.3), (-7.3, 72.4)]):
            station = bodies.GroundStation(elements.GeodeticPosition(math.radians(lat), math.radians(lon), 0.1))
            station.add_sensor(bodies.Sensor(1e-4).with_id(f"site{k}"))
            stations.append(station)
        population = [bodies.RegimePopulation(OrbitRegime.LEO, 12), bodies.RegimePopulation(OrbitRegime.MEO, 4),
                      bodies.RegimePopulation(OrbitRegime.GEO, 4)]
        config = (bodies.SyntheticCorpusConfig(population, START, TimeSpan.from_seconds(7200),
                                               TimeSpan.from_seconds(CADENCE), 5)
                  .with_sparse([bodies.SparsePopulation(regime, 3, 1)
                                for regime in (OrbitRegime.LEO, OrbitRegime.MEO, OrbitRegime.GEO)])
                  .with_clusters([bodies.ConfusableCluster(OrbitRegime.GEO, 3, 1e-3)])
                  .with_duplicate_every(50))
        generated = bodies.SyntheticCorpus.generate(config, stations)
    finally:
        os.environ["TARVELO_DATA_DIR"] = shared
    return generated


def regular(object_id):
    return "CLUSTER" not in object_id and "SPARSE" not in object_id


def score(corpus, observations, report):
    """(purity, completeness) over the regular objects.

    Purity: of the tracklets whose majority object is regular, the share holding one object only.
    Completeness: of the observations of a regular object that belong to a run of two or more
    consecutive grid epochs at one sensor, the share that ends in a tracklet of its own object."""
    truth = {o.id: corpus.get_truth_object(o.id) for o in observations}
    owner, pure, counted = {}, 0, 0
    for tracklet in report.tracklets:
        objects = Counter(truth[o.id] for o in tracklet.observations)
        major = objects.most_common(1)[0][0]
        if regular(major):
            counted += 1
            pure += len(objects) == 1
        owner.update((o.id, major) for o in tracklet.observations)
    runs = defaultdict(dict)
    for o in observations:
        runs[(truth[o.id], o.sensor.id)][round((o.epoch - START).in_seconds() / CADENCE)] = o.id
    eligible = [(object_id, oid) for (object_id, _), by_epoch in runs.items() if regular(object_id)
                for k, oid in by_epoch.items() if k - 1 in by_epoch or k + 1 in by_epoch]
    complete = sum(owner.get(oid) == object_id for object_id, oid in eligible)
    return pure / counted, complete / len(eligible)


def placed_once(observations, report):
    ids = [o.id for t in report.tracklets for o in t.observations] + list(report.orphan_reasons)
    return len(ids) == len(set(ids)) and set(ids) == {o.id for o in observations}


def sparse_ids(corpus, observations):
    return {o.id for o in observations if "SPARSE" in corpus.get_truth_object(o.id)}


# The regime cascade is the strategy for streams that interleave objects: the unlabelled delivery.
# A correct continuation fails its 5-sigma gate with probability below 1e-5, and the cluster's 1e-3
# rad spacing is ten sensor sigmas, so regular tracklets stay pure; what completeness loses is the
# start of each arc before it is confirmed and remnants below three observations after a cut at
# max_track_duration (600 s, ten cadences). Three observations are asked for, so that a sparse
# detection cannot be confirmed as a two-detection birth with another object's detection.
CASCADE = TrackletFormationConfig(TrackletFormation.regime_cascade(), 3, TimeSpan.from_seconds(600))


def test_regime_cascade_forms_pure_complete_tracklets_from_the_unlabelled_corpus(corpus):
    observations = corpus.observations
    assert len(observations) > 2000
    report = Tracklet.get_formation_report(observations, config=CASCADE)
    purity, completeness = score(corpus, observations, report)
    assert purity >= 0.95 and completeness >= 0.95, (purity, completeness)
    assert placed_once(observations, report)
    reasons = report.orphan_reasons
    for oid in sparse_ids(corpus, observations):
        assert reasons.get(oid) in RETRYABLE, oid
    shuffled = observations[:]
    random.Random(11).shuffle(shuffled)
    again = Tracklet.get_formation_report(shuffled, config=CASCADE)
    assert [(t.id, len(t)) for t in again.tracklets] == [(t.id, len(t)) for t in report.tracklets]


# The single-track strategies follow one object per stream; they are given the labelled delivery,
# where the attribution separates the objects as a per-object feed would, and are scored on their
# motion gates alone. A split by the 3-sigma linear-extrapolation gate only cuts an arc into pieces
# of two or more members, so completeness loses only the singletons left at a gap or a window edge.
@pytest.mark.parametrize("strategy", [
    TrackletFormation.default(),
    TrackletFormation.two_pass(TimeSpan.from_seconds(300)),
    TrackletFormation.fixed_thresholds(TimeSpan.from_seconds(300), 0.1),
], ids=lambda s: s.get_name())
def test_single_track_strategies_form_each_labelled_stream(corpus, strategy):
    observations = corpus.labeled_observations
    config = TrackletFormationConfig(strategy, 2, TimeSpan.from_seconds(600))
    report = Tracklet.get_formation_report(observations, config=config)
    purity, completeness = score(corpus, observations, report)
    assert purity >= 0.95 and completeness >= 0.95, (purity, completeness)
    assert placed_once(observations, report)
    for oid in sparse_ids(corpus, observations):
        assert report.get_orphan_reason(oid) == TrackletOrphanReason.ArcBelowMinimum, oid


def test_incremental_formation_in_four_chunks_matches_one_shot(corpus):
    observations = corpus.observations
    one_shot = score(corpus, observations, Tracklet.get_formation_report(observations, config=CASCADE))
    n = len(observations)
    report = None
    for k in range(4):
        chunk = observations[k * n // 4:(k + 1) * n // 4]
        if report is None:
            report = Tracklet.get_formation_report(chunk, config=CASCADE)
            continue
        previous = {t.id for t in report.tracklets}
        report = Tracklet.get_formation_report(chunk + report.get_retryable_orphans(), report.tracklets,
                                               config=CASCADE)
        assert set(report.superseded_ids) == previous - {t.id for t in report.tracklets}
    assert placed_once(observations, report)
    incremental = score(corpus, observations, report)
    assert incremental == pytest.approx(one_shot, abs=0.01)
