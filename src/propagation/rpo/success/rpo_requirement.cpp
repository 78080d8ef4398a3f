/*
 * Turns windows and visits into requirements and values their gates. enabled_gates picks the gate
 * kinds a constraint set switches on, in kind order. gate_margin values one kind for one relative
 * state and optional illumination, returning NaN where it cannot judge. gate_name and
 * is_lighting_gate give each kind's text and lighting class.
 */
#include "propagation/rpo/success/rpo_requirement.hpp"

#include <cmath>
#include <limits>

#include "propagation/rpo/windows/scan_grid.hpp"

namespace tarvelo::propagation {

RPORequirement RPORequirement::condition_window(const RPOWindow& window, const RPOConstraints& constraints,
                                                std::string label) {
    // No waypoint is attached, so the visit-tolerance margin of a window requirement is NaN.
    return {std::move(label), window.start_epoch, window.end_epoch, constraints.minimum_duration, std::nullopt};
}

RPORequirement RPORequirement::visit(const WaypointVisit& visit, std::string label) {
    // The waypoint is copied in, so gate_margin can judge the visit sphere from the requirement
    // alone.
    return {std::move(label), visit.start_epoch, visit.end_epoch, visit.waypoint.dwell, visit.waypoint};
}

std::string_view gate_name(GateKind kind) {
    switch (kind) {
        case GateKind::MINIMUM_RANGE: return "minimum range";
        case GateKind::MAXIMUM_RANGE: return "maximum range";
        case GateKind::MAXIMUM_RANGE_RATE: return "maximum range rate";
        case GateKind::MINIMUM_SUN_ANGLE: return "minimum sun angle";
        case GateKind::TARGET_ECLIPSE: return "target eclipse";
        case GateKind::SENSOR_ECLIPSE: return "sensor eclipse";
        case GateKind::VISIT_TOLERANCE: return "visit tolerance";
    }
    // Reached only for a value outside the listed enumerators, such as one cast from 9.
    return "unknown gate";
}

bool is_lighting_gate(GateKind kind) {
    return kind == GateKind::MINIMUM_SUN_ANGLE || kind == GateKind::TARGET_ECLIPSE || kind == GateKind::SENSOR_ECLIPSE;
}

std::vector<GateKind> enabled_gates(const RPOConstraints& c, bool has_waypoint) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    std::vector<GateKind> gates;
    // A minimum range of 0 or below disables the gate, while 0.2 or NaN enables it.
    if (!(c.minimum_range <= 0.0)) gates.push_back(GateKind::MINIMUM_RANGE);
    // Only a maximum of +inf disables the gate. Any finite value or NaN enables it.
    if (!(c.maximum_range >= inf)) gates.push_back(GateKind::MAXIMUM_RANGE);
    if (!(c.maximum_range_rate >= inf)) gates.push_back(GateKind::MAXIMUM_RANGE_RATE);
    if (!(c.minimum_sun_angle <= 0.0)) gates.push_back(GateKind::MINIMUM_SUN_ANGLE);
    // Eclipse gates are on unless eclipse is explicitly allowed.
    if (!c.allow_target_eclipse) gates.push_back(GateKind::TARGET_ECLIPSE);
    if (!c.allow_sensor_eclipse) gates.push_back(GateKind::SENSOR_ECLIPSE);
    // Visit tolerance is the last kind and is added only for a waypoint, keeping the list in kind
    // order.
    if (has_waypoint) gates.push_back(GateKind::VISIT_TOLERANCE);
    return gates;
}

double gate_margin(GateKind kind, const RPOConstraints& c, const RPORequirement& requirement,
                   const elements::CartesianState& state, const std::optional<RPOIllumination>& illumination) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const auto& rho = state.position;
    const double r2 = rho.dot(rho);
    const double r = std::sqrt(r2);
    switch (kind) {
        case GateKind::MINIMUM_RANGE: return r - c.minimum_range;
        case GateKind::MAXIMUM_RANGE: return c.maximum_range - r;
        case GateKind::MAXIMUM_RANGE_RATE:
            // The range rate is the velocity projected on the line of sight. Zero range would
            // divide by zero, so it is NaN instead, as is a state without velocity. For example,
            // rho (1, 0, 0) km and v (0.002, 0.001, 0) km/s give a rate of 0.002, so a maximum of
            // 0.005 leaves a margin of 0.003.
            if (!state.velocity || r2 == 0.0) return nan;
            return c.maximum_range_rate - std::abs(rho.dot(*state.velocity) / r);
        // The sun-angle margin is in radians. The eclipse margins are taken from the illumination
        // as given.
        case GateKind::MINIMUM_SUN_ANGLE: return illumination ? illumination->sun_angle - c.minimum_sun_angle : nan;
        case GateKind::TARGET_ECLIPSE: return illumination ? illumination->target_eclipse_margin : nan;
        case GateKind::SENSOR_ECLIPSE: return illumination ? illumination->sensor_eclipse_margin : nan;
        // The sphere margin is the waypoint's own margin at the relative position.
        case GateKind::VISIT_TOLERANCE: return requirement.waypoint ? requirement.waypoint->margin(rho) : nan;
    }
    return nan;
}

}  // namespace tarvelo::propagation
