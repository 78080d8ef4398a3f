/*
 * Folds the range, range-rate and lighting gates into one margin, the minimum of each enabled
 * gate's slack, so it is non-negative only when every enabled gate holds.
 */
#include "propagation/rpo/windows/rpo_constraints.hpp"

#include <algorithm>

namespace tarvelo::propagation {
namespace {

constexpr double CONSTRAINT_CLOSED = -std::numeric_limits<double>::infinity();

// The smaller of two terms, NaN when either is NaN (std::min would drop a NaN second term).
double min_nan(double a, double b) { return (std::isnan(a) || std::isnan(b)) ? std::nan("") : std::min(a, b); }

}  // namespace

double fold_gate_margin(const elements::CartesianState& relative_state,
                        const std::optional<RPOIllumination>& illumination, const RPOConstraints& c) {
    const auto& rho = relative_state.position;
    const double r2 = rho.dot(rho);
    const double r = std::sqrt(r2);
    if (r2 == 0.0 || !std::isfinite(r)) return CONSTRAINT_CLOSED;
    // For example, with a minimum of 1 km, a maximum of 5 km and r = 2 km, the two slacks are 1
    // and 3, giving a margin of 1.
    double m = min_nan(r - c.minimum_range, c.maximum_range - r);
    // The velocity is needed only when the range rate is capped, so a missing velocity closes the
    // gate only in that case.
    if (c.maximum_range_rate != std::numeric_limits<double>::infinity()) {
        if (!relative_state.velocity) return CONSTRAINT_CLOSED;
        const double range_rate = rho.dot(*relative_state.velocity) / r;
        m = min_nan(m, c.maximum_range_rate - std::abs(range_rate));
    }
    if (illumination) {
        double h = illumination->sun_angle - c.minimum_sun_angle;
        if (!c.allow_target_eclipse) h = min_nan(h, illumination->target_eclipse_margin);
        if (!c.allow_sensor_eclipse) h = min_nan(h, illumination->sensor_eclipse_margin);
        m = min_nan(m, h);
    } else if (c.has_lighting_gate()) {
        return CONSTRAINT_CLOSED;
    }
    // Any NaN term surviving min_nan becomes the closed value.
    return std::isnan(m) ? CONSTRAINT_CLOSED : m;
}

}  // namespace tarvelo::propagation
