#include "propagation/rpo/planner/truth_verification.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "elements/state_frame_transform.hpp"
#include "math/golden_section.hpp"
#include "propagation/rpo/far_field/reaim.hpp"
#include "propagation/rpo/windows/condition_windows.hpp"
#include "propagation/rpo/windows/epoch_crossing.hpp"
#include "propagation/rpo/windows/propagated_trajectory.hpp"
#include "propagation/rpo/windows/scan_grid.hpp"
#include "propagation/targeting/plan_corrector.hpp"
#include "eop/time_conversion.hpp"

namespace tarvelo::propagation {
namespace {

using elements::CartesianState;
using time::ModifiedJulianDate;

constexpr double kCutSeconds = 0.001;  // an impulse is applied this long before its epoch, at most

std::vector<RelativeBurn> zip(std::span<const ModifiedJulianDate> epochs,
                              std::span<const elements::CartesianVector> delta_vs) {
    std::vector<RelativeBurn> burns;
    const std::size_t count = std::min(epochs.size(), delta_vs.size());
    for (std::size_t k = 0; k < count; ++k) burns.emplace_back(epochs[k], delta_vs[k]);
    return burns;
}

// The chaser flown from its state at `start` through the geometry's impulses to the arc end;
// each impulse applied at most a millisecond early so the arc before it stays unburnt.
std::optional<elements::Ephemeris> fly_geometry(const RPOPlanner& planner, const CartesianState& start_state,
                                                std::span<const bodies::TrialBurn> burns,
                                                const ModifiedJulianDate& end) {
    bodies::Satellite chaser = planner.chaser.clone().with_cartesian_state(start_state);
    ModifiedJulianDate start = start_state.epoch;
    std::vector<CartesianState> states;
    for (const bodies::TrialBurn& burn : burns) {
        const double lead = std::min(eop::elapsed_seconds(burn.epoch, start).value_or(std::nan("")) / 2.0, kCutSeconds);
        const ModifiedJulianDate cut = add_seconds(burn.epoch, -lead);
        const auto piece = chaser.cache_ephemeris(start, arc_end(start, cut, planner.arc_step), planner.arc_step,
                                                  frames::ReferenceFrame::TEME);
        if (!piece) return std::nullopt;
        for (const CartesianState& s : (*piece)->states)
            if (s.epoch < cut) states.push_back(s);
        auto at_cut = (*piece)->get_state_at_epoch(cut);
        if (!at_cut || !at_cut->velocity) return std::nullopt;
        states.push_back(*at_cut);
        auto& v = *at_cut->velocity;
        v = {v.x + burn.delta_v[0], v.y + burn.delta_v[1], v.z + burn.delta_v[2]};
        chaser = std::move(chaser).with_cartesian_state(*at_cut);
        start = cut;
    }
    const auto last = chaser.cache_ephemeris(start, arc_end(start, end.add_span(planner.arc_step), planner.arc_step),
                                             planner.arc_step, frames::ReferenceFrame::TEME);
    if (!last) return std::nullopt;
    states.insert(states.end(), (*last)->states.begin(), (*last)->states.end());
    elements::Ephemeris flown;
    flown.satellite_id = planner.chaser.id;
    flown.norad_id = static_cast<std::int32_t>(planner.chaser.catalogue_number().value_or(99999));
    flown.states = std::move(states);
    flown.finalize_uniform_grid();
    return flown;
}

// The largest movement of any paired window edge; nothing when the counts differ.
std::optional<time::TimeSpan> agreement(std::span<const RPOWindow> closed_form, std::span<const RPOWindow> truth) {
    if (closed_form.size() != truth.size()) return std::nullopt;
    double largest = 0.0;
    for (std::size_t k = 0; k < truth.size(); ++k)
        for (const double d : {eop::elapsed_seconds(truth[k].start_epoch, closed_form[k].start_epoch).value_or(std::nan("")),
                               eop::elapsed_seconds(truth[k].end_epoch, closed_form[k].end_epoch).value_or(std::nan(""))})
            if (!std::isnan(d)) largest = std::max(largest, std::abs(d));
    return time::TimeSpan::from_seconds(largest);
}

// The flown stretch of every claimed visit, or nothing when one is not made: the first span in
// which the flown chaser holds the sphere, sampled at the scan step the visits were found at,
// free of impulses, at least the dwell long and meeting the claimed span. The closed form is
// only a seed: far from the target its linear motion can sit in a sphere the flown chaser never
// reaches, and nearer it can leave the sphere inside the claimed span while holding it at
// another time.
std::optional<std::vector<WaypointVisit>> flown_visits(std::span<const WaypointVisit> visits,
                                                       const RelativeTrajectory& flown, const time::TimeSpan& step) {
    std::vector<WaypointVisit> held;
    for (const WaypointVisit& visit : visits) {
        const double dwell = seconds_of(visit.waypoint.dwell);
        std::optional<RPOWindow> stretch;
        for (const RPOWindow& inside : visit.waypoint.find_inside_spans(flown, step)) {
            for (const RPOWindow& piece : split_at_impulses(inside, flown.burn_epochs()))
                if (piece.start_epoch < visit.end_epoch && visit.start_epoch < piece.end_epoch &&
                    eop::elapsed_seconds(piece.end_epoch, piece.start_epoch).value_or(std::nan("")) >= dwell) {
                    stretch = piece;
                    break;
                }
            if (stretch) break;
        }
        if (!stretch) return std::nullopt;
        held.push_back({visit.waypoint, stretch->start_epoch, stretch->end_epoch});
    }
    return held;
}

// The closest the flown chaser comes to the target: the range sampled at the scan step on every
// coast segment (its boundaries included), each sampled local minimum refined by golden section
// between its two neighbours, so that a pass through a sphere between two samples is found too.
std::optional<KeepOutEntry> closest_flown(const RelativeTrajectory& flown, const time::TimeSpan& step) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr int refinements = 40;  // brackets of a few minutes to well under a millisecond
    const double s = seconds_of(step);
    const auto boundaries = flown.segment_boundaries();
    if (!(s > 0.0) || boundaries.size() < 2) return std::nullopt;
    std::optional<KeepOutEntry> closest;
    const auto keep = [&](const ModifiedJulianDate& t, double r) {
        if (std::isfinite(r) && (!closest || r < closest->range)) closest = KeepOutEntry{t, r, 0.0};
    };
    for (std::uint64_t i = 0; i + 1 < boundaries.size(); ++i) {
        const auto range = [&](const ModifiedJulianDate& t) {
            const auto state = flown.get_relative_state(i, t);
            return state ? state->position.to_eigen().norm() : inf;
        };
        const auto refine = [&](const ModifiedJulianDate& lo, const ModifiedJulianDate& hi) {
            const double span = eop::elapsed_seconds(hi, lo).value_or(std::nan(""));
            if (!(span > 0.0)) return;
            const auto probes = math::golden_section_max([&](double x) { return -range(add_seconds(lo, x)); }, 0.0,
                                                         span, refinements);
            const ModifiedJulianDate t = add_seconds(lo, 0.5 * (probes.x1 + probes.x2));
            keep(t, range(t));
        };
        const ScanGrid grid = ScanGrid::over(boundaries[i], boundaries[i + 1], s);
        // The last three samples: a local minimum in the middle one is refined.
        std::array<std::pair<ModifiedJulianDate, double>, 3> last;
        last[2] = {boundaries[i], range(boundaries[i])};
        keep(last[2].first, last[2].second);
        for (std::uint64_t k = 0; k < grid.size(); ++k) {
            last = {last[1], last[2], {grid[k], range(grid[k])}};
            keep(last[2].first, last[2].second);
            if (k > 0 && last[1].second <= last[0].second && last[1].second <= last[2].second)
                refine(last[0].first, last[2].first);
        }
    }
    return closest;
}

}  // namespace

std::optional<std::vector<bodies::TrialBurn>> burns_to_inertial(std::span<const RelativeBurn> burns,
                                                               const elements::Ephemeris& target_arc) {
    std::vector<bodies::TrialBurn> out;
    out.reserve(burns.size());
    for (const auto& [epoch, dv] : burns) {
        const auto target = target_arc.get_state_at_epoch(epoch);
        if (!target) return std::nullopt;
        const auto rotation = elements::ric_rotation_from_inertial(*target);
        if (!rotation) return std::nullopt;
        const Eigen::Vector3d inertial = rotation->transpose() * Eigen::Vector3d{dv.x, dv.y, dv.z};
        out.push_back({std::nullopt, epoch, {inertial.x(), inertial.y(), inertial.z()}});
    }
    return out;
}

ModifiedJulianDate arc_end(const ModifiedJulianDate& start, const ModifiedJulianDate& end, const time::TimeSpan& step) {
    const ModifiedJulianDate shortest = add_seconds(start, 8.0 * seconds_of(step));
    return std::max(end, shortest);
}

void verify_with_truth(const RPOPlanner& planner, RPOPlan& plan, const RPOPlannerContext& given) {
    if (!plan.transfer) return;
    RPOPlannerContext context = given;
    const elements::Ephemeris& target_arc = *context.target_arc;
    bodies::Satellite chaser = planner.chaser.clone();

    if (context.far_field) {
        const auto reaimed = reaim_leg(planner.chaser, context.far_field->leg, context.far_field->desired_arrival,
                                       PLANNER_MU, DEFAULT_REAIM_ITERATIONS, DEFAULT_REAIM_TOLERANCE);
        if (reaimed) {
            const auto burns = reaimed->leg.get_trial_burns();
            bodies::Satellite trial = planner.chaser.clone();
            const auto flight =
                bodies::trial_flight(trial, burns, context.earliest_start, frames::ReferenceFrame::TEME, true);
            const auto target = target_arc.get_state_at_epoch(context.earliest_start);
            if (flight && target) {
                if (const auto handoff = Handoff::create(*target, flight->arrival_state)) {
                    plan.far_field_burns = burns;
                    plan.handoff = *handoff;
                    context.chaser_relative_state = handoff->relative_state;
                    chaser = planner.chaser.clone().with_cartesian_state(flight->arrival_state);
                }
            }
        }
    }

    if (const auto assembler = FamilyInsertion::transfer_assembler(plan.insertion_state, context.transfer_context())) {
        if (const auto corrector = ManeuverPlanCorrector::create(*assembler, chaser, planner.target)) {
            if (auto corrected = corrector->correct()) {
                if (corrected->correction) plan.report.correction = corrected->correction;
                plan.transfer = std::move(*corrected);
            }
        }
    }

    auto transfer_burns = zip(plan.transfer->burn_epochs, plan.transfer->delta_vs);
    std::ranges::stable_sort(transfer_burns, {}, &RelativeBurn::first);
    const auto transfer = burns_to_inertial(transfer_burns, target_arc);
    if (!transfer) return;
    // The chaser is flown from the transfer's first burn, so that the keep-out is judged along the
    // transfer as well as the geometry.
    const ModifiedJulianDate flight_start =
        transfer->empty() ? plan.insertion_state.epoch : std::min(transfer->front().epoch, plan.insertion_state.epoch);
    // A chaser that cannot be flown (it re-enters, say) makes none of the visits it was planned for.
    const auto unflown = [&] {
        if (!plan.report.visits.empty()) plan.report.verdict.visits_satisfied = false;
    };
    bodies::Satellite flyer = planner.chaser.clone();
    const auto departed =
        bodies::trial_flight(flyer, plan.far_field_burns, flight_start, frames::ReferenceFrame::TEME, true);
    if (!departed) return unflown();

    auto geometry = zip(plan.family_burn_epochs, plan.family_delta_vs);
    const auto hops = zip(plan.hop_burn_epochs, plan.hop_delta_vs);
    geometry.insert(geometry.end(), hops.begin(), hops.end());
    std::ranges::stable_sort(geometry, {}, &RelativeBurn::first);
    const auto geometry_burns = burns_to_inertial(geometry, target_arc);
    if (!geometry_burns) return;
    std::vector<bodies::TrialBurn> burns = *transfer;
    burns.insert(burns.end(), geometry_burns->begin(), geometry_burns->end());
    std::ranges::stable_sort(burns, {}, &bodies::TrialBurn::epoch);

    const auto& windows = plan.report.windows;
    const ModifiedJulianDate end = windows.empty() ? context.deadline : windows.back().end_epoch;
    const auto flown = fly_geometry(planner, departed->arrival_state, burns, end);
    if (!flown) return unflown();
    std::vector<ModifiedJulianDate> burn_epochs;
    for (const auto& burn : geometry) burn_epochs.push_back(burn.first);
    const auto trajectory =
        PropagatedTrajectory::create(target_arc, *flown, plan.insertion_state.epoch, end, std::move(burn_epochs));
    if (!trajectory) return;
    const auto& gates = planner.profile.get_governing_constraints(plan.report.is_proximity_operations);
    const auto truth = find_condition_windows(*trajectory, target_arc, gates, planner.scan_step);
    plan.report.truth_agreement = agreement(windows, truth);
    if (auto held = flown_visits(plan.report.visits, *trajectory, planner.scan_step))
        plan.report.visits = std::move(*held);
    else
        plan.report.verdict.visits_satisfied = false;

    // The windows and visits hold the keep-out only inside them; the flight must hold it all along.
    const double keep_out = gates.minimum_range;
    if (!(keep_out > 0.0 && std::isfinite(keep_out))) return;
    std::vector<ModifiedJulianDate> all_epochs;
    for (const auto& burn : burns) all_epochs.push_back(burn.epoch);
    const auto whole = PropagatedTrajectory::create(target_arc, *flown, flight_start, end, std::move(all_epochs));
    if (!whole) return;
    auto closest = closest_flown(*whole, planner.scan_step);
    if (!closest || !(closest->range < keep_out)) return;
    closest->radius = keep_out;
    plan.report.verdict.keep_out_entry = closest;
    // The flight itself, not a dispersion, breaks the gate: it binds with probability 0.
    plan.report.gate_margins.insert(
        plan.report.gate_margins.begin(),
        RPOGateMargin{std::string(gate_name(GateKind::MINIMUM_RANGE)), "flown plan", closest->epoch,
                      closest->range - keep_out, 0.0, -std::numeric_limits<double>::infinity(), 0.0});
}

}  // namespace tarvelo::propagation
