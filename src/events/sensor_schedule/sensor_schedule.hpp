#pragma once
// The result of a scheduling run: the committed looks (per sensor, in time order), the demand
// that could not be placed, and one requested-versus-achieved entry per lowered request.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "events/credit_kind.hpp"
#include "events/sensor_schedule/sensor_task.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::events {

struct AchievedEffect {
    SensorTaskRequest request;
    std::vector<ScheduledSensorTask> contributing_tasks;  // by schedule position
    std::vector<CreditKind> credit_kinds;                 // one per contributing look
    double achieved_quality = 0.0;                        // in [0, 1]
    bool satisfied = false;

    // Every credit tagged Dedicated.
    [[nodiscard]] static AchievedEffect make(SensorTaskRequest request, bool satisfied, double achieved_quality,
                                             std::vector<ScheduledSensorTask> contributing_tasks);
    // Fails when the number of kinds differs from the number of contributing looks.
    [[nodiscard]] std::expected<AchievedEffect, std::string> with_credit_kinds(std::vector<CreditKind> kinds) const;
    [[nodiscard]] std::size_t count_credits(CreditKind kind) const;
    // requested_task_type_count x effect_weight (the request's own value, never the absorbed one).
    [[nodiscard]] double requested_effect_weight() const;
    [[nodiscard]] double achieved_effect_weight() const { return requested_effect_weight() * achieved_quality; }
};

// The sum of the looks' effect weights in list order, from -0.0.
[[nodiscard]] double total_effect_weight(std::span<const ScheduledSensorTask> looks);

struct SensorSchedule {
    std::vector<ScheduledSensorTask> scheduled_tasks;
    std::vector<UnscheduledSensorTask> unscheduled_tasks;
    std::vector<AchievedEffect> achieved_effects;
    std::vector<std::string> sensor_ids;  // the fleet, in candidate order
    std::optional<std::pair<time::ModifiedJulianDate, time::ModifiedJulianDate>> horizon;

    // Sums start from -0.0, so an empty schedule reports negative zero.
    [[nodiscard]] double total_effect_weight() const;
    [[nodiscard]] std::uint64_t requested_effect_count() const { return achieved_effects.size(); }
    [[nodiscard]] std::uint64_t satisfied_effect_count() const;
    [[nodiscard]] double achieved_effect_objective() const;

    // Busy time over the horizon length; 0 without a horizon or with a zero-length one. Fails with
    // the epoch subtraction's text when the horizon or a look spans time systems without tables.
    [[nodiscard]] std::expected<double, std::string> sensor_utilization(const std::string& sensor_id,
                                                                        std::optional<SensorTaskProvenance> provenance) const;
    // The same over the whole fleet: divided by the number of sensor ids.
    [[nodiscard]] std::expected<double, std::string> aggregate_utilization(
        std::optional<SensorTaskProvenance> provenance) const;
};

}  // namespace tarvelo::events
