/*
 * Integrates orbits with Gauss-Jackson 8 over a ring of nine nodes, in which head marks the newest
 * slot and each accepted step overwrites the oldest. gauss_jackson8_propagate picks a step from
 * the orbit's energy and eccentricity. It then either resumes the integrator's stored history,
 * when the start lies in its window and its spacing runs the same way, or seeds nine nodes with
 * tightened Dormand-Prince spans. From there it calls gauss_jackson8_step until the target falls
 * inside the node window, and interpolates there. A step halves its spacing and rebuilds the
 * history when the predictor and corrector disagree, and four quiet steps double it through a
 * fresh start-up. gauss_jackson8_states emits every node instead of interpolating.
 */
#include "propagation/integrator/gauss_jackson8.hpp"

#include <Eigen/Geometry>
#include <algorithm>
#include <array>
#include <cmath>

#include "bodies/earth_model.hpp"
#include "math/hermite.hpp"
#include "parallel/long_call.hpp"
#include "propagation/integrator/runge_kutta.hpp"

namespace tarvelo::propagation {

using Eigen::Vector3d;

namespace {

// Ordinate weights, newest ordinate first, of the backward-difference formulas truncated after
// the eighth difference (Adams-Bashforth after the seventh): Stormer on a(n)..a(n-8), Cowell
// and Adams-Moulton on a(n+1)..a(n-7), Adams-Bashforth on a(n)..a(n-7). Each set sums to 1.
constexpr std::array<double, 9> STORMER{
    5537111.0 / 3628800.0, -2302297.0 / 907200.0, 5347667.0 / 907200.0, -7830799.0 / 907200.0, 616621.0 / 72576.0,
    -5083159.0 / 907200.0, 2161547.0 / 907200.0,  -537217.0 / 907200.0, 33953.0 / 518400.0};
// Applied with the fresh predicted acceleration as the newest ordinate, followed by
// back(0)..back(7).
constexpr std::array<double, 9> COWELL{
    33953.0 / 518400.0,   424759.0 / 453600.0,  -81629.0 / 453600.0, 11143.0 / 28350.0,    -27533.0 / 72576.0,
    110563.0 / 453600.0, -23017.0 / 226800.0, 5627.0 / 226800.0,   -9829.0 / 3628800.0};
constexpr std::array<double, 8> ADAMS_BASHFORTH{16083.0 / 4480.0,    -1152169.0 / 120960.0, 242653.0 / 13440.0,
                                                -296053.0 / 13440.0, 2102243.0 / 120960.0,  -115747.0 / 13440.0,
                                                32863.0 / 13440.0,   -5257.0 / 17280.0};
constexpr std::array<double, 9> ADAMS_MOULTON{
    1070017.0 / 3628800.0, 2233547.0 / 1814400.0, -2302297.0 / 1814400.0, 2797679.0 / 1814400.0, -31457.0 / 22680.0,
    1573169.0 / 1814400.0, -645607.0 / 1814400.0, 156437.0 / 1814400.0,   -33953.0 / 3628800.0};

// The start-up spans run at one hundredth of the integrator's tolerances, because every later node
// is built on these nine.
constexpr double STARTUP_TOLERANCE_SCALE = 0.01;
// The threshold scales with the orbit: at |r| = 7000 km it is 7e-4 km, about 0.7 m.
constexpr double DISCREPANCY_LIMIT = 1e-7;     // of |r|: the corrector moved too far, halve
constexpr double QUIET_RATIO = 7.5886e-4;      // discrepancy / limit below which a step is quiet
// Only consecutive accepted quiet steps count; a rejection or a louder step resets the run.
constexpr int QUIET_STEPS_TO_DOUBLE = 4;
constexpr double GJ8_SAME_INSTANT = 1e-9;          // s
// Node epochs are rounded to the nanosecond at every step: over a few thousand steps they drift
// from the nominal grid by up to microseconds, and a burn's last node would otherwise land just
// past its cut-off, where the thrust is off.
constexpr double LANDING_TOLERANCE = 1e-6;  // s

// Takes only the acceleration of the full state derivative, which is all the multistep formulas
// use.
std::expected<void, PropagationError> acceleration_at(const Integrator& integrator, const IntegrationState& state,
                                                        const SatelliteProperties& properties, RunContext& context,
                                                        const FiniteBurn* burn, Vector3d& out) {
    auto d = state_derivative(integrator, state, properties, context, burn);
    if (!d) return std::unexpected(d.error());
    out = d->acceleration;
    return {};
}

// Whether the epoch lies in the node window, ends included within a nanosecond, in the
// window's direction.
std::expected<bool, PropagationError> in_window(const GaussJackson8History& history,
                                                const time::ModifiedJulianDate& epoch, bool forward) {
    // back(0) is the newest node and back(8) the oldest. A backward window has its newest epoch
    // lowest, so the bounds swap.
    const auto& newest = history.back(0).epoch;
    const auto& oldest = history.back(8).epoch;
    const auto& low = forward ? oldest : newest;
    const auto& high = forward ? newest : oldest;
    const auto above_low = seconds_between(low, epoch);
    if (!above_low) return std::unexpected(above_low.error());
    const auto below_high = seconds_between(epoch, high);
    if (!below_high) return std::unexpected(below_high.error());
    // Both ends are allowed a nanosecond of slack, so a target that lands on a node after
    // nanosecond rounding still counts as inside.
    return *above_low >= -GJ8_SAME_INSTANT && *below_high >= -GJ8_SAME_INSTANT;
}

// Nodes 0..count of a start-up: the start state, then `count` Dormand-Prince spans of h under
// the start-up tolerances.
std::expected<void, PropagationError> startup_nodes(const Integrator& integrator, const IntegrationState& start,
                                                    const SatelliteProperties& properties, RunContext& context,
                                                    const FiniteBurn* burn, double h, std::size_t count,
                                                    std::array<GaussJackson8Node, 9>& nodes) {
    const double atol = STARTUP_TOLERANCE_SCALE * integrator.settings().absolute_tolerance;
    const double rtol = STARTUP_TOLERANCE_SCALE * integrator.settings().relative_tolerance;
    auto first = state_derivative(integrator, start, properties, context, burn);
    if (!first) return std::unexpected(first.error());
    nodes[0] = {start.epoch, first->acceleration, start.position, start.velocity};
    IntegrationState state = start;
    // The derivative at each span's end is handed to the next span as its starting derivative.
    std::optional<StateDerivative> carry = *first;
    for (std::size_t k = 1; k <= count; ++k) {
        auto span = dormand_prince54_span(integrator, state, properties, context, burn, h, atol, rtol, carry);
        if (!span) return std::unexpected(span.error());
        state = span->state;
        carry = span->derivative;
        // Each node keeps its acceleration as well as its state, because both the multistep sums
        // and the Hermite interpolation need it.
        nodes[k] = {state.epoch, span->derivative.acceleration, state.position, state.velocity};
    }
    return {};
}

}  // namespace

// Eccentricity comes from e^2 = 1 + 2 E h^2 / mu^2, clamped at 0 against rounding. The semi-major
// axis -mu / (2E) chooses the long step. For example, a circular orbit at r = 42164 km has e ≈ 0
// and a ≈ 42164 km, giving 240 s. A 7000 km circle gives 30 s, and any orbit with e >= 0.1,
// hyperbolic ones included, gives 15 s.
double gauss_jackson8_step_size(const Vector3d& r, const Vector3d& v, double cap) {
    const double mu = bodies::egm_96().mu;
    const double energy = v.squaredNorm() / 2.0 - mu / r.norm();
    const double h2 = r.cross(v).squaredNorm();
    const double e = std::sqrt(std::max(0.0, 1.0 + 2.0 * energy * h2 / (mu * mu)));
    double class_step = 30.0;
    if (e >= 0.1) class_step = 15.0;
    else if (-mu / (2.0 * energy) >= 30000.0) class_step = 240.0;
    return std::isnan(cap) ? class_step : std::min(cap, class_step);
}

std::expected<GaussJackson8History, PropagationError> gauss_jackson8_startup(const Integrator& integrator,
                                                                             const IntegrationState& start,
                                                                             const SatelliteProperties& properties,
                                                                             RunContext& context,
                                                                             const FiniteBurn* burn, double h) {
    // The start-up fills nodes[0..8] from oldest to newest, so head 8 makes nodes[8] the newest,
    // back(0).
    GaussJackson8History history;
    if (auto ok = startup_nodes(integrator, start, properties, context, burn, h, 8, history.nodes); !ok)
        return std::unexpected(ok.error());
    history.head = 8;
    return history;
}

std::expected<IntegrationState, PropagationError> gauss_jackson8_interpolate(const GaussJackson8History& history,
                                                                             const time::ModifiedJulianDate& epoch) {
    // Intervals are scanned from the newest backwards. s is the epoch's fraction of the interval,
    // so epoch 12 s past an older node in a 30 s interval gives s = 0.4. The clamp keeps the slack
    // at either end from extrapolating.
    for (std::size_t j = 0; j < 8; ++j) {
        const GaussJackson8Node& newer = history.back(j);
        const GaussJackson8Node& older = history.back(j + 1);
        const auto interval = seconds_between(older.epoch, newer.epoch);
        if (!interval) return std::unexpected(interval.error());
        const auto offset = seconds_between(older.epoch, epoch);
        if (!offset) return std::unexpected(offset.error());
        const double s = *offset / *interval;
        if (s >= -GJ8_SAME_INSTANT && s <= 1.0 + GJ8_SAME_INSTANT) {
            const auto [r, v] = math::quintic_hermite({older.position, older.velocity, older.acceleration},
                                                      {newer.position, newer.velocity, newer.acceleration},
                                                      *interval, std::clamp(s, 0.0, 1.0));
            return IntegrationState{r, v, epoch};
        }
    }
    // When no interval brackets the epoch, the head's position and velocity are returned unchanged
    // but stamped with the requested epoch.
    const GaussJackson8Node& head = history.back(0);
    return IntegrationState{head.position, head.velocity, epoch};
}

std::expected<GaussJackson8Step, PropagationError> gauss_jackson8_step(const Integrator& integrator,
                                                                       GaussJackson8History& history, double& h,
                                                                       const SatelliteProperties& properties,
                                                                       RunContext& context, double h_min,
                                                                       const FiniteBurn* burn,
                                                                       const time::ModifiedJulianDate* land_on) {
    const GaussJackson8Node& n0 = history.back(0);
    const GaussJackson8Node& n1 = history.back(1);
    // Under a burn, a node within a microsecond of the target is snapped onto it, so the last node
    // does not fall just past the cut-off.
    time::ModifiedJulianDate t_next = advance_epoch(n0.epoch, h);
    if (land_on != nullptr) {
        const auto off = seconds_between(*land_on, t_next);
        if (!off) return std::unexpected(off.error());
        if (std::abs(*off) <= LANDING_TOLERANCE) t_next = *land_on;
    }
    const double h2 = h * h;

    Vector3d sum_st = Vector3d::Zero(), sum_ab = Vector3d::Zero();
    for (std::size_t j = 0; j < 9; ++j) sum_st += STORMER[j] * history.back(j).acceleration;
    for (std::size_t j = 0; j < 8; ++j) sum_ab += ADAMS_BASHFORTH[j] * history.back(j).acceleration;
    // Stormer predictor for the position: r(n+1) = 2 r(n) - r(n-1) + h^2 times the weighted
    // accelerations a(n)..a(n-8). The velocity uses Adams-Bashforth on a(n)..a(n-7).
    const Vector3d r_pred = 2.0 * n0.position - n1.position + h2 * sum_st;
    const Vector3d v_pred = n0.velocity + h * sum_ab;

    Vector3d a_pred;
    if (auto ok = acceleration_at(integrator, {r_pred, v_pred, t_next}, properties, context, burn, a_pred); !ok)
        return std::unexpected(ok.error());

    // The corrector replaces the oldest ordinate with the acceleration at the predicted state.
    // Cowell and Adams-Moulton then both weigh a(n+1)..a(n-7).
    Vector3d sum_co = COWELL[0] * a_pred, sum_am = ADAMS_MOULTON[0] * a_pred;
    for (std::size_t j = 1; j < 9; ++j) {
        sum_co += COWELL[j] * history.back(j - 1).acceleration;
        sum_am += ADAMS_MOULTON[j] * history.back(j - 1).acceleration;
    }
    const Vector3d r_corr = 2.0 * n0.position - n1.position + h2 * sum_co;
    const Vector3d v_corr = n0.velocity + h * sum_am;

    // Outside Pece, the stored node keeps the acceleration of the predicted state, which saves one
    // evaluation per step.
    Vector3d a_node = a_pred;
    if (integrator.corrector_form() == CorrectorForm::Pece) {
        if (auto ok = acceleration_at(integrator, {r_corr, v_corr, t_next}, properties, context, burn, a_node); !ok)
            return std::unexpected(ok.error());
    }

    const double discrepancy = (r_corr - r_pred).norm();
    const double threshold = DISCREPANCY_LIMIT * r_corr.norm();
    // Once |h| is down to h_min, a large discrepancy no longer rejects: the step is accepted so
    // the run keeps moving.
    if (discrepancy > threshold && std::abs(h) > h_min) {
        // Halving clamps at h_min with h's sign. For example, h = 30 gives 15, while h = 1.5 with
        // h_min = 1 gives 1.
        const double halved = std::copysign(std::max(h_min, std::abs(h) / 2.0), h);
        // Only an exact half spacing can be rebuilt from the old window. Eight half steps back
        // cover 4h, well inside the 8h that the old nodes span. Any other spacing restarts with
        // Dormand-Prince from the head.
        if (std::abs(halved - h / 2.0) <= 1e-12 * std::abs(h)) {
            // Rebuild backwards from the head at the half spacing, from the old nodes.
            GaussJackson8History rebuilt;
            rebuilt.nodes[8] = n0;
            for (std::size_t k = 1; k < 9; ++k) {
                const auto epoch = advance_epoch(n0.epoch, -static_cast<double>(k) * halved);
                // The old history is still in place here, so the new nodes come from interpolating
                // it. It is replaced only after all eight are built.
                auto state = gauss_jackson8_interpolate(history, epoch);
                if (!state) return std::unexpected(state.error());
                GaussJackson8Node& node = rebuilt.nodes[8 - k];
                node = {epoch, Vector3d::Zero(), state->position, state->velocity};
                // Accelerations are evaluated again at the interpolated states, so the multistep
                // sums see true force values and not interpolated ones.
                if (auto ok = acceleration_at(integrator, *state, properties, context, burn, node.acceleration); !ok)
                    return std::unexpected(ok.error());
            }
            rebuilt.head = 8;
            history = rebuilt;
        } else {
            auto fresh = gauss_jackson8_startup(integrator, {n0.position, n0.velocity, n0.epoch}, properties, context,
                                                burn, halved);
            if (!fresh) return std::unexpected(fresh.error());
            history = *fresh;
        }
        // h is changed through the reference, so the caller's next step uses the new spacing.
        h = halved;
        return GaussJackson8Step{false, discrepancy, threshold};
    }

    const IntegrationState before{n0.position, n0.velocity, n0.epoch};
    // The check may end the run with an error. In that case the history is left exactly as it was.
    if (auto stop = accepted_step_error(before, {r_corr, v_corr, t_next}, burn != nullptr))
        return std::unexpected(std::move(*stop));
    // Advancing head overwrites the oldest node in the ring.
    history.head = (history.head + 1) % 9;
    history.nodes[history.head] = {t_next, a_node, r_corr, v_corr};
    return GaussJackson8Step{true, discrepancy, threshold};
}

std::expected<IntegrationState, PropagationError> gauss_jackson8_propagate(Integrator& integrator,
                                                                           const IntegrationState& start,
                                                                           const SatelliteProperties& properties,
                                                                           RunContext& context,
                                                                           const FiniteBurn* burn, double dt) {
    // dt = 0 (and NaN) count as forward.
    const bool forward = !(dt < 0.0);
    const double dir = forward ? 1.0 : -1.0;
    const time::ModifiedJulianDate target = advance_epoch(start.epoch, dt);
    const double cap = std::abs(integrator.settings().step_size);
    const double h_class = gauss_jackson8_step_size(start.position, start.velocity, cap);
    // With a 60 s cap the floor is 1 s; with a 240 s cap it is 3.75 s.
    const double h_min = std::max(cap / 64.0, 1.0);
    // The nanosecond slack lets a spacing of exactly half the class step double back up despite
    // rounding.
    const double doubling_ceiling = h_class + GJ8_SAME_INSTANT;

    std::optional<GaussJackson8History> history;
    double h = 0.0;
    if (const auto& held = integrator.gj8_history()) {
        const auto spacing = seconds_between(held->back(1).epoch, held->back(0).epoch);
        // A held history is reused only when its spacing runs the way of this call and the start
        // lies in its window. Otherwise a start-up seeds a fresh one.
        if (spacing && (*spacing < 0.0) == !forward) {
            const auto inside = in_window(*held, start.epoch, forward);
            if (inside && *inside) {
                history = integrator.take_gj8_history();
                // The history is taken out of the integrator, and the run keeps its spacing with
                // its sign.
                h = *spacing;
            }
        }
    }
    if (!history) {
        h = h_class * dir;
        // Under thrust the span ends at a cut-off: nodes beyond it would carry no thrust and the
        // window would straddle the jump in acceleration. A step that divides the span puts the
        // last node on the cut-off instead.
        if (burn != nullptr && std::abs(dt) > 0.0) {
            // For example, dt = 100 s with a 30 s class step gives ceil(3.33) = 4 spans of 25 s,
            // and the fourth node lands on the cut-off.
            const double spans = std::ceil(std::abs(dt) / h_class);
            h = dt / spans;
            // A burn within the start-up's reach is flown by its spans alone: the start-up's
            // later nodes would step across the cut-off, and at nanosecond spans the step
            // collapses there.
            if (spans < 9.0) {
                std::array<GaussJackson8Node, 9> nodes;
                // Fewer than nine spans: only nodes 0..count are computed, and node count is the
                // state at the target.
                const auto count = static_cast<std::size_t>(spans);
                if (auto ok = startup_nodes(integrator, start, properties, context, burn, h, count, nodes); !ok)
                    return std::unexpected(ok.error());
                integrator.invalidate_gj8_cache();
                return IntegrationState{nodes[count].position, nodes[count].velocity, target};
            }
        }
        auto fresh = gauss_jackson8_startup(integrator, start, properties, context, burn, h);
        if (!fresh) return std::unexpected(fresh.error());
        history = std::move(*fresh);
    }

    int quiet = 0;
    for (;;) {
        parallel::checkpoint();  // a run of years takes minutes: a long call stops at the next step
        // The loop ends as soon as the target falls inside the node window, and the state there is
        // interpolated.
        const auto done = in_window(*history, target, forward);
        if (!done) return std::unexpected(done.error());
        if (*done) {
            auto result = gauss_jackson8_interpolate(*history, target);
            if (!result) return std::unexpected(result.error());
            // Nodes that carried thrust must not seed a later coast.
            if (burn == nullptr) integrator.store_gj8_history(*history);
            else integrator.invalidate_gj8_cache();
            return result;
        }
        const auto step = gauss_jackson8_step(integrator, *history, h, properties, context, h_min, burn,
                                              burn != nullptr ? &target : nullptr);
        if (!step) return std::unexpected(step.error());
        // A rejected step has already halved h and rebuilt the history, so the loop simply tries
        // again.
        if (!step->accepted) {
            quiet = 0;
            continue;
        }
        // The smallest normal double guards the division when the threshold is 0, which happens at
        // |r| = 0.
        const double ratio = step->discrepancy / std::max(step->threshold, 2.2250738585072014e-308);
        quiet = ratio <= QUIET_RATIO ? quiet + 1 : 0;
        // Doubling needs four quiet steps in a row and a doubled step within the class step. For
        // example, with a 30 s class step, 7.5 s goes to 15 s, then to 30 s, and stops there.
        if (quiet >= QUIET_STEPS_TO_DOUBLE && doubling_ceiling >= 2.0 * std::abs(h)) {
            h = std::min(h_class, 2.0 * std::abs(h)) * dir;
            const GaussJackson8Node& head = history->back(0);
            // A doubled spacing cannot be taken from the current nodes, so the history is seeded
            // again from the head.
            auto fresh = gauss_jackson8_startup(integrator, {head.position, head.velocity, head.epoch}, properties,
                                                context, burn, h);
            if (!fresh) return std::unexpected(fresh.error());
            history = std::move(*fresh);
            quiet = 0;
        }
    }
}

// Writes every node of a coasting run from start to end into out, in TEME and with accelerations.
// The start state itself is not written.
std::expected<void, PropagationError> Integrator::gauss_jackson8_states(const GaussJackson8StatesRequest& request,
                                                                        const SatelliteProperties& properties,
                                                                        RunContext& context,
                                                                        std::vector<elements::CartesianState>& out) {
    // A step that is not positive and finite would never reach the end.
    if (!(request.step > 0.0) || !std::isfinite(request.step))
        return std::unexpected(PropagationError::invalid_step_size(request.step));
    double h = request.backward ? -request.step : request.step;
    // The same floor as in gauss_jackson8_propagate, taken from the settings' step size and not
    // from the request's step.
    const double h_min = std::max(std::abs(settings_.step_size) / 64.0, 1.0);
    auto history = gauss_jackson8_startup(*this, request.start, properties, context, nullptr, h);
    if (!history) return std::unexpected(history.error());
    const auto reached = [&](const GaussJackson8Node& node) -> std::expected<bool, PropagationError> {
        const auto d = seconds_between(node.epoch, request.end);
        if (!d) return std::unexpected(d.error());
        // A node counts as reached when it lies at or past the end in the run's direction, within
        // a nanosecond.
        return request.backward ? *d >= -GJ8_SAME_INSTANT : *d <= GJ8_SAME_INSTANT;
    };
    const auto append = [&](const GaussJackson8Node& node) {
        out.push_back({node.epoch, elements::CartesianVector::from_eigen(node.position),
                       elements::CartesianVector::from_eigen(node.velocity),
                       elements::CartesianVector::from_eigen(node.acceleration), frames::ReferenceFrame::TEME});
    };
    // The start-up nodes are states of the run like any other: without them a cache built from
    // these states would have an eight-step hole after its first knot, where interpolation
    // misses by a hundred metres in low orbit.
    for (std::size_t k = 1; k < 9; ++k) {
        // Node k is written only while node k-1 has not reached the end, so the last node written
        // is the first one at or past it. For example, an end between nodes 3 and 4 writes nodes 1
        // to 4.
        const auto done = reached(history->nodes[k - 1]);
        if (!done) return std::unexpected(done.error());
        if (*done) return {};
        append(history->nodes[k]);
    }
    for (;;) {
        parallel::checkpoint();
        const auto done = reached(history->back(0));
        if (!done) return std::unexpected(done.error());
        if (*done) return {};
        // A rejected step changes the history but writes nothing; only accepted nodes are
        // appended.
        const auto step = gauss_jackson8_step(*this, *history, h, properties, context, h_min, nullptr);
        if (!step) return std::unexpected(step.error());
        if (step->accepted) append(history->back(0));
    }
}

}  // namespace tarvelo::propagation
