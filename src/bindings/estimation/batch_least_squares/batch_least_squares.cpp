// BatchLeastSquares: the batch orbit-determination solver. Problem assignments reset the solve
// state; settings are stored alone. Solves, residuals and the report run without the GIL.
#include "bindings/bodies/satellite_classes.hpp"
#include "bindings/elements/classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/estimation/classes.hpp"
#include "bindings/interruptible.hpp"
#include "bindings/time/time_classes.hpp"
#include "estimation/batch_least_squares/orbit_determination_report.hpp"

namespace tarvelo::py {
namespace {

using estimation::BatchLeastSquares;

namespace TARVELO_FILE_LOCAL {
using B = BatchLeastSquares;

// Moves the observation list into the solver and forwards the a-priori satellite; this is the only
// constructor path exposed to Python.
B create(std::vector<bodies::Observation> observations, bodies::Satellite a_priori) {
    return B::create(std::move(observations), a_priori);
}

// Backs Python len(). It holds a shared borrow for the read, as the other readers in this file do;
// writers take an exclusive borrow instead.
Py_ssize_t length(PyObject* self) {
    SharedBorrow borrowed(borrow_of<B>(self));
    return static_cast<Py_ssize_t>(value_of<B>(self).observation_count());
}

// Reads a member through a pointer-to-member. The auto return type deduces a non-reference type,
// so each getter hands back a copy of the field.
template <auto Field>
auto field(const B& b) {
    return b.*Field;
}
// Plain assignment that bypasses the solver's set_ methods, so unlike those it does not reset the
// solve. It backs max_iterations, analytic_jacobian, reject_bad_observations,
// minimum_maneuver_epoch and minimum_fit_span.
template <auto Field>
void store(B& b, std::remove_cvref_t<decltype(std::declval<B&>().*Field)> value) {
    b.*Field = std::move(value);
}

// Dereferences the stored observations and returns a copy of the vector, so Python edits to the
// list do not reach the solver.
std::vector<bodies::Observation> observations(const B& b) { return *b.observations; }
std::uint64_t observation_count(const B& b) { return b.observation_count(); }
std::vector<std::string> rejected_ids(const B& b) { return b.rejected_observation_ids(); }

// These wrappers route through B's own setters, which the property docstrings describe as
// resetting the solve; that reset is why they are not plain store calls.
void set_a_priori(B& b, bodies::Satellite s) { b.set_a_priori(s); }
void set_observations(B& b, std::vector<bodies::Observation> list) { b.set_observations(std::move(list)); }
void set_output_type(B& b, elements::KeplerianType t) { b.set_output_type(t); }
void set_estimate_drag(B& b, bool on) { b.set_estimate_drag(on); }
void set_estimate_srp(B& b, bool on) { b.set_estimate_srp(on); }
void set_estimate_maneuver(B& b, bool on) { b.set_estimate_maneuver(on); }
void set_allow_radial_delta_v(B& b, bool on) { b.set_allow_radial_delta_v(on); }

// Changes run on a copy that replaces the solver when done: Ctrl-C leaves it as it was.
template <typename Run>
auto exclusive_without_gil(PyObject* self, Run&& run) {
    // The exclusive borrow is taken before the update begins and held until the replacement is in
    // place, so no shared reader observes the solver mid-update.
    ExclusiveBorrow borrowed(borrow_of<B>(self));
    return bindings::interruptible_update("BatchLeastSquares", value_of<B>(self), run);
}

// Runs a full fit through the copy-and-replace path. The failure text comes back as the unexpected
// value of std::expected.
std::expected<void, std::string> solve(PyObject* self) {
    return exclusive_without_gil(self, [](B& b) { return b.solve(false); });
}
// One Gauss-Newton step per call, through the same exclusive, interruptible path as solve.
std::expected<void, std::string> iterate(PyObject* self) {
    return exclusive_without_gil(self, [](B& b) { return b.iterate(); });
}
// Reset keeps the GIL and modifies the solver in place, without the copy-and-replace path; only
// the exclusive borrow guards it.
void reset(PyObject* self) {
    ExclusiveBorrow borrowed(borrow_of<B>(self));
    value_of<B>(self).reset();
}

// Reads that evaluate residuals use the worker pool, whose log records need the GIL; a core
// failure is raised after the GIL is taken back.
template <typename Run>
PyObject* shared_without_gil(PyObject* self, Run&& run) {
    // The shared borrow is taken before the GIL is released and outlives the GIL-free section, so
    // the reference b stays valid while run executes.
    return guard([&] {
        SharedBorrow borrowed(borrow_of<B>(self));
        const B& b = value_of<B>(self);
        return to_py(value_or_raise(without_gil([&] { return run(b); })));
    });
}
// Getter signature with the unused closure pointer; residuals are recomputed on each read instead
// of being cached.
PyObject* residuals(PyObject* self, void*) {
    return shared_without_gil(self, [](const B& b) { return b.residuals(); });
}
PyObject* rms(PyObject* self, void*) {
    return shared_without_gil(self, [](const B& b) { return b.rms(); });
}
// Computed on each read through the same shared, GIL-free path as residuals and rms.
PyObject* covariance(PyObject* self, void*) {
    return shared_without_gil(self, [](const B& b) { return b.covariance(); });
}
// Unlike the other reads, the report goes through the exclusive path, because
// OrbitDeterminationReport::build takes a mutable solver. Reading it therefore waits for all
// shared borrows and works on a copy that then replaces the solver.
PyObject* report(PyObject* self, void*) {
    return guard([&] {
        return to_py(value_or_raise(
            exclusive_without_gil(self, [](B& b) { return estimation::OrbitDeterminationReport::build(b); })));
    });
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Properties split three ways. Problem and model settings use B's setters and reset the solve.
// Tuning fields use store and keep the solve. Fit results have a null setter and are read-only.
// The Py_sq_length slot makes len() return the observation count.
PyTypeObject* ClassBinding<BatchLeastSquares>::build() {
    using namespace TARVELO_FILE_LOCAL;
    auto builder = class_builder<B>("tarvelo.estimation.BatchLeastSquares",
                                    "Batch weighted-least-squares orbit-determination solver.");
    // Both arguments are required, so a solver always starts with observations and an a priori.
    builder.constructor<create>({req("observations"), req("a_priori")});
    return builder
        .property("a_priori", derived_getter<B, field<&B::a_priori>>,
                  apply_setter<B, bodies::Satellite, "a_priori", set_a_priori>,
                  "The initial guess and force-model template; assigning resets the solve.")
        .property("observations", derived_getter<B, observations>,
                  apply_setter<B, std::vector<bodies::Observation>, "observations", set_observations>,
                  "The observations being fit, in the order given; assigning resets the solve.")
        .property("observation_count", derived_getter<B, observation_count>, nullptr, "Number of observations.")
        .property("current_estimate", derived_getter<B, field<&B::current_estimate>>, nullptr,
                  "The current best estimate (the a-priori satellite before a solve); after a solve it carries the "
                  "fit's own covariance (TEME, at the estimate's epoch), or none when the fit has none.")
        .property("output_type", derived_getter<B, field<&B::output_type>>,
                  apply_setter<B, elements::KeplerianType, "value", set_output_type>,
                  "Element theory of the estimate; assigning resets the solve. The default (the a priori's theory, "
                  "else MeanKozaiGP: mean elements without drag) cannot follow a numerically propagated orbit and "
                  "stalls kilometres from it; set Osculating to fit such observations to metres.")
        .property("max_iterations", derived_getter<B, field<&B::max_iterations>>,
                  apply_setter<B, std::uint64_t, "max_iterations", store<&B::max_iterations>>,
                  "Cap on Gauss-Newton steps per solve and per outlier re-solve.")
        .property("iteration_count", derived_getter<B, field<&B::iteration_count>>, nullptr,
                  "Gauss-Newton iterations begun by the latest solve.")
        .property("converged", derived_getter<B, field<&B::converged>>, nullptr,
                  "True only when the termination reason is Converged.")
        .property("termination_reason", derived_getter<B, field<&B::termination_reason>>, nullptr,
                  "How the latest solve ended; None until a solve completes.")
        .property("rms", rms, nullptr,
                  "Unweighted RMS [km] of the range (else cross-line-of-sight) residuals of the active "
                  "observations; None when none can be formed.")
        .property("weighted_rms", derived_getter<B, field<&B::weighted_rms>>, nullptr,
                  "Weighted RMS in measurement-sigma units of the last evaluated estimate.")
        .property("residuals", residuals, nullptr, "Residuals at the current estimate.")
        .property("covariance", covariance, nullptr,
                  "6x6 post-fit covariance in the orbit-relative RIC frame (km, km/s).")
        .property("report", report, nullptr, "Orbit-determination quality report of the current fit.")
        .property("estimate_drag", derived_getter<B, field<&B::estimate_drag>>,
                  apply_setter<B, bool, "value", set_estimate_drag>,
                  "Estimate the drag parameter; assigning resets the solve.")
        .property("estimate_srp", derived_getter<B, field<&B::estimate_srp>>,
                  apply_setter<B, bool, "value", set_estimate_srp>,
                  "Estimate the solar-radiation-pressure parameter; assigning resets the solve.")
        .property("estimate_maneuver", derived_getter<B, field<&B::estimate_maneuver>>,
                  apply_setter<B, bool, "value", set_estimate_maneuver>,
                  "Solve for one impulsive manoeuvre before the first observation; needs the a-priori satellite's "
                  "covariance. A burn the observations cannot place ends the solve unconverged, without a "
                  "manoeuvre. True turns drag and SRP estimation off. Resets the solve.")
        .property("analytic_jacobian", derived_getter<B, field<&B::analytic_jacobian>>,
                  apply_setter<B, bool, "value", store<&B::analytic_jacobian>>,
                  "Analytic measurement Jacobian (True) or finite differences (False).")
        .property("allow_radial_delta_v", derived_getter<B, field<&B::allow_radial_delta_v>>,
                  apply_setter<B, bool, "value", set_allow_radial_delta_v>,
                  "Whether the manoeuvre search may use a radial Δv without penalty.")
        .property("reject_bad_observations", derived_getter<B, field<&B::reject_bad_observations>>,
                  apply_setter<B, bool, "value", store<&B::reject_bad_observations>>,
                  "Run iterative outlier rejection after the fit.")
        .property("rejected_observation_ids", derived_getter<B, rejected_ids>, nullptr,
                  "Identifiers of the observations the last solve rejected, in stored order.")
        .property("delta_v", derived_getter<B, field<&B::delta_v>>, nullptr,
                  "Estimated manoeuvre Δv [km/s] in RIC; None without a manoeuvre, when the fit did not converge, "
                  "when the a priori's covariance does not show the burn significant, or when the observations do not "
                  "place it (the orbit misses the a-priori position at the burn, another epoch fits as well with "
                  "another burn, or the burn lies at the start of the default window); the last three end the solve "
                  "unconverged.")
        .property("maneuver_epoch", derived_getter<B, field<&B::maneuver_epoch>>, nullptr,
                  "Epoch of the estimated manoeuvre; None whenever delta_v is None.")
        .property("minimum_maneuver_epoch", derived_getter<B, field<&B::minimum_maneuver_epoch>>,
                  apply_setter<B, std::optional<time::ModifiedJulianDate>, "value", store<&B::minimum_maneuver_epoch>>,
                  "Lower bound of the manoeuvre-epoch search; None: three quarters of the a priori's own period "
                  "before the first observation, but not before the a priori's epoch.")
        .property("minimum_fit_span", derived_getter<B, field<&B::minimum_fit_span>>,
                  apply_setter<B, std::optional<time::TimeSpan>, "value", store<&B::minimum_fit_span>>,
                  "Least time span the active observations must cover after a solve; None: no requirement.")
        .def(method<"solve", solve>({}, "Fits the orbit from the a-priori satellite."))
        .def(method<"iterate", iterate>({}, "Takes one Gauss-Newton step, continuing after the first."))
        .def(method<"reset", reset>({}, "Discards the solve state; settings and the problem stay."))
        .slot(Py_sq_length, reinterpret_cast<void*>(&length))
        .build();
}

}  // namespace tarvelo::py
