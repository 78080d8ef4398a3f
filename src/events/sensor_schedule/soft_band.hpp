#pragma once
// The ground the soft-band optimizers share: the hard band held fixed, the soft candidates in
// weight order with their slot-search inputs, an order placed task by task on each one's
// earliest feasible slot, and the schedule rebuilt around the placements.
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "events/sensor_schedule/demand.hpp"
#include "events/sensor_schedule/slot_search.hpp"

namespace tarvelo::events {

struct SoftBandContext {
    const SolveContext* context = nullptr;
    std::vector<const DemandTask*> candidates;  // weight desc, priority, target id, task kind
    // What each (candidate, sensor) pair needs for its slot probes, computed once per call;
    // candidate-major: c x sensors + s.
    std::vector<PlacementCandidate> entries;
    BusyTimeline hard;                          // the blocks of the hard-band looks
    CadenceLedger hard_cadence;                 // the starts of the hard-band looks
    [[nodiscard]] const PlacementCandidate& entry(std::size_t c, std::size_t s) const {
        return entries[c * context->sensors.size() + s];
    }
};

struct CommitRecord {
    time::ModifiedJulianDate start;
    time::ModifiedJulianDate end;
    bool created = false;
};

struct SoftPlacement {
    std::size_t candidate = 0;
    std::size_t sensor = 0;
    Slot slot;
};

[[nodiscard]] SoftBandContext build_soft_band_context(const SolveContext& context,
                                                      const std::vector<DemandTask>& demand,
                                                      const std::vector<ScheduledSensorTask>& looks);
[[nodiscard]] CommitRecord commit_timeline_block(const SolveContext& context, BusyTimeline& timeline,
                                                 const bodies::Sensor& sensor, const SensorTask& task,
                                                 const time::ModifiedJulianDate& start,
                                                 const time::ModifiedJulianDate& end);
void release_timeline_block(BusyTimeline& timeline, const std::string& sensor_id, const CommitRecord& record);
// The candidate's earliest slot on the sensor, within its cadence bounds. A candidate without one
// keeps none as looks are added: a look between two others leaves no room that was not there
// before it, since repointing through it costs at least as much as repointing directly (for
// targets the sensor can follow, whose line of sight turns no faster than it slews).
[[nodiscard]] std::optional<Slot> candidate_slot(const SoftBandContext& soft, const BusyTimeline& timeline,
                                                 const CadenceLedger& cadence, std::size_t c, std::size_t s);
// The earliest slot over all sensors (ties to the lower index).
using BestSlot = std::optional<std::pair<std::size_t, Slot>>;
[[nodiscard]] BestSlot best_slot(const SoftBandContext& soft, const BusyTimeline& timeline,
                                 const CadenceLedger& cadence, std::size_t c);
// Each candidate of `order` on its earliest slot over all sensors, against a copy of the hard band.
[[nodiscard]] std::vector<SoftPlacement> place_in_order(const SoftBandContext& soft,
                                                        const std::vector<std::size_t>& order);
// The hard band of `input` with `placements` as its soft band; unplaced candidates keep the
// input's reason for the same demand where there is one.
[[nodiscard]] GreedySchedule rebuild_soft_band(const SoftBandContext& soft, const GreedySchedule& input,
                                               const std::vector<SoftPlacement>& placements);

}  // namespace tarvelo::events
