#pragma once
// The targeting layer's answer (when to fire and by how much, in the chief's RIC axes at each
// burn's own epoch), the record of correcting it to truth, and the arrival accuracy imperfect
// burn execution alone allows.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "propagation/targeting/correction_stage.hpp"
#include "propagation/targeting/feasibility.hpp"
#include "propagation/targeting/relative_waypoint_target.hpp"
#include "propagation/targeting/target_direction.hpp"
#include "propagation/targeting/targeting_error.hpp"

namespace tarvelo::propagation {

// Bounds of the arrival error when every impulse is executed wrongly by `execution_fraction` of
// its size, in any direction: sums of |f| |dv_i| times the Frobenius norms of the transition's
// position- and velocity-from-velocity blocks over the time to arrival.
struct AchievableErrorFloor {
    double position = 0.0;            // km
    double velocity = 0.0;            // km/s, static convention (adds n x position)
    double execution_fraction = 0.0;  // |fraction|

    // A burn whose epoch cannot be related to the arrival (time tables missing) contributes NaN,
    // so the floors turn non-finite and flag the first axis rather than reading as zero.
    [[nodiscard]] static AchievableErrorFloor estimate(const ManeuverPlan& plan, double mean_motion,
                                                       const time::ModifiedJulianDate& arrival, double fraction);
    // The first constrained axis (positions, then velocities) whose |tolerance| sits under the floor.
    [[nodiscard]] std::optional<TargetDirection> find_unachievable_axis(const RelativeWaypointTarget& target) const;

    friend bool operator==(const AchievableErrorFloor&, const AchievableErrorFloor&) = default;
};

struct ManeuverPlanCorrection {
    CorrectionStage stage = CorrectionStage::IMPULSIVE;
    std::uint64_t iterations = 0;
    std::uint64_t truth_propagations = 0;
    elements::CartesianVector position_residual;                 // km, target centre - achieved
    std::optional<elements::CartesianVector> velocity_residual;  // km/s, only for velocity targets
    double residual_ratio = 0.0;
    AchievableErrorFloor achievable_error;
    std::optional<TargetDirection> unachievable_axis;
    double burn_duration_fraction = 0.0;  // longest burn / relative period
    double fuel_consumed = 0.0;           // kg

    [[nodiscard]] std::string text() const;

    friend bool operator==(const ManeuverPlanCorrection&, const ManeuverPlanCorrection&) = default;
};

struct ManeuverPlan {
    std::vector<time::ModifiedJulianDate> burn_epochs;    // as supplied, not re-sorted
    std::vector<elements::CartesianVector> delta_vs;       // km/s, RIC at each burn's epoch
    std::string dynamics_model;
    bool determined = false;                               // the system was square
    std::optional<ManeuverPlanFeasibility> feasibility;
    std::optional<ManeuverPlanCorrection> correction;

    // Sum of the impulse magnitudes in schedule order, from -0.0.
    [[nodiscard]] double total_delta_v() const;
    [[nodiscard]] ManeuverPlan with_feasibility(ManeuverPlanFeasibility verdict) const;

    friend bool operator==(const ManeuverPlan&, const ManeuverPlan&) = default;
};

}  // namespace tarvelo::propagation
