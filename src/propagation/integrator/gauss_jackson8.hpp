#pragma once
// Gauss-Jackson 8: the eighth-order multistep integrator of the second-order equations of
// motion in ordinate form (Stormer-Cowell for positions, Adams-Bashforth-Moulton for
// velocities) over nine nodes, started by Dormand-Prince 5(4), with step halving and
// doubling and dense output inside the node window.
//
// References:
//   Berry, M. M., Healy, L. M., 2004, "Implementation of Gauss-Jackson integration for orbit
//   propagation", Journal of the Astronautical Sciences 52(3), 331-357 (the ordinate-form
//   coefficients, the sum-of-accelerations start-up and the corrector).
//   Dormand, J. R., Prince, P. J., 1980, "A family of embedded Runge-Kutta formulae", Journal
//   of Computational and Applied Mathematics 6(1), 19-26 (the start-up integrator).
#include <expected>

#include <Eigen/Core>

#include "propagation/integrator/integrator.hpp"

namespace tarvelo::propagation {

// The orbit-class step: 15 s for eccentric orbits (e >= 0.1), 240 s for near-circular orbits
// with a >= 30000 km, 30 s otherwise; never above the cap (a NaN cap is ignored).
[[nodiscard]] double gauss_jackson8_step_size(const Eigen::Vector3d& position, const Eigen::Vector3d& velocity,
                                              double cap);

// Nine nodes h apart from the start state (the first is the start state itself).
[[nodiscard]] std::expected<GaussJackson8History, PropagationError> gauss_jackson8_startup(
    const Integrator& integrator, const IntegrationState& start, const SatelliteProperties& properties,
    RunContext& context, const FiniteBurn* burn, double h);

struct GaussJackson8Step {
    bool accepted;        // false: the step changed and the history was rebuilt, nothing advanced
    double discrepancy;   // |r_corr - r_pred|, km
    double threshold;     // the discrepancy that halves the step, km
};

// One predict-evaluate-correct step (a second evaluation with Pece). A corrector far from its
// predictor halves h (down to h_min) and rebuilds the history instead of advancing. A node that
// would fall within a microsecond of `land_on` is placed on it.
[[nodiscard]] std::expected<GaussJackson8Step, PropagationError> gauss_jackson8_step(
    const Integrator& integrator, GaussJackson8History& history, double& h, const SatelliteProperties& properties,
    RunContext& context, double h_min, const FiniteBurn* burn,
    const time::ModifiedJulianDate* land_on = nullptr);

// Quintic Hermite interpolation between the two nodes that bracket the epoch; the head node
// when none does.
[[nodiscard]] std::expected<IntegrationState, PropagationError> gauss_jackson8_interpolate(
    const GaussJackson8History& history, const time::ModifiedJulianDate& epoch);

// The state dt seconds after the start, continuing the integrator's node history when the
// start lies in its window and goes its way; the new history replaces it on success. A powered
// run leaves no history.
[[nodiscard]] std::expected<IntegrationState, PropagationError> gauss_jackson8_propagate(
    Integrator& integrator, const IntegrationState& start, const SatelliteProperties& properties,
    RunContext& context, const FiniteBurn* burn, double dt);

}  // namespace tarvelo::propagation
