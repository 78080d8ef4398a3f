"""Candidate grouping of tracklets formed from a synthetic corpus, judged against the corpus truth
and against independent restatements: connected components (scipy) of the pair verdicts, the
batch report against the incremental grouper, and the published texts of the grouping classes."""
import math
import os
import random
import shutil
from collections import Counter

import numpy as np
import pytest
from scipy.sparse import coo_matrix
from scipy.sparse.csgraph import connected_components

import _fixture_data
from tarvelo import bodies, elements
from tarvelo.elements import Tracklet
from tarvelo.enums import (OrbitRegime, TimeSystem, TrackletFormation, UCTPairBlocking, UCTPairScoring,
                           UCTSpanAssembly)
from tarvelo.estimation import (TrackletFormationConfig, UCTCandidateGroupingConfig, UCTLeftoverRecovery,
                                UCTTrackletGrouper)
from tarvelo.time import ModifiedJulianDate, TimeSpan

_fixture_data.install()

START = ModifiedJulianDate(57768, 0, TimeSystem.UTC)
ARCSEC = 4.848136811095359e-6


def span(seconds):
    return TimeSpan.from_seconds(seconds)


@pytest.fixture(scope="module", autouse=True)
def sun_and_moon(tmp_path_factory):
    """The corpus integrates with the Sun and Moon of January 2017, and so do the joint orbit fits
    of merge verification: both run on a copy of the shared tables with those two beside them."""
    shared = os.environ["TARVELO_DATA_DIR"]
    private = tmp_path_factory.mktemp("uct-grouping-data")
    for name in os.listdir(shared):
        shutil.copy(os.path.join(shared, name), private / name)
    for name in ["sun.441", "moon.441"]:
        shutil.copy(_fixture_data.DATA / "sun_moon" / name, private / name)
    os.environ["TARVELO_DATA_DIR"] = str(private)
    yield
    os.environ["TARVELO_DATA_DIR"] = shared


def generate(clusters):
    """GEO and MEO objects seen every minute for two hours by two stations with one-arcsecond noise."""
    stations = []
    for k, (lat, lon) in enumerate([(33.8, -106.7), (20.7, -156.3)]):
        station = bodies.GroundStation(elements.GeodeticPosition(math.radians(lat), math.radians(lon), 0.1))
        station.add_sensor(bodies.Sensor(ARCSEC).with_id(f"site{k}"))
        stations.append(station)
    population = [bodies.RegimePopulation(OrbitRegime.GEO, 4), bodies.RegimePopulation(OrbitRegime.MEO, 3)]
    config = bodies.SyntheticCorpusConfig(population, START, span(7200), span(60), 5)
    if clusters:
        config = config.with_clusters([bodies.ConfusableCluster(OrbitRegime.GEO, 3, 1e-3)])
    corpus = bodies.SyntheticCorpus.generate(config, stations)
    observations = corpus.labeled_observations
    formation = TrackletFormationConfig(TrackletFormation.default(), 3, span(600))
    tracklets = Tracklet.get_formation_report(observations, config=formation).tracklets
    truth = {o.id: corpus.get_truth_object(o.id) for o in observations}
    labels = {t.id: Counter(truth[o.id] for o in t.observations).most_common(1)[0][0] for t in tracklets}
    return tracklets, labels


@pytest.fixture(scope="module")
def clean():
    return generate(clusters=False)


@pytest.fixture(scope="module")
def confusable():
    return generate(clusters=True)


def purity(report, labels):
    placed = sum(len(s) for s in report.spans)
    agreeing = sum(Counter(labels[i] for i in s.tracklet_ids).most_common(1)[0][1] for s in report.spans)
    return agreeing / placed


def signature(report):
    return ([(s.id, s.tracklet_ids, s.score) for s in report.spans], report.ungrouped_tracklet_ids,
            report.compatible_pair_count, report.incompatible_pair_count, report.cannot_judge_pair_count)


@pytest.mark.parametrize("profile", ["default", "accuracy_first", "measurement_first"])
def test_spans_share_their_truth_labels_and_do_not_depend_on_input_order(clean, profile):
    tracklets, labels = clean
    config = getattr(UCTCandidateGroupingConfig, profile)()
    report = Tracklet.get_candidate_grouping_report(tracklets, config)
    assert report.get_accounted_tracklet_count() == len(tracklets)
    assert any(len(s) > 1 for s in report.spans)
    assert purity(report, labels) >= 0.95
    shuffled = tracklets[:]
    random.Random(7).shuffle(shuffled)
    assert signature(Tracklet.get_candidate_grouping_report(shuffled, config)) == signature(report)


def test_verification_refuses_merges_across_a_confusable_cluster(confusable):
    tracklets, labels = confusable
    report = Tracklet.get_candidate_grouping_report(tracklets, UCTCandidateGroupingConfig.accuracy_first())
    assert report.get_accounted_tracklet_count() == len(tracklets)
    tally = report.verification
    assert tally is not None and len(tally) == tally.verified + tally.get_refused()
    assert purity(report, labels) >= 0.95


def test_chaining_spans_are_the_connected_components_of_the_pair_verdicts(clean):
    """Each pair's verdict is read from a two-tracklet report of its own; the measurement-space
    scorer judges a pair from the two tracklets alone, so the verdicts do not depend on the pool."""
    tracklets, _ = clean
    scorer = UCTCandidateGroupingConfig.measurement_first().pair_scoring
    config = UCTCandidateGroupingConfig(scorer, UCTSpanAssembly.chaining, 0.0)
    n = len(tracklets)
    rows, cols, incompatible = [], [], set()
    for i in range(n):
        for j in range(i + 1, n):
            pair = Tracklet.get_candidate_grouping_report([tracklets[i], tracklets[j]], config)
            if pair.compatible_pair_count:
                rows.append(i)
                cols.append(j)
            elif pair.incompatible_pair_count:
                incompatible.add(frozenset((tracklets[i].id, tracklets[j].id)))
    graph = coo_matrix((np.ones(len(rows)), (rows, cols)), shape=(n, n))
    _, component = connected_components(graph, directed=False)
    expected = sorted(sorted(tracklets[i].id for i in range(n) if component[i] == c) for c in set(component))
    report = Tracklet.get_candidate_grouping_report(tracklets, config)
    assert report.compatible_pair_count == len(rows)
    assert not report.ungrouped_tracklet_ids
    assert sorted(s.tracklet_ids for s in report.spans) == expected
    split = UCTCandidateGroupingConfig(scorer, UCTSpanAssembly.contradiction_split, 0.0)
    for s in Tracklet.get_candidate_grouping_report(tracklets, split).spans:
        assert not any(frozenset((a, b)) in incompatible for a in s.tracklet_ids for b in s.tracklet_ids)
    assert incompatible


def test_sky_blocking_keeps_every_span_of_the_unblocked_profile(clean):
    tracklets, _ = clean
    plain = UCTCandidateGroupingConfig.measurement_first()
    blocked = plain.with_blocking(UCTPairBlocking.sky_rate_time())
    assert plain.blocking == UCTPairBlocking.none
    a = Tracklet.get_candidate_grouping_report(tracklets, plain)
    b = Tracklet.get_candidate_grouping_report(tracklets, blocked)
    assert [(s.id, s.score) for s in b.spans] == [(s.id, s.score) for s in a.spans]
    assert b.compatible_pair_count == a.compatible_pair_count
    n = len(tracklets)
    total = b.compatible_pair_count + b.incompatible_pair_count + b.cannot_judge_pair_count
    assert total == n * (n - 1) // 2


@pytest.mark.parametrize("profile", ["default", "measurement_first"])
def test_incremental_grouper_matches_the_batch_report(clean, profile):
    tracklets, _ = clean
    config = getattr(UCTCandidateGroupingConfig, profile)()
    grouper = UCTTrackletGrouper(config)
    first = grouper.seed(tracklets[:10])
    assert first.accepted and not first.superseded_span_ids
    assert first.new_span_ids == sorted(s.id for s in first.report.spans)
    rest = tracklets[10:]
    random.Random(3).shuffle(rest)
    for t in rest:
        result = grouper.screen(t)
        assert result.accepted
    batch = Tracklet.get_candidate_grouping_report(tracklets, config)
    assert signature(result.report) == signature(batch)
    assert len(grouper) == len(tracklets) and not grouper.is_empty

    again = grouper.screen(tracklets[0])
    assert not again.accepted and again.is_noop()
    assert again.report.stages.evidence.in_seconds() == 0.0
    assert signature(again.report) == signature(batch)

    biggest = max(batch.spans, key=len)
    assert [t.id for t in grouper.get_span_members(biggest)] == biggest.tracklet_ids
    dropped = biggest.tracklet_ids[:2]
    after = grouper.drop_tracklets(dropped + ["not-held"])
    survivors = [t for t in tracklets if t.id not in dropped]
    assert signature(after.report) == signature(Tracklet.get_candidate_grouping_report(survivors, config))
    assert biggest.id in after.superseded_span_ids
    assert grouper.get_span_members(biggest) is None
    assert grouper.drop_tracklets(dropped).is_noop()


def test_empty_and_duplicated_pools():
    config = UCTCandidateGroupingConfig.default()
    empty = Tracklet.get_candidate_grouping_report([], config)
    assert (len(empty), empty.ungrouped_tracklet_ids, empty.verification) == (0, [], None)
    assert (empty.compatible_pair_count, empty.incompatible_pair_count, empty.cannot_judge_pair_count) == (0, 0, 0)
    seeded = UCTTrackletGrouper(config).seed([])
    assert seeded.accepted and seeded.is_noop()
    verify = UCTCandidateGroupingConfig.accuracy_first()
    tally = Tracklet.get_candidate_grouping_report([], verify).verification
    assert tally.is_empty and tally.get_refused() == 0 and tally.get_evidence_starved_fraction() is None
    assert len(tally) == 0
    assert repr(tally) == ("UCTVerificationTally(verified=0, unhypothesizable=0, empty_region=0, unverifiable=0, "
                           "contradicted=0)")


def test_duplicated_ids_are_ungrouped_and_accounted(clean):
    tracklets, _ = clean
    pool = tracklets[:6] + [tracklets[2]]
    report = Tracklet.get_candidate_grouping_report(pool, UCTCandidateGroupingConfig.measurement_first())
    assert report.ungrouped_tracklet_ids.count(tracklets[2].id) == 2
    assert report.get_accounted_tracklet_count() == len(pool)
    observation_ids = report.get_ungrouped_observation_ids(pool + pool)
    assert observation_ids == sorted({o.id for o in tracklets[2].observations})


def test_span_and_report_texts(clean):
    tracklets, _ = clean
    report = Tracklet.get_candidate_grouping_report(tracklets[:5], UCTCandidateGroupingConfig.measurement_first())
    s = report.spans[0]
    assert repr(s) == f"UCTCandidateSpan(id='{s.id}', n_tracklets={len(s)}, score={s.score:.4f})"
    assert s.id.startswith("uct-") and s.tracklet_ids == sorted(s.tracklet_ids)
    assert s.duration.in_seconds() == pytest.approx((s.end_epoch - s.start_epoch).in_seconds())
    ids = s.tracklet_ids
    ids.append("x")
    assert "x" not in s.tracklet_ids
    stages = report.stages
    assert repr(stages).startswith("UCTGroupingStageDurations(evidence=") and repr(stages).endswith("s)")
    with pytest.raises(TypeError):
        type(s)()


def test_configuration_texts():
    assert repr(UCTLeftoverRecovery(span(28800))) == (
        "UCTLeftoverRecovery(max_extrapolation=28800s, gate_chi2=25, max_pairs=8)")
    assert repr(UCTCandidateGroupingConfig.default()) == (
        "UCTCandidateGroupingConfig(pair_scoring='ParticleMahalanobis', assembly='ContradictionSplit', "
        "ambiguity_score_margin=0.05)")
    accuracy = UCTCandidateGroupingConfig.accuracy_first()
    assert accuracy.leftover_recovery.max_extrapolation.in_seconds() == 28800
    assert UCTCandidateGroupingConfig.default().leftover_recovery is None
    ms = UCTPairScoring.measurement_space
    cases = [
        (lambda: UCTLeftoverRecovery(span(-60)), "max_extrapolation must be finite and non-negative; got -60 s"),
        (lambda: UCTLeftoverRecovery(span(60), 0.0), "gate_chi2 must be finite and positive; got 0"),
        (lambda: UCTLeftoverRecovery(span(60), float("nan")), "gate_chi2 must be finite and positive; got NaN"),
        (lambda: UCTLeftoverRecovery(span(60), 1.0, 0), "max_pairs must be at least 1"),
        (lambda: UCTCandidateGroupingConfig(ms(0.003, 2.5e-5, span(0), span(0)), UCTSpanAssembly.chaining),
         "max_gap must be finite and positive; got 0"),
        (lambda: UCTCandidateGroupingConfig(ms(-1.0, -1.0, span(1), span(0)), UCTSpanAssembly.fit_check_split(-1)),
         "max_angular_residual must be finite and positive; got -1"),
        (lambda: UCTCandidateGroupingConfig(UCTPairScoring.gmm(0, 1.0), UCTSpanAssembly.chaining),
         "n_components must be at least 1"),
        (lambda: UCTCandidateGroupingConfig(UCTPairScoring.default(), UCTSpanAssembly.joint_fit_verify(float("inf"), 1)),
         "gate_chi2 must be finite and positive; got inf"),
        (lambda: UCTCandidateGroupingConfig(UCTPairScoring.default(), UCTSpanAssembly.chaining, -0.01),
         "ambiguity_score_margin must be finite and non-negative; got -0.01"),
        (lambda: UCTCandidateGroupingConfig.measurement_first().with_blocking(
            UCTPairBlocking.sky_rate_time_with(span(1200), span(1800), 2.0, 0.003, 20000.0)),
         "blocking max_gap 1200 s is narrower than the MeasurementSpace scorer's continuation gap 1800 s; "
         "the pairs between them would be withheld as cannot-judge"),
    ]
    for build, text in cases:
        with pytest.raises(ValueError) as error:
            build()
        assert str(error.value) == text
    assert UCTCandidateGroupingConfig.default().with_blocking(UCTPairBlocking.sky_rate_time()).blocking.get_name() == (
        "SkyRateTime")
    UCTCandidateGroupingConfig(ms(0.003, 2.5e-5, span(1), span(0)), UCTSpanAssembly.chaining, 0.0)


def test_grouping_does_not_depend_on_the_worker_count(run_fresh):
    """Joint-fit scoring goes parallel from eight pairs and verification fits its seeds in batches
    of the worker count: one worker and four give the same report."""
    code = """
        import os, sys
        sys.path.insert(0, {path!r})
        import tarvelo
        tarvelo.set_thread_count({threads})
        import test_estimation_uct_grouping as m
        os.environ["TARVELO_DATA_DIR"] = {data!r}
        from tarvelo.elements import Tracklet
        from tarvelo.enums import UCTPairScoring, UCTSpanAssembly
        from tarvelo.estimation import UCTCandidateGroupingConfig
        tracklets, _ = m.generate(clusters=False)
        config = UCTCandidateGroupingConfig(UCTPairScoring.joint_fit_chi_squared(100.0, 4),
                                            UCTSpanAssembly.joint_fit_verify(100.0, 6))
        report = Tracklet.get_candidate_grouping_report(tracklets[:12], config)
        print(m.signature(report), report.verification)
    """
    path = os.path.dirname(os.path.abspath(__file__))
    outputs = [run_fresh(code.format(path=path, data=os.environ["TARVELO_DATA_DIR"], threads=threads)) for threads in (1, 4)]
    assert outputs[0] == outputs[1] and "uct-" in outputs[0]
