/*
 * Turns violations into text and judges a plan against the limits. evaluate first derives burn
 * durations in time order, carrying the mass forward from burn to burn. It then appends violations
 * in three fixed passes: impulse per burn, duration per burn epoch, and spacing between
 * time-adjacent burns. Each test is written as the negation of "within limit", so a NaN quantity
 * or limit is recorded as a violation.
 */
#include "propagation/targeting/feasibility.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <fmt/format.h>

#include "propagation/targeting/maneuver_plan.hpp"

namespace tarvelo::propagation {
namespace {

// Converts specific impulse in seconds into exhaust velocity and mass flow.
constexpr double kStandardGravity = 9.80665;  // m/s^2

}  // namespace

std::string ManeuverLimitViolation::kind_text() const {
    switch (kind) {
        case ViolationKind::DeltaVPerBurn: return "DeltaVPerBurn";
        case ViolationKind::BurnDuration: return "BurnDuration";
        case ViolationKind::BurnSpacing: return "BurnSpacing";
    }
    // A kind outside the three named ones yields empty text.
    return "";
}

std::string ManeuverLimitViolation::text() const {
    switch (kind) {
        case ViolationKind::DeltaVPerBurn:
            // Quantities are held in km/s and printed in m/s. For example, 0.012 against 0.010
            // reads "12.000 m/s, 2.000 m/s over the 10.000 m/s".
            return fmt::format(
                "burn {} commands {:.3f} m/s, {:.3f} m/s over the {:.3f} m/s per-burn limit; add a burn so the solve "
                "can spread the Δv",
                index, quantity * 1000.0, overage() * 1000.0, limit * 1000.0);
        case ViolationKind::BurnDuration:
            return fmt::format(
                "burn {} runs {:.1f} s, {:.1f} s over the {:.1f} s duration limit; add a burn, or fly this Δv on a "
                "higher-thrust engine",
                index, quantity, overage(), limit);
        case ViolationKind::BurnSpacing:
            return fmt::format("burns {} and {} are {:.1f} s apart end-to-start, {:.1f} s short of the {:.1f} s minimum; "
                               "move one of them",
                               index, later_index, quantity, overage(), limit);
    }
    return "";
}

double ManeuverPlanFeasibility::delta_v_overage() const {
    // Starting at -0.0 leaves an empty sum at -0.0. Only per-burn impulse overages count.
    double sum = -0.0;
    for (const auto& v : violations)
        if (v.kind == ViolationKind::DeltaVPerBurn) sum += v.overage();
    return sum;
}

std::string ManeuverPlanFeasibility::text() const {
    if (violations.empty()) return "feasible";
    std::string out = "infeasible: ";
    for (std::size_t i = 0; i < violations.size(); ++i) out += (i ? "; " : "") + violations[i].text();
    return out;
}

ManeuverPlanFeasibility ManeuverPlanFeasibility::evaluate(const ManeuverPlan& plan, const bodies::ManeuverLimits& limits,
                                                          const std::optional<bodies::Thruster>& thruster,
                                                          double initial_mass) {
    // The count follows the epochs, whose length may differ from the impulses'; durations and
    // spacing use it.
    const std::size_t count = plan.burn_epochs.size();
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), 0);
    // Sorts an index permutation, so durations stay in plan order while mass is spent in time
    // order; stable_sort keeps plan order for equal epochs.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return plan.burn_epochs[a] < plan.burn_epochs[b]; });

    ManeuverPlanFeasibility verdict;
    verdict.burn_durations.assign(count, 0.0);
    if (thruster) {
        // Exhaust speed is in km/s to match the impulses; flow is thrust over Isp times g0.
        const double exhaust = thruster->isp * kStandardGravity / 1000.0;            // km/s
        const double flow = thruster->thrust / (thruster->isp * kStandardGravity);   // kg/s
        double mass = initial_mass;
        for (const std::size_t i : order) {
            // A spent, negative or NaN mass gives an infinite duration, which exceeds any finite
            // duration limit.
            if (!(mass > 0.0)) {
                verdict.burn_durations[i] = INFINITY;
                continue;
            }
            // An epoch with no matching impulse also gets an infinite duration.
            if (i >= plan.delta_vs.size()) {
                verdict.burn_durations[i] = INFINITY;
                continue;
            }
            // Rocket equation for the propellant used. For example, m = 500, dv = 0.01 km/s, Isp =
            // 220 and thrust 22 give ve ≈ 2.157 km/s, spent ≈ 2.312 and a duration of about 226.7
            // s.
            const double spent = mass * (1.0 - std::exp(-plan.delta_vs[i].magnitude() / exhaust));
            const double duration = spent / flow;
            verdict.burn_durations[i] = duration;
            // flow * duration equals spent, so the next burn in time order starts that much
            // lighter.
            mass -= flow * duration;
        }
    }

    for (std::size_t i = 0; i < plan.delta_vs.size(); ++i) {
        const double dv = plan.delta_vs[i].magnitude();
        // The default infinite limit passes every finite impulse but not a NaN one.
        if (!(dv <= limits.max_delta_v_per_burn))
            verdict.violations.push_back({ViolationKind::DeltaVPerBurn, i, 0, dv, limits.max_delta_v_per_burn});
    }
    for (std::size_t i = 0; i < count; ++i) {
        const double d = verdict.burn_durations[i];
        if (!(d <= limits.max_burn_duration))
            verdict.violations.push_back({ViolationKind::BurnDuration, i, 0, d, limits.max_burn_duration});
    }
    for (std::size_t k = 1; k < count; ++k) {
        const std::size_t e = order[k - 1], l = order[k];
        // Epochs whose time systems cannot be related give no gap: NaN, so a violation.
        const auto between = span_seconds(plan.burn_epochs[l], plan.burn_epochs[e]);
        // Epoch separation minus half of each duration treats every burn as centred on its epoch.
        // For example, 600 s apart with durations 200 and 100 leaves a 450 s gap, which against a
        // 500 s minimum is a 50 s overage.
        const double gap = between.value_or(NAN) - 0.5 * (verdict.burn_durations[e] + verdict.burn_durations[l]);
        if (!(limits.minimum_burn_spacing <= gap))
            verdict.violations.push_back({ViolationKind::BurnSpacing, e, l, gap, limits.minimum_burn_spacing});
    }
    return verdict;
}

}  // namespace tarvelo::propagation
