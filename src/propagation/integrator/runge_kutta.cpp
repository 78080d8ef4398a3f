/*
 * Holds the equations of motion, the fixed-step and Dormand-Prince integrators used when
 * Gauss-Jackson 8 is not selected, and the guards that stop a run. state_derivative adds thrust to
 * the force model and lowers the mass during a burn. walk_fixed_step cuts a span into pieces of
 * the configured step. Each piece takes either one classic fourth-order Runge-Kutta step or a call
 * to dormand_prince54_span, which subdivides it adaptively and carries its last derivative on.
 * Every accepted step passes through accepted_step_error, which turns a surface crossing, a
 * non-finite state or an unpowered energy jump near the Earth into a decay or escape error.
 */
#include "propagation/integrator/runge_kutta.hpp"

#include <array>
#include <cassert>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "common/constants.hpp"
#include "common/float_text.hpp"
#include "parallel/long_call.hpp"
#include "propagation/integrator/force_model.hpp"

namespace tarvelo::propagation {

using Eigen::Vector3d;

namespace {

// Dormand & Prince, "A family of embedded Runge-Kutta formulae", J. Comp. Appl. Math. 6 (1980):
// the 5(4) pair; the fifth-order solution is carried and its last stage is first-same-as-last.
constexpr std::array<double, 7> DP_C{0.0, 1.0 / 5.0, 3.0 / 10.0, 4.0 / 5.0, 8.0 / 9.0, 1.0, 1.0};
// Row i holds the weights of the earlier stages for stage i. The last row equals the fifth-order
// weights, so the seventh stage is evaluated at the new solution itself.
constexpr double DP_A[7][6] = {
    {},
    {1.0 / 5.0},
    {3.0 / 40.0, 9.0 / 40.0},
    {44.0 / 45.0, -56.0 / 15.0, 32.0 / 9.0},
    {19372.0 / 6561.0, -25360.0 / 2187.0, 64448.0 / 6561.0, -212.0 / 729.0},
    {9017.0 / 3168.0, -355.0 / 33.0, 46732.0 / 5247.0, 49.0 / 176.0, -5103.0 / 18656.0},
    {35.0 / 384.0, 0.0, 500.0 / 1113.0, 125.0 / 192.0, -2187.0 / 6784.0, 11.0 / 84.0},
};
// Fifth- minus fourth-order weights.
constexpr std::array<double, 7> DP_E{71.0 / 57600.0,     0.0,          -71.0 / 16695.0, 71.0 / 1920.0,
                                     -17253.0 / 339200.0, 22.0 / 525.0, -1.0 / 40.0};
// Caps the trial steps in one span, accepted or rejected, before the run is treated as a collapse.
constexpr int DP_MAX_ATTEMPTS = 10000;
// A remaining span below this counts as finished.
constexpr double SPAN_DONE = 1e-12;      // s
// A proposed step below a nanosecond is treated as a collapse.
constexpr double COLLAPSED_STEP = 1e-9;  // s
constexpr double ROUNDING_REMNANT = 1e-9;  // s, below the epochs' nanosecond

// The SGP4 decay radius, against which a collapsed step is judged.
constexpr double DECAY_RADIUS = 6378.135;
constexpr double DECAY_E2 = 0.0066943799901413165;
// Within this radius (the force model's default atmosphere) nothing but thrust adds orbital
// energy: the Earth's field exchanges at most about 0.1 km^2/s^2 of Keplerian energy with its
// potential (J2 at the surface), the Sun and Moon 1e-5; a larger rise in one step is a run away.
constexpr double ENERGY_GUARD_RADIUS = 8878.0;  // km
constexpr double ENERGY_RISE_LIMIT = 1.0;       // km^2/s^2
// Below this geodetic altitude (the Karman line) drag brings any body down within a revolution.
constexpr double REENTRY_ALTITUDE = 100.0;  // km

// Returns y plus h times the weighted sum of the first `stages` slopes, for both position and
// velocity, with the epoch advanced by c·h.
IntegrationState stage_state(const IntegrationState& y, const double* a, const StateDerivative* k, int stages,
                             double h, double c) {
    Vector3d dr = Vector3d::Zero(), dv = Vector3d::Zero();
    for (int j = 0; j < stages; ++j) {
        dr += a[j] * k[j].velocity;
        dv += a[j] * k[j].acceleration;
    }
    return {y.position + h * dr, y.velocity + h * dv, advance_epoch(y.epoch, c * h)};
}

// fmax returns the other operand when one is NaN, so one NaN magnitude does not spoil the scale.
double max_ignoring_nan(double a, double b) { return std::fmax(a, b); }

// The largest scaled error component, NaN components skipped.
double error_norm(const IntegrationState& y, const IntegrationState& y_new, const std::array<StateDerivative, 7>& k,
                  double step, double atol, double rtol) {
    Vector3d er = Vector3d::Zero(), ev = Vector3d::Zero();
    for (int j = 0; j < 7; ++j) {
        // er and ev weight the stage slopes by the fifth-minus-fourth differences; times the step
        // they estimate the local error.
        er += DP_E[j] * k[j].velocity;
        ev += DP_E[j] * k[j].acceleration;
    }
    double err = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double pairs[2][3] = {{er[i], y.position[i], y_new.position[i]}, {ev[i], y.velocity[i], y_new.velocity[i]}};
        for (const auto& p : pairs) {
            const double e =
                std::abs(step * p[0]) / (atol + rtol * max_ignoring_nan(std::abs(p[1]), std::abs(p[2])));
            if (!std::isnan(e) && e > err) err = e;
        }
    }
    return err;
}

double kepler_energy(const IntegrationState& s) {
    // Two-body specific energy: half the squared speed minus mu over the radius.
    return s.velocity.squaredNorm() / 2.0 - constants::EGM96_MU / s.position.norm();
}

std::string vector_text(const Vector3d& v) { return fmt::format("[{}, {}, {}]", v.x(), v.y(), v.z()); }

std::string exponent_text(double value) {
    char buffer[64];
    // Scientific notation keeps a collapsed step such as 1e-10 s readable; 64 characters hold any
    // double.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
    return {buffer, end};
}

}  // namespace

std::expected<StateDerivative, PropagationError> state_derivative(const Integrator& integrator,
                                                                  const IntegrationState& state,
                                                                  const SatelliteProperties& properties,
                                                                  RunContext& context, const FiniteBurn* burn) {
    double mass = properties.mass;
    if (burn != nullptr) {
        // The time since ignition sets the mass the burn has left; a failed time difference is
        // returned as the error.
        const auto elapsed = seconds_between(burn->start_epoch, state.epoch);
        if (!elapsed) return std::unexpected(elapsed.error());
        mass = burn->mass_after(*elapsed);
    }
    // The force model receives the burn-reduced mass rather than the dry property value.
    auto acc = force_model_acceleration(integrator.settings(), state.epoch, state.position, state.velocity,
                                        properties, mass, context);
    if (!acc) return std::unexpected(acc.error());
    // Thrust is added after the force model, so a failed force evaluation never reaches it.
    if (burn != nullptr) *acc += thrust_acceleration(*burn, state.epoch, state.position, state.velocity);
    return StateDerivative{state.velocity, *acc};
}

std::expected<DormandPrinceSpan, PropagationError> dormand_prince54_span(
    const Integrator& integrator, const IntegrationState& start, const SatelliteProperties& properties,
    RunContext& context, const FiniteBurn* burn, double h, double atol, double rtol,
    const std::optional<StateDerivative>& carry) {
    IntegrationState state = start;
    std::array<StateDerivative, 7> k;
    // A derivative carried from the previous span's last stage stands in for the first evaluation.
    if (carry) {
        k[0] = *carry;
    } else {
        auto d = state_derivative(integrator, state, properties, context, burn);
        if (!d) return std::unexpected(d.error());
        k[0] = *d;
    }
    // remaining is a magnitude; the direction comes from the sign of h through copysign.
    double remaining = std::abs(h);
    double trial = h;
    for (int attempts = DP_MAX_ATTEMPTS;; --attempts) {
        if (remaining <= SPAN_DONE) return DormandPrinceSpan{state, k[0]};
        if (attempts == 0) return std::unexpected(adaptive_step_collapse_error(state, context, trial));
        // A step cut short to land on the span's end says nothing about the step the error allows.
        const bool clipped = remaining < std::abs(trial);
        // Example: with 30 s remaining and a 100 s trial, the step is clipped to 30 s in the
        // direction of h.
        const double step = clipped ? std::copysign(remaining, h) : trial;
        IntegrationState y_new;
        for (int i = 1; i < 7; ++i) {
            // After this loop y_new is the seventh-stage state, which by the last row of DP_A is
            // the fifth-order solution, and k[6] is its derivative.
            y_new = stage_state(state, DP_A[i], k.data(), i, step, DP_C[i]);
            auto d = state_derivative(integrator, y_new, properties, context, burn);
            if (!d) return std::unexpected(d.error());
            k[i] = *d;
        }
        const double err = error_norm(state, y_new, k, step, atol, rtol);
        const bool accepted = err <= 1.0;
        if (accepted) {
            // The guard can still stop an accepted step on decay or runaway; a burn turns off its
            // energy check.
            if (auto stop = accepted_step_error(state, y_new, burn != nullptr))
                return std::unexpected(std::move(*stop));
            state = y_new;
            // The derivative at the new state becomes the next step's first stage, saving one
            // force evaluation.
            k[0] = k[6];
            remaining -= std::abs(step);
            if (remaining <= SPAN_DONE) return DormandPrinceSpan{state, k[0]};
        }
        const double factor =
            err <= 2.220446049250313e-16 ? 2.0 : std::clamp(0.9 * std::pow(err, -0.2), 0.2, 5.0);
        // After an accepted short landing step the controller's earlier step still stands.
        const double proposed = step * factor;
        trial = accepted && clipped && std::abs(proposed) < std::abs(trial) ? trial : proposed;
        // A step shrunk below a nanosecond ends the span as a collapse, reported as a decay if the
        // state lies below the surface.
        if (std::abs(trial) < COLLAPSED_STEP) return std::unexpected(adaptive_step_collapse_error(state, context, trial));
    }
}

std::expected<IntegrationState, PropagationError> walk_fixed_step(const Integrator& integrator,
                                                                  IntegrationState state,
                                                                  const SatelliteProperties& properties,
                                                                  RunContext& context, const FiniteBurn* burn,
                                                                  double dt, double step) {
    const IntegratorSettings& s = integrator.settings();
    assert(s.integrator_type != IntegratorType::GaussJackson8 &&
           "internal error: entered unreachable code: GaussJackson8 uses gauss_jackson8_propagate, not walk_fixed_step");
    // The sign of dt sets the direction; step is used only as a magnitude.
    const double dir = dt < 0.0 ? -1.0 : 1.0;
    double remaining = dt;
    std::optional<StateDerivative> carry;
    while (std::abs(remaining) > SPAN_DONE) {
        parallel::checkpoint();  // a long call stops at the next step
        // Epochs are whole nanoseconds: what is left over after the last full step is rounding in
        // the span's seconds, not a step of its own, and goes with that last step.
        const double h = (std::abs(remaining) <= step + ROUNDING_REMNANT ? std::abs(remaining) : step) * dir;
        if (s.integrator_type == IntegratorType::DormandPrince54) {
            // Each piece gets its own adaptive substeps, and the carried derivative lets the next
            // piece skip its first evaluation.
            auto span = dormand_prince54_span(integrator, state, properties, context, burn, h, s.absolute_tolerance,
                                              s.relative_tolerance, carry);
            if (!span) return std::unexpected(span.error());
            state = span->state;
            carry = span->derivative;
        } else {
            const auto derivative = [&](const IntegrationState& y) {
                return state_derivative(integrator, y, properties, context, burn);
            };
            const auto k1 = derivative(state);
            if (!k1) return std::unexpected(k1.error());
            // Classic fourth-order Runge-Kutta: two midpoint slopes and one endpoint slope,
            // weighted 1, 2, 2, 1 over 6.
            const auto mid = advance_epoch(state.epoch, h / 2.0);
            const auto k2 = derivative({state.position + h / 2.0 * k1->velocity,
                                        state.velocity + h / 2.0 * k1->acceleration, mid});
            if (!k2) return std::unexpected(k2.error());
            const auto k3 = derivative({state.position + h / 2.0 * k2->velocity,
                                        state.velocity + h / 2.0 * k2->acceleration, mid});
            if (!k3) return std::unexpected(k3.error());
            const auto end = advance_epoch(state.epoch, h);
            const auto k4 = derivative({state.position + h * k3->velocity, state.velocity + h * k3->acceleration, end});
            if (!k4) return std::unexpected(k4.error());
            // The state before the step is kept for the guard's energy and re-entry checks.
            const IntegrationState before = state;
            state.position += h / 6.0 * (k1->velocity + 2.0 * k2->velocity + 2.0 * k3->velocity + k4->velocity);
            state.velocity +=
                h / 6.0 * (k1->acceleration + 2.0 * k2->acceleration + 2.0 * k3->acceleration + k4->acceleration);
            state.epoch = end;
            if (auto stop = accepted_step_error(before, state, burn != nullptr))
                return std::unexpected(std::move(*stop));
        }
        // For the adaptive branch the piece h is taken as fully covered once its span returns.
        remaining -= h;
    }
    return state;
}

double decay_altitude(const Vector3d& r) {
    const double r2 = r.squaredNorm();
    // At the origin the altitude is minus the radius, which avoids dividing by zero.
    if (r2 == 0.0) return -DECAY_RADIUS;
    const double norm = std::sqrt(r2);
    const double s = r.z() / norm;
    // Subtracts the surface radius at the sine s of the position's geocentric latitude. At the
    // equator (s 0) that radius is DECAY_RADIUS; at a pole it is DECAY_RADIUS·sqrt(1−DECAY_E2).
    return norm - DECAY_RADIUS * std::sqrt((1.0 - DECAY_E2) / (1.0 - DECAY_E2 * (1.0 - s * s)));
}

std::optional<PropagationError> non_finite_state_error(const IntegrationState& state) {
    // Any NaN or infinity in position or velocity counts, and the message labels the state with
    // its epoch.
    if (state.position.allFinite() && state.velocity.allFinite()) return std::nullopt;
    return PropagationError::with_text(
        PropagationErrorKind::SatelliteEscaped,
        fmt::format("integrator produced a non-finite state at {}: position {} km, velocity {} km/s",
                    reported_epoch(state.epoch), vector_text(state.position), vector_text(state.velocity)));
}

std::optional<PropagationError> accepted_step_error(const IntegrationState& before, const IntegrationState& after,
                                                    bool powered) {
    // No point of the ellipsoid lies beyond its equatorial radius.
    if (after.position.squaredNorm() < DECAY_RADIUS * DECAY_RADIUS) {
        // The geodetic altitude is computed only inside the equatorial radius, which spares the
        // square roots on most steps.
        const double altitude = decay_altitude(after.position);
        if (altitude < 0.0)
            return PropagationError::with_text(
                PropagationErrorKind::SatelliteDecayed,
                fmt::format("integrator reached a decayed state: geodetic altitude {:.3f} km at {} is below the SGP4 "
                            "decay threshold (one Earth radius, {} km)",
                            altitude, reported_epoch(after.epoch), text::plain(DECAY_RADIUS)));
    }
    auto ran_away = non_finite_state_error(after);
    // The energy check runs only without thrust and only when the step starts inside the guard
    // radius.
    if (!ran_away && !powered && before.position.squaredNorm() < ENERGY_GUARD_RADIUS * ENERGY_GUARD_RADIUS) {
        const double from = kepler_energy(before);
        const double to = kepler_energy(after);
        // Example: a step from −30.0 to −28.5 km^2/s^2 rises by 1.5 and trips the limit.
        if (to - from > ENERGY_RISE_LIMIT)
            ran_away = PropagationError::with_text(
                PropagationErrorKind::SatelliteEscaped,
                fmt::format("integrator state gained orbital energy inside the atmosphere at {}: specific energy "
                            "rose from {:.3f} to {:.3f} km^2/s^2 in one step",
                            reported_epoch(after.epoch), from, to));
    }
    if (!ran_away) return std::nullopt;
    // A fixed step breaks down in the dense air of a re-entry before the body reaches the
    // ground: that is the end of a decay, not an escape.
    const double altitude = decay_altitude(before.position);
    // Example: a breakdown starting at 80 km becomes SatelliteDecayed, with the runaway text
    // appended; one starting at 300 km stays an escape.
    if (altitude < REENTRY_ALTITUDE)
        return PropagationError::with_text(
            PropagationErrorKind::SatelliteDecayed,
            fmt::format("integrator reached a decayed state: geodetic altitude {:.3f} km at {} is below the {} km "
                        "where no orbit lasts, and the next step broke down: {}",
                        altitude, reported_epoch(before.epoch), text::plain(REENTRY_ALTITUDE), ran_away->text()));
    return ran_away;
}

PropagationError adaptive_step_collapse_error(const IntegrationState& state, RunContext& context, double step) {
    double altitude;
    // When the rotation is available the position is first turned into body-fixed axes; otherwise
    // a spherical altitude is used.
    if (const auto rotation = body_fixed_rotation(state.epoch, context)) {
        altitude = decay_altitude(rotation->m * state.position);
    } else {
        altitude = state.position.norm() - DECAY_RADIUS;
    }
    if (altitude < 0.0)
        return PropagationError::with_text(
            PropagationErrorKind::SatelliteDecayed,
            fmt::format("integrator adaptive step collapsed at a decayed state: geodetic altitude {:.3f} km at {} is "
                        "below the SGP4 decay threshold (one Earth radius, {} km); collapsed step {} s",
                        altitude, reported_epoch(state.epoch), text::plain(DECAY_RADIUS), exponent_text(step)));
    // Above the surface a collapse is reported as an invalid step size that carries the collapsed
    // step.
    return PropagationError::invalid_step_size(step);
}

}  // namespace tarvelo::propagation
