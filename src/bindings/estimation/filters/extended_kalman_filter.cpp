// ExtendedKalmanFilter: the sequential extended filter over equinoctial elements.
#include "bindings/bodies/satellite_classes.hpp"
#include "bindings/estimation/filters/filter_core_access.hpp"
#include "bindings/estimation/matrix_rows.hpp"
#include "estimation/filters/covariance_repair.hpp"

namespace tarvelo::py {
namespace {

using estimation::ExtendedKalmanFilter;

namespace TARVELO_FILE_LOCAL {
using F = ExtendedKalmanFilter;

// The observations are moved in; a creation error raises.
F create(std::vector<bodies::Observation> observations, bodies::Satellite a_priori) {
    return value_or_raise(F::create(std::move(observations), a_priori));
}

const estimation::FilterState& current_state(const F& f) {
    // Every reader of the state goes through this, so current_estimate and covariance raise
    // ValueError before the filter has a state instead of returning None.
    if (!f.core.state) raise(PyExc_ValueError, "filter has not been run");
    return *f.core.state;
}

bodies::Satellite current_estimate(const F& f) { return value_or_raise(f.current_estimate(current_state(f))); }

elements::CovarianceMatrix covariance(const F& f) {
    // A symmetrised copy of the stored covariance, tagged Equinoctial and built directly rather
    // than through CovarianceMatrix::create.
    return {estimation::symmetrize_matrix(current_state(f).covariance), elements::CovarianceType::Equinoctial};
}

std::vector<bodies::ObservationResidual> residuals(const F& f) {
    // Unlike current_estimate, a missing state yields an empty list rather than an error. A failed
    // estimate is passed on as nullopt, which residuals_against also answers with an empty list.
    if (!f.core.state) return {};
    auto estimate = f.current_estimate(*f.core.state);
    return filter_access::residuals_against(f, estimate ? std::optional(std::move(*estimate)) : std::nullopt);
}

bool analytic_jacobian(const F& f) { return f.analytic_jacobian; }
void set_analytic_jacobian(F& f, bool value) { f.analytic_jacobian = value; }

std::expected<bool, std::string> process_observation(PyObject* self, bodies::Observation observation) {
    ExclusiveBorrow borrowed(borrow_of<F>(self));
    F& f = value_of<F>(self);
    return without_gil([&]() -> std::expected<bool, std::string> {
        // The observation is converted to TEME before the step; a conversion error is returned as
        // its message, and the filter is not touched.
        auto teme = observation.to_teme();
        if (!teme) return std::unexpected(teme.error().message());
        auto accepted = f.step(*teme);
        // The TEME form is appended to the stored observations only when the step result tests
        // true, so a later solve or residuals read includes it.
        if (accepted) f.core.observations.push_back(std::move(*teme));
        return accepted;
    });
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

PyTypeObject* ClassBinding<ExtendedKalmanFilter>::build() {
    using namespace TARVELO_FILE_LOCAL;
    auto builder = class_builder<F>("tarvelo.estimation.ExtendedKalmanFilter",
                                    "Extended Kalman Filter for sequential orbit determination.");
    builder.constructor<create>({req("observations"), req("a_priori")});
    // The core members are added between the constructor and the class-specific rows, and the
    // chain then continues from builder.
    filter_access::add_core_members<F>(builder);
    return builder
        .property("current_estimate", derived_getter<F, current_estimate>, nullptr,
                  "A copy of the a-priori satellite carrying the estimate, with its covariance in inertial TEME.")
        .property("covariance", derived_getter<F, covariance>, nullptr,
                  "The equinoctial state covariance, symmetrised.")
        .property("residuals", derived_getter<F, residuals>, nullptr,
                  "Residuals of the stored observations against the current estimate.")
        .property("analytic_jacobian", derived_getter<F, analytic_jacobian>,
                  apply_setter<F, bool, "value", set_analytic_jacobian>,
                  "Analytic measurement partials (True) or finite differences (False).")
        .def(method<"solve", filter_access::solve<F>>(
            {}, "Runs the filter over every stored observation, in epoch order, from a fresh seed."))
        .def(method<"process_observation", process_observation>(
            {req("observation")}, "Processes one observation; True when the gate accepted it."))
        .build();
}

}  // namespace tarvelo::py
