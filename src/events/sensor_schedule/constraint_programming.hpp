#pragma once
// The soft-band optimizers' shared ground and the exact one: the hard band held fixed, the soft
// band re-placed from scratch by a depth-first branch and bound over placement orders, each step
// committing one task to its earliest feasible slot. The result replaces the input only when its
// total effect weight is strictly greater.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "events/sensor_schedule/greedy.hpp"

namespace tarvelo::events {

// Nodes the branch and bound may enter per call; beyond it the best selection found is kept.
inline constexpr std::uint64_t CONSTRAINT_PROGRAMMING_NODE_BUDGET = 250'000;

struct SoftBandContext {
    const SolveContext* context = nullptr;
    std::vector<const DemandTask*> candidates;  // weight desc, priority, target id, task kind
    // What each (candidate, sensor) pair needs for its slot probes, computed once per call;
    // candidate-major: c x sensors + s.
    std::vector<PlacementCandidate> entries;
    BusyTimeline hard;                          // the blocks of the hard-band looks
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
// The candidate's earliest slot on the sensor. A candidate without one keeps none as looks are
// added: a look between two others leaves no room that was not there before it, since repointing
// through it costs at least as much as repointing directly.
[[nodiscard]] std::optional<Slot> candidate_slot(const SoftBandContext& soft, const BusyTimeline& timeline,
                                                 std::size_t c, std::size_t s);
// Each candidate of `order` on its earliest slot over all sensors, against a copy of the hard band.
[[nodiscard]] std::vector<SoftPlacement> place_in_order(const SoftBandContext& soft,
                                                        const std::vector<std::size_t>& order);
// The hard band of `input` with `placements` as its soft band; unplaced candidates keep the
// input's reason for the same demand where there is one.
[[nodiscard]] GreedySchedule rebuild_soft_band(const SoftBandContext& soft, const GreedySchedule& input,
                                               const std::vector<SoftPlacement>& placements);

// Dispatch on the options' optimizer; Greedy and a demand without soft tasks keep the input.
[[nodiscard]] GreedySchedule optimize_soft_band(GreedySchedule input, const SolveContext& context,
                                                const std::vector<DemandTask>& demand);

}  // namespace tarvelo::events
