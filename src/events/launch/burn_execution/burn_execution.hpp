#pragma once
// The one road of every scenario and insertion burn: dispersed by the seeded execution errors,
// then flown as an impulse or as a finite burn of the standard scenario engine, timed to start
// or to end at its planned epoch; and the truth satellite that carries those burns.
#include <expected>
#include <optional>

#include "bodies/satellite/maneuver.hpp"
#include "events/launch/burn_dispersion.hpp"
#include "events/launch/burn_execution_mode.hpp"

namespace tarvelo::events {

// The scenario engine: thruster "scenario-main" (5e7 N, Isp 450 s) fed wholly by the tank
// "scenario-propellant".
inline constexpr const char* scenario_thruster_id = "scenario-main";
inline constexpr const char* scenario_tank_id = "scenario-propellant";

// Id "interceptor", 1000 kg, no drag and no solar radiation pressure, flying `state` (TEME)
// numerically under the default force model.
[[nodiscard]] bodies::Satellite new_interceptor_satellite(const elements::CartesianState& state);

// Installs the scenario engine unless a thruster "scenario-main" exists: the dry mass becomes
// max(mass, 1) kg and the new tank holds 99 times that.
void ensure_scenario_propulsion(bodies::Satellite& satellite);

// Disperses `burn` (labelled by the satellite's id) and flies it; a finite burn starts at the
// dispersed epoch, or ends there when `ends_at_epoch`. The satellite advances through the burn.
[[nodiscard]] std::expected<bodies::ManeuverResult, propagation::PropagationError> execute_scenario_burn(
    const bodies::Maneuver& burn, bodies::Satellite& satellite, BurnExecutionMode mode,
    const std::optional<BurnDispersion>& dispersion, bool ends_at_epoch);

}  // namespace tarvelo::events
