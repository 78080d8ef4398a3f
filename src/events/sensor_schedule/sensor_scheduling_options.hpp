#pragma once
// The knobs of one scheduling run. Stored as given: the run reads 0 chains as 1.
#include <cstdint>
#include <optional>

#include "events/sensor_optimizer.hpp"
#include "events/sensor_schedule/sensor_downtime_strategy.hpp"
#include "events/sensor_schedule/sensor_slot_selection_heuristic.hpp"
#include "time/time_span.hpp"

namespace tarvelo::events {

struct SensorSchedulingOptions {
    // Backfill looks keep this far from every committed block of the same (sensor, target).
    time::TimeSpan minimum_revisit_gap{0, 3'600'000'000'000};
    std::uint32_t hard_band_cutoff = 1;  // priority <= cutoff: placed whenever any slot exists
    std::uint32_t local_search_pass_cap = 2;
    std::uint32_t effect_weighted_chains = 1;
    std::optional<SensorDowntimeStrategy> downtime_strategy;  // absent: no backfill
    SensorOptimizer optimizer = SensorOptimizer::Greedy;
    SensorSlotSelectionHeuristic slot_selection_heuristic = SensorSlotSelectionHeuristic::EarliestFeasible;
};

}  // namespace tarvelo::events
