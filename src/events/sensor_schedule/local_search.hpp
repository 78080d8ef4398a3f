#pragma once
// Local search over a greedy schedule: soft demand the greedy pass left unplaced is fitted by
// direct insertion or by moving one or two committed looks out of its way, never dropping one,
// so every accepted move places one more task. Bounded by local_search_pass_cap passes.
#include <vector>

#include "events/sensor_schedule/demand.hpp"
#include "events/sensor_schedule/search_state.hpp"
#include "events/sensor_schedule/slot_search.hpp"

namespace tarvelo::events {

// The greedy schedule itself when no pass placed anything.
[[nodiscard]] GreedySchedule local_search(GreedySchedule greedy, const SolveContext& context,
                                          const std::vector<DemandTask>& demand);

}  // namespace tarvelo::events
