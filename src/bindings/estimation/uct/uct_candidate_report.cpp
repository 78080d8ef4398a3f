// UCTCandidate, UCTCandidateReport and UCTGenerationDiagnostics: the read-only results of one UCT
// candidate generation run, made only by UCTCandidateGenerator.generate and by these getters.
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bindings/bodies/satellite_classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/estimation/classes.hpp"
#include "bindings/events/uct_validity_report.hpp"
#include "bindings/time/time_classes.hpp"
#include "common/debug_record.hpp"
#include "common/float_text.hpp"

namespace tarvelo::py {
namespace {

using estimation::UCTCandidate;
using estimation::UCTCandidateReport;
using estimation::UCTGenerationDiagnostics;

namespace TARVELO_FILE_LOCAL {

// Used for the candidate's repr through derived_repr.
std::string candidate_repr(const UCTCandidate& c) {
    // A finite chi-squared prints with three decimals, so 12.34567 prints as 12.346. NaN or
    // infinity goes to text::plain instead, because a fixed format would not show them as readable
    // text.
    const double chi2 = c.post_fit_chi_squared;
    // text::debug_optional renders both a present id and an absent one.
    const std::string recovered = text::debug_optional(c.recovered_satellite_id);
    // Only the counts of associated and excluded ids are shown, not the ids themselves.
    return fmt::format("UCTCandidate(chi2={}, n_obs={}, n_excluded={}, recovered_satellite_id={})",
                       std::isfinite(chi2) ? fmt::format("{:.3f}", chi2) : text::plain(chi2),
                       c.associated_observation_ids.size(), c.excluded_observation_ids.size(), recovered);
}

// Gives counts only, so the repr stays short for large runs.
std::string report_repr(const UCTCandidateReport& r) {
    return fmt::format("UCTCandidateReport(candidates={}, unassociated={})", r.candidates.size(),
                       r.unassociated_observation_ids.size());
}

// Only two of the diagnostics' counters appear; durations and lists are left out.
std::string diagnostics_repr(const UCTGenerationDiagnostics& d) {
    return fmt::format("UCTGenerationDiagnostics(tracklets={}, candidate_spans={})", d.tracklet_count,
                       d.candidate_span_count);
}

// Read from the stored candidates without copying their satellites.
std::vector<std::string> satellite_ids(const UCTCandidateReport& r) {
    // One entry per candidate, in candidate order, so index i matches candidates[i] and the other
    // column properties.
    std::vector<std::string> ids;
    ids.reserve(r.candidates.size());
    // Iterating by const reference reads each id where it is stored; only the id string is copied.
    for (const auto& c : r.candidates) ids.push_back(c.satellite.id);
    return ids;
}

// len() of a report is its candidate count. Unassociated ids and pre-filter claims do not add to
// it.
Py_ssize_t report_length(PyObject* self) {
    // -1 is the value given to guard_with for the failure path, which matches what CPython expects
    // from sq_length on error.
    return guard_with<Py_ssize_t>(-1, [&] {
        // Held while the candidate vector's size is read.
        SharedBorrow borrowed(borrow_of<UCTCandidateReport>(self));
        return static_cast<Py_ssize_t>(value_of<UCTCandidateReport>(self).candidates.size());
    });
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Every property has a null setter, so a candidate cannot be changed from Python. The repr is
// built by candidate_repr.
PyTypeObject* ClassBinding<UCTCandidate>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using C = UCTCandidate;
    // The repr shows chi-squared and counts, while the satellite itself is reached only through
    // the satellite property.
    return class_builder<C>("tarvelo.uct.UCTCandidate",
                            "One object found by UCT candidate generation: the fitted satellite, the observations "
                            "that explain it, those its estimator excluded, and the catalogue post-check's grading.")
        .property("satellite", field_getter<C, &C::satellite>, nullptr,
                  "A copy of the fitted satellite, with its Cartesian state and covariance.")
        .property("associated_observation_ids", field_getter<C, &C::associated_observation_ids>, nullptr,
                  "Ids of the observations associated with the candidate that the estimator kept.")
        .property("excluded_observation_ids", field_getter<C, &C::excluded_observation_ids>, nullptr,
                  "Ids the refinement estimator excluded from the fit; disjoint from the associated ids.")
        .property("recovered_satellite_id", field_getter<C, &C::recovered_satellite_id>, nullptr,
                  "The catalogued satellite the post-check matched, or None for a new track or without a "
                  "catalogue.")
        .property("validity_report", field_getter<C, &C::validity_report>, nullptr,
                  "The post-check's UCTValidityReport (a copy), or None when the post-check did not run.")
        .property("post_fit_chi_squared", field_getter<C, &C::post_fit_chi_squared>, nullptr,
                  "Weighted residual chi-squared over the kept observations; 0.0 when none was kept.")
        .slot(Py_tp_repr, reinterpret_cast<void*>(&derived_repr<C, candidate_repr>))
        .build();
}

// The three derived columns read each candidate's field in candidate order, so index i refers to
// the same candidate in each one and in candidates.
PyTypeObject* ClassBinding<UCTCandidateReport>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using R = UCTCandidateReport;
    // The column properties give per-candidate values without building the full candidates list,
    // which copies every satellite.
    return class_builder<R>("tarvelo.uct.UCTCandidateReport",
                            "The result of UCTCandidateGenerator.generate: the candidates, the observation ids "
                            "nothing explained, the catalogue pre-filter's claims and the run's diagnostics.")
        .property("candidates", field_getter<R, &R::candidates>, nullptr,
                  "A new list of full copies of the candidates, satellites included, in pipeline order.")
        .property("unassociated_observation_ids", field_getter<R, &R::unassociated_observation_ids>, nullptr,
                  "Input observation ids that no candidate associated and the pre-filter did not claim.")
        .property("catalog_associated_observations", field_getter<R, &R::catalog_associated_observations>, nullptr,
                  "(observation_id, satellite_id) pairs the catalogue pre-filter matched, in input order.")
        .property("diagnostics", field_getter<R, &R::diagnostics>, nullptr,
                  "Per-stage wall times and counters of the run (a copy).")
        .property("satellite_ids", derived_getter<R, satellite_ids>, nullptr,
                  "Each candidate's satellite id, read without copying the satellites.")
        .property("post_fit_chi_squareds", row_column<R, &R::candidates, &UCTCandidate::post_fit_chi_squared>,
                  nullptr, "Each candidate's post-fit chi-squared.")
        .property("recovered_satellite_ids", row_column<R, &R::candidates, &UCTCandidate::recovered_satellite_id>,
                  nullptr, "Each candidate's recovered catalogue id, or None.")
        .slot(Py_sq_length, reinterpret_cast<void*>(&report_length))
        .slot(Py_tp_repr, reinterpret_cast<void*>(&derived_repr<R, report_repr>))
        .build();
}

// Every field is read-only. iod_duration and hypothesis_generation_duration repeat one
// measurement, so code that adds up the durations has to skip one of them.
PyTypeObject* ClassBinding<UCTGenerationDiagnostics>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using D = UCTGenerationDiagnostics;
    // The repr shows only tracklet_count and candidate_span_count, and the other counters and
    // durations are reached through their properties.
    return class_builder<D>("tarvelo.uct.UCTGenerationDiagnostics",
                            "Per-stage wall times and counters of one UCT generation run. iod_duration is the same "
                            "measurement as hypothesis_generation_duration, so a sum of the durations counts that "
                            "stage twice.")
        .property("tracklet_count", field_getter<D, &D::tracklet_count>, nullptr,
                  "Tracklets produced by the formation stage.")
        .property("ar_particle_count", field_getter<D, &D::ar_particle_count>, nullptr,
                  "Admissible-region particles behind the seeds of the kept spans solved from a cloud.")
        .property("candidate_span_count", field_getter<D, &D::candidate_span_count>, nullptr,
                  "Candidate spans produced by grouping, before any was dropped.")
        .property("singleton_span_count", field_getter<D, &D::singleton_span_count>, nullptr,
                  "Candidate spans of one tracklet.")
        .property("ungrouped_tracklet_count", field_getter<D, &D::ungrouped_tracklet_count>, nullptr,
                  "Tracklets left explicitly ungrouped.")
        .property("candidate_span_size_distribution", field_getter<D, &D::candidate_span_size_distribution>, nullptr,
                  "The size of each candidate span, in the grouping's span order.")
        .property("catalog_prefilter_duration", field_getter<D, &D::catalog_prefilter_duration>, nullptr,
                  "Wall time of the catalogue pre-filter; zero without an a-priori catalogue.")
        .property("catalog_prefilter_associated_count", field_getter<D, &D::catalog_prefilter_associated_count>,
                  nullptr, "Input observations the pre-filter explained by a catalogued object.")
        .property("tracklet_formation_duration", field_getter<D, &D::tracklet_formation_duration>, nullptr,
                  "Wall time of tracklet formation.")
        .property("tracklet_fitting_duration", field_getter<D, &D::tracklet_fitting_duration>, nullptr,
                  "Wall time of tracklet fitting.")
        .property("hypothesis_generation_duration", field_getter<D, &D::hypothesis_generation_duration>, nullptr,
                  "Wall time of the merged hypothesis-generation and orbit-determination stage.")
        .property("candidate_grouping_duration", field_getter<D, &D::candidate_grouping_duration>, nullptr,
                  "Wall time of candidate-span grouping.")
        .property("iod_duration", field_getter<D, &D::iod_duration>, nullptr,
                  "Equal to hypothesis_generation_duration: the two stages are timed as one.")
        .property("refinement_duration", field_getter<D, &D::refinement_duration>, nullptr,
                  "Wall time of refinement.")
        .property("expansion_duration", field_getter<D, &D::expansion_duration>, nullptr,
                  "Wall time of expansion.")
        .property("catalog_postcheck_duration", field_getter<D, &D::catalog_postcheck_duration>, nullptr,
                  "Wall time of the catalogue post-check; zero without an a-priori catalogue.")
        .property("expansion_iteration_count", field_getter<D, &D::expansion_iteration_count>, nullptr,
                  "Expansion iterations summed over all candidates.")
        .property("lost_spans", field_getter<D, &D::lost_spans>, nullptr,
                  "(span id, reason) of every candidate span that yielded no candidate, in the grouping's span "
                  "order: no orbit determination seed, refinement failed from every seed tried, a refined orbit "
                  "that is not closed, has a perigee radius below 6300 km, has no more measurement channels than "
                  "unknowns or fails the chi-square test of its own detections, or the span joins tracklets of a "
                  "larger candidate's object with others that do not refine alone.")
        .slot(Py_tp_repr, reinterpret_cast<void*>(&derived_repr<D, diagnostics_repr>))
        .build();
}

}  // namespace tarvelo::py
