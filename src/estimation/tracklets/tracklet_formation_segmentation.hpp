#pragma once
// Segmentation of one homogeneous sensor group (one sensor, one attribution, one measurement
// axis, ascending epochs) by the configured strategy, then the strategy-independent finish:
// segments longer than max_track_duration are cut into windows, pieces below the minimum count
// and observations no segment took become orphans.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "bodies/sensor/observation.hpp"
#include "estimation/tracklets/tracklet_formation_config.hpp"
#include "estimation/tracklets/tracklet_orphan_reason.hpp"

namespace tarvelo::estimation {

// The axis an observation can be segmented along; an observation has at most one. Declared
// in formation order (an observation without an axis sorts before all of them).
enum class MeasurementAxis : std::uint8_t {
    Angles = 1,     // both angles, and a range or no signal measurement
    Range = 2,      // no angle, no signal measurement, a range
    RangeRate = 3,  // no angle, no signal measurement, no range, a range rate
};

[[nodiscard]] std::optional<MeasurementAxis> measurement_axis(const bodies::Observation& observation);

// Index lists relative to the full observation list handed to segment_sensor_group.
struct SegmentationOutcome {
    std::vector<std::vector<std::size_t>> tracklet_groups;  // each ascending by epoch
    std::vector<std::pair<std::size_t, TrackletOrphanReason>> orphans;  // ascending by index
};

// Segments observations [start, end), which must be in ascending epoch order. Pure; never
// fails. An observation whose epoch cannot be expressed in the group's prevailing time system
// (the time tables do not cover it) cannot be timed against its neighbours: it is left out of
// every segment and comes back Unsegmented, with a warning, instead of stopping the call.
[[nodiscard]] SegmentationOutcome segment_sensor_group(const std::vector<bodies::Observation>& observations,
                                                       std::size_t start, std::size_t end,
                                                       const TrackletFormationConfig& config, std::size_t min_count);

}  // namespace tarvelo::estimation
