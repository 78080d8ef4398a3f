#pragma once
// Greedy construction of a schedule: the hard band placed under a guarantee (an exact
// depth-first search with a node budget, then a latest-start fallback), the soft band placed one
// task at a time in demand order on the best feasible slot.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "events/sensor_schedule/demand.hpp"
#include "events/sensor_schedule/slot_search.hpp"

namespace tarvelo::events {

// Nodes the exact hard-band search may enter in one run before the fallback takes over.
inline constexpr std::uint64_t HARD_BAND_NODE_BUDGET = 100'000;
// From this many collecting sensors the hard-band search reads admissibility from a byte matrix.
inline constexpr std::size_t ADMISSION_MATRIX_SENSORS = 8;

// The greedy construction over the demand list: placed looks and unplaced demand.
[[nodiscard]] GreedySchedule greedy_schedule(const SolveContext& context, const std::vector<DemandTask>& demand);

}  // namespace tarvelo::events
