#pragma once
// Backfill: sensor time the demand left idle filled with extra looks (provenance Backfill),
// repeats of goal looks, or one Sample per requested target without a goal look, or both. It only
// appends: demand looks and unplaced records stay as they are.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "events/sensor_schedule/slot_search.hpp"

namespace tarvelo::events {

// The most backfill looks one run places.
inline constexpr std::size_t MAX_BACKFILL_LOOKS = 100'000;

// Sensor id -> target id -> (start, end) of every committed or backfilled look.
using CommittedIntervals =
    std::map<std::string, std::map<std::string, std::vector<std::pair<time::ModifiedJulianDate, time::ModifiedJulianDate>>>>;

// One task per distinct (target, task type) of the Goal looks, in order of first appearance.
[[nodiscard]] std::vector<SensorTask> redundant_collection_candidates(const std::vector<ScheduledSensorTask>& looks);
// One Sample per requested target without a Goal look: Custody targets by revisit interval first.
[[nodiscard]] std::vector<SensorTask> untasked_coverage_candidates(const SolveContext& context,
                                                                   const std::vector<ScheduledSensorTask>& looks);
// The earliest slot on any allowed sensor with room to repoint from and to its time neighbours,
// and at least `revisit_gap` from every committed look of the same target on that sensor.
[[nodiscard]] std::optional<CandidateSlot> find_backfill_slot(const SolveContext& context, const SensorTask& task,
                                                              const BusyTimeline& timeline,
                                                              const CommittedIntervals& intervals,
                                                              const time::TimeSpan& revisit_gap);

// The schedule with backfill looks joined in, when a downtime strategy is set.
[[nodiscard]] GreedySchedule backfill(GreedySchedule schedule, const SolveContext& context);

}  // namespace tarvelo::events
