#pragma once
// Impulses at given epochs that meet a relative waypoint exactly under Clohessy-Wiltshire motion:
// one closed-form assembly and one linear solve. A schedule that cannot steer some constrained
// direction makes the Gram matrix singular; the conditioning check turns the enormous impulses
// a plain solve would return into an error naming the directions.
//
// Notes: the position rows are scaled by n so that both halves of the system are dimensionless
// and one condition limit (1e8) serves both. Square systems are solved exactly, wider ones by
// the minimum-norm solution dv = J^T (J J^T)^-1 b.
#include <optional>
#include <vector>

#include <Eigen/Dense>

#include "propagation/targeting/clohessy_wiltshire.hpp"
#include "propagation/targeting/maneuver_plan.hpp"

namespace tarvelo::propagation {

inline constexpr double DEFAULT_MAXIMUM_CONDITION_NUMBER = 1e8;

struct ManeuverPlanAssembler {
    ClohessyWiltshireModel model;
    elements::CartesianState initial_state;  // chaser relative to the chief, RIC, static convention
    std::vector<time::ModifiedJulianDate> burn_epochs;
    RelativeWaypointTarget target;
    time::ModifiedJulianDate arrival_epoch;
    double maximum_condition_number = DEFAULT_MAXIMUM_CONDITION_NUMBER;

    struct Solution {
        std::vector<Eigen::Vector3d> delta_vs;  // km/s, RIC, burn order
        double condition_number = 0.0;
        bool square = false;
    };

    // The seed plan, or the first failing check (span, schedule, counts, frame, velocity, burn
    // span, then controllability).
    [[nodiscard]] TargetingResult<ManeuverPlan> solve() const;

    // The solve core. Without a residual the right-hand side is the target minus the free drift;
    // with one it is (position miss [km], then for velocity targets the rotating-frame velocity
    // miss [km/s]) and the result is the increment that cancels it to first order.
    [[nodiscard]] TargetingResult<Solution> solve_with_residual(const std::optional<Eigen::VectorXd>& residual) const;
};

}  // namespace tarvelo::propagation
