#include "events/launch/burn_execution/burn_execution.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ranges>

#include "common/constants.hpp"

namespace tarvelo::events {
namespace {

constexpr double scenario_thrust = 5.0e7;  // N
constexpr double scenario_isp = 450.0;     // s

const bodies::Thruster* scenario_thruster(const bodies::Satellite& satellite) {
    const auto found = std::ranges::find(satellite.thrusters, scenario_thruster_id, &bodies::Thruster::id);
    return found == satellite.thrusters.end() ? nullptr : &*found;
}

}  // namespace

bodies::Satellite new_interceptor_satellite(const elements::CartesianState& state) {
    bodies::Satellite satellite;
    satellite.id = "interceptor";
    satellite.mass = 1000.0;
    satellite.drag_area = 0.0;
    satellite.drag_coefficient = 0.0;
    satellite.srp_area = 0.0;
    satellite.srp_coefficient = 0.0;
    return std::move(satellite).with_cartesian_state(state);
}

void ensure_scenario_propulsion(bodies::Satellite& satellite) {
    if (scenario_thruster(satellite)) return;
    const double dry = std::isnan(satellite.mass) ? 1.0 : std::max(satellite.mass, 1.0);
    const double propellant = 99.0 * dry;
    satellite.dry_mass = dry;
    satellite.mass = dry + propellant;
    satellite.tanks.push_back(bodies::Tank{scenario_tank_id, propellant});
    satellite.thrusters.push_back(
        bodies::Thruster{scenario_thruster_id, {bodies::TankConnection{scenario_tank_id, 1.0}}, scenario_thrust,
                         scenario_isp});
}

std::expected<bodies::ManeuverResult, propagation::PropagationError> execute_scenario_burn(
    const bodies::Maneuver& burn, bodies::Satellite& satellite, BurnExecutionMode mode,
    const std::optional<BurnDispersion>& dispersion, bool ends_at_epoch) {
    bodies::Maneuver flown = BurnDispersion::sample(burn, satellite.id, dispersion);
    if (mode == BurnExecutionMode::Impulsive) return bodies::execute_maneuver(satellite, flown, std::nullopt, false);

    ensure_scenario_propulsion(satellite);
    const bodies::Thruster& thruster = *scenario_thruster(satellite);
    double m0 = satellite.mass;
    if (!satellite.tanks.empty()) {
        m0 = satellite.dry_mass;
        for (const bodies::Tank& tank : satellite.tanks) m0 += tank.mass;
    }
    // The executor centres a finite burn on its epoch and rounds half its rocket-equation duration
    // to whole nanoseconds; the same expression here shifts the burn to start (or end) exactly at
    // the planned epoch, where a one-nanosecond mismatch would leave an unpropagatable gap.
    const double flow = thruster.thrust / (thruster.isp * constants::G0_M_S2);
    const double propellant = m0 - m0 * std::exp(-flown.magnitude / (thruster.isp * constants::G0_KM_S2));
    const double half_ns = std::round(propellant / flow * 5e8);
    const auto half = std::isnan(half_ns) ? 0
                      : half_ns >= 9.2e18 ? std::numeric_limits<std::int64_t>::max()
                                          : static_cast<std::int64_t>(half_ns);
    flown.epoch = flown.epoch.add_nanoseconds(ends_at_epoch ? -half : half);
    return bodies::execute_maneuver(satellite, flown, thruster.id, false);
}

}  // namespace tarvelo::events
