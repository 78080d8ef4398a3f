#pragma once
// The local search's view of a schedule: its looks mapped back onto the demand list and the sensor
// list, the demand left unplaced with its reasons, and the schedule rebuilt from that view.
#include <cstddef>
#include <string>
#include <vector>

#include "events/sensor_schedule/demand.hpp"
#include "events/sensor_schedule/slot_search.hpp"

namespace tarvelo::events {

// A committed look mapped back onto the demand list and the sensor list.
struct SearchPlacement {
    std::size_t demand_index = 0;
    std::size_t sensor_index = 0;
    time::ModifiedJulianDate start;
    time::ModifiedJulianDate end;
};

struct SearchState {
    std::vector<SearchPlacement> placements;  // in look order
    std::vector<std::size_t> unplaced;        // demand indices, ascending
    std::vector<std::string> reasons;         // per demand index
    std::vector<bool> eligible;               // per demand index: some usable sensor has a window
};

// Looks matched to demand by (task type, target id, priority), first looks to earlier demand.
[[nodiscard]] SearchState reconstruct(const GreedySchedule& schedule, const SolveContext& context,
                                      const std::vector<DemandTask>& demand);
// The schedule of the state's placements (Goal looks) and unplaced demand with its reasons.
[[nodiscard]] GreedySchedule rebuild(const SearchState& state, const SolveContext& context,
                                     const std::vector<DemandTask>& demand);

}  // namespace tarvelo::events
