/*
 * Takes a launch injection state onto a target orbit's state at the injection epoch and builds the
 * satellite's continuous ephemeris across the burns. insert_onto_orbit chooses a single trim burn
 * when both the energy gap and the distance to the settle point are small. Otherwise it takes the
 * staged path: coast to a phasing point, correct a transfer departure velocity with the full force
 * model, check the transfer's perigee, then burn out and burn again to match velocity at arrival.
 * In finite mode each commanded delta-v is first refined by Newton iteration on trial burns flown
 * on clones. Arcs are cached after each step and spliced into one ephemeris that ends with a
 * settled tail.
 */
#include "events/launch/insertion/insertion.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <Eigen/Dense>

#include "common/constants.hpp"
#include "common/float_text.hpp"
#include "math/angles.hpp"

namespace tarvelo::events {
namespace {

using InsertionVec = Eigen::Vector3d;
using InsertionKind = InsertionError::Kind;
using elements::CartesianState;
using time::ModifiedJulianDate;

// The direct path needs both gates to pass: the injection lies within 1 km of P and the
// semi-major-axis gap is within the configured fraction.
constexpr double DIRECT_DISTANCE = 1.0;        // km from P within which a trim suffices
// A delta-v at or below this magnitude is not executed, and no burn is recorded for it.
constexpr double SKIPPED_BURN = 1e-12;         // km/s
constexpr double SHORTEST_COAST = 0.001;       // s
// The arc the phasing coast leaves between departure and P, somewhat short of half a revolution.
constexpr double TRANSFER_ARC = 2.791592653589793;  // rad (pi - 0.35) aimed for by the coast
constexpr double MISS_TOLERANCE = 1e-6;        // km
constexpr double MISS_STEP = 1e-4;             // km/s
constexpr int CORRECTION_ITERATIONS = 24;
constexpr int STEP_HALVINGS = 24;
// Lowest transfer perigee radius allowed, 100 km above the 6378.137 km radius.
constexpr double SAFE_PERIGEE = 6478.137;      // km

InsertionError propagation_failure(std::string text) { return {InsertionKind::Propagation, std::move(text)}; }

InsertionVec position_of(const CartesianState& s) { return s.position.to_eigen(); }
InsertionVec velocity_of(const CartesianState& s) { return s.velocity->to_eigen(); }

// Angle from r to p projected onto the plane of (r, v), about its normal, in [0, 2 pi).
double in_plane_angle(const InsertionVec& r, const InsertionVec& v, const InsertionVec& p) {
    // h is the unit orbit normal; subtracting p's component along h leaves a vector in the (r, v)
    // plane.
    const InsertionVec h = r.cross(v).normalized();
    const InsertionVec projected = p - p.dot(h) * h;
    // atan2 of the signed sine about h over the cosine measures the angle in the direction of
    // motion; e.g. p a quarter revolution ahead of r gives pi/2, and a quarter behind gives 3
    // pi/2.
    return math::wrap_angle(std::atan2(h.dot(r.cross(projected)), r.dot(projected)));
}

// Used to keep only states strictly before a cut epoch, so a state at the boundary is dropped and
// supplied by the next arc instead.
bool before(const ModifiedJulianDate& a, const ModifiedJulianDate& b) {
    return std::tuple(a.days, a.nanoseconds, static_cast<int>(a.time_system)) <
           std::tuple(b.days, b.nanoseconds, static_cast<int>(b.time_system));
}

ModifiedJulianDate after_seconds(const ModifiedJulianDate& epoch, double seconds) {
    return epoch.add_span(time::TimeSpan::from_seconds(seconds));
}

std::expected<CartesianState, InsertionError> probe_state_at(const bodies::Satellite& satellite,
                                                             const ModifiedJulianDate& epoch) {
    // The propagation runs on a clone, so probing a future state does not propagate the satellite
    // that is passed in.
    bodies::Satellite copy = satellite.clone();
    auto state = copy.get_state_at_epoch(epoch, frames::ReferenceFrame::TEME);
    if (!state) return std::unexpected(propagation_failure(state.error().message()));
    return std::move(*state);
}

// One mission burn; nothing when the commanded delta-v is negligible.
using Burn = std::optional<bodies::ManeuverResult>;
std::expected<Burn, InsertionError> execute_burn(bodies::Satellite& satellite, const ModifiedJulianDate& epoch,
                                                 const InsertionVec& dv, BurnExecutionMode mode,
                                                 const std::optional<BurnDispersion>& dispersion, bool ends_at_epoch) {
    const double magnitude = dv.norm();
    // The negated test means anything not above 1e-12 km/s, NaN included, gives an empty Burn
    // rather than an error.
    if (!(magnitude > SKIPPED_BURN)) return Burn{};
    // The direction is the raw delta-v and its norm is the magnitude, both in TEME.
    const bodies::Maneuver maneuver{{dv.x(), dv.y(), dv.z()}, magnitude, epoch, frames::ReferenceFrame::TEME};
    auto result = execute_scenario_burn(maneuver, satellite, mode, dispersion, ends_at_epoch);
    if (!result) return std::unexpected(propagation_failure(result.error().message()));
    return Burn{std::move(*result)};
}

// The satellite's cached arc over [start, end]; `missing` names an absent cache.
std::expected<std::vector<CartesianState>, InsertionError> cached_arc(bodies::Satellite& satellite,
                                                                      const ModifiedJulianDate& start,
                                                                      const ModifiedJulianDate& end,
                                                                      const InsertionConfig& config,
                                                                      const char* missing) {
    // Caching can succeed and still leave no ephemeris; the second check turns that case into the
    // caller's named failure.
    auto cached = satellite.cache_ephemeris(start, end, config.ephemeris_step, frames::ReferenceFrame::TEME);
    if (!cached) return std::unexpected(propagation_failure(cached.error().message()));
    if (!satellite.ephemeris) return std::unexpected(propagation_failure(missing));
    return satellite.ephemeris->states;
}

void append_without_last(std::vector<CartesianState>& out, const std::vector<CartesianState>& states) {
    // The last state is dropped so that the next piece, which starts at that epoch, supplies it
    // exactly once.
    if (!states.empty()) out.insert(out.end(), states.begin(), states.end() - 1);
}

// Finite-burn correction of a commanded delta-v: Newton on a trial burn flown on a fresh copy
// of `reference`, with a forward-difference Jacobian. Velocity targets cap the step; position
// targets search along it.
struct Corrector {
    // The loop returns as soon as the error norm falls below this value.
    double tolerance;
    // A looser bound that is accepted once the update budget is spent.
    double final_tolerance;
    // For velocity targets, the largest step length in km/s; for position targets, the length
    // above which the step is cut to unit length.
    double step_cap;
    bool line_search;
};
// Velocity matching: target 1e-9 km/s, fallback 1e-6 km/s, steps clipped to 0.5 km/s, no line
// search.
constexpr Corrector VELOCITY{1e-9, 1e-6, 0.5, false};
// Position aiming: 1e-3 km both as target and as fallback; Newton steps longer than 1 are cut to
// unit length and then backtracked.
constexpr Corrector POSITION{1e-3, 1e-3, 1.0, true};
constexpr int CORRECTOR_UPDATES = 40;
constexpr double CORRECTOR_STEP = 1e-5;  // km/s

template <typename Trial>
std::optional<InsertionVec> correct(const Corrector& c, InsertionVec dv, Trial&& trial) {
    auto error = trial(dv);
    if (!error) return std::nullopt;
    for (int update = 0; update < CORRECTOR_UPDATES; ++update) {
        // Checked at the top of the loop, so an initial guess already within tolerance returns
        // without building any Jacobian.
        if (error->norm() < c.tolerance) return dv;
        Eigen::Matrix3d jacobian;
        for (int j = 0; j < 3; ++j) {
            InsertionVec nudged = dv;
            nudged[j] += CORRECTOR_STEP;
            auto e = trial(nudged);
            if (!e) return std::nullopt;
            // Forward difference with a 1e-5 km/s nudge: column j is the change in error per unit
            // change in delta-v component j.
            jacobian.col(j) = (*e - *error) / CORRECTOR_STEP;
        }
        const Eigen::FullPivLU<Eigen::Matrix3d> lu(jacobian);
        // A singular Jacobian ends the correction with no result, rather than taking a
        // least-squares step.
        if (!lu.isInvertible()) return std::nullopt;
        InsertionVec delta = lu.solve(-*error);
        if (!c.line_search) {
            // Clipping keeps the direction of the step; e.g. a 2 km/s Newton step becomes 0.5
            // km/s.
            if (delta.norm() > c.step_cap) delta *= c.step_cap / delta.norm();
            dv += delta;
            error = trial(dv);
            if (!error) return std::nullopt;
            continue;
        }
        // Here the step is cut to unit length, not to the cap; with a step_cap of 1 the two are
        // the same.
        if (delta.norm() > c.step_cap) delta.normalize();
        bool accepted = false;
        // The first fraction that strictly lowers the error norm is accepted; a failed trial
        // counts as no decrease.
        for (double f : {1.0, 0.5, 0.25, 0.1, 0.05, 0.01}) {
            auto e = trial(dv + f * delta);
            if (e && e->norm() < error->norm()) {
                dv += f * delta;
                error = std::move(e);
                accepted = true;
                break;
            }
        }
        if (!accepted) return std::nullopt;
    }
    // Reached only after 40 updates without meeting the tight tolerance.
    if (error->norm() < c.final_tolerance) return dv;
    return std::nullopt;
}

// A finite burn without dispersion on a fresh copy of `reference`; its post-burn state.
std::optional<std::pair<bodies::Satellite, CartesianState>> trial_burn(const bodies::Satellite& reference,
                                                                       const ModifiedJulianDate& epoch, const InsertionVec& dv,
                                                                       bool ends_at_epoch) {
    bodies::Satellite copy = reference.clone();
    // Trials fly with no dispersion, so the correction works on the deterministic burn, while the
    // real burn later uses config.dispersion.
    auto burn = execute_burn(copy, epoch, dv, BurnExecutionMode::Finite, std::nullopt, ends_at_epoch);
    if (!burn) return std::nullopt;
    // For a skipped, negligible burn, the clone's own state at the epoch stands in as the
    // post-burn state.
    if (!*burn) {
        auto state = copy.get_state_at_epoch(epoch, frames::ReferenceFrame::TEME);
        if (!state || !state->velocity) return std::nullopt;
        return std::pair{std::move(copy), std::move(*state)};
    }
    if (!(*burn)->state.velocity) return std::nullopt;
    CartesianState after = (*burn)->state;
    return std::pair{std::move(copy), std::move(after)};
}

// The coast is flown as the truth arc is cached: from the post-burn state alone (a copy),
// not from the burn's integration left on the trial satellite.
std::optional<CartesianState> coast_to(const bodies::Satellite& satellite, const ModifiedJulianDate& epoch) {
    auto state = probe_state_at(satellite, epoch);
    if (!state || !state->velocity) return std::nullopt;
    return std::move(*state);
}

// Inputs shared by the three departure correctors; the reference is borrowed and must outlive the
// plan.
struct StagedPlan {
    const bodies::Satellite* reference;  // the truth satellite, scenario engine installed
    ModifiedJulianDate departure;
    ModifiedJulianDate arrival;
    InsertionVec settle_point;
    InsertionVec settle_velocity;
};

// First pass: makes the finite departure burn reproduce the corrected transfer velocity, starting
// from the impulsive delta-v.
std::optional<InsertionVec> match_departure_velocity(const StagedPlan& plan, const InsertionVec& dv, const InsertionVec& target) {
    return correct(VELOCITY, dv, [&](const InsertionVec& x) -> std::optional<InsertionVec> {
        auto flown = trial_burn(*plan.reference, plan.departure, x, false);
        if (!flown) return std::nullopt;
        return velocity_of(flown->second) - target;
    });
}

// Second pass: adjusts the burn so the coast reaches the settle point at arrival, with no arrival
// burn modelled yet.
std::optional<InsertionVec> aim_departure(const StagedPlan& plan, const InsertionVec& dv) {
    return correct(POSITION, dv, [&](const InsertionVec& x) -> std::optional<InsertionVec> {
        auto flown = trial_burn(*plan.reference, plan.departure, x, false);
        if (!flown) return std::nullopt;
        auto arrived = coast_to(flown->first, plan.arrival);
        if (!arrived) return std::nullopt;
        return position_of(*arrived) - plan.settle_point;
    });
}

// Third pass: aims again with the arrival burn included, because a finite burn that ends at
// arrival moves the satellite before the arrival epoch.
std::optional<InsertionVec> aim_two_burn_departure(const StagedPlan& plan, const InsertionVec& dv) {
    return correct(POSITION, dv, [&](const InsertionVec& x) -> std::optional<InsertionVec> {
        auto flown = trial_burn(*plan.reference, plan.departure, x, false);
        if (!flown) return std::nullopt;
        auto arrived = coast_to(flown->first, plan.arrival);
        if (!arrived) return std::nullopt;
        // The match delta-v is the plain velocity difference and is not refined inside this trial;
        // ends_at_epoch true makes the burn finish at arrival.
        auto matched = trial_burn(flown->first, plan.arrival, plan.settle_velocity - velocity_of(*arrived), true);
        if (!matched) return std::nullopt;
        return position_of(matched->second) - plan.settle_point;
    });
}

// Refines the arrival burn, which ends at arrival, so that its post-burn velocity equals the
// settle velocity.
std::optional<InsertionVec> arrival_velocity_match(const bodies::Satellite& reference, const ModifiedJulianDate& arrival,
                                          const InsertionVec& dv, const InsertionVec& target) {
    return correct(VELOCITY, dv, [&](const InsertionVec& x) -> std::optional<InsertionVec> {
        auto flown = trial_burn(reference, arrival, x, true);
        if (!flown) return std::nullopt;
        return velocity_of(flown->second) - target;
    });
}

// The departure velocity whose two-body-free (full force model) arc from r_d reaches P at the
// arrival epoch: Newton on the miss with a halving line search.
std::expected<InsertionVec, InsertionError> correct_transfer(const ModifiedJulianDate& departure, const InsertionVec& rd, InsertionVec w,
                                                    const ModifiedJulianDate& arrival, const InsertionVec& p) {
    const InsertionError stalled{InsertionKind::StagedCorrectionDidNotConverge};
    // Each evaluation starts a fresh interceptor at r_d with the trial velocity and propagates it
    // to arrival with the full force model.
    const auto miss = [&](const InsertionVec& velocity) -> std::optional<InsertionVec> {
        const CartesianState start{departure, elements::CartesianVector::from_eigen(rd),
                                   elements::CartesianVector::from_eigen(velocity), std::nullopt,
                                   frames::ReferenceFrame::TEME};
        bodies::Satellite probe = new_interceptor_satellite(start);
        auto state = probe.get_state_at_epoch(arrival, frames::ReferenceFrame::TEME);
        if (!state) return std::nullopt;
        return position_of(*state) - p;
    };
    auto m = miss(w);
    if (!m) return std::unexpected(stalled);
    // Iterations count from 1, so at most CORRECTION_ITERATIONS steps are accepted.
    for (int iteration = 1;; ++iteration) {
        if (m->norm() < MISS_TOLERANCE) return w;
        Eigen::Matrix3d jacobian;
        for (int j = 0; j < 3; ++j) {
            InsertionVec nudged = w;
            nudged[j] += MISS_STEP;
            auto mj = miss(nudged);
            if (!mj) return std::unexpected(stalled);
            jacobian.col(j) = (*mj - *m) / MISS_STEP;
        }
        const Eigen::FullPivLU<Eigen::Matrix3d> lu(jacobian);
        if (!lu.isInvertible()) return std::unexpected(stalled);
        const InsertionVec delta = lu.solve(-*m);
        // Starts from the full Newton step and halves it up to 24 times, down to about 1.2e-7 of
        // the step.
        double lambda = 1.0;
        bool accepted = false;
        for (int trial = 0; trial < STEP_HALVINGS; ++trial, lambda /= 2.0) {
            auto mt = miss(w + lambda * delta);
            if (mt && mt->norm() < m->norm()) {
                w += lambda * delta;
                m = std::move(mt);
                accepted = true;
                break;
            }
        }
        if (!accepted) return std::unexpected(stalled);
        // After the 24th accepted step, a single tolerance check decides the result; unlike
        // correct, there is no looser fallback.
        if (iteration == CORRECTION_ITERATIONS) {
            if (m->norm() < MISS_TOLERANCE) return w;
            return std::unexpected(stalled);
        }
    }
}

// Refuses a sampling step that would cache more states than the bound over the longest arcs
// an insertion caches (the settled tail, one injection-orbit revolution, one transfer orbit).
std::optional<InsertionError> arc_size_fault(const InsertionConfig& config, const elements::KeplerianElements& inj,
                                             const InsertionVec& p) {
    const double step = config.ephemeris_step.in_seconds();
    const double tail = config.settled_tail.in_seconds();
    if (!(step > 0.0))
        return InsertionError{InsertionKind::InvalidConfig, "ephemeris_step " + text::plain(step) + " s is not positive"};
    if (!(tail >= 0.0))
        return InsertionError{InsertionKind::InvalidConfig, "settled_tail " + text::plain(tail) + " s is negative"};
    const double a = inj.semi_major_axis;
    // Transfer semi-major axis: the mean of the injection orbit's apoapsis radius and |P|.
    const double transfer = (a * (1.0 + inj.eccentricity) + p.norm()) / 2.0;
    // span = tail + one injection period + one transfer period; e.g. a = 7000 km gives a period of
    // about 5830 s.
    const double span = tail + constants::TWO_PI * (std::sqrt(a * a * a / constants::WGS84_MU) +
                                                    std::sqrt(transfer * transfer * transfer / constants::WGS84_MU));
    // The comparison is made before rounding up, so a ratio exactly at the limit is allowed.
    if (span / step <= max_insertion_arc_states) return std::nullopt;
    return InsertionError{InsertionKind::InvalidConfig, "ephemeris_step " + text::plain(step) + " s would sample " +
                                                text::plain(std::ceil(span / step)) +
                                                " states over the settled tail and one transfer, above the limit of " +
                                                text::plain(max_insertion_arc_states)};
}

std::expected<bodies::Satellite, InsertionError> with_arc(bodies::Satellite satellite,
                                                          std::vector<CartesianState> states, const char* failure) {
    auto arc = elements::Ephemeris::from_states("interceptor", std::move(states));
    if (!arc) return std::unexpected(propagation_failure(failure));
    arc->norad_id = 99999;
    arc->finalize_uniform_grid();
    // The assembled arc replaces whatever ephemeris the last caching call left on the satellite.
    satellite.ephemeris = std::make_shared<const elements::Ephemeris>(std::move(*arc));
    return satellite;
}

// A skipped burn adds neither a duration nor any propellant.
void account(LaunchInsertion& out, const Burn& burn) {
    if (!burn) return;
    out.burn_durations.push_back(burn->duration);
    out.propellant_consumed += burn->fuel_consumed;
}

std::expected<LaunchInsertion, InsertionError> direct_trim(bodies::Satellite satellite,
                                                           const CartesianState& injection, const InsertionVec& settle_velocity,
                                                           const InsertionConfig& config) {
    // settle_epoch starts at the injection epoch and moves to the trim's end state when a trim
    // burn flies.
    LaunchInsertion out{{}, injection.epoch, {}, injection.epoch, false, {}, 0.0};
    // The trim is the velocity difference at injection; position is left to the 1 km gate.
    auto trim = execute_burn(satellite, injection.epoch, settle_velocity - velocity_of(injection), config.burn_mode,
                             config.dispersion, false);
    if (!trim) return std::unexpected(trim.error());
    if (*trim) out.settle_epoch = (*trim)->state.epoch;
    auto tail = cached_arc(satellite, out.settle_epoch, out.settle_epoch.add_span(config.settled_tail), config,
                           "no ephemeris cached");
    if (!tail) return std::unexpected(tail.error());
    account(out, *trim);
    // With no trim, the cached tail is left on the satellite as its ephemeris.
    if (*trim) {
        std::vector<CartesianState> states;
        append_without_last(states, (*trim)->burn_states);
        states.insert(states.end(), tail->begin(), tail->end());
        auto assembled = with_arc(std::move(satellite), std::move(states), "could not assemble direct insertion ephemeris");
        if (!assembled) return std::unexpected(assembled.error());
        satellite = std::move(*assembled);
    }
    out.satellite = std::move(satellite);
    return out;
}

std::expected<LaunchInsertion, InsertionError> staged(bodies::Satellite satellite, const CartesianState& injection,
                                                      const elements::KeplerianElements& inj, const InsertionVec& p,
                                                      const InsertionVec& settle_velocity, const InsertionConfig& config) {
    LaunchInsertion out{{}, injection.epoch, {}, injection.epoch, true, {}, 0.0};
    // Phasing coast: lead the settle point by the transfer arc aimed for.
    const double n = std::sqrt(constants::WGS84_MU / (inj.semi_major_axis * inj.semi_major_axis * inj.semi_major_axis));
    // phi is how far ahead P lies, measured in the plane of motion at injection.
    const double phi = in_plane_angle(position_of(injection), velocity_of(injection), p);
    // Coast time chosen so that P is TRANSFER_ARC ahead at departure; e.g. phi = 4 rad leaves 4 -
    // 2.792 ≈ 1.208 rad, divided by the mean motion n.
    double coast = math::wrap_angle(phi - TRANSFER_ARC) / n;
    // Two refinements measure the lead again on the propagated state, since the estimate from mean
    // motion alone need not match it.
    for (int refinement = 0; refinement < 2 && coast > SHORTEST_COAST; ++refinement) {
        auto probe = probe_state_at(satellite, after_seconds(injection.epoch, coast));
        if (!probe) return std::unexpected(probe.error());
        if (!probe->velocity) return std::unexpected(propagation_failure("coast state has no velocity"));
        double lead = math::wrap_angle(in_plane_angle(position_of(*probe), velocity_of(*probe), p) - TRANSFER_ARC);
        // The lead is mapped into (-pi, pi] so that an overshoot shortens the coast; the max keeps
        // the coast non-negative.
        if (lead > std::numbers::pi) lead -= constants::TWO_PI;
        coast = std::max(coast + lead / n, 0.0);
    }
    ModifiedJulianDate departure = injection.epoch;
    std::vector<CartesianState> working;
    // Coasts of 1 ms or less are skipped: departure stays at injection and no coast states are
    // kept.
    if (coast > SHORTEST_COAST) {
        departure = after_seconds(injection.epoch, coast);
        auto arc = cached_arc(satellite, injection.epoch, departure, config, "no coast ephemeris");
        if (!arc) return std::unexpected(arc.error());
        // States at or after departure are dropped; the burn and the transfer arc supply them.
        for (auto& s : *arc)
            if (before(s.epoch, departure)) working.push_back(std::move(s));
    }
    auto depart_state = probe_state_at(satellite, departure);
    if (!depart_state) return std::unexpected(depart_state.error());
    if (!depart_state->velocity) return std::unexpected(propagation_failure("departure state has no velocity"));
    const InsertionVec rd = position_of(*depart_state), vd = velocity_of(*depart_state);

    // Transfer design: a half-ellipse-like arc between the departure radius and P, corrected.
    const double r1 = rd.norm(), r2 = p.norm();
    // Initial guess: an ellipse whose semi-major axis is the mean of the two radii, with the
    // vis-viva speed at r1 along the current velocity.
    const double at = (r1 + r2) / 2.0;
    const double speed = std::sqrt(constants::WGS84_MU * (2.0 / r1 - 1.0 / at));
    const double theta = in_plane_angle(rd, vd, p);
    // Flight time is guessed as theta divided by the transfer's mean motion.
    const ModifiedJulianDate arrival = after_seconds(departure, theta * std::sqrt(at * at * at / constants::WGS84_MU));
    auto v_star = correct_transfer(departure, rd, vd.normalized() * speed, arrival, p);
    if (!v_star) return std::unexpected(v_star.error());
    const CartesianState transfer{departure, elements::CartesianVector::from_eigen(rd),
                                  elements::CartesianVector::from_eigen(*v_star), std::nullopt,
                                  frames::ReferenceFrame::TEME};
    auto transfer_elements = elements::KeplerianElements::from_cartesian(transfer, constants::WGS84_MU);
    if (!transfer_elements) return std::unexpected(InsertionError{InsertionKind::IllFormedElements, transfer_elements.error().message()});
    // Perigee radius a(1 - e) of the osculating transfer orbit at departure.
    const double perigee = transfer_elements->semi_major_axis * (1.0 - transfer_elements->eccentricity);
    if (perigee < SAFE_PERIGEE) return std::unexpected(InsertionError{InsertionKind::PerigeeBelowSafeMinimum, {}, perigee, SAFE_PERIGEE});

    InsertionVec departure_dv = *v_star - vd;
    const InsertionError stalled{InsertionKind::StagedCorrectionDidNotConverge};
    // Finite mode refines the departure in three passes, each seeded by the one before: match the
    // velocity, aim the coast, then aim with the arrival burn modelled.
    if (config.burn_mode == BurnExecutionMode::Finite) {
        // Installed before planning so that the trial clones carry the same engine and propellant
        // as the real burn.
        ensure_scenario_propulsion(satellite);
        const StagedPlan plan{&satellite, departure, arrival, p, settle_velocity};
        auto matched = match_departure_velocity(plan, departure_dv, *v_star);
        if (!matched) return std::unexpected(stalled);
        auto aimed = aim_departure(plan, *matched);
        if (!aimed) return std::unexpected(stalled);
        auto two_burn = aim_two_burn_departure(plan, *aimed);
        if (!two_burn) return std::unexpected(stalled);
        departure_dv = *two_burn;
    }
    // The real burn uses config.dispersion, which the trial burns left out.
    auto departure_burn = execute_burn(satellite, departure, departure_dv, config.burn_mode, config.dispersion, false);
    if (!departure_burn) return std::unexpected(departure_burn.error());
    out.transfer_burn_epochs.push_back(departure);
    account(out, *departure_burn);
    // A finite burn's arc starts where the burn ended; after an impulse or a skipped burn it
    // starts at departure.
    const ModifiedJulianDate transfer_start = *departure_burn ? (*departure_burn)->state.epoch : departure;
    auto transfer_arc = cached_arc(satellite, transfer_start, arrival, config, "no transfer ephemeris");
    if (!transfer_arc) return std::unexpected(transfer_arc.error());
    if (*departure_burn) append_without_last(working, (*departure_burn)->burn_states);
    for (auto& s : *transfer_arc)
        if (before(s.epoch, arrival)) working.push_back(std::move(s));

    // The arrival velocity is read from the satellite after its actual burn, not from the planned
    // transfer.
    auto arrived = satellite.get_state_at_epoch(arrival, frames::ReferenceFrame::TEME);
    if (!arrived) return std::unexpected(propagation_failure(arrived.error().message()));
    if (!arrived->velocity) return std::unexpected(propagation_failure("arrival state has no velocity"));
    InsertionVec match_dv = settle_velocity - velocity_of(*arrived);
    if (config.burn_mode == BurnExecutionMode::Finite) {
        auto matched = arrival_velocity_match(satellite, arrival, match_dv, settle_velocity);
        if (!matched) return std::unexpected(stalled);
        match_dv = *matched;
    }
    // The match burn ends at arrival (ends_at_epoch true), so arrival is both its end and the
    // settle epoch.
    auto match_burn = execute_burn(satellite, arrival, match_dv, config.burn_mode, config.dispersion, true);
    if (!match_burn) return std::unexpected(match_burn.error());
    account(out, *match_burn);
    out.settle_epoch = arrival;
    const ModifiedJulianDate tail_start = *match_burn ? (*match_burn)->state.epoch : arrival;
    auto tail = cached_arc(satellite, tail_start, tail_start.add_span(config.settled_tail), config,
                           "no settled ephemeris");
    if (!tail) return std::unexpected(tail.error());

    std::vector<CartesianState> states;
    if (*match_burn) {
        const auto& burn_states = (*match_burn)->burn_states;
        // Working states from the burn's first state onward are dropped, because the finite burn
        // begins before arrival.
        const ModifiedJulianDate cut = burn_states.empty() ? arrival : burn_states.front().epoch;
        for (auto& s : working)
            if (before(s.epoch, cut)) states.push_back(std::move(s));
        append_without_last(states, burn_states);
    } else {
        states = std::move(working);
    }
    // The tail is appended whole, last state included, so the ephemeris ends at tail_start plus
    // settled_tail.
    states.insert(states.end(), tail->begin(), tail->end());
    auto assembled = with_arc(std::move(satellite), std::move(states), "could not assemble the continuous ephemeris");
    if (!assembled) return std::unexpected(assembled.error());
    out.satellite = std::move(*assembled);
    return out;
}

}  // namespace

std::string InsertionError::message() const {
    switch (kind) {
        case Kind::IllFormedElements: return "ill-formed injection or target elements: " + detail;
        case Kind::StagedCorrectionDidNotConverge: return "the staged transfer differential correction did not converge";
        case Kind::PerigeeBelowSafeMinimum:
            return "the corrected staged transfer's osculating perigee (" + text::plain(perigee) +
                   " km) is below the safe minimum (" + text::plain(minimum) +
                   " km); the departure geometry has no physical arc";
        case Kind::Propagation: return "insertion propagation failed: " + detail;
        case Kind::InvalidConfig: return "invalid insertion configuration: " + detail;
    }
    return {};
}

std::expected<LaunchInsertion, InsertionError> insert_onto_orbit(const CartesianState& injection,
                                                                 const elements::KeplerianElements& target,
                                                                 const InsertionConfig& config) {
    // Checked first, because both the element conversion and velocity_of need a velocity.
    if (!injection.velocity) return std::unexpected(InsertionError{InsertionKind::IllFormedElements, "injection state has no velocity"});
    auto inj = elements::KeplerianElements::from_cartesian(injection, constants::WGS84_MU);
    if (!inj) return std::unexpected(InsertionError{InsertionKind::IllFormedElements, inj.error().message()});
    // P and v are taken once, at the injection epoch, and used unchanged as the settle point and
    // velocity whatever the arrival epoch.
    auto settle = target.to_cartesian(injection.epoch, frames::ReferenceFrame::TEME, constants::WGS84_MU);
    if (!settle) return std::unexpected(InsertionError{InsertionKind::IllFormedElements, settle.error().message()});
    const InsertionVec p = position_of(*settle), v = velocity_of(*settle);
    // The config and the arc size are checked before any satellite is built or propagated.
    if (auto fault = arc_size_fault(config, *inj, p)) return std::unexpected(std::move(*fault));

    // Relative semi-major-axis gap; e.g. an injection at 7000 km and a target at 7070 km give
    // 0.01.
    const double gap = std::fabs((target.semi_major_axis - inj->semi_major_axis) / inj->semi_major_axis);
    const bool direct = gap <= config.staged_energy_gap_fraction && (position_of(injection) - p).norm() <= DIRECT_DISTANCE;
    // The truth satellite starts from the injection state with the default interceptor properties.
    bodies::Satellite satellite = new_interceptor_satellite(injection);
    if (direct) return direct_trim(std::move(satellite), injection, v, config);
    return staged(std::move(satellite), injection, *inj, p, v, config);
}

}  // namespace tarvelo::events
