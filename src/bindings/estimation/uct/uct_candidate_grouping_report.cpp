// UCTCandidateGroupingReport, UCTVerificationTally and UCTGroupingStageDurations: the result of one
// candidate-grouping pass, its merge-verification tally and its time per stage.
#include <algorithm>
#include <limits>
#include <unordered_set>

#include <fmt/format.h>

#include "bindings/elements/classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/estimation/classes.hpp"
#include "bindings/time/time_classes.hpp"

namespace tarvelo::py {
namespace {

using estimation::UCTCandidateGroupingReport;
using estimation::UCTGroupingStageDurations;
using estimation::UCTVerificationTally;

namespace TARVELO_FILE_LOCAL {

std::uint64_t get_accounted_tracklet_count(PyObject* self) {
    // Works on the value that copy_of returns; the count itself is computed by the report.
    return copy_of<UCTCandidateGroupingReport>(self).accounted_tracklet_count();
}

// Independent of the order of `tracklets` and of repeated tracklets.
std::vector<std::string> get_ungrouped_observation_ids(PyObject* self, std::vector<estimation::Tracklet> tracklets) {
    // Only tracklets passed in are considered: a tracklet the report lists as ungrouped but the
    // caller omits adds nothing.
    const auto report = copy_of<UCTCandidateGroupingReport>(self);
    // The report keeps one ungrouped entry per occurrence; the set keeps each id once, because
    // only membership matters here.
    const std::unordered_set<std::string> ungrouped(report.ungrouped_tracklet_ids.begin(),
                                                    report.ungrouped_tracklet_ids.end());
    std::vector<std::string> ids;
    for (const auto& t : tracklets)
        if (ungrouped.contains(t.id))
            for (const auto& o : t.observations) ids.push_back(o.id);
    // Sorting and then unique gives sorted distinct ids. For example, tracklet A with observations
    // o2 and o1, passed twice and listed as ungrouped, yields [o1, o2].
    std::ranges::sort(ids);
    ids.erase(std::ranges::unique(ids).begin(), ids.end());
    return ids;
}

Py_ssize_t report_length(PyObject* self) {
    // Held while the size is read.
    SharedBorrow borrowed(borrow_of<UCTCandidateGroupingReport>(self));
    // Counts spans only; ungrouped tracklets add nothing to the length.
    return static_cast<Py_ssize_t>(value_of<UCTCandidateGroupingReport>(self).spans.size());
}

bool tally_is_empty(const UCTVerificationTally& t) { return t.empty(); }
// The refused count is computed by the tally, not stored in it.
std::uint64_t get_refused(PyObject* self) { return copy_of<UCTVerificationTally>(self).refused(); }
std::optional<double> get_evidence_starved_fraction(PyObject* self) {
    return copy_of<UCTVerificationTally>(self).evidence_starved_fraction();
}

// len() of a tally is verified plus refused. Merges that were never judged add nothing, so an
// empty tally has length 0.
Py_ssize_t tally_length(PyObject* self) {
    try {
        const auto t = copy_of<UCTVerificationTally>(self);
        // The sum is taken in 128 bits so two 64-bit counts cannot wrap. For example, 2^63 plus
        // 2^63 would wrap to 0 in 64 bits; here it is 2^64, which is above the Py_ssize_t maximum.
        const unsigned __int128 sum = static_cast<unsigned __int128>(t.verified) + t.refused();
        if (sum > static_cast<unsigned __int128>(std::numeric_limits<Py_ssize_t>::max())) {
            // Returning -1 with an exception set is how a CPython sq_length slot reports failure.
            PyErr_SetString(PyExc_OverflowError, "cannot fit 'int' into an index-sized integer");
            return -1;
        }
        return static_cast<Py_ssize_t>(sum);
    } catch (const PythonError&) {
        return -1;
    }
}

// The repr lists the five stored causes. The derived refused count and the empty flag are left
// out.
PyObject* repr_tally(PyObject* self) {
    return guard([&] {
        const auto t = copy_of<UCTVerificationTally>(self);
        return to_py(fmt::format(
            "UCTVerificationTally(verified={}, unhypothesizable={}, empty_region={}, unverifiable={}, contradicted={})",
            t.verified, t.unhypothesizable, t.empty_region, t.unverifiable, t.contradicted));
    });
}

// Each stage is printed in seconds with six decimals, so 1.5 ms prints as 0.001500s.
PyObject* repr_stages(PyObject* self) {
    return guard([&] {
        const auto s = copy_of<UCTGroupingStageDurations>(self);
        return to_py(fmt::format(
            "UCTGroupingStageDurations(evidence={:.6f}s, scoring={:.6f}s, assembly={:.6f}s, verification={:.6f}s)",
            s.evidence.in_seconds(), s.scoring.in_seconds(), s.assembly.in_seconds(), s.verification.in_seconds()));
    });
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Every count is read-only, and len() is the judged total computed in tally_length.
PyTypeObject* ClassBinding<UCTVerificationTally>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using T = UCTVerificationTally;
    return class_builder<T>("tarvelo.estimation.UCTVerificationTally",
                            "Per-cause tally of merge-verification outcomes: contradicted merges are the gate "
                            "rejecting arcs that disagree; unhypothesizable, empty-region and unverifiable ones were "
                            "refused for want of evidence.")
        .property("verified", field_getter<T, &T::verified>, nullptr, "Merges whose joint fit cleared the gate.")
        .property("unhypothesizable", field_getter<T, &T::unhypothesizable>, nullptr,
                  "Merges refused because an endpoint had no orbit hypotheses.")
        .property("empty_region", field_getter<T, &T::empty_region>, nullptr,
                  "Merges refused because an endpoint's admissible region admitted no particle.")
        .property("unverifiable", field_getter<T, &T::unverifiable>, nullptr,
                  "Merges refused because no seed produced a credible joint fit.")
        .property("contradicted", field_getter<T, &T::contradicted>, nullptr,
                  "Merges refused because a converged joint fit exceeded the gate.")
        .property("is_empty", derived_getter<T, tally_is_empty>, nullptr, "True when no merge was judged.")
        .def(method<"get_refused", get_refused>({}, "Every judged merge that did not grow a span."))
        .def(method<"get_evidence_starved_fraction", get_evidence_starved_fraction>(
            {}, "The share of refusals for want of evidence, or None when nothing was refused."))
        .slot(Py_sq_length, reinterpret_cast<void*>(&tally_length))
        .slot(Py_tp_repr, reinterpret_cast<void*>(&repr_tally))
        .build();
}

// The four durations overlap, because verification time is also inside assembly, so their sum is
// more than the wall time.
PyTypeObject* ClassBinding<UCTGroupingStageDurations>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using S = UCTGroupingStageDurations;
    return class_builder<S>("tarvelo.estimation.UCTGroupingStageDurations",
                            "Wall time per stage of one grouping pass; verification is a share of assembly.")
        .property("evidence", field_getter<S, &S::evidence>, nullptr, "Per-tracklet evidence work.")
        .property("scoring", field_getter<S, &S::scoring>, nullptr, "Pair enumeration and scoring.")
        .property("assembly", field_getter<S, &S::assembly>, nullptr, "The assembly tail, verification included.")
        .property("verification", field_getter<S, &S::verification>, nullptr,
                  "Time inside per-merge joint-fit verification.")
        .slot(Py_tp_repr, reinterpret_cast<void*>(&repr_stages))
        .build();
}

// len() of a report is its span count, and the two get_* methods compute their answers on each
// call.
PyTypeObject* ClassBinding<UCTCandidateGroupingReport>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using R = UCTCandidateGroupingReport;
    return class_builder<R>("tarvelo.estimation.UCTCandidateGroupingReport",
                            "The result of grouping tracklets into candidate spans: every input occurrence is a "
                            "member of one span or listed among the ungrouped tracklet ids.")
        .property("spans", field_getter<R, &R::spans>, nullptr, "The candidate spans in deterministic order.")
        .property("ungrouped_tracklet_ids", field_getter<R, &R::ungrouped_tracklet_ids>, nullptr,
                  "Tracklets left unassigned rather than guessed, one entry per occurrence.")
        .property("compatible_pair_count", field_getter<R, &R::compatible_pair_count>, nullptr,
                  "Compatible pair verdicts.")
        .property("incompatible_pair_count", field_getter<R, &R::incompatible_pair_count>, nullptr,
                  "Incompatible pair verdicts.")
        .property("cannot_judge_pair_count", field_getter<R, &R::cannot_judge_pair_count>, nullptr,
                  "Pairs the scorer abstained on or that were never scored.")
        .property("verification", field_getter<R, &R::verification>, nullptr,
                  "The merge-verification tally of the verifying assemblies, else None.")
        .property("duration", field_getter<R, &R::duration>, nullptr, "Wall time of the whole grouping.")
        .property("stages", field_getter<R, &R::stages>, nullptr, "Wall time per stage.")
        .def(method<"get_accounted_tracklet_count", get_accounted_tracklet_count>(
            {}, "Span members plus ungrouped ids: the number of input occurrences."))
        .def(method<"get_ungrouped_observation_ids", get_ungrouped_observation_ids>(
            {req("tracklets")}, "The sorted, distinct observation ids of the given tracklets that were left "
                                "ungrouped."))
        .slot(Py_sq_length, reinterpret_cast<void*>(&report_length))
        .build();
}

}  // namespace tarvelo::py
