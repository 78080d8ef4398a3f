// AdaptiveOrbitEstimator: a self-recovering unscented filter driven one observation at a time.
#include "bindings/bodies/satellite_classes.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/estimation/classes.hpp"
#include "bindings/estimation/filters/filter_classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/time/time_classes.hpp"
#include "estimation/filters/adaptive_orbit_estimator/batch_least_squares_refit.hpp"

namespace tarvelo::py {
namespace {

using estimation::AdaptiveOrbitEstimator;

namespace TARVELO_FILE_LOCAL {
using E = AdaptiveOrbitEstimator;

// Construction always wires in batch_least_squares_refit as the estimator's refit routine. The
// past-arc observations are moved in, and an error from E::create raises.
E create(bodies::Satellite a_priori, std::vector<bodies::Observation> a_priori_observations) {
    return value_or_raise(E::create(a_priori, std::move(a_priori_observations), estimation::batch_least_squares_refit));
}

// Shared-borrow reads that propagate or smooth release the interpreter lock.
template <typename Run>
auto shared_without_gil(PyObject* self, Run&& run) {
    // The borrow is taken while the interpreter lock is still held and lives until the lambda
    // returns, so no exclusive borrow can be taken while run reads e without the lock.
    SharedBorrow borrowed(borrow_of<E>(self));
    const E& e = value_of<E>(self);
    return without_gil([&] { return run(e); });
}

std::expected<bool, std::string> process_observation(PyObject* self, bodies::Observation observation) {
    // Exclusive, because processing changes both the filter and the recovery state; the lock is
    // released for the whole step, recovery ladder included.
    ExclusiveBorrow borrowed(borrow_of<E>(self));
    E& e = value_of<E>(self);
    // A failure comes back as the expected's error text rather than as an exception thrown here;
    // the bool is the gate decision.
    return without_gil([&] { return e.process_observation(observation); });
}

std::expected<std::vector<bodies::ObservationResidual>, std::string> back_propagation_residuals(PyObject* self) {
    return shared_without_gil(self, [](const E& e) { return e.back_propagation_residuals(); });
}

// A raw getter rather than derived_getter, so the shared borrow and the lock release can wrap the
// RMS computation. guard wraps the conversion so an error raised by value_or_raise surfaces from
// the property.
PyObject* back_propagation_clos_rms(PyObject* self, void*) {
    return guard([&] {
        return to_py(
            value_or_raise(shared_without_gil(self, [](const E& e) { return e.back_propagation_clos_rms(); })));
    });
}

// Same pattern as back_propagation_clos_rms: reads the inner filter's estimate under a shared
// borrow with the lock released.
PyObject* current_estimate(PyObject* self, void*) {
    return guard([&] {
        return to_py(
            value_or_raise(shared_without_gil(self, [](const E& e) { return e.filter.current_estimate(); })));
    });
}

estimation::EstimationFilterMode mode(const E& e) { return e.mode; }
bool has_converged(const E& e) { return e.has_converged; }
std::uint64_t consecutive_rejections(const E& e) { return e.consecutive_rejections; }
// The size of the estimator's stored past-arc list.
std::uint64_t a_priori_observation_count(const E& e) { return e.a_priori_observations.size(); }
std::optional<time::ModifiedJulianDate> epoch(const E& e) {
    // The core holds no state until the filter has taken a step, so the property reads None then.
    if (!e.filter.core.state) return std::nullopt;
    return e.filter.core.state->epoch;
}
std::optional<FilterStepRecord> last_step(const E& e) {
    if (e.filter.core.steps.empty()) return std::nullopt;
    // The newest step is copied out of the core and tagged Equinoctial, so the record's
    // covariances are read in that basis.
    return FilterStepRecord{e.filter.core.steps.back(), elements::CovarianceType::Equinoctial};
}
std::optional<std::string> last_recovery_strategy(const E& e) {
    if (!e.last_recovery_strategy) return std::nullopt;
    // Only the strategy's label text crosses to Python, not the strategy value itself.
    return estimation::recovery_strategy_label(*e.last_recovery_strategy);
}
std::optional<std::uint64_t> last_recovery_observations_recovered(const E& e) {
    // Gated on last_recovery_strategy rather than on the counter, so this reads None exactly when
    // the strategy is empty, whatever the counter holds.
    if (!e.last_recovery_strategy) return std::nullopt;
    return e.last_recovery_observations_recovered;
}

// Reads one estimator member through a member pointer and returns it by value; each tunable getter
// below is an instance of this.
template <auto Field>
auto field(const E& e) {
    return e.*Field;
}
// An assignment that goes through the estimator's clamping setter.
template <typename V, auto Setter>
void clamped(E& e, V value) {
    (e.*Setter)(value);
}

// The set_ methods take the exclusive borrow before converting their argument.
template <typename V, auto Setter>
void set_value(PyObject* self, const Args& a) {
    // These setters run with the interpreter lock held, unlike process_observation, and call the
    // estimator's own set_ method with the converted first argument.
    ExclusiveBorrow borrowed(borrow_of<E>(self));
    (value_of<E>(self).*Setter)(a.get<V>(0));
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Most tunables pass through clamped to the estimator's own set_ methods, which the property docs
// say clamp the value. maximum_failing_inflations is written straight into its field by
// field_setter. The last four methods take their value through set_value under an exclusive
// borrow.
PyTypeObject* ClassBinding<AdaptiveOrbitEstimator>::build() {
    using namespace TARVELO_FILE_LOCAL;
    // Properties with a nullptr setter are read-only. current_estimate and
    // back_propagation_clos_rms use the raw getters above so their work runs without the
    // interpreter lock.
    return class_builder<E>("tarvelo.estimation.AdaptiveOrbitEstimator",
                            "Self-recovering sequential orbit estimator over an unscented Kalman filter.")
        .constructor<create>({req("a_priori"), req("a_priori_observations")})
        .property("mode", derived_getter<E, mode>, nullptr, "Operating mode: Nominal, Recovering or Failing.")
        .property("has_converged", derived_getter<E, has_converged>, nullptr,
                  "Whether the filter has established a trusted fit on the incoming arc.")
        .property("consecutive_rejections", derived_getter<E, consecutive_rejections>, nullptr,
                  "Rejected observations since the last accepted one.")
        .property("a_priori_observation_count", derived_getter<E, a_priori_observation_count>, nullptr,
                  "Number of past-arc observations given at construction.")
        .property("epoch", derived_getter<E, epoch>, nullptr, "Epoch of the filter state; None before a step.")
        .property("last_step", derived_getter<E, last_step>, nullptr,
                  "The newest step record of the underlying filter; None before a step.")
        .property("current_estimate", current_estimate, nullptr,
                  "The fixed-lag-smoothed estimate as a satellite with its covariance in inertial TEME.")
        .property("back_propagation_clos_rms", back_propagation_clos_rms, nullptr,
                  "RMS cross-line-of-sight residual [km] of the past arc against the current estimate; None "
                  "without a position-constraining past observation.")
        .property("last_recovery_strategy", derived_getter<E, last_recovery_strategy>, nullptr,
                  "Label of the last adopted recovery: bls, maneuver, cold-bls or cold-maneuver.")
        .property("last_recovery_observations_recovered", derived_getter<E, last_recovery_observations_recovered>,
                  nullptr, "Buffered observations the last adopted recovery brought within the gate.")
        .property("recovery_trigger", derived_getter<E, field<&E::recovery_trigger>>,
                  apply_setter<E, std::uint64_t, "value", clamped<std::uint64_t, &E::set_recovery_trigger>>,
                  "Consecutive rejections that leave Nominal (at least 1).")
        .property("escalation_rejections", derived_getter<E, field<&E::escalation_rejections>>,
                  apply_setter<E, std::uint64_t, "value", clamped<std::uint64_t, &E::set_escalation_rejections>>,
                  "Further consecutive rejections in Recovering before Failing (at least 1).")
        .property("promotion_accepts", derived_getter<E, field<&E::promotion_accepts>>,
                  apply_setter<E, std::uint64_t, "value", clamped<std::uint64_t, &E::set_promotion_accepts>>,
                  "Consecutive accepts that return to Nominal (at least 1).")
        .property("inflation_factor", derived_getter<E, field<&E::inflation_factor>>,
                  apply_setter<E, double, "value", clamped<double, &E::set_inflation_factor>>,
                  "Covariance multiplier of one cheap-tier inflation (at least 1).")
        .property("plausibility_gate", derived_getter<E, field<&E::plausibility_gate>>,
                  apply_setter<E, double, "value", clamped<double, &E::set_plausibility_gate>>,
                  "Mahalanobis-squared bound of a plain recovery candidate, and of how far a run's "
                  "inflations let the innovation gate reach (at least 0).")
        .property("maximum_candidate_delta_v", derived_getter<E, field<&E::maximum_candidate_delta_v>>,
                  apply_setter<E, double, "value", clamped<double, &E::set_maximum_candidate_delta_v>>,
                  "Largest delta-v [km/s] of a manoeuvre recovery candidate (at least 0).")
        .property("maximum_failing_inflations", derived_getter<E, field<&E::maximum_failing_inflations>>,
                  field_setter<E, &E::maximum_failing_inflations, "value">,
                  "Inflation budget of one Failing episode; 0 disables that tier.")
        .property("minimum_trigger_span", derived_getter<E, field<&E::minimum_trigger_span>>,
                  apply_setter<E, time::TimeSpan, "value",
                               clamped<const time::TimeSpan&, &E::set_minimum_trigger_span>>,
                  "Least span a rejection run must cover before it escalates (negative stores zero).")
        .property("minimum_heavy_retry_span", derived_getter<E, field<&E::minimum_heavy_retry_span>>,
                  apply_setter<E, time::TimeSpan, "value",
                               clamped<const time::TimeSpan&, &E::set_minimum_heavy_retry_span>>,
                  "Least span between heavy attempts while Failing (negative stores zero).")
        .def(method<"process_observation", process_observation>(
            {req("observation")}, "Processes one observation and the recovery ladder; True when the gate accepted it."))
        .def(method<"back_propagation_residuals", back_propagation_residuals>(
            {}, "Residuals of the past-arc observations against the current estimate."))
        .def(method<"set_innovation_gate_chi_squared",
                    set_value<std::optional<double>, &E::set_innovation_gate_chi_squared>>(
            {req("value")}, "Sets the filter's innovation gate; None disables gating."))
        .def(method<"set_process_noise", set_value<estimation::ProcessNoise, &E::set_process_noise>>(
            {req("process_noise")}, "Replaces the filter's process-noise model."))
        .def(method<"set_smoothing_lag", set_value<time::TimeSpan, &E::set_smoothing_lag>>(
            {req("lag")}, "Sets the fixed-lag smoothing lag; zero disables smoothing."))
        .def(method<"set_adaptive_process_noise", set_value<bool, &E::set_adaptive_process_noise>>(
            {req("enabled")}, "Switches the filter's adaptive process noise."))
        .build();
}

}  // namespace tarvelo::py
