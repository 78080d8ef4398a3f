/*
 * Prices hop tours among inspection viewpoints in the linearised relative model. leg_blocks takes
 * one fixed-duration state transition matrix, refuses it if the velocity-to-position block is
 * singular or ill-conditioned, and keeps that block inverted. Each hop then solves for its
 * departure velocity and its arrival velocity, and is priced by their magnitudes. tour_delta_v
 * sums one given order, while plan_hop_order enumerates every permutation through hop_orders and
 * keeps the cheapest. Both start from the given position and chain each hop from the previous
 * viewpoint.
 */
#include "propagation/rpo/inspection/hop_tour.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "propagation/rpo/windows/scan_grid.hpp"

namespace tarvelo::propagation {
namespace {

// Above this condition number (Frobenius norms) the leg is too close to a singular duration
// for its impulses to mean anything.
constexpr double MAXIMUM_BLOCK_CONDITION = 1e8;

Eigen::Vector3d vec(const elements::CartesianVector& v) { return {v.x, v.y, v.z}; }

// Every index is checked before any pricing; the error carries the offending index, the order's
// length and the waypoint count.
TargetingResult<void> check_order(std::span<const std::uint64_t> order, std::uint64_t waypoints) {
    for (const std::uint64_t index : order)
        if (index >= waypoints)
            return std::unexpected(TargetingError::order_index_out_of_range(index, order.size(), waypoints));
    return {};
}

// The hop costs of one order, in order.
std::vector<double> hop_costs(const LegBlocks& blocks, std::span<const InspectionWaypoint> waypoints,
                              std::span<const std::uint64_t> order, const elements::CartesianVector& start) {
    std::vector<double> costs;
    costs.reserve(order.size());
    // The first hop leaves the start position; each later one leaves the previous viewpoint.
    Eigen::Vector3d p = vec(start);
    for (const std::uint64_t k : order) {
        const Eigen::Vector3d q = vec(waypoints[k].viewpoint);
        costs.push_back(blocks.cost(p, q));
        p = q;
    }
    return costs;
}

// Summed hop by hop, in order.
double price(const LegBlocks& blocks, std::span<const InspectionWaypoint> waypoints,
             std::span<const std::uint64_t> order, const elements::CartesianVector& start) {
    const auto costs = hop_costs(blocks, waypoints, order, start);
    // Accumulation starts from a double zero, so an empty order prices at 0.0.
    return std::accumulate(costs.begin(), costs.end(), 0.0);
}

}  // namespace

TargetingResult<LegBlocks> leg_blocks(const ClohessyWiltshireModel& model, const time::TimeSpan& leg_duration) {
    const double t = seconds_of(leg_duration);
    if (!(t > 0.0)) return std::unexpected(TargetingError::span(t));
    const Matrix6 phi = model.state_transition_matrix(t);
    // The block mapping initial velocity to final position; hop() inverts it to find the departure
    // velocity.
    const Eigen::Matrix3d rv = phi.topRightCorner<3, 3>();
    const double det = rv.determinant();
    const auto singular = std::unexpected(TargetingError::uncontrollable({}));
    // An exactly zero determinant is refused before inverting, since inverse() would give
    // infinities.
    if (det == 0.0) return singular;
    const Eigen::Matrix3d inverse = rv.inverse();
    // Condition number from Frobenius norms. The negated test below also refuses a NaN or infinite
    // value, so near-singular durations cost nothing absurd.
    const double condition = rv.norm() * inverse.norm();
    if (!(condition <= MAXIMUM_BLOCK_CONDITION)) return singular;
    // Field order follows LegBlocks: position from position, the inverted block, velocity from
    // position, velocity from velocity.
    return LegBlocks{phi.topLeftCorner<3, 3>(), inverse, phi.bottomLeftCorner<3, 3>(), phi.bottomRightCorner<3, 3>()};
}

time::TimeSpan default_hop_duration(const ClohessyWiltshireModel& model) {
    // With the default fraction 0.25, a relative period of 5,600 s gives 1,400 s hops.
    return time::TimeSpan::from_seconds(DEFAULT_HOP_PERIOD_FRACTION * model.relative_period());
}

std::vector<std::vector<std::uint64_t>> hop_orders(std::uint64_t k) {
    // Starting sorted is what lets next_permutation visit every order once: k = 3 gives six orders
    // from 0,1,2 to 2,1,0.
    std::vector<std::uint64_t> order(k);
    std::iota(order.begin(), order.end(), std::uint64_t{0});
    std::vector<std::vector<std::uint64_t>> orders;
    // The do-while pushes before testing, so k = 0 yields one empty order.
    do orders.push_back(order);
    while (std::ranges::next_permutation(order).found);
    return orders;
}

TargetingResult<double> tour_delta_v(std::span<const InspectionWaypoint> waypoints,
                                     std::span<const std::uint64_t> order, const ClohessyWiltshireModel& model,
                                     const elements::CartesianVector& start_position,
                                     const time::TimeSpan& leg_duration) {
    // The duration is checked here before the indices, so a bad duration is reported ahead of a
    // bad index.
    const double t = seconds_of(leg_duration);
    if (!(t > 0.0)) return std::unexpected(TargetingError::span(t));
    if (auto checked = check_order(order, waypoints.size()); !checked) return std::unexpected(checked.error());
    const auto blocks = leg_blocks(model, leg_duration);
    if (!blocks) return std::unexpected(blocks.error());
    return price(*blocks, waypoints, order, start_position);
}

TargetingResult<VisitPlan> plan_hop_order(std::span<const InspectionWaypoint> waypoints,
                                          const ClohessyWiltshireModel& model,
                                          const elements::CartesianVector& start_position,
                                          const time::TimeSpan& leg_duration) {
    // Refused before enumerating, since nine waypoints would already mean 362,880 orders.
    if (waypoints.size() > MAXIMUM_ORDERED_WAYPOINTS)
        return std::unexpected(TargetingError::too_many_waypoints(waypoints.size(), MAXIMUM_ORDERED_WAYPOINTS));
    const auto blocks = leg_blocks(model, leg_duration);
    if (!blocks) return std::unexpected(blocks.error());
    const auto orders = hop_orders(waypoints.size());
    // Points into orders, which outlives the loop; it holds the best order seen so far.
    const std::vector<std::uint64_t>* best = nullptr;
    double best_price = 0.0;
    for (const auto& order : orders) {
        const double p = price(*blocks, waypoints, order, start_position);
        // Strictly less only, so among equal prices the lexicographically earlier order stays.
        if (!best || p < best_price) {
            best = &order;
            best_price = p;
        }
    }
    VisitPlan plan;
    // The order list is never empty (zero waypoints give one empty order), so best is set; an
    // empty set yields an empty plan costing zero.
    plan.order = *best;
    // Hop costs are recomputed for the winner alone rather than stored for every order.
    plan.hop_costs = hop_costs(*blocks, waypoints, plan.order, start_position);
    plan.total_delta_v = best_price;
    return plan;
}

}  // namespace tarvelo::propagation
