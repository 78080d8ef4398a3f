// EnsembleKalmanFilter: the seeded stochastic ensemble filter over Cartesian TEME members.
#include "bindings/bodies/satellite_classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/estimation/classes.hpp"
#include "bindings/estimation/filters/filter_classes.hpp"
#include "bindings/estimation/filters/filter_core_access.hpp"
#include "bindings/time/time_classes.hpp"

namespace tarvelo::py {
namespace {

using estimation::EnsembleKalmanFilter;

namespace TARVELO_FILE_LOCAL {
namespace sa = filter_access::sampled;
using F = EnsembleKalmanFilter;

// The observations are moved into the filter; an error from F::create raises, so no object is
// made.
F create(std::vector<bodies::Observation> observations, bodies::Satellite a_priori) {
    return value_or_raise(F::create(std::move(observations), a_priori));
}

// The one setter here whose failure raises: an error from set_ensemble_size, such as a count
// outside the documented 2 to 100000, becomes a Python exception.
void set_ensemble_size(F& f, std::uint64_t value) { value_or_raise(f.set_ensemble_size(value)); }
// Nothing is checked here, so any bound on the inflation factor is enforced inside set_inflation.
void set_inflation(F& f, double value) { f.set_inflation(value); }
// The seed is stored directly, with no check or clamp.
void set_seed(F& f, std::uint64_t value) { f.seed = value; }

// A member-pointer read returning a copy, so list properties such as accepted_observation_ids hand
// Python a snapshot.
template <auto Field>
auto field(const F& f) {
    return f.*Field;
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// The estimate, the covariance and every method come from filter_access::sampled. Estimate and
// covariance are computed under a shared borrow with the interpreter lock released; solve,
// process_observation and advance_to_epoch run as interruptible updates under an exclusive borrow.
PyTypeObject* ClassBinding<EnsembleKalmanFilter>::build() {
    using namespace TARVELO_FILE_LOCAL;
    // Only ensemble_size, seed and inflation are writable; epoch, the last-update fields and the
    // id lists are plain member reads.
    return class_builder<F>("tarvelo.estimation.EnsembleKalmanFilter",
                            "Stochastic Ensemble Kalman Filter for sequential orbit determination.")
        .constructor<create>({req("observations"), req("a_priori")})
        .property("ensemble_size", derived_getter<F, field<&F::ensemble_size>>,
                  apply_setter<F, std::uint64_t, "value", set_ensemble_size>,
                  "Members drawn at initialisation (at least 2, at most 100000).")
        .property("seed", derived_getter<F, field<&F::seed>>, apply_setter<F, std::uint64_t, "value", set_seed>,
                  "Base seed of every random stream.")
        .property("inflation", derived_getter<F, field<&F::inflation>>,
                  apply_setter<F, double, "value", set_inflation>,
                  "Multiplicative inflation of the forecast anomalies (at least 1).")
        .property("current_estimate", sa::current_estimate<F>, nullptr,
                  "The ensemble mean as a satellite with the sample covariance in inertial TEME.")
        .property("covariance", sa::covariance<F>, nullptr, "The ensemble's sample covariance in inertial TEME.")
        .property("epoch", derived_getter<F, field<&F::epoch>>, nullptr, "Epoch of the ensemble; None before a "
                                                                          "forecast.")
        .property("last_update_accepted", derived_getter<F, field<&F::last_update_accepted>>, nullptr,
                  "Gate decision of the latest update.")
        .property("last_innovation_chi_squared", derived_getter<F, field<&F::last_innovation_chi_squared>>, nullptr,
                  "NIS of the latest update.")
        .property("last_measurement_dimension", derived_getter<F, field<&F::last_measurement_dimension>>, nullptr,
                  "Measurement dimension of the latest update.")
        .property("accepted_observation_ids", derived_getter<F, field<&F::accepted_observation_ids>>, nullptr,
                  "Identifiers the gate accepted, in processing order.")
        .property("rejected_observation_ids", derived_getter<F, field<&F::rejected_observation_ids>>, nullptr,
                  "Identifiers the gate rejected, in processing order.")
        .def(method<"solve", sa::solve<F>>({}, "Runs the filter over every stored observation from a fresh seeded "
                                               "prior ensemble; returns the estimate."))
        .def(method<"process_observation", sa::process_observation<F>>(
            {req("observation")}, "Forecasts to the observation and updates; True when the gate accepted it."))
        .def(method<"advance_to_epoch", sa::advance_to_epoch<F>>({req("epoch")}, "Forecasts the ensemble to epoch."))
        .def(method<"set_process_noise", sa::set_process_noise<F>>(
            {req("process_noise")}, "Replaces the process-noise model."))
        .def(method<"set_innovation_gate_chi_squared", sa::set_gate<F>>(
            {req("gate")}, "The NIS gate; None accepts every observation."))
        .def(method<"set_measurement_noise_scale", sa::set_measurement_noise_scale<F>>(
            {req("scale")}, "Standard-deviation multiplier on the measurement noise."))
        .build();
}

}  // namespace tarvelo::py
