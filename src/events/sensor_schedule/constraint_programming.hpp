#pragma once
// The exact soft-band optimizer: the hard band held fixed, the soft band re-placed from scratch
// by a depth-first branch and bound over placement orders, each step committing one task to its
// earliest feasible slot. The result replaces the input only when its total effect weight is
// strictly greater.
#include <cstdint>

#include "events/sensor_schedule/soft_band.hpp"

namespace tarvelo::events {

// Nodes the branch and bound may enter per call; beyond it the best selection found is kept.
inline constexpr std::uint64_t CONSTRAINT_PROGRAMMING_NODE_BUDGET = 250'000;

// The input, or the best selection the search found when its total weight is strictly greater.
[[nodiscard]] GreedySchedule constraint_programming(GreedySchedule input, const SoftBandContext& soft);

}  // namespace tarvelo::events
