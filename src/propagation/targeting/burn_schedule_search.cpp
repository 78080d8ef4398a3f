/*
 * Searches over burn counts, and for the minimum-time objective also over arrival epochs, for a
 * feasible maneuver plan. evaluate_candidate is the single step: an evenly spaced schedule, an
 * assembled plan, then a feasibility verdict. Each failure becomes a rejection that records the
 * count and the arrival. solve dispatches on the objective, the count loops stop at both
 * maximum_burn_count and MAXIMUM_SCHEDULE_BURNS, and the collected rejections are returned when no
 * plan is found.
 */
#include "propagation/targeting/burn_schedule_search.hpp"

#include <fmt/format.h>

namespace tarvelo::propagation {

std::string BurnScheduleRejectionReason::text() const {
    if (const auto* error = std::get_if<TargetingError>(&value)) return error->message();
    return std::get<ManeuverPlanFeasibility>(value).text();
}

std::string BurnScheduleRejection::text() const {
    // A count of 1 reads "1 burn: reason", and any other count takes the plural.
    return fmt::format("{} {}: {}", burn_count, burn_count == 1 ? "burn" : "burns", reason.text());
}

BurnScheduleSearch BurnScheduleSearch::create(ClohessyWiltshireModel model, elements::CartesianState initial_state,
                                              RelativeWaypointTarget target, ManeuverObjective objective,
                                              time::ModifiedJulianDate latest_arrival) {
    BurnScheduleSearch search;
    search.model = model;
    // The earliest arrival defaults to the initial epoch, which becomes the lower end of the
    // minimum-time bisection.
    search.earliest_arrival = initial_state.epoch;
    search.initial_state = std::move(initial_state);
    search.target = std::move(target);
    search.objective = objective;
    search.latest_arrival = latest_arrival;
    return search;
}

TargetingResult<BurnScheduleSearch> BurnScheduleSearch::with_burn_count_range(std::uint64_t minimum,
                                                                              std::uint64_t maximum) const {
    // Only the maximum is bounded. A minimum above the maximum leaves every count loop empty, so
    // solve then returns neither a plan nor any rejections.
    if (maximum > MAXIMUM_SCHEDULE_BURNS) return std::unexpected(TargetingError::schedule_too_large("maximum", maximum));
    BurnScheduleSearch copy = *this;
    copy.minimum_burn_count = minimum;
    copy.maximum_burn_count = maximum;
    return copy;
}

std::variant<ManeuverPlan, BurnScheduleRejection> BurnScheduleSearch::evaluate_candidate(
    std::uint64_t count, const time::ModifiedJulianDate& arrival) const {
    const auto unreachable = [&](TargetingError error) {
        return BurnScheduleRejection{count, arrival, {std::move(error)}};
    };
    auto schedule = BurnSchedule::evenly_spaced(initial_state.epoch, arrival, count);
    // A refused schedule or a failed solve becomes a rejection holding the TargetingError; an
    // infeasible plan becomes one holding the verdict.
    if (!schedule) return unreachable(schedule.error());
    const ManeuverPlanAssembler assembler{model, initial_state, std::move(schedule->burn_epochs), target, arrival,
                                          DEFAULT_MAXIMUM_CONDITION_NUMBER};
    auto plan = assembler.solve();
    if (!plan) return unreachable(plan.error());
    auto verdict = ManeuverPlanFeasibility::evaluate(*plan, limits, thruster, vehicle_mass);
    if (!verdict.is_feasible()) return BurnScheduleRejection{count, arrival, {std::move(verdict)}};
    return plan->with_feasibility(std::move(verdict));
}

// A target with a velocity starts at two burns and one without starts at one. With a velocity
// target and a budget of 1 to 1, start is 2 > 1, so count 1 is probed anyway and its rejection is
// reported.
std::uint64_t BurnScheduleSearch::first_probe_count() const {
    const std::uint64_t floor = target.velocity ? 2 : 1;
    const std::uint64_t start = std::max(minimum_burn_count, floor);
    // A budget in which every count is structurally unsolvable is enumerated in full, so the
    // structural rejection stays the diagnosis.
    return start > maximum_burn_count ? minimum_burn_count : start;
}

std::expected<ManeuverPlan, std::vector<BurnScheduleRejection>> BurnScheduleSearch::solve_minimum_burn_count(
    const time::ModifiedJulianDate& arrival) const {
    std::vector<BurnScheduleRejection> rejections;
    // Returns the plan at the smallest feasible count, or else the rejections of every count
    // tried, in count order.
    for (std::uint64_t k = first_probe_count(); k <= maximum_burn_count && k <= MAXIMUM_SCHEDULE_BURNS; ++k) {
        auto outcome = evaluate_candidate(k, arrival);
        if (auto* plan = std::get_if<ManeuverPlan>(&outcome)) return std::move(*plan);
        rejections.push_back(std::get<BurnScheduleRejection>(std::move(outcome)));
    }
    return std::unexpected(std::move(rejections));
}

std::expected<BurnScheduleSearchResult, std::vector<BurnScheduleRejection>> BurnScheduleSearch::solve() const {
    if (objective == ManeuverObjective::MINIMUM_TIME) return solve_minimum_time();
    std::vector<BurnScheduleRejection> rejections;
    std::optional<ManeuverPlan> best;
    double best_total = 0.0;
    // Every count in the budget is tried here, including those below first_probe_count, and each
    // rejection is kept even after a plan is found.
    for (std::uint64_t k = minimum_burn_count; k <= maximum_burn_count && k <= MAXIMUM_SCHEDULE_BURNS; ++k) {
        auto outcome = evaluate_candidate(k, latest_arrival);
        if (auto* rejection = std::get_if<BurnScheduleRejection>(&outcome)) {
            rejections.push_back(std::move(*rejection));
            continue;
        }
        auto& plan = std::get<ManeuverPlan>(outcome);
        // This objective stops at the first feasible count; the remaining objective keeps the plan
        // with the smallest total delta-v.
        if (objective == ManeuverObjective::MINIMUM_BURN_COUNT) {
            best = std::move(plan);
            break;
        }
        // Ties and NaN totals keep the smaller count.
        const double total = plan.total_delta_v();
        if (!best || total < best_total) {
            best = std::move(plan);
            best_total = total;
        }
    }
    if (!best) return std::unexpected(std::move(rejections));
    return BurnScheduleSearchResult{std::move(*best), latest_arrival, objective, std::move(rejections), std::nullopt};
}

std::expected<BurnScheduleSearchResult, std::vector<BurnScheduleRejection>> BurnScheduleSearch::solve_minimum_time()
    const {
    // A window whose earliest end is after its latest end collapses onto the latest arrival.
    const auto inverted = span_seconds(earliest_arrival, latest_arrival);
    // If span_seconds fails, the earliest arrival is used as lo.
    time::ModifiedJulianDate lo = inverted && *inverted > 0.0 ? latest_arrival : earliest_arrival;
    auto first = solve_minimum_burn_count(lo);
    // A plan at lo ends the search at once, with no rejections and no failing lower bound.
    if (first) return BurnScheduleSearchResult{std::move(*first), lo, objective, {}, std::nullopt};

    auto latest = solve_minimum_burn_count(latest_arrival);
    if (!latest) {
        // Report the declared budget at the latest arrival, the counts below the floor included.
        std::vector<BurnScheduleRejection> rejections;
        // This loop runs only when first_probe_count raised the start above minimum_burn_count,
        // and the counts it adds lead the list.
        for (std::uint64_t k = minimum_burn_count; k < first_probe_count() && k <= maximum_burn_count; ++k) {
            auto outcome = evaluate_candidate(k, latest_arrival);
            if (auto* rejection = std::get_if<BurnScheduleRejection>(&outcome)) rejections.push_back(std::move(*rejection));
        }
        for (auto& rejection : latest.error()) rejections.push_back(std::move(rejection));
        return std::unexpected(std::move(rejections));
    }

    time::ModifiedJulianDate hi = latest_arrival;
    ManeuverPlan best = std::move(*latest);
    std::vector<BurnScheduleRejection> rejections = std::move(first.error());
    // The bisection keeps lo failing and hi feasible, halving the gap until it is within
    // arrival_tolerance or the step cap is reached. Given enough steps, a 1000 s gap with a 10 s
    // tolerance stops after seven halvings at about 7.8 s.
    for (int step = 0; step < MAXIMUM_ARRIVAL_BISECTIONS; ++step) {
        const auto span = span_seconds(hi, lo);
        if (!span || arrival_tolerance >= *span) break;
        const time::ModifiedJulianDate mid = add_seconds(lo, *span / 2.0);
        auto probe = solve_minimum_burn_count(mid);
        if (probe) {
            hi = mid;
            best = std::move(*probe);
        } else {
            lo = mid;
            // Only the rejections of the latest failed probe are kept, replacing the earlier ones.
            rejections = std::move(probe.error());
        }
    }
    // The result carries the plan found at hi, hi as its arrival, and lo as the last arrival known
    // to fail.
    return BurnScheduleSearchResult{std::move(best), hi, objective, std::move(rejections), lo};
}

}  // namespace tarvelo::propagation
