/*
 * Estimates the arrival-error floor that execution error alone imposes, and finds the first
 * tolerance below it. It also formats the correction record, sums impulse magnitudes, and attaches
 * a feasibility verdict to a copy of a plan.
 */
#include "propagation/targeting/maneuver_plan.hpp"

#include <cmath>

#include <fmt/format.h>

#include "propagation/targeting/clohessy_wiltshire.hpp"

namespace tarvelo::propagation {

AchievableErrorFloor AchievableErrorFloor::estimate(const ManeuverPlan& plan, double n,
                                                    const time::ModifiedJulianDate& arrival, double fraction) {
    // The sign of the fraction is dropped; only its size scales the floor.
    const double f = std::abs(fraction);
    const ClohessyWiltshireModel model{n};
    // Only paired epochs and impulses contribute when the two lengths differ.
    const std::size_t count = std::min(plan.burn_epochs.size(), plan.delta_vs.size());
    double position = 0.0, velocity = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        // tau is the time from the burn to arrival; an unrelatable pair gives NaN.
        const double tau = span_seconds(arrival, plan.burn_epochs[i]).value_or(NAN);
        const double size = f * plan.delta_vs[i].magnitude();
        // The Frobenius norm bounds the spectral norm, so |M e| <= ||M||_F |e| for any error
        // direction e.
        position += size * model.position_from_velocity(tau).norm();
        velocity += size * model.velocity_from_velocity(tau).norm();
    }
    // Adding n * position converts the rotating-frame bound to the static convention, since |w x
    // rho| <= n |rho|.
    return {position, velocity + n * position, f};
}

std::optional<TargetDirection> AchievableErrorFloor::find_unachievable_axis(const RelativeWaypointTarget& target) const {
    const double p[] = {target.position_tolerance.x, target.position_tolerance.y, target.position_tolerance.z};
    for (int k = 0; k < 3; ++k)
        if (!(position <= std::abs(p[k]))) return static_cast<TargetDirection>(k);
    // A position-only target checks no velocity axes.
    if (!target.velocity) return std::nullopt;
    const auto& t = target.velocity->tolerance;
    const double v[] = {t.x, t.y, t.z};
    for (int k = 0; k < 3; ++k)
        if (!(velocity <= std::abs(v[k]))) return static_cast<TargetDirection>(3 + k);
    return std::nullopt;
}

std::string ManeuverPlanCorrection::text() const {
    // Residuals in km print as metres and velocities in km/s as mm/s (times 1e6); one iteration
    // drops the plural "s".
    std::string out = fmt::format(
        "{} correction converged in {} iteration{} to {:.1f} m ({:.2f}× tolerance), against an achievable floor of "
        "{:.1f} m and {:.2f} mm/s",
        to_string(stage), iterations, iterations == 1 ? "" : "s", position_residual.magnitude() * 1000.0,
        residual_ratio, achievable_error.position * 1000.0, achievable_error.velocity * 1e6);
    if (unachievable_axis)
        out += fmt::format("; the {} tolerance is under that floor and cannot be delivered", to_string(*unachievable_axis));
    return out;
}

double ManeuverPlan::total_delta_v() const {
    // The -0.0 start leaves an empty schedule at -0.0.
    double sum = -0.0;
    for (const auto& dv : delta_vs) sum += dv.magnitude();
    return sum;
}

ManeuverPlan ManeuverPlan::with_feasibility(ManeuverPlanFeasibility verdict) const {
    // Works on a copy, so the plan it is called on keeps its old verdict.
    ManeuverPlan copy = *this;
    copy.feasibility = std::move(verdict);
    return copy;
}

}  // namespace tarvelo::propagation
