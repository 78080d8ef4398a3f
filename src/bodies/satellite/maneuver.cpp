/*
 * Applies velocity changes to a satellite and rewrites its orbit from the result. An impulsive
 * change adds the velocity directly, while a finite burn sizes its propellant and duration by the
 * rocket equation, integrates across a burn centred on the manoeuvre epoch and drains the
 * thruster's tanks. Every path reads its pre-burn state through state_before_burn and ends with
 * redefine_orbit, so each call changes the satellite for whatever comes after it. trial_flight
 * runs a list of burns in epoch order and then reads the arrival state, and separate splits off a
 * child while conserving momentum.
 */
#include "bodies/satellite/maneuver.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include <fmt/format.h>

#include "common/log.hpp"
#include "elements/text_util.hpp"
#include "propagation/integrator/finite_burn.hpp"

namespace tarvelo::bodies {

using frames::ReferenceFrame;
using propagation::PropagationErrorKind;

namespace {

constexpr const char* MANEUVER_LOG_TARGET = "tarvelo::bodies::satellite";

PropagationError invalid(std::string text) {
    return PropagationError::with_text(PropagationErrorKind::InvalidManeuver, std::move(text));
}

PropagationError plain(PropagationErrorKind kind) { return PropagationError::plain(kind); }

Eigen::Vector3d vec(const std::array<double, 3>& v) { return {v[0], v[1], v[2]}; }

// With no tanks the sum is 0. The finite-burn fuel check then refuses any burn that needs
// propellant.
double tank_total(const Satellite& s) {
    return std::accumulate(s.tanks.begin(), s.tanks.end(), 0.0, [](double sum, const Tank& t) { return sum + t.mass; });
}

// The vehicle's mass: structure plus propellant when it has tanks, else its mass.
double vehicle_mass(const Satellite& s) { return s.tanks.empty() ? s.mass : s.dry_mass + tank_total(s); }

CartesianState teme(const ModifiedJulianDate& epoch, const Eigen::Vector3d& r, const Eigen::Vector3d& v) {
    return {epoch, elements::CartesianVector::from_eigen(r), elements::CartesianVector::from_eigen(v), std::nullopt,
            ReferenceFrame::TEME};
}

// The direction is turned into an inertial unit vector using the pre-burn position and velocity,
// so local-frame directions follow the orbit at that instant. The result reports no fuel and a
// zero duration.
std::expected<ManeuverResult, PropagationError> impulsive(Satellite& satellite, const Maneuver& maneuver,
                                                          bool skip_burn_states) {
    auto state = state_before_burn(satellite, maneuver.epoch);
    if (!state) return std::unexpected(state.error());
    if (!state->velocity) return std::unexpected(plain(PropagationErrorKind::VelocityRequired));
    const Eigen::Vector3d r = state->position.to_eigen(), v = state->velocity->to_eigen();
    const Eigen::Vector3d unit =
        propagation::maneuver_direction_to_inertial(vec(maneuver.direction), maneuver.reference_frame, r, v);
    const CartesianState after = teme(maneuver.epoch, r, v + maneuver.magnitude * unit);
    satellite.redefine_orbit(after);
    ManeuverResult result{after, {}, 0.0, 0.0};
    if (!skip_burn_states) result.burn_states.push_back(after);
    return result;
}

std::expected<ManeuverResult, PropagationError> finite(Satellite& satellite, const Maneuver& maneuver,
                                                       const std::string& thruster_id, bool skip_burn_states) {
    const auto thruster = std::find_if(satellite.thrusters.begin(), satellite.thrusters.end(),
                                       [&](const Thruster& t) { return t.id == thruster_id; });
    if (thruster == satellite.thrusters.end())
        return std::unexpected(PropagationError::with_text(PropagationErrorKind::MissingThruster, thruster_id));
    // Written as !(… <= 1e-6), so a NaN sum is refused along with any sum outside 1 ± 1e-6.
    const double fractions = std::accumulate(thruster->connections.begin(), thruster->connections.end(), 0.0,
                                             [](double sum, const TankConnection& c) { return sum + c.fraction; });
    if (!(std::abs(fractions - 1.0) <= 1e-6))
        return std::unexpected(invalid(fmt::format(
            "thruster {} tank-connection fractions sum to {}, expected 1.0 within 1e-6", thruster->id, fractions)));
    const double m0 = vehicle_mass(satellite);
    // A mass of zero, a negative mass or NaN is refused before it can reach the rocket equation.
    if (!(m0 > 0.0)) return std::unexpected(plain(PropagationErrorKind::FuelExhausted));

    // Rocket equation: the propellant for the velocity change, burnt at the thruster's flow.
    const double flow = thruster->thrust / (thruster->isp * propagation::STANDARD_GRAVITY);
    // The km/s magnitude is divided by the exhaust speed isp × 0.00980665 km/s. For m0 = 1000 kg,
    // 0.1 km/s and isp = 300 s, the exhaust speed is about 2.942 km/s, exp(-0.034) ≈ 0.9666, and
    // the propellant is about 33.4 kg.
    const double propellant = m0 - m0 * std::exp(-maneuver.magnitude / (thruster->isp * 0.00980665));
    // At a flow of 0.0034 kg/s, those 33.4 kg take about 9 800 s; fuel equals the propellant
    // again.
    const double duration = propellant / flow;
    const double fuel = flow * duration;
    if (fuel > tank_total(satellite) + 1e-9) return std::unexpected(plain(PropagationErrorKind::FuelExhausted));

    // duration × 5e8 is half the burn in nanoseconds, so 9 800 s gives 4.9e12. NaN becomes 0, and
    // values near the int64 limit are clamped to it before the cast.
    const double half_ns = std::round(duration * 5e8);
    const auto half = std::isnan(half_ns) ? 0
                      : half_ns >= 9.2e18 ? std::numeric_limits<std::int64_t>::max()
                                          : static_cast<std::int64_t>(half_ns);
    // The burn is centred on the manoeuvre epoch, starting half a duration before it and ending
    // half a duration after it.
    const auto burn_start = maneuver.epoch.add_nanoseconds(-half);
    const auto burn_end = maneuver.epoch.add_nanoseconds(half);
    auto start = state_before_burn(satellite, burn_start);
    if (!start) return std::unexpected(start.error());

    const propagation::FiniteBurn burn{vec(maneuver.direction).normalized(), thruster->thrust, thruster->isp, m0,
                                       duration, burn_start, maneuver.reference_frame};
    const auto properties = satellite.properties();
    std::optional<CartesianState> centre;
    if (!skip_burn_states) {
        // The centre state comes from a fresh integrator, so the satellite's own integrator runs
        // only once, from the start state to burn_end.
        auto fresh = satellite.integrator.fresh_copy();
        auto mid = fresh.propagate_with_finite_burn(maneuver.epoch, *start, properties, burn);
        if (!mid) return std::unexpected(mid.error());
        centre = std::move(*mid);
    }
    auto end = satellite.integrator.propagate_with_finite_burn(burn_end, *start, properties, burn);
    if (!end) return std::unexpected(end.error());

    // Each connection draws its fraction of the fuel, and a tank never goes below zero. A
    // connection naming no tank draws nothing.
    for (const auto& connection : thruster->connections) {
        const auto tank = std::find_if(satellite.tanks.begin(), satellite.tanks.end(),
                                       [&](const Tank& t) { return t.id == connection.tank_id; });
        if (tank != satellite.tanks.end()) tank->mass = std::max(tank->mass - fuel * connection.fraction, 0.0);
    }
    // Total mass is recomputed only for a tanked vehicle; a tankless vehicle never reaches this
    // point, having been refused by the fuel check.
    if (!satellite.tanks.empty()) satellite.mass = satellite.dry_mass + tank_total(satellite);
    satellite.redefine_orbit(*end);

    ManeuverResult result{*end, {}, fuel, duration};
    if (!skip_burn_states) result.burn_states = {*start, *centre, *end};
    return result;
}

}  // namespace

std::expected<CartesianState, PropagationError> state_before_burn(Satellite& satellite,
                                                                  const ModifiedJulianDate& epoch) {
    // A burn carries the state's error along its whole new orbit.
    if (satellite.cache_covers(epoch, epoch)) {
        auto own = satellite.own_source_copy(epoch);
        if (!own) return std::unexpected(own.error());
        if (*own) return (*own)->get_state_at_epoch(epoch, ReferenceFrame::TEME);
    }
    return satellite.get_state_at_epoch(epoch, ReferenceFrame::TEME);
}

std::expected<ManeuverResult, PropagationError> execute_maneuver(Satellite& satellite, const Maneuver& maneuver,
                                                                 const std::optional<std::string>& thruster_id,
                                                                 bool skip_burn_states) {
    // The magnitude is a speed in km/s along the direction, and the log below shows it in m/s.
    if (maneuver.magnitude <= 0.0) return std::unexpected(invalid("magnitude must be positive"));
    TARVELO_INFO(MANEUVER_LOG_TARGET, "Executing {} maneuver for satellite {} at epoch {} ({:.3} m/s)",
                 thruster_id ? "finite-burn" : "impulsive", satellite.id, maneuver.epoch.to_iso(),
                 maneuver.magnitude * 1000.0);
    // A thruster id selects the finite burn; without one, the change is impulsive.
    return thruster_id ? finite(satellite, maneuver, *thruster_id, skip_burn_states)
                       : impulsive(satellite, maneuver, skip_burn_states);
}

std::expected<TrialFlight, PropagationError> trial_flight(Satellite& satellite, const std::vector<TrialBurn>& burns,
                                                          const ModifiedJulianDate& arrival, ReferenceFrame frame,
                                                          bool skip_burn_states) {
    std::vector<std::size_t> order(burns.size());
    std::iota(order.begin(), order.end(), 0);
    // A stable sort, so burns with equal epochs run in their input order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) { return burns[i].epoch < burns[j].epoch; });

    TrialFlight flight;
    flight.burn_results.resize(burns.size());
    flight.burn_durations.assign(burns.size(), 0.0);
    // Results and durations are stored at each burn's input index, not at its place in the run
    // order.
    for (const std::size_t i : order) {
        const Eigen::Vector3d dv = vec(burns[i].delta_v);
        // A zero or NaN delta-v is skipped, leaving a default result and a duration of 0 at that
        // index.
        if (!(dv.squaredNorm() > 0.0)) continue;
        const Eigen::Vector3d unit = dv / dv.norm();
        const Maneuver maneuver{{unit.x(), unit.y(), unit.z()}, dv.norm(), burns[i].epoch, ReferenceFrame::TEME};
        auto result = execute_maneuver(satellite, maneuver, burns[i].thruster_id, skip_burn_states);
        // The first failure ends the flight, but earlier burns have already rewritten the
        // satellite's orbit and tanks.
        if (!result) return std::unexpected(result.error());
        flight.burn_durations[i] = result->duration;
        flight.fuel_consumed += result->fuel_consumed;
        flight.burn_results[i] = std::move(*result);
    }
    // The arrival state is read from the satellite as the burns left it.
    auto state = satellite.get_state_at_epoch(arrival, frame);
    if (!state) return std::unexpected(state.error());
    flight.arrival_state = std::move(*state);
    return flight;
}

std::expected<SeparationEvent, PropagationError> separate(Satellite& parent, const ModifiedJulianDate& epoch,
                                                          const std::array<double, 3>& delta_v,
                                                          const std::string& child_id, double child_mass) {
    const double total = vehicle_mass(parent);
    // The child's mass must lie strictly between 0 and the vehicle mass, so the parent keeps some
    // mass and the momentum ratio below stays finite.
    if (!std::isfinite(child_mass) || !(child_mass > 0.0) || !(child_mass < total))
        return std::unexpected(invalid(fmt::format("child mass must be finite and in (0, {}) kg", total)));
    if (elements::detail::trim(child_id).empty() || child_id == parent.id)
        return std::unexpected(invalid("child id must be non-empty and different from parent id"));
    auto state = state_before_burn(parent, epoch);
    if (!state) return std::unexpected(state.error());
    if (!state->velocity) return std::unexpected(plain(PropagationErrorKind::VelocityRequired));

    const Eigen::Vector3d r = state->position.to_eigen(), v = state->velocity->to_eigen(), dv = vec(delta_v);
    // Momentum: M v = (M - m) v_parent + m (v + dv).
    const Eigen::Vector3d v_parent = v - (child_mass / (total - child_mass)) * dv;
    if (parent.tanks.empty()) {
        parent.mass = total - child_mass;
    } else {
        // The child takes structure first and then propellant. With 400 kg dry, 600 kg in the
        // tanks and a 500 kg child, the dry mass drops to 0 and every tank is scaled by 500/600.
        const double structure = std::min(parent.dry_mass, child_mass);
        parent.dry_mass -= structure;
        const double rest = child_mass - structure;
        if (rest > 0.0) {
            const double propellant = tank_total(parent);
            for (auto& tank : parent.tanks) tank.mass *= (propellant - rest) / propellant;
        }
        parent.mass = parent.dry_mass + tank_total(parent);
    }
    const CartesianState parent_state = teme(state->epoch, r, v_parent);
    parent.redefine_orbit(parent_state);

    // The child starts at the same position and epoch with the parent's pre-separation velocity
    // plus dv, in TEME.
    const CartesianState child_state = teme(state->epoch, r, v + dv);
    Satellite child;
    child.id = child_id;
    child = std::move(child).with_cartesian_state(child_state);
    child.mass = child_mass;
    return SeparationEvent{parent.id, child_id, epoch, delta_v, ReferenceFrame::TEME, parent_state, child_state,
                           std::move(child)};
}

}  // namespace tarvelo::bodies
