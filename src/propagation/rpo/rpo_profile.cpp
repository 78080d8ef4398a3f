/*
 * Builds an RPO profile and derives changed copies of it. Only create refuses input. Each with_
 * method copies *this, changes one field and returns the copy, leaving the original untouched. The
 * numeric with_ methods keep the old value for input out of range, or clamp it. get_earliest_start
 * resolves a plan's start from the declared start and the plan epoch.
 */
#include "propagation/rpo/rpo_profile.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "common/float_text.hpp"

namespace tarvelo::propagation {

std::expected<RPOProfile, std::string> RPOProfile::create(double range_boundary,
                                                          const time::ModifiedJulianDate& deadline) {
    // The test is negated so that NaN is refused too, because every comparison with NaN is false.
    // For example 0, -1, infinity and NaN all return the error.
    if (!(std::isfinite(range_boundary) && range_boundary > 0.0))
        return std::unexpected(
            fmt::format("range_boundary must be finite and strictly positive, got {}", text::plain(range_boundary)));
    // The fields create does not set keep their defaults: a dwell ratio of 0.5, a success floor of
    // 0 and the default execution error fraction.
    RPOProfile profile;
    profile.range_boundary = range_boundary;
    profile.deadline = deadline;
    return profile;
}

RPOProfile RPOProfile::with_earliest_start(const time::ModifiedJulianDate& earliest_start) const {
    RPOProfile p = *this;
    p.declared_earliest_start = earliest_start;
    return p;
}

RPOProfile RPOProfile::with_dwell_ratio(double value) const {
    RPOProfile p = *this;
    // A NaN, infinite or negative ratio leaves the previous value. For example,
    // with_dwell_ratio(-1) on a profile with 0.5 still gives 0.5, while 0 is accepted.
    if (std::isfinite(value) && value >= 0.0) p.dwell_ratio = value;
    return p;
}

RPOProfile RPOProfile::with_waypoints(std::vector<InspectionWaypoint> value) const {
    RPOProfile p = *this;
    // The vector is moved in, so the caller's argument is left in a moved-from state when passed
    // as an rvalue.
    p.waypoints = std::move(value);
    return p;
}

RPOProfile RPOProfile::with_phasing_constraints(const RPOConstraints& value) const {
    RPOProfile p = *this;
    p.phasing_constraints = value;
    return p;
}

RPOProfile RPOProfile::with_rendezvous_constraints(const RPOConstraints& value) const {
    RPOProfile p = *this;
    p.rendezvous_constraints = value;
    return p;
}

RPOProfile RPOProfile::with_proximity_operations_constraints(const RPOConstraints& value) const {
    RPOProfile p = *this;
    p.proximity_operations_constraints = value;
    return p;
}

RPOProfile RPOProfile::with_navigation_sigmas(const RPONavigationSigmas& value) const {
    RPOProfile p = *this;
    p.navigation_sigmas = value;
    return p;
}

RPOProfile RPOProfile::with_execution_error_fraction(double value) const {
    RPOProfile p = *this;
    if (std::isfinite(value) && value >= 0.0) p.execution_error_fraction = value;
    return p;
}

RPOProfile RPOProfile::with_minimum_success_probability(double value) const {
    RPOProfile p = *this;
    // 1.5 becomes 1.0 and -0.2 becomes 0.0. NaN and both infinities fail isfinite and leave the
    // old floor.
    if (std::isfinite(value)) p.minimum_success_probability = std::clamp(value, 0.0, 1.0);
    return p;
}

time::ModifiedJulianDate RPOProfile::get_earliest_start(const time::ModifiedJulianDate& plan_epoch) const {
    // Only operator< is used. With no declared start, equal epochs or a plan epoch later than the
    // declared start, the plan epoch is returned.
    if (declared_earliest_start && plan_epoch < *declared_earliest_start) return *declared_earliest_start;
    return plan_epoch;
}

}  // namespace tarvelo::propagation
