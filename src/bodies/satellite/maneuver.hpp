#pragma once
// Manoeuvres flown by a satellite: impulsive velocity changes, finite burns of its thrusters
// drawing on its tanks, burn plans flown in epoch order, and the separation of a child.
// Each leaves the satellite defined by its new Cartesian state alone.
#include <array>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "bodies/satellite/satellite.hpp"

namespace tarvelo::bodies {

struct Maneuver {
    std::array<double, 3> direction{};  // any length
    double magnitude = 0.0;             // km/s
    ModifiedJulianDate epoch;           // burn centre
    frames::ReferenceFrame reference_frame = frames::ReferenceFrame::TEME;  // RIC rotates; others are TEME axes
};

struct ManeuverResult {
    CartesianState state;  // TEME, after the manoeuvre
    // Impulsive: the new state; finite: at burn start, at the manoeuvre epoch and at burn end.
    std::vector<CartesianState> burn_states;
    double fuel_consumed = 0.0;  // kg
    double duration = 0.0;       // s
};

struct TrialBurn {
    std::optional<std::string> thruster_id;  // absent: impulsive
    ModifiedJulianDate epoch;
    std::array<double, 3> delta_v{};  // km/s, TEME
};

struct TrialFlight {
    CartesianState arrival_state;
    std::vector<std::optional<ManeuverResult>> burn_results;  // the caller's order; none for a zero burn
    std::vector<double> burn_durations;                        // s, 0 without a result
    double fuel_consumed = 0.0;                                // kg
};

struct SeparationEvent {
    std::string parent_id;
    std::string child_id;
    ModifiedJulianDate epoch;
    std::array<double, 3> delta_v{};  // km/s, of the child
    frames::ReferenceFrame delta_v_frame = frames::ReferenceFrame::TEME;
    CartesianState parent_state_at_separation;
    CartesianState child_state_at_separation;
    Satellite child;
};

// The TEME state a burn at `epoch` starts from: the satellite's own source there, past a cache
// that follows it (whose cubic between knots is off by metres and up to a m/s in low orbit), so
// that a flight does not depend on whether the satellite was screened, and cached, before.
[[nodiscard]] std::expected<CartesianState, PropagationError> state_before_burn(Satellite& satellite,
                                                                                const ModifiedJulianDate& epoch);

// Impulsive without a thruster id; otherwise a finite burn of that thruster centred on the
// manoeuvre epoch, sized by the rocket equation. A failure leaves orbit, tanks and mass as
// they were.
[[nodiscard]] std::expected<ManeuverResult, PropagationError> execute_maneuver(
    Satellite& satellite, const Maneuver& maneuver, const std::optional<std::string>& thruster_id,
    bool skip_burn_states);

// Flies the non-zero burns earliest first, then answers the state at `arrival` in `frame`.
// Burns before a failing one stay applied.
[[nodiscard]] std::expected<TrialFlight, PropagationError> trial_flight(Satellite& satellite,
                                                                        const std::vector<TrialBurn>& burns,
                                                                        const ModifiedJulianDate& arrival,
                                                                        frames::ReferenceFrame frame,
                                                                        bool skip_burn_states);

// Splits off a child of `child_mass` kg leaving with the parent's velocity plus `delta_v`
// (TEME, km/s); the parent recoils so that momentum is conserved and loses the child's mass
// (from its structure first, then from its tanks in proportion).
[[nodiscard]] std::expected<SeparationEvent, PropagationError> separate(Satellite& parent,
                                                                        const ModifiedJulianDate& epoch,
                                                                        const std::array<double, 3>& delta_v,
                                                                        const std::string& child_id,
                                                                        double child_mass);

}  // namespace tarvelo::bodies
