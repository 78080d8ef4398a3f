"""UCTCandidateGenerator and its results from Python: the builders' conversions and texts, the
result classes' reprs and columns, and generation on an empty batch."""
import pytest

from tarvelo.bodies import Constellation
from tarvelo.elements import Tracklet
from tarvelo.enums import AdmissibleRegionSampling, UCTExpansionMethod, UCTIODMethod, UCTRefinementMethod
from tarvelo.estimation import (TrackletFormationConfig, UCTCandidate, UCTCandidateGenerator,
                                UCTCandidateGroupingConfig, UCTCandidateReport, UCTGenerationDiagnostics,
                                UCTRefinementConfig)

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
