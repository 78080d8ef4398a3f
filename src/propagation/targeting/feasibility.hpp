#pragma once
// Whether a solved plan can be flown within a satellite's manoeuvre limits: per-burn impulse,
// per-burn duration (rocket equation on a named thruster) and end-to-start spacing. A verdict
// lists every limit missed, in check order; a NaN quantity or limit is a violation, never a pass.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bodies/satellite/hardware.hpp"

namespace tarvelo::propagation {

struct ManeuverPlan;

enum class ViolationKind : std::uint8_t { DeltaVPerBurn = 0, BurnDuration = 1, BurnSpacing = 2 };

struct ManeuverLimitViolation {
    ViolationKind kind = ViolationKind::DeltaVPerBurn;
    std::uint64_t index = 0;        // the burn (earlier of the pair for spacing), plan order
    std::uint64_t later_index = 0;  // spacing only
    double quantity = 0.0;          // |dv| km/s, duration s, or end-to-start gap s
    double limit = 0.0;

    // quantity - limit for the two maxima, limit - gap for the spacing; NaN with a NaN operand.
    [[nodiscard]] double overage() const { return kind == ViolationKind::BurnSpacing ? limit - quantity : quantity - limit; }
    [[nodiscard]] std::string kind_text() const;
    [[nodiscard]] std::string text() const;

    friend bool operator==(const ManeuverLimitViolation&, const ManeuverLimitViolation&) = default;
};

struct ManeuverPlanFeasibility {
    std::vector<ManeuverLimitViolation> violations;
    std::vector<double> burn_durations;  // s, one per burn epoch; 0 without a thruster

    [[nodiscard]] bool is_feasible() const { return violations.empty(); }
    // Sum of (|dv| - limit) over the per-burn impulse violations, from -0.0.
    [[nodiscard]] double delta_v_overage() const;
    // "feasible", or "infeasible: " and every violation's text joined by "; ".
    [[nodiscard]] std::string text() const;

    // Durations from the rocket equation at the mass left when each burn starts (burns in time
    // order, ties in plan order); without a thruster every duration is 0.
    [[nodiscard]] static ManeuverPlanFeasibility evaluate(const ManeuverPlan& plan, const bodies::ManeuverLimits& limits,
                                                          const std::optional<bodies::Thruster>& thruster,
                                                          double initial_mass);

    friend bool operator==(const ManeuverPlanFeasibility&, const ManeuverPlanFeasibility&) = default;
};

}  // namespace tarvelo::propagation
