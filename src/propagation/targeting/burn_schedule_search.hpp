#pragma once
// The search for the evenly spaced schedule that best serves an objective: every candidate is one
// closed-form assembly, one solve and one feasibility verdict, with nothing propagated.
//
// Notes: MINIMUM_TIME bisects the arrival between the latest failing and the earliest working
// arrival, which assumes feasibility is a threshold in the arrival epoch; a window straddling a
// whole or half relative period (a singularity of the position-from-impulse map) breaks that.
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "bodies/satellite/hardware.hpp"
#include "propagation/targeting/burn_schedule.hpp"
#include "propagation/targeting/maneuver_objective.hpp"
#include "propagation/targeting/plan_assembler.hpp"

namespace tarvelo::propagation {

// Unreachable: the targeting error of the schedule or the solve. Infeasible: the verdict.
struct BurnScheduleRejectionReason {
    std::variant<TargetingError, ManeuverPlanFeasibility> value;

    [[nodiscard]] bool is_unreachable() const { return value.index() == 0; }
    // The error's text, or the verdict's ("infeasible: ...").
    [[nodiscard]] std::string text() const;

    friend bool operator==(const BurnScheduleRejectionReason&, const BurnScheduleRejectionReason&) = default;
};

struct BurnScheduleRejection {
    std::uint64_t burn_count = 0;
    time::ModifiedJulianDate arrival_epoch;
    BurnScheduleRejectionReason reason;

    // "3 burns: <reason>", "1 burn: <reason>".
    [[nodiscard]] std::string text() const;

    friend bool operator==(const BurnScheduleRejection&, const BurnScheduleRejection&) = default;
};

struct BurnScheduleSearchResult {
    ManeuverPlan plan;  // carries its (feasible) verdict
    time::ModifiedJulianDate arrival_epoch;
    ManeuverObjective objective = ManeuverObjective::MINIMUM_BURN_COUNT;
    std::vector<BurnScheduleRejection> rejections;
    std::optional<time::ModifiedJulianDate> latest_infeasible_arrival;  // MINIMUM_TIME only

    friend bool operator==(const BurnScheduleSearchResult&, const BurnScheduleSearchResult&) = default;
};

// At most this many arrival midpoints are probed by MINIMUM_TIME.
inline constexpr int MAXIMUM_ARRIVAL_BISECTIONS = 60;

struct BurnScheduleSearch {
    ClohessyWiltshireModel model;
    elements::CartesianState initial_state;  // RIC, static convention; its epoch starts the transfer
    RelativeWaypointTarget target;
    ManeuverObjective objective = ManeuverObjective::MINIMUM_BURN_COUNT;
    time::ModifiedJulianDate latest_arrival;
    time::ModifiedJulianDate earliest_arrival;
    bodies::ManeuverLimits limits{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(), 0.0};
    std::optional<bodies::Thruster> thruster;
    double vehicle_mass = 0.0;  // kg at the first burn
    std::uint64_t minimum_burn_count = 1;
    std::uint64_t maximum_burn_count = 4;
    double arrival_tolerance = 1.0;  // s

    // The earliest arrival starts at the initial state's epoch.
    [[nodiscard]] static BurnScheduleSearch create(ClohessyWiltshireModel model, elements::CartesianState initial_state,
                                                   RelativeWaypointTarget target, ManeuverObjective objective,
                                                   time::ModifiedJulianDate latest_arrival);
    // A copy with the budget replaced; a maximum above MAXIMUM_SCHEDULE_BURNS is refused, since the
    // search enumerates every count up to it.
    [[nodiscard]] TargetingResult<BurnScheduleSearch> with_burn_count_range(std::uint64_t minimum,
                                                                            std::uint64_t maximum) const;

    // The plan with its verdict attached, or why the candidate was turned down.
    [[nodiscard]] std::variant<ManeuverPlan, BurnScheduleRejection> evaluate_candidate(
        std::uint64_t burn_count, const time::ModifiedJulianDate& arrival) const;
    // The first accepted count from the structural floor up, or the rejections in count order.
    [[nodiscard]] std::expected<ManeuverPlan, std::vector<BurnScheduleRejection>> solve_minimum_burn_count(
        const time::ModifiedJulianDate& arrival) const;
    // The winner under the objective, or every rejection when nothing is reachable and feasible.
    [[nodiscard]] std::expected<BurnScheduleSearchResult, std::vector<BurnScheduleRejection>> solve() const;

private:
    [[nodiscard]] std::uint64_t first_probe_count() const;
    [[nodiscard]] std::expected<BurnScheduleSearchResult, std::vector<BurnScheduleRejection>> solve_minimum_time() const;
};

}  // namespace tarvelo::propagation
