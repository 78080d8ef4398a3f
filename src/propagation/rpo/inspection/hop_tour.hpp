#pragma once
// Hop tours: the viewpoints of a waypoint set visited by rest-to-rest two-impulse
// Clohessy-Wiltshire transfers of one fixed leg duration, priced in a given order or searched
// over every order. Arriving at rest makes the dwell that follows a coast.
//
// Notes: the position-versus-velocity block is singular at every half relative period
// (cross-track) and every whole one (in-plane); such a leg duration is refused, never priced.
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "elements/cartesian_vector.hpp"
#include "propagation/rpo/inspection/inspection_waypoint.hpp"
#include "propagation/targeting/clohessy_wiltshire.hpp"

namespace tarvelo::propagation {

// The exhaustive search prices k! orders: 40,320 at this limit.
inline constexpr std::uint64_t MAXIMUM_ORDERED_WAYPOINTS = 8;
inline constexpr double DEFAULT_HOP_PERIOD_FRACTION = 0.25;

struct VisitPlan {
    std::vector<std::uint64_t> order;  // indices into the caller's waypoint list, in visit order
    std::vector<double> hop_costs;     // [km/s], aligned with order
    double total_delta_v = 0.0;        // [km/s], the winning price

    friend bool operator==(const VisitPlan&, const VisitPlan&) = default;
};

// A quarter of the relative period: the middle of the widest gap between singular durations.
// The transition blocks of one leg, with the position-versus-velocity block inverted once.
struct LegBlocks {
    Eigen::Matrix3d position_from_position;
    Eigen::Matrix3d position_from_velocity_inverse;
    Eigen::Matrix3d velocity_from_position;
    Eigen::Matrix3d velocity_from_velocity;

    // The rotating-frame velocities leaving p and reaching q after one leg.
    [[nodiscard]] std::pair<Eigen::Vector3d, Eigen::Vector3d> hop(const Eigen::Vector3d& p,
                                                                  const Eigen::Vector3d& q) const {
        const Eigen::Vector3d departure = position_from_velocity_inverse * (q - position_from_position * p);
        return {departure, velocity_from_position * p + velocity_from_velocity * departure};
    }
    // The price of the hop from p to q, both at rest.
    [[nodiscard]] double cost(const Eigen::Vector3d& p, const Eigen::Vector3d& q) const {
        const auto [departure, arrival] = hop(p, q);
        return departure.norm() + arrival.norm();
    }
};

// A leg shorter than a nanosecond, or too close to a singular duration, is Uncontrollable.
[[nodiscard]] TargetingResult<LegBlocks> leg_blocks(const ClohessyWiltshireModel& model,
                                                    const time::TimeSpan& leg_duration);

[[nodiscard]] time::TimeSpan default_hop_duration(const ClohessyWiltshireModel& model);

// Every order of 0..k-1, lexicographic.
[[nodiscard]] std::vector<std::vector<std::uint64_t>> hop_orders(std::uint64_t k);

// The total delta-v [km/s] of the tour from start_position at rest; indices may repeat or omit
// waypoints. Refused, in this order: a leg duration that is not positive, an index out of range,
// a singular leg duration (also for an empty order).
[[nodiscard]] TargetingResult<double> tour_delta_v(std::span<const InspectionWaypoint> waypoints,
                                                   std::span<const std::uint64_t> order,
                                                   const ClohessyWiltshireModel& model,
                                                   const elements::CartesianVector& start_position,
                                                   const time::TimeSpan& leg_duration);

// The cheapest order; ties go to the lexicographically earlier one. More than
// MAXIMUM_ORDERED_WAYPOINTS is refused before any order is listed.
[[nodiscard]] TargetingResult<VisitPlan> plan_hop_order(std::span<const InspectionWaypoint> waypoints,
                                                        const ClohessyWiltshireModel& model,
                                                        const elements::CartesianVector& start_position,
                                                        const time::TimeSpan& leg_duration);

}  // namespace tarvelo::propagation
