#pragma once
// The earliest slot of a demand in the hole between two looks of a sensor, remembered: the screens
// of many local-search moves ask about the same hole, and its answer depends on nothing else.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <tuple>

#include "events/sensor_schedule/slot_search.hpp"

namespace tarvelo::events::local_search_detail {

class HoleSlots {
public:
    // The earliest slot of demand d, whose candidate on sensor s this is (none outside its
    // allow-list), under these cadence limits, after the look `before` that ends by the start of
    // the look `after` (none: the timeline's ends), with the turns from and to them. The earliest
    // slot after the look before lies between them unless none does.
    std::optional<Slot> between(std::size_t d, std::size_t s, const std::optional<PlacementCandidate>& candidate,
                                const std::optional<bodies::SensorSteeringConstraints>& steering,
                                const CadenceLedger::Limits& limits, const OccupiedInterval* before,
                                const OccupiedInterval* after);

private:
    // A look by its start, end and the bits of its pointing at both: equal keys, equal looks.
    using LookKey =
        std::optional<std::tuple<time::ModifiedJulianDate, time::ModifiedJulianDate, std::array<std::uint64_t, 8>>>;
    static LookKey look_key(const OccupiedInterval* look);

    std::map<std::tuple<std::size_t, CadenceLedger::Limits, std::size_t, LookKey, LookKey>, std::optional<Slot>> holes_;
};

}  // namespace tarvelo::events::local_search_detail
