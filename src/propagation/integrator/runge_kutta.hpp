#pragma once
// Runge-Kutta stepping: classical RK4 and adaptive Dormand-Prince 5(4) over macro steps, and
// the equations of motion with the finite-burn mass law that every method evaluates.
#include <expected>
#include <optional>

#include "propagation/integrator/integrator.hpp"

namespace tarvelo::propagation {

// Velocity and acceleration at a state; during a burn the force model sees the burning mass
// and the thrust is added.
[[nodiscard]] std::expected<StateDerivative, PropagationError> state_derivative(
    const Integrator& integrator, const IntegrationState& state, const SatelliteProperties& properties,
    RunContext& context, const FiniteBurn* burn);

// The state over a signed span dt, in macro steps of at most `step` seconds: one RK4 step each,
// or one adaptive Dormand-Prince 5(4) span each. Not for Gauss-Jackson 8.
[[nodiscard]] std::expected<IntegrationState, PropagationError> walk_fixed_step(
    const Integrator& integrator, IntegrationState state, const SatelliteProperties& properties,
    RunContext& context, const FiniteBurn* burn, double dt, double step);

struct DormandPrinceSpan {
    IntegrationState state;
    StateDerivative derivative;  // at the end: the next span's first stage
};

// Adaptive Dormand-Prince 5(4) over a signed span h, starting with a trial of the whole
// span; `carry` is the derivative at the state when known.
[[nodiscard]] std::expected<DormandPrinceSpan, PropagationError> dormand_prince54_span(
    const Integrator& integrator, const IntegrationState& state, const SatelliteProperties& properties,
    RunContext& context, const FiniteBurn* burn, double h, double atol, double rtol,
    const std::optional<StateDerivative>& carry);

// Height (km) of a position above the decay ellipsoid (6378.135 km, WGS-84 flattening), along
// its radius; the position Earth-fixed or in a frame of date (the ellipsoid is symmetric about
// the pole, which such frames share within polar motion).
[[nodiscard]] double decay_altitude(const Eigen::Vector3d& position);

// SatelliteEscaped for a position or velocity that is not finite, naming the epoch.
[[nodiscard]] std::optional<PropagationError> non_finite_state_error(const IntegrationState& state);

// What ends a run at an accepted step (TEME): SatelliteDecayed for a state below the surface;
// SatelliteEscaped for a state that is not finite or, unpowered within the atmosphere, gained
// orbital energy that only a run away from the forces can give (drag only removes energy; the
// Earth's field moves the Keplerian energy by well under 1 km^2/s^2, the Sun and Moon by far
// less there). A run that breaks down from below 100 km is re-entering: SatelliteDecayed.
[[nodiscard]] std::optional<PropagationError> accepted_step_error(const IntegrationState& before,
                                                                  const IntegrationState& after, bool powered);

// Why an adaptive step collapsed: SatelliteDecayed below the ellipsoid, else InvalidStepSize.
[[nodiscard]] PropagationError adaptive_step_collapse_error(const IntegrationState& state, RunContext& context,
                                                            double step);

}  // namespace tarvelo::propagation
