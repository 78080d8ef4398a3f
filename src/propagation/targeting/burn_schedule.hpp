#pragma once
// When the burns of a transfer happen and when the target must be met: the neutral evenly spaced
// shape the search enumerates, and the phasing and node-to-node shapes anchored on the chaser's
// closed-form relative events.
#include <cstdint>
#include <string_view>
#include <vector>

#include "propagation/targeting/targeting_error.hpp"
#include "time/time_span.hpp"

namespace tarvelo::propagation {

struct BurnSchedule {
    std::vector<time::ModifiedJulianDate> burn_epochs;  // as given; the shapes produce time order
    time::ModifiedJulianDate arrival_epoch;

    // count burns from the initial epoch, one step (span / count) apart, the last one step short of
    // arrival (a burn at arrival steers velocity only). The span is checked first, then the count;
    // a count above MAXIMUM_SCHEDULE_BURNS is refused before anything is allocated.
    [[nodiscard]] static TargetingResult<BurnSchedule> evenly_spaced(const time::ModifiedJulianDate& initial,
                                                                     const time::ModifiedJulianDate& arrival,
                                                                     std::uint64_t count);

    friend bool operator==(const BurnSchedule&, const BurnSchedule&) = default;
};

enum class BurnScheduleShape : std::uint8_t {
    PhaseRecircularizeMatch = 0,
    PhaseRecircularizeIngressMatch = 1,
    NodeToNode = 2,
};

struct BurnScheduleTemplate {
    BurnScheduleShape shape = BurnScheduleShape::PhaseRecircularizeMatch;
    time::TimeSpan offset;  // node to node only: the step off the node at which the burn sits

    [[nodiscard]] std::string_view kind() const;
    [[nodiscard]] std::uint64_t burn_count() const;

    // The shape's schedule for a chaser (RIC, static convention) and a requested arrival:
    // - phasing: the next relative tangent T, T + half a relative period, (arrival - half with the
    //   ingress burn), then the arrival itself, which is honoured exactly;
    // - node to node: one burn at the next relative node + offset, the arrival snapped to the
    //   first later node at or after the requested one.
    // Then every burn must lie in [initial, arrival], in time order, and the schedule must keep
    // some cross-track authority (a burn k pi / n before arrival has none).
    [[nodiscard]] TargetingResult<BurnSchedule> build(const elements::CartesianState& initial_state,
                                                      const time::ModifiedJulianDate& arrival,
                                                      double mean_motion) const;

    friend bool operator==(const BurnScheduleTemplate&, const BurnScheduleTemplate&) = default;
};

}  // namespace tarvelo::propagation
