/*
 * Builds the standard scenario satellite and routes every scenario burn through dispersion and
 * then either an impulse or a finite burn on one shared engine. ensure_scenario_propulsion
 * installs that engine once per satellite. execute_scenario_burn calls it only in finite mode,
 * estimates the burn duration from the rocket equation, and shifts the epoch by half that duration
 * so the executor's centred burn starts or ends on the planned epoch.
 */
#include "events/launch/burn_execution/burn_execution.hpp"

#include <algorithm>
#include <cmath>

#include "common/constants.hpp"

namespace tarvelo::events {
namespace {

constexpr const char* ENGINE = "scenario-main";
constexpr const char* PROPELLANT = "scenario-propellant";
constexpr double ENGINE_THRUST = 5e7;  // N: short burns, close to the impulses they stand for
constexpr double ENGINE_ISP = 450.0;   // s

}  // namespace

bodies::Satellite new_interceptor_satellite(const elements::CartesianState& state) {
    bodies::Satellite s;
    s.id = "interceptor";
    s.mass = 1000.0;
    // The chained assignment zeroes all four areas and coefficients, so drag and radiation
    // pressure contribute nothing.
    s.drag_area = s.drag_coefficient = s.srp_area = s.srp_coefficient = 0.0;
    return std::move(s).with_cartesian_state(state);
}

void ensure_scenario_propulsion(bodies::Satellite& satellite) {
    // An engine with this id already aboard is left as it is, together with its propellant, so
    // calling this before every burn never refills or adds a tank.
    if (std::ranges::any_of(satellite.thrusters, [](const bodies::Thruster& t) { return t.id == ENGINE; })) return;
    // A NaN mass becomes 1 kg of dry mass, and anything below 1 kg is raised to 1 kg.
    const double dry = std::isnan(satellite.mass) ? 1.0 : std::max(satellite.mass, 1.0);
    satellite.dry_mass = dry;
    // Wet mass is 100 x the dry mass; e.g. a 1000 kg satellite becomes 1000 kg dry plus 99000 kg
    // of propellant, 100000 kg in all.
    satellite.mass = dry + 99.0 * dry;
    satellite.tanks.push_back({PROPELLANT, 99.0 * dry});
    satellite.thrusters.push_back({ENGINE, {{PROPELLANT, 1.0}}, ENGINE_THRUST, ENGINE_ISP});
}

std::expected<bodies::ManeuverResult, propagation::PropagationError> execute_scenario_burn(
    const bodies::Maneuver& maneuver, bodies::Satellite& satellite, BurnExecutionMode mode,
    const std::optional<BurnDispersion>& dispersion, bool ends_at_epoch) {
    // Dispersion comes first, so the dispersed magnitude and epoch feed the duration estimate and
    // the shift below.
    bodies::Maneuver burn = BurnDispersion::sample(maneuver, satellite.id, dispersion);
    if (mode == BurnExecutionMode::Impulsive) return bodies::execute_maneuver(satellite, burn, std::nullopt, false);
    ensure_scenario_propulsion(satellite);
    const auto engine = std::ranges::find_if(satellite.thrusters, [](const bodies::Thruster& t) { return t.id == ENGINE; });
    // Starting mass for the estimate: the total mass when there are no tanks, otherwise the wet
    // mass.
    const double m0 = satellite.tanks.empty() ? satellite.mass : satellite.wet_mass();
    // Mass flow in kg/s is thrust in N over isp x g0 in m/s^2; with 5e7 N and 450 s this is about
    // 11,330 kg/s.
    const double flow = engine->thrust / (engine->isp * constants::G0_M_S2);
    // Mass ratio from the rocket equation. The magnitude is in km/s, so the exhaust speed here
    // uses g0 in km/s^2.
    const double ratio = std::exp(-burn.magnitude / (engine->isp * constants::G0_KM_S2));
    // The executor centres a finite burn on its epoch: shift by half the burn so it starts or
    // ends on the planned epoch.
    const time::TimeSpan half = time::TimeSpan::from_seconds((m0 - ratio * m0) / flow * 0.5);
    // To end at the epoch the centre moves earlier by half the burn; to start at the epoch it
    // moves later.
    burn.epoch = ends_at_epoch ? burn.epoch.sub_span(half) : burn.epoch.add_span(half);
    return bodies::execute_maneuver(satellite, burn, std::string(ENGINE), false);
}

}  // namespace tarvelo::events
