#pragma once
// The effect an operator wants from a proximity operation and the gates it must hold under: one
// range boundary, three gate sets (phasing; rendezvous and proximity operations, chosen for a
// stay by its dwell), the waypoints to occupy, the dispersion sources and the success floor. It
// carries no geometry: inventing that is the planner's task.
//
// Notes: the deadline is required because it is the one value that bounds every objective (a
// slower drift is always cheaper). Out-of-range values given to the with_ methods are ignored
// or clamped, never refused.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "propagation/rpo/inspection/inspection_waypoint.hpp"
#include "propagation/rpo/success/rpo_dispersion.hpp"
#include "propagation/rpo/windows/rpo_constraints.hpp"
#include "propagation/targeting/plan_corrector.hpp"

namespace tarvelo::propagation {

inline constexpr double DEFAULT_DWELL_RATIO = 0.5;  // target periods
inline constexpr double DEFAULT_MINIMUM_SUCCESS_PROBABILITY = 0.0;

struct RPOProfile {
    double range_boundary = 0.0;  // [km], finite and > 0
    time::ModifiedJulianDate deadline;
    std::optional<time::ModifiedJulianDate> declared_earliest_start;
    double dwell_ratio = DEFAULT_DWELL_RATIO;  // stays this many target periods long are proximity operations
    std::vector<InspectionWaypoint> waypoints;  // a set, not a route
    RPOConstraints phasing_constraints;
    RPOConstraints rendezvous_constraints;
    RPOConstraints proximity_operations_constraints;
    std::optional<RPONavigationSigmas> navigation_sigmas;
    // An uncharacterised propulsion system is not silently treated as perfect.
    double execution_error_fraction = DEFAULT_EXECUTION_ERROR_FRACTION;
    double minimum_success_probability = DEFAULT_MINIMUM_SUCCESS_PROBABILITY;

    [[nodiscard]] static std::expected<RPOProfile, std::string> create(double range_boundary,
                                                                       const time::ModifiedJulianDate& deadline);

    [[nodiscard]] RPOProfile with_earliest_start(const time::ModifiedJulianDate& earliest_start) const;
    // Finite and >= 0, else ignored.
    [[nodiscard]] RPOProfile with_dwell_ratio(double dwell_ratio) const;
    [[nodiscard]] RPOProfile with_waypoints(std::vector<InspectionWaypoint> waypoints) const;
    [[nodiscard]] RPOProfile with_phasing_constraints(const RPOConstraints& phasing) const;
    [[nodiscard]] RPOProfile with_rendezvous_constraints(const RPOConstraints& rendezvous) const;
    [[nodiscard]] RPOProfile with_proximity_operations_constraints(const RPOConstraints& proximity_operations) const;
    [[nodiscard]] RPOProfile with_navigation_sigmas(const RPONavigationSigmas& navigation_sigmas) const;
    // Finite and >= 0, else ignored.
    [[nodiscard]] RPOProfile with_execution_error_fraction(double execution_error_fraction) const;
    // Non-finite ignored, else clamped into [0, 1]: a floor above one would reject every plan.
    [[nodiscard]] RPOProfile with_minimum_success_probability(double minimum_success_probability) const;

    // The later of the declared start and plan_epoch (field by field, no conversion); no plan can
    // start before the state it starts from.
    [[nodiscard]] time::ModifiedJulianDate get_earliest_start(const time::ModifiedJulianDate& plan_epoch) const;
    // The set that governs a stay of the given phase; never the phasing set.
    [[nodiscard]] const RPOConstraints& get_governing_constraints(bool proximity_operations) const {
        return proximity_operations ? proximity_operations_constraints : rendezvous_constraints;
    }

    friend bool operator==(const RPOProfile&, const RPOProfile&) = default;
};

}  // namespace tarvelo::propagation
