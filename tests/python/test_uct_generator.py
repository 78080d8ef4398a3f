"""UCTCandidateGenerator and its results from Python: the builders' conversions and texts, the
result classes' reprs and columns, generation on an empty batch, and end to end on a labelled
synthetic corpus with a partial catalogue, scored against the corpus's truth."""
import json
import math
import os
import subprocess
import sys
from collections import Counter
from pathlib import Path

import numpy as np
import pytest

import _interrupts as interrupts
import _uct_corpus as uc

from tarvelo import estimation
from tarvelo.bodies import Constellation
from tarvelo.catalogs import TLECatalog
from tarvelo.elements import ARBounds, Tracklet
from tarvelo.enums import (AdmissibleRegionSampling, ReferenceFrame, TrackletFormation, UCTExpansionMethod,
                           UCTIODMethod, UCTRefinementMethod)
from tarvelo.estimation import (TrackletFormationConfig, UCTCandidate, UCTCandidateGenerator,
                                UCTCandidateGroupingConfig, UCTCandidateReport, UCTGenerationDiagnostics,
                                UCTRefinementConfig)
from tarvelo.time import TimeSpan

G = UCTCandidateGenerator()


class Index:
    def __index__(self):
        return 7


def test_builders_return_new_generators_and_leave_the_receiver_unchanged():
    assert repr(G) == "UCTCandidateGenerator(max_expansion_iterations=5)"
    assert repr(G.with_max_expansion_iterations(0)) == "UCTCandidateGenerator(max_expansion_iterations=0)"
    assert repr(G.with_max_expansion_iterations(Index())) == "UCTCandidateGenerator(max_expansion_iterations=7)"
    assert repr(G.with_max_expansion_iterations(2 ** 64 - 1)) == \
        f"UCTCandidateGenerator(max_expansion_iterations={2 ** 64 - 1})"
    built = [G.with_tracklet_formation_config(TrackletFormationConfig()),
             G.with_ar_sampling(AdmissibleRegionSampling.grid(4, 4)),
             G.with_ar_bounds(0, 100, 1.5),  # unchecked by design
             G.with_candidate_grouping_config(UCTCandidateGroupingConfig.default()),
             G.with_iod_method(UCTIODMethod.Gauss),
             G.with_refinement(UCTRefinementMethod.EKF),
             G.with_refinement_config(UCTRefinementConfig(max_iterations=3)),
             G.with_expansion(UCTExpansionMethod.ar_respawn(9.0, 1.0, 0.001)),
             G.with_a_priori_satellites(Constellation()),
             G.with_a_priori_satellites(a_priori_satellites=None),
             G.with_a_priori_satellites(),
             G.with_max_expansion_iterations(max_expansion_iterations=3).with_refinement(UCTRefinementMethod.UKF)]
    assert all(type(b) is UCTCandidateGenerator and b is not G for b in built)
    assert repr(built[-1]) == "UCTCandidateGenerator(max_expansion_iterations=3)"
    assert repr(G) == "UCTCandidateGenerator(max_expansion_iterations=5)"


@pytest.mark.parametrize("call, error, text", [
    (lambda: UCTCandidateGenerator(1), TypeError, r"takes 0 positional arguments but 1 was given"),
    (lambda: UCTCandidate(), TypeError, "cannot create 'tarvelo.uct.UCTCandidate' instances"),
    (lambda: UCTCandidateReport(), TypeError, "cannot create 'tarvelo.uct.UCTCandidateReport' instances"),
    (lambda: UCTGenerationDiagnostics(), TypeError, "cannot create 'tarvelo.uct.UCTGenerationDiagnostics'"),
    (lambda: G.with_max_expansion_iterations(-1), OverflowError, None),
    (lambda: G.with_max_expansion_iterations(2 ** 64), OverflowError, None),
    (lambda: G.with_max_expansion_iterations(1.0), TypeError, "^argument 'max_expansion_iterations': "),
    (lambda: G.with_ar_bounds("150", 50000, 0.9), TypeError, "^argument 'perigee_altitude_min': "),
    (lambda: G.with_ar_bounds(150, None, 0.9), TypeError, "^argument 'apogee_altitude_max': "),
    (lambda: G.with_ar_bounds(150, 50000, []), TypeError, "^argument 'eccentricity_max': "),
    (lambda: G.with_ar_bounds(150, 50000), TypeError, "missing 1 required positional argument: 'eccentricity_max'"),
    (lambda: G.with_tracklet_formation_config(None), TypeError, "^argument 'tracklet_formation': "),
    (lambda: G.with_ar_sampling(256), TypeError, "^argument 'ar_sampling': "),
    (lambda: G.with_candidate_grouping_config(UCTRefinementConfig()), TypeError, "^argument 'candidate_grouping': "),
    (lambda: G.with_iod_method(UCTRefinementMethod.BLS), TypeError, "^argument 'iod_method': "),
    (lambda: G.with_refinement("BLS"), TypeError, "^argument 'refinement': "),
    (lambda: G.with_refinement_config(None), TypeError, "^argument 'refinement_config': "),
    (lambda: G.with_expansion(UCTIODMethod.Auto), TypeError, "^argument 'expansion': "),
    (lambda: G.with_a_priori_satellites([]), TypeError, "^argument 'a_priori_satellites': "),
    (lambda: G.generate("obs-1"), TypeError, "^argument 'observations': Can't extract `str` to `Vec`$"),
    (lambda: G.generate([1]), TypeError, "^argument 'observations': 'int' object cannot be cast as 'Observation'$"),
    (lambda: G.generate(5), TypeError, "^argument 'observations': "),
    (lambda: G.generate(observations=[Tracklet]), TypeError, "^argument 'observations': "),
])
def test_refused_arguments_name_their_parameter(call, error, text):
    with pytest.raises(error, match=text):
        call()


def test_an_empty_batch_gives_an_empty_report_with_zero_diagnostics():
    report = G.generate([])
    assert len(report) == 0 and repr(report) == "UCTCandidateReport(candidates=0, unassociated=0)"
    assert (report.candidates, report.unassociated_observation_ids, report.catalog_associated_observations) == \
        ([], [], [])
    assert (report.satellite_ids, report.post_fit_chi_squareds, report.recovered_satellite_ids) == ([], [], [])
    d = report.diagnostics
    assert repr(d) == "UCTGenerationDiagnostics(tracklets=0, candidate_spans=0)"
    counts = [d.tracklet_count, d.ar_particle_count, d.candidate_span_count, d.singleton_span_count,
              d.ungrouped_tracklet_count, d.catalog_prefilter_associated_count, d.expansion_iteration_count]
    durations = [d.catalog_prefilter_duration, d.tracklet_formation_duration, d.tracklet_fitting_duration,
                 d.hypothesis_generation_duration, d.candidate_grouping_duration, d.iod_duration,
                 d.refinement_duration, d.expansion_duration, d.catalog_postcheck_duration]
    assert counts == [0] * 7 and d.candidate_span_size_distribution == []
    assert [s.in_seconds() for s in durations] == [0.0] * 9
    for cls in (UCTCandidate, UCTCandidateGenerator, UCTCandidateReport, UCTGenerationDiagnostics):
        assert cls.__module__ == "tarvelo.uct"


# LEO objects (a pass or two at most), MEO, GEO and HEO objects (most seen for much of the hour, in
# tens of tracklets), observed every minute for an hour by three stations and delivered angles only;
# one GEO, one HEO and two MEO objects are catalogued. The corpus's HEO orbit reaches 89,600 km
# altitude, beyond the default admissible region's 50,000 km: both the generator's bounds and those
# of its grouping are widened to take it in.
POPULATION = [("LEO", 4), ("MEO", 6), ("GEO", 3), ("HEO", 3)]
SECONDS = 3600.0
CATALOGUED = ["GEO-0001", "HEO-0000", "MEO-0000", "MEO-0003"]
BOUNDS = (150.0, 100000.0, 0.99)
MID = uc.START + TimeSpan.from_seconds(SECONDS / 2)
# The generator's own formation profile, to count the tracklets each object is seen in.
PROFILE = TrackletFormationConfig(TrackletFormation.regime_cascade(), 3, TimeSpan.from_seconds(300))


def fingerprint(report):
    """Everything of a report but its wall times."""
    d = report.diagnostics
    return json.loads(json.dumps({
        "candidates": [[c.satellite.id, c.associated_observation_ids, c.excluded_observation_ids,
                        c.post_fit_chi_squared, c.recovered_satellite_id,
                        list(c.satellite.cartesian_state.position)] for c in report.candidates],
        "unassociated": report.unassociated_observation_ids,
        "claims": report.catalog_associated_observations,
        "counts": [d.tracklet_count, d.ar_particle_count, d.candidate_span_count, d.singleton_span_count,
                   d.ungrouped_tracklet_count, d.candidate_span_size_distribution,
                   d.catalog_prefilter_associated_count, d.expansion_iteration_count]}))


def wide_generator(catalogue):
    """The generator of the catalogued run: bounds wide enough for the corpus's HEO objects."""
    default = UCTCandidateGroupingConfig.default()
    grouping = UCTCandidateGroupingConfig(default.pair_scoring, default.assembly, default.ambiguity_score_margin,
                                          ARBounds(*BOUNDS), default.ar_sampling)
    return (UCTCandidateGenerator().with_candidate_grouping_config(grouping).with_ar_bounds(*BOUNDS)
            .with_a_priori_satellites(catalogue))


def catalogued_run():
    corpus = uc.generate_corpus(POPULATION, SECONDS)
    catalogue = uc.catalogue(CATALOGUED)
    generator = wide_generator(catalogue)
    catalogue.remove_satellite(CATALOGUED[0])  # the generator holds its own copy
    observations = uc.angles_only(corpus.observations)
    return corpus, observations, generator.generate(observations)


@pytest.fixture(scope="module")
def run():
    """The corpus and the report of the catalogued run on every worker, with the Sun and Moon
    tables installed for the module (the candidates propagate numerically)."""
    shared = uc.use_sun_and_moon()
    try:
        yield catalogued_run()
    finally:
        os.environ["TARVELO_DATA_DIR"] = shared


def first_seconds(observations, seconds):
    return [o for o in observations if (o.epoch - uc.START).in_seconds() <= seconds]


def assert_same_claims_and_candidates(got, expected):
    assert got.catalog_associated_observations == expected.catalog_associated_observations
    assert got.unassociated_observation_ids == expected.unassociated_observation_ids
    assert [c.associated_observation_ids for c in got.candidates] == \
        [c.associated_observation_ids for c in expected.candidates]


def own_share(ids, truth, object_id):
    return sum(truth[i] == object_id for i in ids) / len(ids) if ids else 0.0


def wrapped(angle):
    return math.remainder(angle, 2.0 * math.pi)


def test_injected_objects_are_recovered_near_their_closed_form_orbits(run):
    corpus, observations, report = run
    truth = {o.id: corpus.get_truth_object(o.id) for o in observations}
    formed = Tracklet.get_formation_report(observations, config=PROFILE).tracklets
    seen = Counter(Counter(truth[o.id] for o in t.observations).most_common(1)[0][0] for t in formed)
    injected = sorted(k for k, n in seen.items() if n >= 3 and k not in CATALOGUED)
    assert len(injected) >= 7, seen
    candidates = report.candidates
    for object_id in injected:
        best = max(candidates, key=lambda c: own_share(c.associated_observation_ids, truth, object_id))
        assert own_share(best.associated_observation_ids, truth, object_id) >= 0.9, object_id
        k = best.satellite.get_state_at_epoch(MID, ReferenceFrame.TEME).to_keplerian(uc.MU)
        t = uc.truth_elements(object_id)
        node = t.ascending_node + uc.node_rate(t) * SECONDS / 2
        errors = (abs(k.semi_major_axis - t.semi_major_axis), abs(k.eccentricity - t.eccentricity),
                  math.degrees(abs(k.inclination - t.inclination)), math.degrees(abs(wrapped(k.ascending_node - node))))
        assert all(e <= tol for e, tol in zip(errors, (30.0, 0.005, 0.2, 0.5))), (object_id, errors)


def test_catalogued_objects_are_claimed_by_the_prefilter_and_form_no_candidate(run):
    corpus, _, report = run
    truth = {o.id: corpus.get_truth_object(o.id) for o in corpus.observations}
    labelled = [(oid, sat) for oid, sat in truth.items() if sat in CATALOGUED]
    assert len(labelled) > 300
    assert sorted(report.catalog_associated_observations) == sorted(labelled)
    assert report.diagnostics.catalog_prefilter_associated_count == len(labelled)
    for c in report.candidates:
        assert not any(truth[i] in CATALOGUED for i in c.associated_observation_ids), c
        assert c.recovered_satellite_id is None and c.validity_report is not None
    explained = {i for c in report.candidates for i in c.associated_observation_ids} | {i for i, _ in labelled}
    assert report.unassociated_observation_ids == [o.id for o in corpus.observations if o.id not in explained]
    d = report.diagnostics
    assert d.catalog_prefilter_duration.in_seconds() > 0 and d.catalog_postcheck_duration.in_seconds() > 0


def test_report_columns_reprs_and_diagnostics_agree_with_the_candidates(run):
    *_, report = run
    candidates = report.candidates
    assert len(report) == len(candidates) > 0
    assert report.satellite_ids == [c.satellite.id for c in candidates]
    assert report.post_fit_chi_squareds == [c.post_fit_chi_squared for c in candidates]
    assert report.recovered_satellite_ids == [c.recovered_satellite_id for c in candidates]
    for c in candidates:
        kept, excluded = len(c.associated_observation_ids), len(c.excluded_observation_ids)
        assert repr(c) == (f"UCTCandidate(chi2={c.post_fit_chi_squared:.3f}, n_obs={kept}, n_excluded={excluded}, "
                           "recovered_satellite_id=None)")
        assert not set(c.associated_observation_ids) & set(c.excluded_observation_ids)
    assert repr(report) == f"UCTCandidateReport(candidates={len(candidates)}, " \
                           f"unassociated={len(report.unassociated_observation_ids)})"
    ids = report.unassociated_observation_ids
    ids.append("changed")
    report.candidates[0].associated_observation_ids.clear()
    assert report.unassociated_observation_ids == ids[:-1]
    assert report.candidates[0].associated_observation_ids == candidates[0].associated_observation_ids
    d = report.diagnostics
    sizes = d.candidate_span_size_distribution
    assert repr(d) == f"UCTGenerationDiagnostics(tracklets={d.tracklet_count}, candidate_spans={len(sizes)})"
    assert d.candidate_span_count == len(sizes) >= len(candidates) and d.singleton_span_count == sizes.count(1)
    assert d.iod_duration.in_seconds() == d.hypothesis_generation_duration.in_seconds() > 0


ONE_WORKER = """
import json, sys
import tarvelo
tarvelo.set_thread_count(1)
sys.path.insert(0, {directory!r})
import _uct_corpus as uc
import test_uct_generator as t
uc.use_sun_and_moon()
print(json.dumps([tarvelo.get_thread_count(), t.fingerprint(t.catalogued_run()[2])]))
"""


def test_one_worker_gives_the_same_report_as_all(run):
    *_, report = run
    script = ONE_WORKER.format(directory=os.path.dirname(os.path.abspath(__file__)))
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True,
                         env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    threads, one = json.loads(out.stdout)
    assert threads == 1 and one == fingerprint(report)


def test_without_a_catalogue_nothing_is_claimed_and_impossible_bounds_give_empty_clouds(run):
    _, observations, _ = run
    early = first_seconds(observations, 900)
    cloud_seeded = (UCTCandidateGenerator().with_a_priori_satellites(uc.catalogue(CATALOGUED))
                    .with_a_priori_satellites().with_iod_method(UCTIODMethod.ARSeed))
    report = cloud_seeded.generate(early)
    d = report.diagnostics
    assert report.catalog_associated_observations == [] and d.catalog_prefilter_associated_count == 0
    assert d.catalog_prefilter_duration.in_seconds() == 0 and d.catalog_postcheck_duration.in_seconds() == 0
    assert d.ar_particle_count > 0 and len(report) > 0
    assert all(c.validity_report is None and c.recovered_satellite_id is None for c in report.candidates)
    # Apogee below perigee and an eccentricity above 1, passed unchecked: the clouds that orbit
    # determination now draws itself are empty, so no span is seeded.
    impossible = cloud_seeded.with_ar_bounds(150.0, 100.0, 1.5).generate(early)
    assert impossible.diagnostics.ar_particle_count == 0 and len(impossible) == 0
    assert impossible.unassociated_observation_ids == [o.id for o in early]


# A catalogue as users pass it: the four catalogued corpus objects among 3,084 real element sets
# of 2021 (every seventh of the public catalogue), which put some member within a Low or Medium
# closure of almost every line of sight. The sightings carry angles only, no angle rates (which
# would reject most members on their own), as many optical sensors report them. Only a match at
# the sensor's precision may claim, so the run is that of the four alone: the same claims and the
# uncatalogued objects discovered all the same.
WHOLE_CATALOGUE = Path(__file__).resolve().parents[1] / "data" / "constellation" / "every_seventh_2021.txt"


def whole_catalogue():
    catalogue = Constellation.from_tle_catalog(TLECatalog.from_tle_file(str(WHOLE_CATALOGUE)))
    for object_id in CATALOGUED:
        catalogue.add_satellite(object_id, uc.truth_satellite(object_id))
    return catalogue


def test_a_whole_catalogue_claims_only_its_own_objects_and_leaves_the_rest_to_discovery(run):
    _, observations, _ = run
    bare = uc.angles_only(first_seconds(observations, 1200), rates=False)
    catalogue = whole_catalogue()
    assert len(catalogue) == 3084 + len(CATALOGUED)
    own = wide_generator(uc.catalogue(CATALOGUED)).generate(bare)
    whole = wide_generator(catalogue).generate(bare)
    assert len(own) >= 4 and len(own.catalog_associated_observations) > 50
    assert_same_claims_and_candidates(whole, own)


def in_gcrs(observation):
    moved = estimation.Observation(observation.sensor, observation.topocentric_state.to_frame(ReferenceFrame.GCRS))
    moved.id = observation.id
    return moved


def test_observations_in_two_frames_give_the_report_of_one(run):
    # Every other sighting of each site re-expressed in GCRS, correct but 0.2 degrees off its TEME
    # angles: the run sees one frame again, so its claims and candidates are those of TEME alone.
    _, observations, _ = run
    early = first_seconds(observations, 1200)
    generator = wide_generator(uc.catalogue(CATALOGUED))
    one = generator.generate(early)
    mixed = generator.generate([in_gcrs(o) if k % 2 else o for k, o in enumerate(early)])
    assert len(one.catalog_associated_observations) > 50 and len(one) > 0
    assert_same_claims_and_candidates(mixed, one)
    for a, b in zip(mixed.candidates, one.candidates):
        assert math.dist(a.satellite.cartesian_state.position, b.satellite.cartesian_state.position) < 1e-3


def test_candidates_carry_the_covariance_of_their_fit(run):
    # The fitted state's error against the corpus truth (the corpus flies its objects with the same
    # propagator) measured in the candidate's own covariance: within the 99.9 % point of chi-squared
    # with six degrees of freedom, 22.46 (scipy.stats.chi2.ppf(0.999, 6)), for every injected object.
    corpus, observations, report = run
    truth = {o.id: corpus.get_truth_object(o.id) for o in observations}
    judged = 0
    for c in report.candidates:
        owner, share = Counter(truth[i] for i in c.associated_observation_ids).most_common(1)[0]
        covariance = c.satellite.covariance
        assert covariance is not None and covariance.covariance_type.is_inertial(), c
        if share < 0.9 * len(c.associated_observation_ids):
            continue
        state = c.satellite.cartesian_state
        true = uc.truth_satellite(owner).get_state_at_epoch(state.epoch, state.reference_frame)
        error = np.array(list(state.position) + list(state.velocity)) - \
            np.array(list(true.position) + list(true.velocity))
        d2 = float(error @ np.linalg.solve(np.array(covariance.matrix), error))
        assert d2 < 22.46, (owner, d2, np.sqrt(np.diag(covariance.matrix))[:3])
        judged += 1
    assert judged >= 7


def test_a_span_whose_seed_fails_is_refined_from_its_other_seeds(run):
    # Every grouped span yields a candidate or is listed as lost, with why.
    *_, report = run
    d = report.diagnostics
    assert len(report) + len(d.lost_spans) == d.candidate_span_count
    reasons = {"no orbit determination seed: no fitted tracklet or admissible hypothesis",
               "refinement failed from every seed",
               "refined orbit is not closed", "refined orbit's perigee radius is below 6300 km",
               "refined orbit fails the chi-square test of its own detections (99.9 %)",
               "joins tracklets of a larger candidate's object with others it refuses; "
               "the others do not refine alone"}
    assert all(reason in reasons for _, reason in d.lost_spans), d.lost_spans


def test_generation_logs_its_progress_and_stops_on_an_interrupt(run, run_fresh):
    # Against the whole catalogue the pre-filter alone takes seconds: the interrupt lands in a stage.
    _, observations, _ = run
    generator = wide_generator(whole_catalogue())
    ids = [o.id for o in observations]
    assert interrupts.seconds_to_stop(lambda: generator.generate(observations), after=0.5) < 2.0
    # The inputs are as they were and the generator still serves.
    assert [o.id for o in observations] == ids
    assert isinstance(generator.with_a_priori_satellites().generate(observations[:40]), UCTCandidateReport)

    out = run_fresh(f"""
        import logging, os, sys
        os.environ["TARVELO_PROGRESS_INTERVAL"] = "0.05"
        logging.basicConfig(level=logging.INFO, stream=sys.stdout, format="%(name)s|%(message)s")
        sys.path.insert(0, {os.path.dirname(os.path.abspath(__file__))!r})
        import _uct_corpus as uc
        import test_uct_generator as t
        uc.use_sun_and_moon()
        observations = uc.angles_only(uc.generate_corpus(t.POPULATION, 1200.0).observations)
        t.wide_generator(uc.catalogue(t.CATALOGUED)).generate(observations)
    """)
    progress = [line.split("|", 1)[1] for line in out.splitlines() if "|UCTCandidateGenerator.generate" in line]
    assert progress, out
    assert all(m.startswith("UCTCandidateGenerator.generate: ") and "% done, " in m for m in progress), progress
