#pragma once
// A multi-stage launcher under the ideal rocket equation. Stages are bottom-first: stage 0
// burns first, and while a stage burns everything above it (at full wet mass) and the
// payload ride along as inert mass.
#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include "bodies/satellite/hardware.hpp"

namespace tarvelo::events {

struct LaunchVehicleError {
    enum class Kind { StageDryMass, TankPropellantMass, ThrusterSpecificImpulse, ThrusterThrust, NoStages, PayloadMass };
    Kind kind;
    double value = 0.0;  // the offending quantity; unused for NoStages

    [[nodiscard]] std::string message() const;
};

struct LaunchStage {
    std::vector<bodies::Tank> tanks;  // attachment order; their masses are the stage propellant
    bodies::Thruster thruster;
    double dry_mass = 0.0;  // kg

    // Refuses, in this order, a dry mass not finite and > 0, a tank mass not finite and >= 0,
    // an isp or a thrust not finite and > 0.
    [[nodiscard]] static std::expected<LaunchStage, LaunchVehicleError> make(double dry_mass,
                                                                             std::vector<bodies::Tank> tanks,
                                                                             bodies::Thruster thruster);

    [[nodiscard]] double propellant_mass() const noexcept;   // kg, tank masses in attachment order
    [[nodiscard]] double wet_mass() const noexcept;          // kg
    [[nodiscard]] double exhaust_velocity() const noexcept;  // km/s
    [[nodiscard]] double mass_flow_rate() const noexcept;    // kg/s
    // Single-burn delta-v, km/s: ln(wet / dry) * ve.
    [[nodiscard]] double delta_v() const noexcept;
};

struct LaunchVehicle {
    std::vector<LaunchStage> stages;  // bottom-first
    double payload_mass = 0.0;        // kg

    // Refuses an empty stack first, then a payload not finite and >= 0.
    [[nodiscard]] static std::expected<LaunchVehicle, LaunchVehicleError> make(std::vector<LaunchStage> stages,
                                                                               double payload_mass);

    [[nodiscard]] double dry_mass() const noexcept;  // kg, payload excluded
    [[nodiscard]] double wet_mass() const noexcept;  // kg, payload excluded
    // Wet mass of the stages above `index` plus the payload: the inert load while `index` burns.
    [[nodiscard]] double mass_above(std::size_t index) const noexcept;
    // Stacked delta-v of stage `index` (km/s); 0 past the top stage.
    [[nodiscard]] double stage_delta_v(std::size_t index) const noexcept;
    [[nodiscard]] double total_delta_v() const noexcept;
};

}  // namespace tarvelo::events
