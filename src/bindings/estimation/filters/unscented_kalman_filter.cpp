// UnscentedKalmanFilter and SigmaPointParameters: the sequential unscented filter over
// equinoctial elements, reporting a fixed-lag-smoothed estimate by default.
#include <cmath>

#include <fmt/format.h>

#include "bindings/bodies/satellite_classes.hpp"
#include "bindings/estimation/filters/filter_core_access.hpp"
#include "common/float_text.hpp"
#include "estimation/filters/covariance_repair.hpp"
#include "estimation/filters/kalman_common.hpp"

namespace tarvelo::py {
namespace {

using estimation::SigmaPointParameters;
using estimation::UnscentedKalmanFilter;

namespace TARVELO_FILE_LOCAL {
using F = UnscentedKalmanFilter;

// A failed F::create is raised through value_or_raise.
F create(std::vector<bodies::Observation> observations, bodies::Satellite a_priori) {
    return value_or_raise(F::create(std::move(observations), a_priori));
}

// Each omitted parameter takes the field of a default-constructed SigmaPointParameters. No range
// checks happen here, so any double, zero or negative, is stored.
SigmaPointParameters create_parameters(std::optional<double> alpha, std::optional<double> beta,
                                       std::optional<double> kappa) {
    const SigmaPointParameters d;
    return {alpha.value_or(d.alpha), beta.value_or(d.beta), kappa.value_or(d.kappa)};
}

// Writes one KalmanFilterCore field. The parameter type strips const and reference from the
// field's type, so apply_setter converts the Python value to the plain field type. The smoothing
// cache is dropped before the write because cached smoothed results were computed under the old
// setting.
template <auto Field>
void set_core_field(F& f, std::remove_cvref_t<decltype(std::declval<estimation::KalmanFilterCore&>().*Field)> value) {
    f.invalidate_smoothing_cache();
    f.core.*Field = std::move(value);
}
// Returns a copy of the core field, so an unset robust_huber_threshold reads back as None.
template <auto Field>
auto core_field(const F& f) {
    return f.core.*Field;
}

// Before the first step, core.state is empty and the result is an empty list. Otherwise the
// residuals use the forward state, not the fixed-lag estimate that current_estimate reports, and a
// failed conversion is passed on as nullopt rather than raised.
std::vector<bodies::ObservationResidual> residuals(const F& f) {
    if (!f.core.state) return {};
    auto estimate = f.filtered_estimate(*f.core.state);
    return filter_access::residuals_against(f, estimate ? std::optional(std::move(*estimate)) : std::nullopt);
}

std::expected<bool, std::string> process_observation(PyObject* self, bodies::Observation observation) {
    // The exclusive borrow is taken while the interpreter lock is still held and lasts until
    // return, so the filter stays borrowed across the unlocked update.
    ExclusiveBorrow borrowed(borrow_of<F>(self));
    F& f = value_of<F>(self);
    return without_gil([&] { return f.process_observation(observation); });
}

// The shared-borrow reads that do pool work or smoothing release the interpreter lock.
template <typename Run>
auto shared_without_gil(PyObject* self, Run&& run) {
    // As in process_observation, the borrow is taken with the lock held. run receives a const
    // filter, so these reads go through const member functions only.
    SharedBorrow borrowed(borrow_of<F>(self));
    const F& f = value_of<F>(self);
    return without_gil([&] { return run(f); });
}

PyObject* current_estimate(PyObject* self, void*) {
    return guard([&] {
        // value_or_raise runs after without_gil has returned, so the error is raised outside the
        // unlocked region.
        return to_py(value_or_raise(shared_without_gil(self, [](const F& f) { return f.current_estimate(); })));
    });
}

PyObject* covariance(PyObject* self, void*) {
    return guard([&] {
        // The covariance comes from its own fixed_lag_estimate call, is symmetrised, and is tagged
        // Equinoctial. current_estimate instead reports its covariance in TEME.
        const auto entry = value_or_raise(shared_without_gil(self, [](const F& f) { return f.fixed_lag_estimate(); }));
        const auto& p = entry.state.covariance;
        return to_py(elements::CovarianceMatrix{estimation::symmetrize_matrix(p), elements::CovarianceType::Equinoctial});
    });
}

std::expected<std::vector<bodies::Satellite>, std::string> smooth(PyObject* self) {
    // Each RTS state is turned into a satellite by filtered_estimate. The first failure, from
    // smooth or from any conversion, returns its error and discards the states already converted.
    // The whole loop runs with the lock released.
    return shared_without_gil(self, [](const F& f) -> std::expected<std::vector<bodies::Satellite>, std::string> {
        const auto states = f.smooth();
        if (!states) return std::unexpected(states.error());
        std::vector<bodies::Satellite> out;
        for (const auto& s : *states) {
            auto estimate = f.filtered_estimate(s);
            if (!estimate) return std::unexpected(estimate.error());
            out.push_back(std::move(*estimate));
        }
        return out;
    });
}

std::expected<std::vector<bodies::ObservationResidual>, std::string> smoothed_residuals(PyObject* self) {
    return shared_without_gil(self, [](const F& f) { return f.smoothed_residuals(); });
}

// past is captured by reference into the unlocked lambda. The call returns a new filter, and the
// source filter is only read under a shared borrow.
F with_a_priori_observations(PyObject* self, std::vector<bodies::Observation> past) {
    return shared_without_gil(self, [&](const F& f) { return f.with_a_priori_observations(past); });
}

// Returns a copy, and SigmaPointParameters is read-only, so changes go only through
// set_sigma_parameters.
SigmaPointParameters get_sigma_parameters(PyObject* self) { return copy_of<F>(self).sigma_point_parameters; }
void set_sigma_parameters(PyObject* self, SigmaPointParameters params) {
    ExclusiveBorrow borrowed(borrow_of<F>(self));
    F& f = value_of<F>(self);
    // The cache is invalidated before the new parameters are stored, because smoothed results
    // depend on the sigma points.
    f.invalidate_smoothing_cache();
    f.sigma_point_parameters = params;
}
// The test is written as !(factor > 0 && finite) so that NaN fails too, since NaN > 0.0 is false.
// A factor of exactly 1.0 passes and, with a state present, goes on to inflate_filter_covariance.
std::expected<void, std::string> inflate_covariance(PyObject* self, double factor) {
    // A NaN, infinite, zero or negative factor leaves a covariance no later step can factor.
    if (!(factor > 0.0 && std::isfinite(factor)))
        return std::unexpected(fmt::format("factor must be a positive finite number; got {}", text::plain(factor)));
    ExclusiveBorrow borrowed(borrow_of<F>(self));
    F& f = value_of<F>(self);
    // Before the first step there is no covariance to scale, and the call succeeds as a no-op.
    if (!f.core.state) return {};
    // A finite product can still describe no orbit: the next predict, and the equinoctial
    // covariance report, fail on it.
    const Eigen::MatrixXd& p = f.core.state->covariance;
    // The plausibility test runs only for growth (factor above 1) with a finite product. A
    // shrinking factor skips it, and an overflowing product is left to inflate_filter_covariance
    // to refuse. For example, factor 1e300 on an entry of 1e10 makes p * factor infinite, so the
    // overflow message is returned.
    if (factor > 1.0 && (p * factor).allFinite() && !estimation::inflation_stays_plausible(p, factor))
        return std::unexpected(fmt::format(
            "factor {} inflates the covariance past what an orbit allows (1-sigma of 1e4 km in a, 0.5 in the "
            "eccentricity and inclination vectors, pi in mean longitude); the filter is unchanged",
            text::exponent(factor)));
    if (!f.core.inflate_filter_covariance(factor))
        return std::unexpected(
            fmt::format("factor {} overflows the covariance; the filter is unchanged", text::exponent(factor)));
    // The smoothing cache is invalidated only after a successful inflation, so a refused call
    // leaves the filter and its cached results untouched.
    f.invalidate_smoothing_cache();
    return {};
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

PyTypeObject* ClassBinding<SigmaPointParameters>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using S = SigmaPointParameters;
    // The fields are read-only. A different set is made by constructing a new SigmaPointParameters
    // and passing it to set_sigma_parameters.
    return class_builder<S>("tarvelo.estimation.SigmaPointParameters",
                            "Scaled sigma-point parameters of the unscented transform.")
        .constructor<create_parameters>({opt("alpha", "1e-3"), opt("beta", "2.0"), opt("kappa", "0.0")})
        .identity_hash()
        .property("alpha", field_getter<S, &S::alpha>, nullptr, "Spread of the points about the mean.")
        .property("beta", field_getter<S, &S::beta>, nullptr, "Distribution-shape term of the centre weight.")
        .property("kappa", field_getter<S, &S::kappa>, nullptr, "Secondary scaling.")
        .build();
}

PyTypeObject* ClassBinding<UnscentedKalmanFilter>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using estimation::KalmanFilterCore;
    // The builder is split so that the constructor and filter_access::add_core_members are applied
    // before the locally defined members chained below.
    auto builder = class_builder<F>("tarvelo.estimation.UnscentedKalmanFilter",
                                    "Unscented Kalman Filter for sequential orbit determination.");
    builder.constructor<create>({req("observations"), req("a_priori")});
    filter_access::add_core_members<F>(builder);
    // The four tuning properties write through set_core_field, so each assignment drops the
    // smoothing cache. residuals reads the forward estimate, while current_estimate and covariance
    // read the fixed-lag one.
    return builder
        .property("smoothing_lag", derived_getter<F, core_field<&KalmanFilterCore::smoothing_lag>>,
                  apply_setter<F, time::TimeSpan, "value", set_core_field<&KalmanFilterCore::smoothing_lag>>,
                  "Lag of the fixed-lag-smoothed estimate; zero or less reports the forward estimate. On an arc "
                  "shorter than the lag (the default is 5 days) the estimate is the smoothed first state carried "
                  "across the whole arc in one prediction: its covariance holds the process noise of the whole arc "
                  "and, where the force model differs from the truth, its mean drifts with the model over that "
                  "span. A lag of zero gives the forward estimate, as consistent as the extended filter's.")
        .property("measurement_noise_scale", derived_getter<F, core_field<&KalmanFilterCore::measurement_noise_scale>>,
                  apply_setter<F, double, "value", set_core_field<&KalmanFilterCore::measurement_noise_scale>>,
                  "Multiplier on the measurement-noise standard deviations.")
        .property("robust_huber_threshold", derived_getter<F, core_field<&KalmanFilterCore::robust_huber_threshold>>,
                  apply_setter<F, std::optional<double>, "value",
                               set_core_field<&KalmanFilterCore::robust_huber_threshold>>,
                  "Huber threshold on the standardised innovation; None turns robust weighting off.")
        .property("skip_failed_updates", derived_getter<F, core_field<&KalmanFilterCore::skip_failed_updates>>,
                  apply_setter<F, bool, "value", set_core_field<&KalmanFilterCore::skip_failed_updates>>,
                  "A failed update becomes a flagged step instead of an error.")
        .property("residuals", derived_getter<F, residuals>, nullptr,
                  "Residuals of the stored observations against the forward-filtered estimate.")
        .property("current_estimate", current_estimate, nullptr,
                  "The fixed-lag-smoothed estimate as a satellite with its covariance in inertial TEME.")
        .property("covariance", covariance, nullptr, "The equinoctial covariance of current_estimate, symmetrised.")
        .def(method<"solve", filter_access::solve<F>>(
            {}, "Runs the filter over every stored observation, in epoch order, from a fresh seed."))
        .def(method<"process_observation", process_observation>(
            {req("observation")}, "Processes one observation; True when the gate accepted it."))
        .def(method<"smooth", smooth>({}, "Rauch-Tung-Striebel smoothed estimates at every processed epoch."))
        .def(method<"smoothed_residuals", smoothed_residuals>(
            {}, "Residuals of the stored observations against their smoothed states."))
        .def(method<"get_sigma_parameters", get_sigma_parameters>({}, "The sigma-point parameters."))
        .def(method<"set_sigma_parameters", set_sigma_parameters>({req("params")}, "Replaces the sigma-point "
                                                                                   "parameters."))
        .def(method<"inflate_covariance", inflate_covariance>(
            {req("factor")}, "Multiplies the current covariance by factor, a positive finite number (nothing before the first "
            "step); refused, with the filter unchanged, when the product is not finite or passes what an orbit "
            "allows (1-sigma of 1e4 km in a, 0.5 in the eccentricity and inclination vectors, pi in mean "
            "longitude)."))
        .def(method<"with_a_priori_observations", with_a_priori_observations>(
            {req("a_priori_observations")},
            "A new filter primed with the past observations within smoothing_lag before the seed epoch."))
        .build();
}

}  // namespace tarvelo::py
