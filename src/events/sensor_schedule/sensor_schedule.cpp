/*
 * Derives summary figures from a finished schedule: effect-weight sums, satisfied counts and
 * utilization. Utilization is busy look seconds divided by fleet size times horizon length.
 * `busy_fraction` computes it for one provenance, and `sum_provenances` either returns one
 * provenance's share or adds the `Goal` and `Backfill` shares. Epoch subtraction failures are
 * passed out as their message text. The `AchievedEffect` helpers keep one credit kind per
 * contributing look.
 */
#include "events/sensor_schedule/sensor_schedule.hpp"

#include <algorithm>
#include <functional>

#include <fmt/format.h>

namespace tarvelo::events {
namespace {

using Seconds = std::expected<double, std::string>;

Seconds span_seconds(const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end) {
    const auto span = end.sub(start);
    if (!span) return std::unexpected(span.error().message());
    return span->in_seconds();
}

// Busy seconds of the looks passing `keep` over the horizon length H, 0 when H <= 0.
template <class Keep>
Seconds busy_fraction(const SensorSchedule& schedule, double fleet, Keep keep) {
    // With no horizon or an empty fleet the result is 0, which avoids a division by zero.
    if (!schedule.horizon || fleet == 0.0) return 0.0;
    const Seconds horizon = span_seconds(schedule.horizon->first, schedule.horizon->second);
    if (!horizon) return horizon;
    // A negative span is clamped to 0, and the `!(length > 0.0)` test then returns 0. That test
    // also catches NaN.
    const double length = std::max(0.0, *horizon);
    if (!(length > 0.0)) return 0.0;
    double busy = 0.0;
    for (const ScheduledSensorTask& look : schedule.scheduled_tasks) {
        if (!keep(look)) continue;
        const Seconds seconds = span_seconds(look.start, look.end);
        // The first look whose span cannot be formed aborts the whole fraction.
        if (!seconds) return seconds;
        busy += *seconds;
    }
    // For example, 2 sensors, a 3600 s horizon and 1800 s of kept looks give 1800 / (2 × 3600) =
    // 0.25. Look spans are summed in full, with no clipping to the horizon.
    return busy / (fleet * length);
}

Seconds sum_provenances(const std::function<Seconds(SensorTaskProvenance)>& part,
                        std::optional<SensorTaskProvenance> provenance) {
    // Without a provenance, `Goal` is computed before `Backfill`, and the first error returned
    // wins.
    if (provenance) return part(*provenance);
    const Seconds goal = part(SensorTaskProvenance::Goal);
    if (!goal) return goal;
    const Seconds backfill = part(SensorTaskProvenance::Backfill);
    if (!backfill) return backfill;
    return *goal + *backfill;
}

}  // namespace

AchievedEffect AchievedEffect::make(SensorTaskRequest request, bool satisfied, double achieved_quality,
                                    std::vector<ScheduledSensorTask> contributing_tasks) {
    // Every credit starts as `Dedicated`, one per contributing look.
    std::vector<CreditKind> kinds(contributing_tasks.size(), CreditKind::Dedicated);
    return AchievedEffect{std::move(request), std::move(contributing_tasks), std::move(kinds), achieved_quality,
                          satisfied};
}

std::expected<AchievedEffect, std::string> AchievedEffect::with_credit_kinds(std::vector<CreditKind> kinds) const {
    // The size check keeps `credit_kinds` parallel to `contributing_tasks`.
    if (kinds.size() != contributing_tasks.size())
        return std::unexpected(
            fmt::format("credit_kinds must carry one kind per contributing observation: got {} for {} observations",
                        kinds.size(), contributing_tasks.size()));
    AchievedEffect copy = *this;
    copy.credit_kinds = std::move(kinds);
    return copy;
}

std::size_t AchievedEffect::count_credits(CreditKind kind) const {
    return static_cast<std::size_t>(std::ranges::count(credit_kinds, kind));
}

double AchievedEffect::requested_effect_weight() const {
    // For example, a request of 3 task types with weight 2.0 is worth 6.0.
    return static_cast<double>(request.requested_task_type_count()) * request.effect_weight;
}

double total_effect_weight(std::span<const ScheduledSensorTask> looks) {
    // Starting at -0.0 leaves an empty sum at negative zero, while any added value x gives x
    // unchanged.
    double total = -0.0;
    for (const ScheduledSensorTask& look : looks) total += look.task.effect_weight;
    return total;
}

double SensorSchedule::total_effect_weight() const { return events::total_effect_weight(scheduled_tasks); }

std::uint64_t SensorSchedule::satisfied_effect_count() const {
    // Counts the entries whose `satisfied` flag is set, read through the member pointer.
    return static_cast<std::uint64_t>(std::ranges::count_if(achieved_effects, &AchievedEffect::satisfied));
}

double SensorSchedule::achieved_effect_objective() const {
    double total = -0.0;
    for (const AchievedEffect& effect : achieved_effects) total += effect.achieved_effect_weight();
    return total;
}

std::expected<double, std::string> SensorSchedule::sensor_utilization(
    const std::string& sensor_id, std::optional<SensorTaskProvenance> provenance) const {
    return sum_provenances(
        [&](SensorTaskProvenance p) {
            // A fleet of 1.0 measures this one sensor against the whole horizon. The filter needs
            // both a matching provenance and a matching id.
            return busy_fraction(*this, 1.0, [&](const ScheduledSensorTask& look) {
                return look.provenance == p && look.sensor.id == sensor_id;
            });
        },
        provenance);
}

std::expected<double, std::string> SensorSchedule::aggregate_utilization(
    std::optional<SensorTaskProvenance> provenance) const {
    // Repeated ids each count toward the fleet, and an empty id list makes every share 0.
    const auto fleet = static_cast<double>(sensor_ids.size());
    return sum_provenances(
        [&](SensorTaskProvenance p) {
            return busy_fraction(*this, fleet, [&](const ScheduledSensorTask& look) { return look.provenance == p; });
        },
        provenance);
}

}  // namespace tarvelo::events
