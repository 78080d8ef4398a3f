#pragma once
// The one road of every scenario and insertion burn: an optional seeded dispersion, then an
// impulse or a finite burn on the standard scenario engine, timed to start or end at its epoch.
#include <expected>
#include <optional>

#include "bodies/satellite/maneuver.hpp"
#include "events/launch/burn_dispersion.hpp"
#include "events/launch/burn_execution_mode.hpp"

namespace tarvelo::events {

// The truth satellite of a scenario: id "interceptor", 1000 kg, no drag and no radiation
// pressure, flying `state` (TEME) numerically with the default force model.
[[nodiscard]] bodies::Satellite new_interceptor_satellite(const elements::CartesianState& state);

// Installs the scenario engine ("scenario-main": 5e7 N, 450 s, fed by "scenario-propellant"
// holding 99 x the dry mass) unless a thruster of that id is already aboard.
void ensure_scenario_propulsion(bodies::Satellite& satellite);

// Disperses `maneuver` (labelled by the satellite's id) and executes it: impulsive, or a finite
// burn of the scenario engine starting at its epoch (`ends_at_epoch` false) or ending there.
[[nodiscard]] std::expected<bodies::ManeuverResult, propagation::PropagationError> execute_scenario_burn(
    const bodies::Maneuver& maneuver, bodies::Satellite& satellite, BurnExecutionMode mode,
    const std::optional<BurnDispersion>& dispersion, bool ends_at_epoch);

}  // namespace tarvelo::events
