/*
 * Builds the interceptor and target truth arcs for one launch-intercept scenario.
 * generate_intercept_scenario clones the target and caches its ephemeris through the
 * post-intercept tail. It seeds a departure velocity from a Lambert solve and Newton-corrects it
 * so that a full-force coast meets the target's intercept position. In finite-burn mode,
 * FiniteCorrectors then refines the Δv so the executed burn reproduces that velocity, hits the
 * position and, for a rendezvous, lands after an arrival burn. The departure burn, the coast and
 * any arrival burn are spliced into one cached ephemeris. Every correction goes through the shared
 * newton solver, and each failure maps to a LaunchScenarioError kind.
 */
#include "events/launch/scenario/intercept_scenario.hpp"

#include <cmath>
#include <functional>
#include <limits>

#include <Eigen/Core>
#include <Eigen/LU>

#include "common/constants.hpp"
#include "estimation/iod/lambert.hpp"
#include "events/launch/burn_execution/burn_execution.hpp"
#include "events/launch/screen/intercept_objectives.hpp"
#include "events/launch/screen/screen.hpp"

namespace tarvelo::events {
namespace {

using ScenarioKind = LaunchScenarioError::Kind;
using Vector3 = Eigen::Vector3d;
using elements::CartesianState;
using elements::CartesianVector;
using time::ModifiedJulianDate;

// Each solve allows 12 iterations of forward differences with a 1e-4 km/s probe per axis. Velocity
// searches and the rendezvous aim cap each step at 0.5 km/s, while aim and impulsive_departure use
// no_cap. A Δv at or below smallest_burn is never executed.
constexpr int correction_iterations = 12;
constexpr double difference_step = 1e-4;  // km/s
constexpr double step_cap = 0.5;          // km/s
constexpr double smallest_burn = 1e-12;   // km/s
constexpr double no_cap = std::numeric_limits<double>::infinity();
const auto teme = frames::ReferenceFrame::TEME;

std::unexpected<LaunchScenarioError> scenario_failure(ScenarioKind kind, std::string detail = {}) {
    return std::unexpected(LaunchScenarioError{kind, std::move(detail)});
}

using InterceptResidual = std::function<std::optional<Vector3>(const Vector3&)>;

// Newton's method on a 3-vector with forward differences: stops when |residual| < tolerance,
// caps each step at `cap`, and after the last step accepts a residual below `final_tolerance`.
std::optional<Vector3> newton(Vector3 x, const InterceptResidual& residual, double tolerance, double final_tolerance,
                              double cap) {
    // Each iteration costs four residual calls, one at x and one per axis, so a run makes at most
    // 12 × 4 + 1 = 49.
    for (int iteration = 0; iteration < correction_iterations; ++iteration) {
        const auto r = residual(x);
        if (!r) return std::nullopt;
        // Checked before the Jacobian is built, so a seed already within tolerance comes back
        // after a single call.
        if (r->norm() < tolerance) return x;
        Eigen::Matrix3d jacobian;
        for (int k = 0; k < 3; ++k) {
            const auto shifted = residual(x + difference_step * Vector3::Unit(k));
            if (!shifted) return std::nullopt;
            // Column k is the change in the residual per unit change in component k.
            jacobian.col(k) = (*shifted - *r) / difference_step;
        }
        const Eigen::FullPivLU<Eigen::Matrix3d> lu(jacobian);
        // A singular Jacobian, for example an axis the residual ignores, ends the search.
        if (!lu.isInvertible()) return std::nullopt;
        Vector3 step = lu.solve(-*r);
        // Keeps the direction and shortens the length: a 2 km/s step under a 0.5 cap is scaled by
        // 0.25. With no_cap the test is never true.
        if (step.norm() > cap) step *= cap / step.norm();
        x += step;
    }
    const auto r = residual(x);
    // Reached only after all 12 iterations. The looser final tolerance accepts a run that stalled
    // near the answer, and the negated test also rejects a NaN norm.
    if (!r || !(r->norm() <= final_tolerance)) return std::nullopt;
    return x;
}

bodies::Maneuver burn_of(const Vector3& dv, const ModifiedJulianDate& epoch) {
    // Built from dv's components, its norm, the epoch and TEME.
    return {{dv.x(), dv.y(), dv.z()}, dv.norm(), epoch, teme};
}

bodies::Satellite with_engine(bodies::Satellite satellite) {
    // The satellite is taken by value, so the caller's copy is never changed.
    ensure_scenario_propulsion(satellite);
    return satellite;
}

std::optional<CartesianState> state_at(bodies::Satellite& satellite, const ModifiedJulianDate& epoch) {
    auto state = satellite.get_state_at_epoch(epoch, teme);
    // A state without velocity counts as a failure, so callers can dereference velocity directly.
    if (!state || !state->velocity) return std::nullopt;
    return std::move(*state);
}

// The velocity change that a finite burn ending at `epoch` needs to leave `interceptor` at
// `wanted` velocity.
std::optional<Vector3> match_arrival_velocity(const bodies::Satellite& interceptor, const ModifiedJulianDate& epoch,
                                              const Vector3& seed, const Vector3& wanted) {
    // Prepared once. Each trial copies it, so burns tried at earlier Newton steps never pile up on
    // one satellite.
    const bodies::Satellite pristine = with_engine(interceptor);
    return newton(
        seed,
        [&](const Vector3& dv) -> std::optional<Vector3> {
            bodies::Satellite trial = pristine;
            const auto burned = execute_scenario_burn(burn_of(dv, epoch), trial, BurnExecutionMode::Finite, {}, true);
            if (!burned || !burned->state.velocity) return std::nullopt;
            // The residual is post-burn velocity minus the wanted velocity. It converges at 1e-9
            // km/s and is accepted at 1e-6 km/s.
            return burned->state.velocity->to_eigen() - wanted;
        },
        1e-9, 1e-6, step_cap);
}

struct FiniteCorrectors {
    // Held by reference, so the departure state must outlive the correctors;
    // generate_intercept_scenario passes departure.state, which does.
    const CartesianState& departure;
    bodies::Satellite pristine;

    // The engine-equipped interceptor is built once at the departure state and copied by every
    // trial.
    explicit FiniteCorrectors(const CartesianState& d) : departure(d), pristine(with_engine(new_interceptor_satellite(d))) {}

    // The trial after a finite departure burn of `dv` starting at the departure epoch.
    std::optional<bodies::Satellite> departed(const Vector3& dv, CartesianState* after = nullptr) const {
        // A near-zero Δv fails the residual, so Newton stops instead of probing a burn that would
        // not be executed.
        if (dv.norm() <= smallest_burn) return std::nullopt;
        bodies::Satellite trial = pristine;
        const auto burned =
            execute_scenario_burn(burn_of(dv, departure.epoch), trial, BurnExecutionMode::Finite, {}, false);
        if (!burned) return std::nullopt;
        // An optional out-parameter, filled only when the burn succeeds.
        if (after) *after = burned->state;
        return trial;
    }

    // Finds the finite-burn Δv whose post-burn velocity equals `wanted`, the corrected impulsive
    // departure velocity, starting from the impulsive Δv.
    std::optional<Vector3> match_departure_velocity(const Vector3& seed, const Vector3& wanted) const {
        return newton(
            seed,
            [&](const Vector3& dv) -> std::optional<Vector3> {
                CartesianState after;
                if (!departed(dv, &after) || !after.velocity) return std::nullopt;
                return after.velocity->to_eigen() - wanted;
            },
            1e-9, 1e-6, step_cap);
    }

    // Adjusts the finite Δv until the coast after the burn reaches r_target at the epoch within
    // 1e-3 km, with uncapped steps.
    std::optional<Vector3> aim(const Vector3& seed, const Vector3& r_target, const ModifiedJulianDate& epoch) const {
        return newton(
            seed,
            [&](const Vector3& dv) -> std::optional<Vector3> {
                auto trial = departed(dv);
                if (!trial) return std::nullopt;
                const auto arrival = trial->get_state_at_epoch(epoch, teme);
                if (!arrival) return std::nullopt;
                return arrival->position.to_eigen() - r_target;
            },
            1e-3, 1e-3, no_cap);
    }

    // Each outer residual first solves a nested arrival-velocity match of up to 49 burn runs. It
    // then executes that arrival burn and measures the position the burn leaves behind. The aim is
    // therefore at the state after the arrival burn, not at the coast's arrival.
    std::optional<Vector3> aim_rendezvous(const Vector3& seed, const Vector3& r_target, const Vector3& v_target,
                                          const ModifiedJulianDate& epoch) const {
        return newton(
            seed,
            [&](const Vector3& dv) -> std::optional<Vector3> {
                auto trial = departed(dv);
                if (!trial) return std::nullopt;
                const auto arrival = state_at(*trial, epoch);
                if (!arrival) return std::nullopt;
                const auto arrival_dv =
                    match_arrival_velocity(*trial, epoch, v_target - arrival->velocity->to_eigen(), v_target);
                if (!arrival_dv) return std::nullopt;
                const auto burned =
                    execute_scenario_burn(burn_of(*arrival_dv, epoch), *trial, BurnExecutionMode::Finite, {}, true);
                if (!burned) return std::nullopt;
                return burned->state.position.to_eigen() - r_target;
            },
            1e-3, 1e-3, step_cap);
    }
};

// The Lambert departure velocity whose Δv is closest to the screen's; the retrograde branch
// only when strictly closer or when the prograde one fails. From the pad only arcs that stay
// above the ground count; `through_ground` says when a branch solved but was refused so.
std::optional<Vector3> seed_velocity(const InterceptDeparture& d, const CartesianState& target, bool& through_ground) {
    const Vector3 v_dep = d.state.velocity->to_eigen();
    std::optional<std::pair<double, Vector3>> best;
    // Prograde is tried first, and the strict < below keeps it on a tie.
    for (const bool prograde : {true, false}) {
        // Only the departure position and epoch are passed on; the departure velocity and
        // acceleration are dropped.
        const estimation::LambertIOD lambert{CartesianState{d.state.epoch, d.state.position, {}, {}, teme}, target,
                                             constants::WGS84_MU, 100, prograde};
        const auto solution = lambert.solve_core();
        if (!solution) continue;
        // Only HighVelocity departures are screened for arcs through the ground; other kinds
        // accept any solved branch.
        if (d.kind == LaunchScenarioKind::HighVelocity &&
            !arc_stays_above_ground(d.state.position, solution->v1, target.position, constants::WGS84_MU)) {
            // May be set even when the other branch succeeds. It matters only for the error kind
            // when no branch survives.
            through_ground = true;
            continue;
        }
        const Vector3 v1 = solution->v1.to_eigen();
        // Scores closeness to the screen's Δv. Example: with a screen Δv of 3.0 km/s, a prograde
        // Δv of 3.2 scores 0.2 and a retrograde 2.9 scores 0.1, so retrograde wins.
        const double score = std::abs((v1 - v_dep).norm() - d.screen_delta_v);
        if (!best || score < best->first) best.emplace(score, v1);
    }
    if (!best) return std::nullopt;
    return best->second;
}

// The departure velocity whose full-force coast reaches `r_target` at `epoch` within 1e-6 km.
std::optional<Vector3> impulsive_departure(const CartesianState& departure, const Vector3& seed,
                                           const Vector3& r_target, const ModifiedJulianDate& epoch) {
    return newton(
        seed,
        [&](const Vector3& v) -> std::optional<Vector3> {
            // Each trial gets a fresh interceptor with velocity v and no acceleration, so the
            // residual reflects the coast alone.
            bodies::Satellite trial = new_interceptor_satellite(CartesianState{
                departure.epoch, departure.position, CartesianVector::from_eigen(v), std::nullopt, teme});
            const auto arrival = trial.get_state_at_epoch(epoch, teme);
            if (!arrival) return std::nullopt;
            return arrival->position.to_eigen() - r_target;
        },
        1e-6, 1e-6, no_cap);
}

// The interceptor's coast from `start` to `end`. A direct ascent falls back to the ground: when
// it does so after the intercept, its arc keeps the states before the impact (the tail one
// ephemeris step apart) instead of failing the scenario.
std::expected<std::shared_ptr<const elements::Ephemeris>, propagation::PropagationError> coast_until_impact(
    bodies::Satellite& interceptor, const ModifiedJulianDate& start, const ModifiedJulianDate& intercept,
    const ModifiedJulianDate& end, const time::TimeSpan& step) {
    auto coast = interceptor.cache_ephemeris(start, end, step, teme);
    // Success, any error other than decay, or an intercept not before end all return the first
    // result unchanged. Only a decay after a reachable intercept is salvaged.
    if (coast || coast.error().kind() != propagation::PropagationErrorKind::SatelliteDecayed || !(intercept < end))
        return coast;
    const auto arc = interceptor.cache_ephemeris(start, intercept, step, teme);
    // If the arc to the intercept itself fails or is empty there is nothing to keep, and the
    // original error is returned.
    if (!arc || !*arc || (*arc)->states.empty()) return coast;  // down before the intercept
    std::vector<CartesianState> states = (*arc)->states;
    // Steps past the intercept one ephemeris step at a time, up to and including end, and stops at
    // the first propagation failure.
    for (ModifiedJulianDate t = intercept.add_span(step); !(end < t); t = t.add_span(step)) {
        auto state = interceptor.get_state_at_epoch(t, teme);
        if (!state) break;
        // Only strictly later epochs are appended, so the states stay in increasing time order.
        if (states.back().epoch < state->epoch) states.push_back(std::move(*state));
    }
    auto kept = elements::Ephemeris::from_states("interceptor", std::move(states));
    // If the kept states cannot form an ephemeris, the original decay error is returned.
    if (!kept) return coast;
    interceptor.ephemeris = std::make_shared<const elements::Ephemeris>(std::move(*kept));
    return interceptor.ephemeris;
}

// `arc` without its last state, then `coast`, as the satellite's cached ephemeris.
std::expected<void, LaunchScenarioError> splice(bodies::Satellite& satellite, std::vector<CartesianState> arc,
                                                const elements::Ephemeris& coast) {
    // The arc's final state is removed, so the coast's first state stands at the seam.
    if (!arc.empty()) arc.pop_back();
    arc.insert(arc.end(), coast.states.begin(), coast.states.end());
    auto spliced = elements::Ephemeris::from_states("interceptor", std::move(arc));
    if (!spliced) return scenario_failure(ScenarioKind::TruthArcFailed, spliced.error().message());
    satellite.ephemeris = std::make_shared<const elements::Ephemeris>(std::move(*spliced));
    return {};
}

}  // namespace

std::string LaunchScenarioError::message() const {
    switch (kind) {
        case ScenarioKind::NoCrossing: return "the reused intercept screen found no crossing within bounds";
        case ScenarioKind::NoArcAboveGround:
            return "every Lambert arc from the pad to a crossing of the target passes below the ground";
        case ScenarioKind::InjectionAscentFailed: return "the co-orbital injection ascent failed: " + detail;
        case ScenarioKind::SeedRecoveryFailed: return "could not recover a Lambert departure-velocity seed for the intercept";
        case ScenarioKind::CorrectionDidNotConverge: return "the full-force departure-velocity correction did not converge";
        case ScenarioKind::TruthArcFailed: return "truth-arc propagation failed: " + detail;
        case ScenarioKind::NoAlignedEpoch:
            return "the launch window contains no epoch that aligns the site with the suspected orbit plane";
        case ScenarioKind::GuidedAscentFailed: return "the guided ascent onto the suspected orbit failed: " + detail;
        case ScenarioKind::InsertionFailed: return "the on-orbit insertion onto the suspected orbit failed: " + detail;
        case ScenarioKind::RendezvousNotSupported: return "rendezvous endgame is only supported for co-orbital intercepts";
        case ScenarioKind::InvalidConfig: return "invalid scenario configuration: " + detail;
    }
    // Fallback for a kind value outside the enumerators.
    return detail;
}

std::expected<void, LaunchScenarioError> check_scenario_samples(const ScenarioConfig& config) {
    // Direct-ascent settings are checked before the co-orbital ones, and only the first problem is
    // reported.
    if (auto problem = direct_ascent_samples_problem(config.max_time_of_flight, config.crossing_grid_step))
        return scenario_failure(ScenarioKind::InvalidConfig, *problem);
    if (auto problem = co_orbital_samples_problem(config.co_orbital_max_revs, config.co_orbital_samples_per_rev))
        return scenario_failure(ScenarioKind::InvalidConfig, *problem);
    return {};
}

std::expected<LaunchScenario, LaunchScenarioError> generate_intercept_scenario(const InterceptDeparture& departure,
                                                                              const bodies::Satellite& target,
                                                                              const ScenarioConfig& config) {
    const ModifiedJulianDate& intercept = departure.intercept_epoch;
    const ModifiedJulianDate tail_end = intercept.add_span(config.post_intercept_tail);
    if (!departure.state.velocity) return scenario_failure(ScenarioKind::TruthArcFailed, "departure state has no velocity");

    bodies::Satellite truth = target.clone();
    // Cached on a clone, since `target` is const. The arc spans launch through the tail end so it
    // covers the whole scenario.
    if (auto cached = truth.cache_ephemeris(departure.launch_epoch, tail_end, config.ephemeris_step, teme); !cached)
        return scenario_failure(ScenarioKind::TruthArcFailed, cached.error().message());
    const auto at_intercept = truth.get_state_at_epoch(intercept, teme);
    if (!at_intercept) return scenario_failure(ScenarioKind::TruthArcFailed, at_intercept.error().message());
    if (!at_intercept->velocity) return scenario_failure(ScenarioKind::TruthArcFailed, "target intercept state has no velocity");
    const Vector3 r_t = at_intercept->position.to_eigen();
    const Vector3 v_t = at_intercept->velocity->to_eigen();

    bool through_ground = false;
    const auto seed = seed_velocity(departure, *at_intercept, through_ground);
    // NoArcAboveGround is used only when a branch solved but was refused; otherwise neither
    // Lambert branch solved.
    if (!seed)
        return scenario_failure(through_ground ? ScenarioKind::NoArcAboveGround : ScenarioKind::SeedRecoveryFailed);
    // The Lambert seed uses μ alone. This pass makes the propagated coast itself reach r_t within
    // 1e-6 km.
    const auto corrected = impulsive_departure(departure.state, *seed, r_t, intercept);
    if (!corrected) return scenario_failure(ScenarioKind::CorrectionDidNotConverge);
    // The impulsive Δv: the corrected velocity minus the departure velocity before the burn.
    Vector3 dv = *corrected - departure.state.velocity->to_eigen();

    const bool rendezvous = config.endgame == InterceptEndgame::Rendezvous;
    if (config.burn_mode == BurnExecutionMode::Finite) {
        const FiniteCorrectors finite(departure.state);
        // The steps run in order: match the impulsive velocity, re-aim the position, then the
        // rendezvous aim. Each step seeds the next, and any failure becomes
        // CorrectionDidNotConverge.
        auto refined = finite.match_departure_velocity(dv, *corrected);
        if (refined) refined = finite.aim(*refined, r_t, intercept);
        if (refined && rendezvous) refined = finite.aim_rendezvous(*refined, r_t, v_t, intercept);
        if (!refined) return scenario_failure(ScenarioKind::CorrectionDidNotConverge);
        dv = *refined;
    }

    // A fresh interceptor at the departure state; the correctors worked only on copies.
    bodies::Satellite interceptor = new_interceptor_satellite(departure.state);
    double burn_duration = 0.0, propellant = 0.0;
    std::vector<CartesianState> burn_arc;
    // A Δv at or below 1e-12 km/s skips the burn, leaving burn_duration and propellant at 0 and
    // burn_arc empty.
    if (dv.norm() > smallest_burn) {
        auto burned = execute_scenario_burn(burn_of(dv, departure.state.epoch), interceptor, config.burn_mode,
                                            config.dispersion, false);
        if (!burned) return scenario_failure(ScenarioKind::TruthArcFailed, burned.error().message());
        burn_duration = burned->duration;
        propellant = burned->fuel_consumed;
        burn_arc = std::move(burned->burn_states);
    }
    const ModifiedJulianDate coast_start =
        interceptor.cartesian_state ? interceptor.cartesian_state->epoch : departure.state.epoch;
    // A rendezvous coast stops at the intercept because the arrival burn and tail are added
    // afterwards; otherwise the coast runs to the tail end.
    auto coast = coast_until_impact(interceptor, coast_start, intercept, rendezvous ? intercept : tail_end,
                                    config.ephemeris_step);
    if (!coast) return scenario_failure(ScenarioKind::TruthArcFailed, coast.error().message());
    // Without a burn arc, the cached coast ephemeris stands as it is.
    if (!burn_arc.empty()) {
        if (!*coast) return scenario_failure(ScenarioKind::TruthArcFailed, "missing post-burn coast");
        if (auto ok = splice(interceptor, std::move(burn_arc), **coast); !ok) return std::unexpected(ok.error());
    }

    const auto arrival = interceptor.get_state_at_epoch(intercept, teme);
    if (!arrival) return scenario_failure(ScenarioKind::TruthArcFailed, arrival.error().message());
    if (!arrival->velocity) return scenario_failure(ScenarioKind::TruthArcFailed, "interceptor intercept state has no velocity");
    // Relative speed at the intercept; after a rendezvous burn it is recomputed below.
    double closing_speed = (arrival->velocity->to_eigen() - v_t).norm();

    // A rendezvous whose closing speed is already at most 1e-12 km/s gets no arrival burn.
    if (rendezvous && closing_speed > smallest_burn) {
        if (!interceptor.ephemeris) return scenario_failure(ScenarioKind::TruthArcFailed, "missing pre-arrival ephemeris");
        // Copied now, before the arrival burn and the tail caching below can change the
        // interceptor's ephemeris.
        const std::vector<CartesianState> before = interceptor.ephemeris->states;
        const auto arrival_dv =
            match_arrival_velocity(interceptor, intercept, v_t - arrival->velocity->to_eigen(), v_t);
        if (!arrival_dv) return scenario_failure(ScenarioKind::CorrectionDidNotConverge);
        auto burned = execute_scenario_burn(burn_of(*arrival_dv, intercept), interceptor, BurnExecutionMode::Finite,
                                            config.dispersion, true);
        if (!burned) return scenario_failure(ScenarioKind::TruthArcFailed, burned.error().message());
        propellant += burned->fuel_consumed;
        auto tail = interceptor.cache_ephemeris(intercept, tail_end, config.ephemeris_step, teme);
        if (!tail) return scenario_failure(ScenarioKind::TruthArcFailed, tail.error().message());
        if (!*tail) return scenario_failure(ScenarioKind::TruthArcFailed, "missing rendezvous tail");
        // Keeps the states from before the burn's first state, or from before the intercept when
        // the burn recorded none. The burn states come next and then the tail.
        const ModifiedJulianDate cut = burned->burn_states.empty() ? intercept : burned->burn_states.front().epoch;
        std::vector<CartesianState> arc;
        for (const CartesianState& s : before)
            if (s.epoch < cut) arc.push_back(s);
        arc.insert(arc.end(), burned->burn_states.begin(), burned->burn_states.end());
        if (auto ok = splice(interceptor, std::move(arc), **tail); !ok) return std::unexpected(ok.error());
        if (!burned->state.velocity) return scenario_failure(ScenarioKind::TruthArcFailed, "rendezvous result has no velocity");
        // Measured after a burn executed with dispersion, so it need not be zero.
        closing_speed = (burned->state.velocity->to_eigen() - v_t).norm();
    }

    LaunchScenarioReport report;
    report.kind = departure.kind;
    report.launch_epoch = departure.launch_epoch;
    report.injection_epoch = departure.injection_epoch;
    report.tail_end_epoch = tail_end;
    report.intercept_epoch = intercept;
    // The screen's Δv, not the Δv executed above.
    report.departure_delta_v = departure.screen_delta_v;
    report.closing_speed = closing_speed;
    report.departure_burn_duration = burn_duration;
    report.propellant_consumed = propellant;
    report.endgame = config.endgame;
    return LaunchScenario{std::move(interceptor), std::move(truth), std::move(report)};
}

}  // namespace tarvelo::events
