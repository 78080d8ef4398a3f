#pragma once
// The requested-versus-achieved report of a schedule: which committed looks serve each lowered
// request, why each counts, how well the request's goal was met and whether its demand was covered.
#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "events/sensor_schedule/sensor_schedule.hpp"
#include "events/sensor_schedule/solve_context.hpp"

namespace tarvelo::events {

// The dwell chunk and chunk cap of the Characterization lowering.
inline constexpr double CHARACTERIZATION_CHUNK_SECONDS = 300.0;
inline constexpr double CHARACTERIZATION_MAX_CHUNKS = 100'000.0;

// Target id -> positions of Goal looks tasked for another target that held it in view.
using CollateralCaptures = std::map<std::string, std::vector<std::size_t>>;

// One entry per request, in request order, crediting each look at most once per request.
[[nodiscard]] std::vector<AchievedEffect> build_achieved_effects(const SolveContext& context,
                                                                 std::span<const SensorTaskRequest> requests,
                                                                 std::span<const ScheduledSensorTask> looks,
                                                                 const CollateralCaptures& captures);

}  // namespace tarvelo::events
