/*
 * Validates and evaluates multi-stage launchers under the ideal rocket equation. LaunchStage::make
 * and LaunchVehicle::make are the checked constructors: each returns the first broken rule as a
 * LaunchVehicleError, whose message() prints the offending value. The mass and delta-v queries
 * then rely on those rules; a dry mass above zero is what keeps every logarithm finite. A stage's
 * own delta_v treats it alone. LaunchVehicle::stage_delta_v adds the inert load from mass_above,
 * so each stacked figure is smaller than the lone-stage figure for the same stage.
 */
#include "events/launch/launch_vehicle/launch_vehicle.hpp"

#include <cmath>

#include "common/constants.hpp"
#include "common/float_text.hpp"

namespace tarvelo::events {

std::string LaunchVehicleError::message() const {
    const std::string v = text::plain(value);
    switch (kind) {
        case Kind::StageDryMass: return "stage dry mass " + v + " kg is not finite and strictly positive";
        case Kind::TankPropellantMass: return "tank propellant mass " + v + " kg is not finite and non-negative";
        case Kind::ThrusterSpecificImpulse:
            return "thruster specific impulse " + v + " s is not finite and strictly positive";
        case Kind::ThrusterThrust: return "thruster thrust " + v + " N is not finite and strictly positive";
        case Kind::NoStages: return "launch vehicle must have at least one stage";
        case Kind::PayloadMass: return "payload mass " + v + " kg is not finite and non-negative";
    }
    // Reached only for a kind value outside the enumerators, and then the text is empty.
    return {};
}

namespace {

// Both tests reject NaN and infinities because those are not finite; zero passes only
// non_negative.
bool positive(double x) { return std::isfinite(x) && x > 0.0; }
bool non_negative(double x) { return std::isfinite(x) && x >= 0.0; }

}  // namespace

std::expected<LaunchStage, LaunchVehicleError> LaunchStage::make(double dry_mass, std::vector<bodies::Tank> tanks,
                                                                 bodies::Thruster thruster) {
    using K = LaunchVehicleError::Kind;
    if (!positive(dry_mass)) return std::unexpected(LaunchVehicleError{K::StageDryMass, dry_mass});
    // A stage with no tanks passes and has zero propellant.
    for (const auto& tank : tanks)
        if (!non_negative(tank.mass)) return std::unexpected(LaunchVehicleError{K::TankPropellantMass, tank.mass});
    if (!positive(thruster.isp)) return std::unexpected(LaunchVehicleError{K::ThrusterSpecificImpulse, thruster.isp});
    if (!positive(thruster.thrust)) return std::unexpected(LaunchVehicleError{K::ThrusterThrust, thruster.thrust});
    return LaunchStage{std::move(tanks), std::move(thruster), dry_mass};
}

double LaunchStage::propellant_mass() const noexcept {
    double p = 0.0;
    for (const auto& tank : tanks) p += tank.mass;
    return p;
}

double LaunchStage::wet_mass() const noexcept { return dry_mass + propellant_mass(); }

// The isp in seconds times standard gravity in km/s² gives km/s, the unit that delta_v uses.
double LaunchStage::exhaust_velocity() const noexcept { return thruster.isp * constants::G0_KM_S2; }

// Thrust in N over isp·g0 in m/s (N = kg·m/s²) gives kg/s, which is why the m/s² constant is used
// here.
double LaunchStage::mass_flow_rate() const noexcept { return thruster.thrust / (thruster.isp * constants::G0_M_S2); }

double LaunchStage::delta_v() const noexcept {
    // This is the stage alone, with no payload or upper stages. A zero propellant load gives ln 1
    // = 0.
    return std::log((dry_mass + propellant_mass()) / dry_mass) * exhaust_velocity();
}

std::expected<LaunchVehicle, LaunchVehicleError> LaunchVehicle::make(std::vector<LaunchStage> stages,
                                                                     double payload_mass) {
    using K = LaunchVehicleError::Kind;
    // The empty stack is checked first, so an empty stack with a bad payload reports NoStages with
    // value 0.
    if (stages.empty()) return std::unexpected(LaunchVehicleError{K::NoStages, 0.0});
    if (!non_negative(payload_mass)) return std::unexpected(LaunchVehicleError{K::PayloadMass, payload_mass});
    // The stages themselves are not checked again here.
    return LaunchVehicle{std::move(stages), payload_mass};
}

double LaunchVehicle::dry_mass() const noexcept {
    double m = 0.0;
    for (const auto& s : stages) m += s.dry_mass;
    return m;
}

double LaunchVehicle::wet_mass() const noexcept {
    double m = 0.0;
    for (const auto& s : stages) m += s.propellant_mass() + s.dry_mass;
    return m;
}

double LaunchVehicle::mass_above(std::size_t index) const noexcept {
    double above = 0.0;
    // Sums only stages with j > index; for the top stage the loop is empty and the result is just
    // the payload.
    for (std::size_t j = index + 1; j < stages.size(); ++j) above += stages[j].propellant_mass() + stages[j].dry_mass;
    return payload_mass + above;
}

double LaunchVehicle::stage_delta_v(std::size_t index) const noexcept {
    if (index >= stages.size()) return 0.0;
    const LaunchStage& s = stages[index];
    // Example: payload 100 kg, stage 0 with dry 1000 and propellant 9000, stage 1 with dry 200 and
    // propellant 800. For index 0, base = 1100, m0 = 11100, m1 = 2100, ratio ≈ 5.29. For index 1,
    // base = 100, m0 = 1100, m1 = 300, ratio ≈ 3.67.
    const double base = mass_above(index);
    const double m0 = base + (s.dry_mass + s.propellant_mass());
    const double m1 = base + s.dry_mass;
    // The exhaust velocity is formed inline the same way exhaust_velocity() forms it.
    return std::log(m0 / m1) * (s.thruster.isp * constants::G0_KM_S2);
}

double LaunchVehicle::total_delta_v() const noexcept {
    double total = 0.0;
    // Each term assumes the lower stages are already dropped and the higher ones still full.
    for (std::size_t i = 0; i < stages.size(); ++i) total += stage_delta_v(i);
    return total;
}

}  // namespace tarvelo::events
