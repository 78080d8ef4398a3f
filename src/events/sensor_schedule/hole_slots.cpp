/*
 * Finds and remembers the earliest slot of a demand in the gap between two looks on one sensor.
 * between keys each query by demand, cadence limits, sensor and both bounding looks, and returns a
 * stored answer when there is one. Otherwise it asks hole_slot, which searches with only those two
 * looks as obstacles. Answers of no slot are stored as well.
 */
#include "events/sensor_schedule/hole_slots.hpp"

#include <algorithm>
#include <bit>
#include <utility>
#include <variant>
#include <vector>

namespace tarvelo::events::local_search_detail {
namespace {

using time::ModifiedJulianDate;

// Holes remembered before the memo starts afresh (tens of MB).
constexpr std::size_t HOLES_KEPT = std::size_t{1} << 16;

// Only candidates whose duration is a TimeSpan are searched; others get no slot. The floor is the
// later of the earliest start and the end of the look before.
std::optional<Slot> hole_slot(const PlacementCandidate& candidate,
                              const std::optional<bodies::SensorSteeringConstraints>& steering,
                              const OccupiedInterval* before, const OccupiedInterval* after) {
    const auto* duration = std::get_if<time::TimeSpan>(&candidate.duration);
    if (!duration) return std::nullopt;
    std::vector<OccupiedInterval> around;
    std::optional<ModifiedJulianDate> floor = candidate.earliest_start;
    if (before) {
        around.push_back(*before);
        floor = floor ? std::max(*floor, before->end) : before->end;
    }
    if (after) around.push_back(*after);
    const auto slot = earliest_slot(candidate.windows, around, *duration, candidate.line_of_sight, steering, floor,
                                    candidate.latest_start);
    // A slot ending after the next look starts lies past the hole, so it counts as none: a slot
    // ending at 10.5 before a look starting at 10.2 is dropped.
    if (slot && after && after->start < slot->end) return std::nullopt;
    return slot;
}

}  // namespace

HoleSlots::LookKey HoleSlots::look_key(const OccupiedInterval* look) {
    if (!look) return std::nullopt;
    // Per pointing, a presence flag and the raw bits of its three components, so keys compare
    // doubles bit for bit; an absent vector leaves its words zero.
    std::array<std::uint64_t, 8> bits{};
    const auto put = [&](std::size_t at, const std::optional<Eigen::Vector3d>& v) {
        bits[at] = v.has_value();
        if (v)
            for (int k = 0; k < 3; ++k) bits[at + 1 + static_cast<std::size_t>(k)] = std::bit_cast<std::uint64_t>((*v)[k]);
    };
    put(0, look->start_pointing);
    put(4, look->end_pointing);
    return std::tuple(look->start, look->end, bits);
}

std::optional<Slot> HoleSlots::between(std::size_t d, std::size_t s, const std::optional<PlacementCandidate>& candidate,
                                       const std::optional<bodies::SensorSteeringConstraints>& steering,
                                       const CadenceLedger::Limits& limits, const OccupiedInterval* before,
                                       const OccupiedInterval* after) {
    auto key = std::tuple(d, limits, s, look_key(before), look_key(after));
    if (const auto found = holes_.find(key); found != holes_.end()) return found->second;
    const auto slot =
        candidate ? hole_slot(CadenceLedger::within(*candidate, limits), steering, before, after) : std::nullopt;
    if (holes_.size() >= HOLES_KEPT) holes_.clear();
    holes_.emplace(std::move(key), slot);
    return slot;
}

}  // namespace tarvelo::events::local_search_detail
