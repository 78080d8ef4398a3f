/*
 * Provides templated getters, setters and methods that each core-based filter binding instantiates
 * for its own F, plus add_core_members, which registers them all on a TypeBuilder in one chain.
 * Simple reads and writes are plain functions of F that the builder wraps through derived_getter
 * and apply_setter. The PyObject-taking helpers manage their own borrows. The sampled namespace
 * gives the ensemble and particle filters a parallel set: long work runs through
 * interruptible_update under an exclusive borrow, and reads run under a shared borrow with the
 * interpreter lock released.
 */
#pragma once
// Properties and methods every sequential filter class built on KalmanFilterCore shares; F is
// the filter type and exposes its record as `core`. Reads take a shared borrow, changes an
// exclusive one. The sample-based filters, which have no core, share theirs at the end.
#include "bindings/elements/value_access.hpp"
#include "bindings/estimation/classes.hpp"
#include "bindings/estimation/filters/filter_classes.hpp"
#include "bindings/interruptible.hpp"
#include "bindings/time/time_classes.hpp"

namespace tarvelo::py::filter_access {

// Every change but a manoeuvre-detector reset drops a cached smoothed estimate first.
template <typename F>
void changing(F& f) {
    // The requires expression is checked at compile time. For a filter type without
    // invalidate_smoothing_cache, changing compiles to nothing.
    if constexpr (requires { f.invalidate_smoothing_cache(); }) f.invalidate_smoothing_cache();
}

template <typename F>
std::optional<time::ModifiedJulianDate> epoch(const F& f) {
    if (!f.core.state) return std::nullopt;
    return f.core.state->epoch;
}
template <typename F>
std::optional<FilterStepRecord> last_step(const F& f) {
    if (f.core.steps.empty()) return std::nullopt;
    // The newest step is copied out and always tagged Equinoctial, whatever filter F is.
    return FilterStepRecord{f.core.steps.back(), elements::CovarianceType::Equinoctial};
}
template <typename F>
std::vector<std::string> accepted_ids(const F& f) {
    std::vector<std::string> ids;
    for (const auto& s : f.core.steps)
        if (s.accepted) ids.push_back(s.observation_id);
    return ids;
}
template <typename F>
std::vector<std::string> rejected_ids(const F& f) {
    return f.core.rejected_observation_ids();
}
template <typename F>
std::optional<double> gate(const F& f) {
    return f.core.innovation_gate_chi_squared;
}
template <typename F>
void set_gate(F& f, std::optional<double> value) {
    // changing runs before the write, so a cached smoothed estimate never outlives the gate
    // setting it was computed under.
    changing(f);
    f.core.innovation_gate_chi_squared = value;
}
template <typename F>
std::optional<estimation::InnovationGateEscalation> escalation(const F& f) {
    return f.core.innovation_gate_escalation;
}
template <typename F>
void set_escalation(F& f, std::optional<estimation::InnovationGateEscalation> value) {
    changing(f);
    // This goes through the core setter, which the property doc says stores a clamped escalation,
    // rather than assigning the field as set_gate does.
    f.core.set_innovation_gate_escalation(value);
}
template <typename F>
std::uint64_t rung_count(const F& f) {
    return f.core.escalation_rung_count;
}
template <typename F>
std::uint64_t consistency_window(const F& f) {
    return f.core.consistency_window;
}
template <typename F>
void set_consistency_window(F& f, std::uint64_t value) {
    changing(f);
    // Uses the core setter, which the property doc says stores 0 as 1.
    f.core.set_consistency_window(value);
}
template <typename F>
std::optional<double> nis_mean(const F& f) {
    return f.core.recent_normalized_nis_mean();
}
template <typename F>
std::optional<double> rejection_fraction(const F& f) {
    return f.core.recent_rejection_fraction();
}
// A plain bool setting of the core, such as &KalmanFilterCore::estimate_drag.
template <typename F, bool estimation::KalmanFilterCore::* Flag>
bool flag(const F& f) {
    // Flag is a pointer to a bool member of KalmanFilterCore, so one getter and setter pair serves
    // both estimate_drag and estimate_srp.
    return f.core.*Flag;
}
template <typename F, bool estimation::KalmanFilterCore::* Flag>
void set_flag(F& f, bool value) {
    changing(f);
    f.core.*Flag = value;
}
template <typename F>
bool adaptive(const F& f) {
    return f.core.adaptive_process_noise;
}
template <typename F>
void set_adaptive(F& f, bool value) {
    changing(f);
    // Goes through the core setter rather than a field write; the property doc says assigning
    // resets the adaptive scale.
    f.core.set_adaptive_process_noise(value);
}
template <typename F>
double process_noise_scale(const F& f) {
    // Registered without a setter: the scale is moved by the adaptive feedback, not by Python.
    return f.core.process_noise_scale;
}

template <typename F>
void set_observations(PyObject* self, std::vector<bodies::Observation> observations) {
    // The whole list is replaced and nothing is rerun here.
    ExclusiveBorrow borrowed(borrow_of<F>(self));
    changing(value_of<F>(self));
    value_of<F>(self).core.observations = std::move(observations);
}
template <typename F>
void set_a_priori(PyObject* self, bodies::Satellite a_priori) {
    ExclusiveBorrow borrowed(borrow_of<F>(self));
    changing(value_of<F>(self));
    // Only stored here; the method doc says it takes effect at the next seeding.
    value_of<F>(self).core.a_priori = std::move(a_priori);
}
template <typename F>
void set_process_noise(PyObject* self, estimation::ProcessNoise process_noise) {
    ExclusiveBorrow borrowed(borrow_of<F>(self));
    changing(value_of<F>(self));
    value_of<F>(self).core.process_noise = std::move(process_noise);
}
template <typename F>
std::expected<void, std::string> set_adaptive_parameters(PyObject* self, std::uint64_t window, double scale_min,
                                                         double scale_max, double ewma) {
    ExclusiveBorrow borrowed(borrow_of<F>(self));
    changing(value_of<F>(self));
    // The core's expected is returned as is, so refused parameters surface as its error text.
    // changing has already run even when the parameters are refused.
    return value_of<F>(self).core.set_adaptive_process_noise_parameters(window, scale_min, scale_max, ewma);
}
template <typename F>
std::optional<double> maneuver_score(PyObject* self, std::string sensor_id) {
    // The three maneuver queries only read the monitor, so they take a shared borrow and never
    // call changing.
    SharedBorrow borrowed(borrow_of<F>(self));
    return value_of<F>(self).core.maneuver_monitor.score(sensor_id);
}
template <typename F>
bool maneuver_detected(PyObject* self, std::string sensor_id) {
    SharedBorrow borrowed(borrow_of<F>(self));
    return value_of<F>(self).core.maneuver_monitor.detected(sensor_id);
}
template <typename F>
std::optional<time::ModifiedJulianDate> maneuver_detection_epoch(PyObject* self, std::string sensor_id) {
    SharedBorrow borrowed(borrow_of<F>(self));
    return value_of<F>(self).core.maneuver_monitor.detection_epoch(sensor_id);
}
template <typename F>
void reset_maneuver_detector(PyObject* self) {
    ExclusiveBorrow borrowed(borrow_of<F>(self));
    value_of<F>(self).core.maneuver_monitor.reset();
}

template <typename F>
std::expected<FilterResultRecord, std::string> solve(PyObject* self) {
    ExclusiveBorrow borrowed(borrow_of<F>(self));
    F& f = value_of<F>(self);
    // The solve runs inside interruptible_update while the exclusive borrow is held. An error is
    // passed back as its string; a success is wrapped and tagged Equinoctial.
    auto result = bindings::interruptible_update("filter solve", f, [](F& work) { return work.solve(); });
    if (!result) return std::unexpected(result.error());
    return FilterResultRecord{std::move(*result), elements::CovarianceType::Equinoctial};
}

// Residuals of every stored observation against the filter's reported estimate; an estimate
// or a residual that cannot be formed leaves the list empty or skips the observation.
template <typename F>
std::vector<bodies::ObservationResidual> residuals_against(const F& f, std::optional<bodies::Satellite> estimate) {
    std::vector<bodies::ObservationResidual> out;
    if (!estimate) return out;
    for (const auto& o : f.core.observations) {
        // Each expected state is evaluated at that observation's own epoch and in TEME, the frame
        // the residual is formed against.
        const auto state = estimate->get_state_at_epoch(o.epoch(), frames::ReferenceFrame::TEME);
        if (!state) continue;
        // A residual that cannot be formed is skipped silently, so the list can be shorter than
        // core.observations and no longer index-aligned with it.
        if (auto r = bodies::ObservationResidual::from_expected_state(o, *state)) out.push_back(std::move(*r));
    }
    return out;
}

// The rows of the property and method table every filter class shares.
template <typename F>
TypeBuilder& add_core_members(TypeBuilder& b) {
    namespace fa = filter_access;
    using Core = estimation::KalmanFilterCore;
    // Registers the shared rows in a fixed order. The caller finishes the chain with its own rows
    // and build, as the extended filter binding does after adding its constructor.
    b.property("epoch", derived_getter<F, fa::epoch<F>>, nullptr, "Epoch of the current state; None before a step.")
        .property("last_step", derived_getter<F, fa::last_step<F>>, nullptr,
                  "The newest step record; None before a step.")
        .property("accepted_observation_ids", derived_getter<F, fa::accepted_ids<F>>, nullptr,
                  "Identifiers of the accepted observations, in processing order.")
        .property("rejected_observation_ids", derived_getter<F, fa::rejected_ids<F>>, nullptr,
                  "Identifiers of the rejected observations, in processing order.")
        .property("innovation_gate_chi_squared", derived_getter<F, fa::gate<F>>,
                  apply_setter<F, std::optional<double>, "value", fa::set_gate<F>>,
                  "Largest accepted normalised innovation squared; None disables gating.")
        .property("innovation_gate_escalation", derived_getter<F, fa::escalation<F>>,
                  apply_setter<F, std::optional<estimation::InnovationGateEscalation>, "value", fa::set_escalation<F>>,
                  "Bounded covariance inflation on a rejection streak (stored clamped); None switches it off.")
        .property("escalation_rung_count", derived_getter<F, fa::rung_count<F>>, nullptr,
                  "Rungs fired since construction or the last solve.")
        .property("consistency_window", derived_getter<F, fa::consistency_window<F>>,
                  apply_setter<F, std::uint64_t, "value", fa::set_consistency_window<F>>,
                  "Length of the consistency history (0 is stored as 1).")
        .property("recent_normalized_nis_mean", derived_getter<F, fa::nis_mean<F>>, nullptr,
                  "Mean of the finite NIS/m of the consistency history; None when there is none.")
        .property("recent_rejection_fraction", derived_getter<F, fa::rejection_fraction<F>>, nullptr,
                  "Rejected fraction of the consistency history; None when it is empty.")
        .property("estimate_drag", derived_getter<F, fa::flag<F, &Core::estimate_drag>>,
                  apply_setter<F, bool, "value", fa::set_flag<F, &Core::estimate_drag>>,
                  "Whether the state carries the drag coefficient (takes effect at the next seeding).")
        .property("estimate_srp", derived_getter<F, fa::flag<F, &Core::estimate_srp>>,
                  apply_setter<F, bool, "value", fa::set_flag<F, &Core::estimate_srp>>,
                  "Whether the state carries the SRP coefficient (takes effect at the next seeding).")
        .property("adaptive_process_noise", derived_getter<F, fa::adaptive<F>>,
                  apply_setter<F, bool, "value", fa::set_adaptive<F>>,
                  "Covariance-matching feedback on the process-noise scale; assigning resets the scale.")
        .property("process_noise_scale", derived_getter<F, fa::process_noise_scale<F>>, nullptr,
                  "The adaptive multiplier on the discrete process noise.")
        .def(method<"set_observations", fa::set_observations<F>>({req("observations")},
                                                                 "Replaces the stored observations."))
        .def(method<"set_a_priori", fa::set_a_priori<F>>({req("a_priori")},
                                                         "Replaces the a-priori satellite (used at the next seeding)."))
        .def(method<"set_process_noise", fa::set_process_noise<F>>({req("process_noise")},
                                                                   "Replaces the process-noise model."))
        .def(method<"set_adaptive_process_noise_parameters", fa::set_adaptive_parameters<F>>(
            {req("window"), req("scale_min"), req("scale_max"), req("ewma")},
            "Window (0 is stored as 1), clamp and exponent of the adaptive process noise; refuses a NaN bound or "
            "scale_min above scale_max."))
        .def(method<"get_maneuver_detection_score", fa::maneuver_score<F>>(
            {req("sensor_id")}, "The sensor's CUSUM score, or None when it has none."))
        .def(method<"get_maneuver_detected", fa::maneuver_detected<F>>(
            {req("sensor_id")}, "Whether the sensor's score has reached 12 since the monitor was last emptied."))
        .def(method<"get_maneuver_detection_epoch", fa::maneuver_detection_epoch<F>>(
            {req("sensor_id")}, "Epoch of the observation at which the sensor's score first reached 12, or None."))
        .def(method<"reset_maneuver_detector", fa::reset_maneuver_detector<F>>({}, "Forgets every sensor's score and detection."));
    // Returns the same builder by reference so the caller can keep chaining.
    return b;
}

// The ensemble and particle filters keep their settings on the filter itself rather than in a
// core; these are the calls they share. Those that propagate or sample release the interpreter
// lock around the core work.
namespace sampled {

// Changes run on a copy that replaces the filter when done: Ctrl-C leaves it as it was.
template <typename F, typename Run>
auto exclusive_without_gil(PyObject* self, Run&& run) {
    // The exclusive borrow is held from before the copy until it replaces the filter, so no other
    // call sees the filter mid-update.
    ExclusiveBorrow borrowed(borrow_of<F>(self));
    return bindings::interruptible_update("sampled filter", value_of<F>(self), run);
}
template <typename F, typename Run>
auto shared_without_gil(PyObject* self, Run&& run) {
    // Only a shared borrow is taken, but it still keeps exclusive updates out while run works
    // without the lock.
    SharedBorrow borrowed(borrow_of<F>(self));
    const F& f = value_of<F>(self);
    return without_gil([&] { return run(f); });
}

template <typename F>
std::expected<bodies::Satellite, std::string> solve(PyObject* self) {
    // solve, process_observation and advance_to_epoch all use the copying update, so each either
    // completes or leaves the filter untouched.
    return exclusive_without_gil<F>(self, [](F& f) { return f.solve(); });
}
template <typename F>
std::expected<bool, std::string> process_observation(PyObject* self, bodies::Observation observation) {
    return exclusive_without_gil<F>(self, [&](F& f) { return f.process_observation(observation); });
}
template <typename F>
std::expected<void, std::string> advance_to_epoch(PyObject* self, time::ModifiedJulianDate epoch) {
    // advance_to_epoch maps to the filter's forecast alone, with no measurement update after it.
    return exclusive_without_gil<F>(self, [&](F& f) { return f.forecast(epoch); });
}
template <typename F>
void set_process_noise(PyObject* self, estimation::ProcessNoise process_noise) {
    ExclusiveBorrow borrowed(borrow_of<F>(self));
    // The sampled setters write fields directly with the lock held. Unlike the core setters, they
    // make no changing call and apply no clamp or check.
    value_of<F>(self).process_noise = std::move(process_noise);
}
template <typename F>
void set_gate(PyObject* self, std::optional<double> gate) {
    ExclusiveBorrow borrowed(borrow_of<F>(self));
    value_of<F>(self).innovation_gate_chi_squared = gate;
}
template <typename F>
void set_measurement_noise_scale(PyObject* self, double scale) {
    ExclusiveBorrow borrowed(borrow_of<F>(self));
    value_of<F>(self).measurement_noise_scale = scale;
}

template <typename F>
PyObject* current_estimate(PyObject* self, void*) {
    return guard([&] {
        // A raw getter, so the estimate can be computed with the lock released; value_or_raise
        // turns a failure into the property's error.
        return to_py(value_or_raise(shared_without_gil<F>(self, [](const F& f) { return f.current_estimate(); })));
    });
}
template <typename F>
PyObject* covariance(PyObject* self, void*) {
    return guard([&] {
        auto p = value_or_raise(shared_without_gil<F>(self, [](const F& f) { return f.covariance(); }));
        // The sample covariance is tagged InertialTeme, unlike the Equinoctial tag on core-based
        // records, and is built directly without CovarianceMatrix::create.
        return to_py(elements::CovarianceMatrix{std::move(p), elements::CovarianceType::InertialTeme});
    });
}

}  // namespace sampled

}  // namespace tarvelo::py::filter_access
