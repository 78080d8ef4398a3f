/*
 * Plans the far-field leg that brings the chaser from its own orbit into a drift near the target.
 * plan_far_field measures the signed along-track gap from target to chaser at the plan start. For
 * each time budget it sizes a drift offset and gap, sweeps Lambert legs into that drift, and keeps
 * the candidate with the least total delta-v. With default phasing constraints the handoff comes
 * analytically from the drift orbit. Otherwise the leg is re-aimed and flown on a cloned chaser
 * through burn, arc and fly, and it is kept only if one phasing window spans departure to handoff.
 */
#include "propagation/rpo/planner/far_field_composition.hpp"

#include <cmath>
#include <numbers>

#include "propagation/rpo/far_field/drift_orbit.hpp"
#include "propagation/rpo/far_field/lambert_sweep.hpp"
#include "propagation/rpo/far_field/reaim.hpp"
#include "propagation/rpo/windows/condition_windows.hpp"
#include "propagation/rpo/windows/epoch_crossing.hpp"
#include "propagation/rpo/windows/propagated_trajectory.hpp"
#include "propagation/rpo/windows/scan_grid.hpp"
#include "propagation/targeting/targeting_error.hpp"
#include "eop/time_conversion.hpp"

namespace tarvelo::propagation {
namespace {

using elements::CartesianState;
using elements::CartesianVector;
using time::ModifiedJulianDate;

// The drift times tried, from half a relative period up to sixteen.
constexpr double kBudgets[] = {0.5, 1.0, 2.0, 4.0, 8.0, 16.0};  // relative periods
constexpr double kDriftCapFraction = 9e-4;                      // of the target's radius
constexpr double kArrivalGapRanges = 10.0;                      // range boundaries
constexpr double kHandoffGap = 0.001;                           // km, the gap left to close

// Ignores a NaN operand, taking the other one instead.
double nan_max(double a, double b) { return std::isnan(a) ? b : (std::isnan(b) ? a : std::max(a, b)); }

RPOPlanError failed(const std::string& text) { return RPOPlanError::from_display(text); }
RPOPlanError far_field_targeting(TargetingError e) { return {std::move(e)}; }

struct FarFieldCandidate {
    Handoff handoff;
    CartesianVector aim;
    LambertLeg leg;
    time::TimeSpan coast;
};

// An impulsive burn on `satellite`; a zero impulse is refused like any other by the propagator.
std::expected<void, RPOPlanError> burn(bodies::Satellite& satellite, const CartesianVector& dv,
                                       const ModifiedJulianDate& epoch) {
    const double magnitude = dv.magnitude();
    // A zero delta-v gets a zero direction rather than dividing by zero.
    const std::array<double, 3> direction =
        magnitude > 0.0 ? std::array{dv.x / magnitude, dv.y / magnitude, dv.z / magnitude} : std::array{0.0, 0.0, 0.0};
    const auto done = bodies::execute_maneuver(satellite, {direction, magnitude, epoch}, std::nullopt, true);
    if (!done) return std::unexpected(failed(done.error().message()));
    return {};
}

// `satellite`'s ephemeris over [start, end] at the step, TEME.
std::expected<std::shared_ptr<const elements::Ephemeris>, RPOPlanError> arc(bodies::Satellite& satellite,
                                                                            const ModifiedJulianDate& start,
                                                                            const ModifiedJulianDate& end,
                                                                            const time::TimeSpan& step) {
    auto cached = satellite.cache_ephemeris(start, end, step, frames::ReferenceFrame::TEME);
    if (!cached) return std::unexpected(failed(cached.error().message()));
    return *cached;
}

// Flies the re-aimed leg and its drift on truth. Nothing when the phasing gates break somewhere
// between departure and handoff.
std::expected<std::optional<Handoff>, RPOPlanError> fly(const RPOPlanner& planner, const LambertLeg& leg,
                                                        const elements::Ephemeris& target_arc,
                                                        const ModifiedJulianDate& handoff_epoch) {
    // Flies a clone, so planner.chaser itself is never burned or propagated here.
    bodies::Satellite chaser = planner.chaser.clone();
    if (auto done = burn(chaser, leg.departure_delta_v, leg.departure_epoch); !done)
        return std::unexpected(done.error());
    const auto before = arc(chaser, leg.departure_epoch, leg.arrival_epoch, planner.arc_step);
    if (!before) return std::unexpected(before.error());
    const double flight = eop::elapsed_seconds(leg.arrival_epoch, leg.departure_epoch).value_or(std::nan(""));
    // The pre-arrival arc ends 1 ms before arrival, or at mid-flight for a flight under 2 ms, so
    // it never overlaps the post-burn arc that starts at arrival.
    const ModifiedJulianDate cut = add_seconds(leg.arrival_epoch, -std::min(flight / 2.0, 0.001));
    std::vector<CartesianState> states;
    for (const CartesianState& s : (*before)->states)
        if (s.epoch < cut) states.push_back(s);
    const auto at_cut = (*before)->get_state_at_epoch(cut);
    if (!at_cut) return std::unexpected(failed("the pre-arrival chaser arc is incomplete"));
    // The interpolated state at the cut closes the pre-arrival part exactly at the cut epoch.
    states.push_back(*at_cut);
    if (auto done = burn(chaser, leg.arrival_delta_v, leg.arrival_epoch); !done) return std::unexpected(done.error());
    const auto after = arc(chaser, leg.arrival_epoch, handoff_epoch, planner.arc_step);
    if (!after) return std::unexpected(after.error());
    states.insert(states.end(), (*after)->states.begin(), (*after)->states.end());
    if (states.empty()) return std::unexpected(failed("the flown far-field arc is empty"));

    elements::Ephemeris flown;
    flown.satellite_id = planner.chaser.id;
    flown.norad_id = static_cast<std::int32_t>(planner.chaser.catalogue_number().value_or(99999));
    flown.states = std::move(states);
    flown.finalize_uniform_grid();
    const auto trajectory =
        PropagatedTrajectory::create(target_arc, flown, leg.departure_epoch, handoff_epoch, {leg.arrival_epoch});
    if (!trajectory) return std::unexpected(far_field_targeting(trajectory.error()));
    const auto windows =
        find_condition_windows(*trajectory, target_arc, planner.profile.phasing_constraints, planner.scan_step);
    // A single window must cover the whole stretch from departure to handoff; several windows that
    // together cover it do not count.
    const bool holds = std::ranges::any_of(windows, [&](const RPOWindow& w) {
        return !(leg.departure_epoch < w.start_epoch) && !(w.end_epoch < handoff_epoch);
    });
    // A broken gate is returned as an empty optional rather than an error, so the caller can try
    // the next budget.
    if (!holds) return std::optional<Handoff>{};
    const auto target = target_arc.get_state_at_epoch(handoff_epoch);
    if (!target) return std::unexpected(failed("the target arc does not reach the handoff"));
    const auto chaser_state = flown.get_state_at_epoch(handoff_epoch);
    if (!chaser_state) return std::unexpected(failed("the flown chaser arc does not reach the handoff"));
    const auto handoff = Handoff::create(*target, *chaser_state);
    if (!handoff) return std::unexpected(far_field_targeting(handoff.error()));
    return std::optional(*handoff);
}

}  // namespace

bool is_permissive(const RPOConstraints& constraints) {
    const RPOConstraints defaults;
    return constraints == defaults;
}

RPOPlanResult<FarFieldComposition> plan_far_field(const RPOPlanner& planner, const elements::Ephemeris& target_arc,
                                                  const ModifiedJulianDate& plan_start,
                                                  const ModifiedJulianDate& deadline, double n) {
    const auto chaser_arc = RPOPlanner::propagate_arc(planner.arc_step, planner.chaser, plan_start, deadline);
    if (!chaser_arc) return std::unexpected(chaser_arc.error());
    const RPOProfile& profile = planner.profile;
    const double period = 2.0 * std::numbers::pi / n;
    const double longest = nan_max(seconds_of(profile.rendezvous_constraints.minimum_duration),
                                   seconds_of(profile.proximity_operations_constraints.minimum_duration));
    // Keeps time after the handoff; e.g. a 5,400 s period with a longest window of 3,000 s
    // reserves 1,350 + 5,400 = 6,750 s.
    const double reserve = 0.25 * period + nan_max(period, longest);
    const ModifiedJulianDate latest_handoff = add_seconds(deadline, -reserve);

    const auto target = target_arc.get_state_at_epoch(plan_start);
    if (!target) return std::unexpected(failed("the target arc does not cover its start"));
    const auto chaser = (*chaser_arc)->get_state_at_epoch(plan_start);
    if (!chaser) return std::unexpected(failed("the chaser arc does not cover its start"));
    if (!target->velocity) return std::unexpected(failed("the target arc carries no velocity"));

    const Eigen::Vector3d rt = target->position.to_eigen();
    const Eigen::Vector3d rc = chaser->position.to_eigen();
    const Eigen::Vector3d h = rt.cross(target->velocity->to_eigen()).normalized();
    const double radius = rt.norm();
    // Arc length at the target's radius of the signed angle from target to chaser about the orbit
    // normal h; it is positive when the chaser lies ahead in the sense of motion.
    const double gap0 = radius * std::atan2(rt.cross(rc).dot(h), rt.dot(rc));
    const double sign = std::isnan(gap0) ? gap0 : (gap0 < 0.0 ? -1.0 : 1.0);
    // The gap to close is at least ten range boundaries, so a chaser already close still gets a
    // drift leg.
    const double gap_total = std::isnan(gap0) ? kArrivalGapRanges * profile.range_boundary
                                              : std::max(std::abs(gap0), kArrivalGapRanges * profile.range_boundary);
    // E.g. a radius of 42,164 km caps the offset near 37.9 km.
    const double cap = kDriftCapFraction * radius;
    const time::TimeSpan sweep_step = time::TimeSpan::from_seconds(period / 8.0);
    const bool permissive = is_permissive(profile.phasing_constraints);

    std::optional<FarFieldCandidate> best;
    std::optional<TargetingError> last_error;
    bool violated = false;
    for (const double budget : kBudgets) {
        const double tau = budget * period;
        // A drift moves at 1.5 n times its offset; e.g. a 100 km gap, n = 7.29e-5 rad/s and tau =
        // 86,190 s give 100 / 9.425 = 10.6 km, below the cap, so the full gap is kept.
        const double quotient = gap_total / (1.5 * n * tau);
        const double offset = sign * (std::isnan(quotient) ? cap : std::min(quotient, cap));
        if (!std::isfinite(offset) || offset == 0.0) continue;
        const double product = tau * 1.5 * n * std::abs(offset);
        const double gap = sign * (std::isnan(product) ? gap_total : std::min(gap_total, product));
        if (!std::isfinite(gap) || gap == 0.0) continue;
        const auto leg = sweep_lambert_legs(**chaser_arc, target_arc, DriftOrbit{offset, gap}, plan_start,
                                            latest_handoff, sweep_step, sweep_step, n, PLANNER_MU);
        if (!leg) {
            last_error = leg.error();
            continue;
        }
        // The coast is the time the drift needs to cover the gap; gap and offset share a sign, so
        // it is positive.
        const time::TimeSpan coast = time::TimeSpan::from_seconds(gap / (1.5 * n * offset));
        const ModifiedJulianDate handoff_epoch = add_elapsed(leg->arrival_epoch, coast);
        // A budget whose handoff does not fall strictly before the deadline is skipped.
        if (!(handoff_epoch < deadline)) continue;
        const auto target_at_handoff = target_arc.get_state_at_epoch(handoff_epoch);
        if (!target_at_handoff) return std::unexpected(failed("the target arc does not reach the handoff"));

        std::optional<FarFieldCandidate> candidate;
        if (permissive) {
            // The analytic handoff places the chaser on the drift orbit kHandoffGap from the
            // target, on the side of the original gap.
            const auto arrival = DriftOrbit{offset, sign * kHandoffGap}.arrival_state(*target_at_handoff, PLANNER_MU);
            if (!arrival) return std::unexpected(far_field_targeting(arrival.error()));
            const auto handoff = Handoff::create(*target_at_handoff, *arrival);
            if (!handoff) return std::unexpected(far_field_targeting(handoff.error()));
            candidate = FarFieldCandidate{*handoff, leg->aim_point, *leg, coast};
        } else {
            // A re-aim failure is remembered and only skips this budget; a fly error ends the
            // whole search.
            const auto reaimed = reaim_leg(planner.chaser, *leg, leg->aim_point, PLANNER_MU,
                                           DEFAULT_REAIM_ITERATIONS, DEFAULT_REAIM_TOLERANCE);
            if (!reaimed) {
                last_error = reaimed.error();
                continue;
            }
            const auto flown = fly(planner, reaimed->leg, target_arc, handoff_epoch);
            if (!flown) return std::unexpected(flown.error());
            if (!*flown) {
                violated = true;
                continue;
            }
            candidate = FarFieldCandidate{**flown, leg->aim_point, reaimed->leg, coast};
        }
        // Only a strictly smaller total replaces the best, so a tie keeps the shorter budget tried
        // earlier.
        if (!best || candidate->leg.total_delta_v() < best->leg.total_delta_v()) best = std::move(candidate);
    }
    // The order of failure outcomes: any gate violation reports no composition, then the last
    // solver error, then a span error carrying the room left before the latest handoff.
    if (best) return FarFieldComposition{best->handoff, best->aim, best->leg, best->coast};
    if (violated) return std::unexpected(RPOPlanError{RPOPlanError::NoFarFieldComposition{}});
    if (last_error) return std::unexpected(far_field_targeting(*last_error));
    const double room = eop::elapsed_seconds(latest_handoff, plan_start).value_or(std::nan(""));
    return std::unexpected(far_field_targeting(TargetingError::span(room)));
}

}  // namespace tarvelo::propagation
