#pragma once
// The timelines a local-search move is tried on: the committed looks with a changed copy of the
// stretch of each sensor's timeline the move touches, and which looks a slot search reads.
#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "events/sensor_schedule/slot_search.hpp"

namespace tarvelo::events::local_search_detail {

// The first and last start a slot search of the candidate under these cadence limits may try,
// none when it walks no timeline.
[[nodiscard]] std::optional<std::pair<time::ModifiedJulianDate, time::ModifiedJulianDate>> start_span(
    const PlacementCandidate& c, const CadenceLedger::Limits& limits = {});

// The looks of a sensor's timeline a slot search reads, by index: from the look before its first
// start to the first look starting past its last one (the timeline's size when the walk may run
// off its end). Removing a look outside them, or adding one before `first` or after `last`,
// leaves the search's walk, and so its answer, as it was.
struct Reach {
    std::ptrdiff_t first = 0;
    std::ptrdiff_t last = 0;

    [[nodiscard]] bool reads(std::ptrdiff_t index) const { return first <= index && index <= last; }
};
using Reaches = std::vector<std::optional<Reach>>;  // per sensor index

[[nodiscard]] std::optional<Reach> reach_of(const PlacementCandidate& c, std::span<const OccupiedInterval> looks);

// Committed blocks with a changed copy of the stretch of each sensor's timeline a move touches:
// a search reads only the looks of its reach, so a window holding them stands for the whole
// timeline, and a move costs the looks around it, not every look of the sensor.
struct Trial {
    struct Window {
        std::size_t lo = 0;  // the committed looks [lo, hi) ...
        std::size_t hi = 0;
        std::vector<OccupiedInterval> looks;  // ... as the move changed them
    };
    const BusyTimeline& committed;
    std::map<std::string, Window> layer;

    [[nodiscard]] const std::vector<OccupiedInterval>& base(const std::string& id) const;
    // The sensor's window, grown to hold at least the committed looks [from, to).
    Window& cover(const std::string& id, std::ptrdiff_t from, std::ptrdiff_t to);
    // The looks a search of `c` on the sensor may read, with the timeline index of the first:
    // the window grows until the search's reach lies inside it or meets the timeline's ends.
    std::pair<std::span<const OccupiedInterval>, std::ptrdiff_t> view(const std::string& id, const PlacementCandidate& c);
    // The look at a timeline index, and the timeline's length, as the move changed it.
    [[nodiscard]] const OccupiedInterval& look(const std::string& id, std::size_t index) const;
    [[nodiscard]] std::size_t size(const std::string& id) const;
    // Whether a look starting anywhere in [from, to] lands outside the looks `reach` read.
    [[nodiscard]] bool misses(const Reach& reach, const std::string& id, const time::ModifiedJulianDate& from,
                              const time::ModifiedJulianDate& to) const;
};

}  // namespace tarvelo::events::local_search_detail
