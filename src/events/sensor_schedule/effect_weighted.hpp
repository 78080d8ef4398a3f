#pragma once
// The effect-weighted optimizer: simulated annealing over the insertion order of the soft band,
// an order scored by placing its tasks greedily, each on its earliest feasible slot. Chains run
// in parallel from seeds derived from the inputs alone; the best chain replaces the input only
// when its total effect weight is strictly greater.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "events/sensor_schedule/soft_band.hpp"
#include "math/split_mix64.hpp"

namespace tarvelo::events {

// A pure function of the sensors, the soft candidates and the options that shape the search.
[[nodiscard]] std::uint64_t effect_weighted_seed(const SoftBandContext& soft, const SensorSchedulingOptions& options);

// Iterations of one chain over n items: clamp(24 n, 256, 2048); none below two items.
[[nodiscard]] std::size_t annealing_iterations(std::size_t n);

// One annealing chain (generator seeded with seed XOR k): its schedule rebuilt over `input`.
[[nodiscard]] GreedySchedule effect_weighted_chain(const SoftBandContext& soft, std::uint64_t seed,
                                                   const GreedySchedule& input, std::uint64_t k);

// max(1, effect_weighted_chains) chains, reduced in chain order as they finish (a later chain
// wins only with a strictly greater total), so memory stays that of one batch of workers.
[[nodiscard]] GreedySchedule effect_weighted(GreedySchedule input, const SoftBandContext& soft);

}  // namespace tarvelo::events
