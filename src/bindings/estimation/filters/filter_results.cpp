// FilterState, FilterStepResult and FilterResult: read-only copies of what a filter produced.
#include "bindings/elements/value_access.hpp"
#include "bindings/estimation/classes.hpp"
#include "bindings/estimation/filters/filter_classes.hpp"
#include "bindings/estimation/matrix_rows.hpp"
#include "bindings/time/time_classes.hpp"

namespace tarvelo::py {
namespace {

using elements::CovarianceMatrix;

namespace TARVELO_FILE_LOCAL {

// Reads the epoch from the record's state; unlike the covariance, the epoch needs no coordinate
// tag.
time::ModifiedJulianDate state_epoch(const FilterStateRecord& s) { return s.state.epoch; }
std::vector<double> state_vector(const FilterStateRecord& s) { return vector_values(s.state.state_vector); }
// The record's covariance_type tags the raw matrix. CovarianceMatrix::create checks the pair, and
// its error result goes through value_or_raise, so reading .covariance can raise rather than
// return an untagged matrix.
CovarianceMatrix state_covariance(const FilterStateRecord& s) {
    return value_or_raise(CovarianceMatrix::create(s.state.covariance, s.covariance_type));
}

std::string step_id(const FilterStepRecord& s) { return s.step.observation_id; }
// A FilterStepResult state carries no coordinate tag, so each derived FilterState is rebuilt with
// the enclosing record's covariance_type. pre_fit and post_fit both return fresh records, not
// views into the step.
FilterStateRecord pre_fit(const FilterStepRecord& s) { return {s.step.pre_fit_state, s.covariance_type}; }
FilterStateRecord post_fit(const FilterStepRecord& s) { return {s.step.post_fit_state, s.covariance_type}; }
// innovation, innovation_covariance and kalman_gain build new lists on every read. Vectors come
// back flat and matrices as a list of rows.
std::vector<double> innovation(const FilterStepRecord& s) { return vector_values(s.step.innovation); }
std::vector<std::vector<double>> innovation_covariance(const FilterStepRecord& s) {
    return matrix_rows(s.step.innovation_covariance);
}
std::vector<std::vector<double>> kalman_gain(const FilterStepRecord& s) { return matrix_rows(s.step.kalman_gain); }
double chi_squared(const FilterStepRecord& s) { return s.step.innovation_chi_squared; }
bool step_accepted(const FilterStepRecord& s) { return s.step.accepted; }
std::optional<std::string> reason(const FilterStepRecord& s) { return s.step.reason; }

// Each read of .steps copies every stored step into its own FilterStepRecord with the result's
// covariance_type. For n steps that costs n full copies, gains and covariances included, and the
// columnar methods below avoid this when only one field is needed. reserve sizes the vector once.
std::vector<FilterStepRecord> steps(const FilterResultRecord& r) {
    std::vector<FilterStepRecord> out;
    out.reserve(r.result.steps.size());
    for (const auto& s : r.result.steps) out.push_back({s, r.covariance_type});
    return out;
}
FilterStateRecord final_state(const FilterResultRecord& r) { return {r.result.final_state, r.covariance_type}; }

// The columnar readers build only the list they return, from the stored steps in place.
template <typename Column>
auto column(PyObject* self, Column&& cell) {
    // The shared borrow is taken before anything reads the stored steps and lives until the
    // function returns, so it covers the whole loop.
    SharedBorrow borrowed(borrow_of<FilterResultRecord>(self));
    using V = decltype(cell(value_of<FilterResultRecord>(self).result.steps.front()));
    // V is deduced inside decltype, an unevaluated operand, so front() is never called and an
    // empty steps vector gives an empty list. When cell returns bool, V is bool and the result is
    // a std::vector<bool>.
    std::vector<V> out;
    for (const auto& s : value_of<FilterResultRecord>(self).result.steps) out.push_back(cell(s));
    return out;
}
std::vector<double> epochs_days(PyObject* self) {
    return column(self, [](const estimation::FilterStepResult& s) {
        const auto& e = s.post_fit_state.epoch;
        // The day fraction is nanoseconds over 86,400,000,000,000 (nanoseconds per day), added to
        // the whole days. For example, days 60000 with 43,200,000,000,000 ns gives 60000.5.
        return static_cast<double>(e.nanoseconds) / 86'400'000'000'000.0 + static_cast<double>(e.days);
    });
}
std::vector<double> chi_squareds(PyObject* self) {
    return column(self, [](const estimation::FilterStepResult& s) { return s.innovation_chi_squared; });
}
std::vector<bool> accepted_flags(PyObject* self) {
    return column(self, [](const estimation::FilterStepResult& s) { return s.accepted; });
}
// Vectors are appended step after step with no separator or length. For example, 3 steps of
// dimension 6 give 18 values, indices 0-5 from the first step, so the caller reshapes with the
// state dimension.
std::vector<double> post_fit_flat(PyObject* self) {
    SharedBorrow borrowed(borrow_of<FilterResultRecord>(self));
    std::vector<double> out;
    for (const auto& s : value_of<FilterResultRecord>(self).result.steps) {
        const auto& v = s.post_fit_state.state_vector;
        out.insert(out.end(), v.data(), v.data() + v.size());
    }
    return out;
}

// Bound to Py_sq_length, so len(result) is the step count read under a shared borrow without
// building the .steps list.
Py_ssize_t result_length(PyObject* self) {
    SharedBorrow borrowed(borrow_of<FilterResultRecord>(self));
    return static_cast<Py_ssize_t>(value_of<FilterResultRecord>(self).result.steps.size());
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

PyTypeObject* ClassBinding<FilterStateRecord>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using S = FilterStateRecord;
    // All three properties pass nullptr as setter, so FilterState is read-only from Python.
    return class_builder<S>("tarvelo.estimation.FilterState", "Filter state at a particular epoch.")
        .property("epoch", derived_getter<S, state_epoch>, nullptr, "Epoch of the state.")
        .property("state_vector", derived_getter<S, state_vector>, nullptr,
                  "The state in the producing filter's coordinates.")
        .property("covariance", derived_getter<S, state_covariance>, nullptr,
                  "The state covariance, tagged with the filter's coordinates.")
        .build();
}

PyTypeObject* ClassBinding<FilterStepRecord>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using S = FilterStepRecord;
    // Every property goes through derived_getter, so each attribute read recomputes its value from
    // the stored step.
    return class_builder<S>("tarvelo.estimation.FilterStepResult",
                            "Per-observation diagnostic from a Kalman predict/update cycle.")
        .property("observation_id", derived_getter<S, step_id>, nullptr, "Identifier of the processed observation.")
        .property("pre_fit_state", derived_getter<S, pre_fit>, nullptr, "The predicted state before the update.")
        .property("post_fit_state", derived_getter<S, post_fit>, nullptr,
                  "The updated state, or the predicted one when the observation was rejected.")
        .property("innovation", derived_getter<S, innovation>, nullptr, "z - h(x) in observation units.")
        .property("innovation_covariance", derived_getter<S, innovation_covariance>, nullptr,
                  "S, as a list of rows.")
        .property("kalman_gain", derived_getter<S, kalman_gain>, nullptr, "The gain, as a list of rows.")
        .property("innovation_chi_squared", derived_getter<S, chi_squared>, nullptr, "innovation' S^-1 innovation.")
        .property("accepted", derived_getter<S, step_accepted>, nullptr, "Whether the innovation gate accepted it.")
        .property("reason", derived_getter<S, reason>, nullptr,
                  "The tolerated numerical failure's text, or None.")
        .build();
}

PyTypeObject* ClassBinding<FilterResultRecord>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using R = FilterResultRecord;
    // The length slot makes len() and truth tests follow the step count, so an empty result is
    // falsy. The four methods each return a new list with one entry per step, or dimension entries
    // per step for the flat form.
    return class_builder<R>("tarvelo.estimation.FilterResult",
                            "Complete filter output after processing all observations.")
        .slot(Py_sq_length, reinterpret_cast<void*>(&result_length))
        .property("steps", derived_getter<R, steps>, nullptr, "The step records, in processing order.")
        .property("final_state", derived_getter<R, final_state>, nullptr, "The state after the last update.")
        .def(method<"epochs_days", epochs_days>({}, "Post-fit epochs as day numbers, one per step."))
        .def(method<"innovation_chi_squareds", chi_squareds>({}, "Innovation chi-squared, one per step."))
        .def(method<"accepted", accepted_flags>({}, "Gate decisions, one per step."))
        .def(method<"post_fit_states_flat", post_fit_flat>({}, "Every post-fit state vector, concatenated."))
        .build();
}

}  // namespace tarvelo::py
