// Satellite.covariance_at_epoch: the attached covariance carried to another epoch.
#include "bindings/bodies/satellite_covariance.hpp"

#include "bindings/bodies/satellite_classes.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/estimation/classes.hpp"
#include "bindings/time/time_classes.hpp"
#include "estimation/filters/covariance_propagation.hpp"

namespace tarvelo::py {
namespace {

using bodies::Satellite;

namespace TARVELO_FILE_LOCAL {

// Both preconditions are checked in order before any propagation. The satellite needs an attached
// covariance and a cartesian state, and each error names the satellite's id and the call that sets
// the missing piece.
std::expected<elements::CovarianceMatrix, std::string> covariance_at_epoch(
    PyObject* self, time::ModifiedJulianDate target_epoch, std::optional<PerformancePriority> priority) {
    // The shared borrow lasts for the whole call, so the reference s stays valid while the lambda
    // reads it with the lock released.
    SharedBorrow borrowed(borrow_of<Satellite>(self));
    const Satellite& s = value_of<Satellite>(self);
    // The body touches only the native Satellite and copied arguments, never a Python object, so
    // it can run without the interpreter lock.
    return without_gil([&]() -> std::expected<elements::CovarianceMatrix, std::string> {
        if (!s.covariance)
            return std::unexpected("Satellite " + s.id + " has no covariance attached; use with_covariance() to set one");
        if (!s.cartesian_state)
            return std::unexpected("Satellite " + s.id +
                                   " has no cartesian_state; covariance propagation needs a known reference state at "
                                   "the source epoch — call with_cartesian_state() first");
        // An empty priority falls back to the satellite's own performance_priority(), which then
        // picks the propagation method the docstring lists.
        auto result = estimation::covariance_at_epoch(s, *s.cartesian_state, *s.covariance, target_epoch,
                                                      priority.value_or(s.performance_priority()));
        // A core failure is reduced to its message text.
        if (!result) return std::unexpected(result.error().message());
        return std::move(*result);
    });
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// In the row, target_epoch is required and priority is optional; an omitted or None priority
// reaches covariance_at_epoch as an empty optional.
PyMethodDef satellite_covariance_at_epoch_method() {
    using namespace TARVELO_FILE_LOCAL;
    return method<"covariance_at_epoch", covariance_at_epoch>(
        {req("target_epoch"), opt("priority", "None")},
        "The attached covariance carried to target_epoch, in its own type: two-body transition (Speed), unscented "
        "transform (Balanced) or 1000 seeded Monte Carlo samples (Precision); None uses the integrator's priority.");
}

}  // namespace tarvelo::py
