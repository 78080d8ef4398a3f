#pragma once
// The kind of observation a tasking request asks for on a target, with its parameter. Only the
// single-look kinds (Sample, Dwell) carry a revisit interval; none of the values is checked here,
// the scheduler reports what it cannot place.
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "common/enum_members.hpp"
#include "time/time_span.hpp"

namespace tarvelo::events {

enum class SensorTaskKind : std::uint8_t { Sample = 0, Dwell = 1, TimeSearch = 2, GridSearch = 3, Resolve = 4 };

[[nodiscard]] constexpr auto enum_members(SensorTaskKind) {
    using enum SensorTaskKind;
    return std::to_array<EnumMember<SensorTaskKind>>({{Sample, "Sample"},
                                                      {Dwell, "Dwell"},
                                                      {TimeSearch, "TimeSearch"},
                                                      {GridSearch, "GridSearch"},
                                                      {Resolve, "Resolve"}});
}

// A short tracklet: one usable measurement arc with minimal time on target.
struct TaskSample {
    std::optional<time::TimeSpan> revisit_interval;
    bool operator==(const TaskSample&) const = default;
};
// A sustained look of a given duration.
struct TaskDwell {
    time::TimeSpan duration;
    std::optional<time::TimeSpan> revisit_interval;
    bool operator==(const TaskDwell&) const = default;
};
// An along-track search over +-window around a predicted pass.
struct TaskTimeSearch {
    time::TimeSpan window;
    bool operator==(const TaskTimeSearch&) const = default;
};
// An angular raster of the target's position covariance, sized at schedule time.
struct TaskGridSearch {
    bool operator==(const TaskGridSearch&) const = default;
};
// A short dwell separating two closely spaced objects; the linear separation in km.
struct TaskResolve {
    double minimum_separation = 0.0;
    bool operator==(const TaskResolve&) const = default;
};

struct SensorTaskType {
    std::variant<TaskSample, TaskDwell, TaskTimeSearch, TaskGridSearch, TaskResolve> variant;

    [[nodiscard]] SensorTaskKind kind() const { return static_cast<SensorTaskKind>(variant.index()); }
    // The revisit interval of a Sample or a Dwell; nothing for the other kinds.
    [[nodiscard]] std::optional<time::TimeSpan> revisit_interval() const;
    // A copy with the interval replaced; nothing for a kind without one.
    [[nodiscard]] std::optional<SensorTaskType> with_revisit_interval(std::optional<time::TimeSpan> interval) const;
    bool operator==(const SensorTaskType&) const = default;
};

[[nodiscard]] inline std::string_view to_string(const SensorTaskType& type) { return enum_text(type.kind()); }

}  // namespace tarvelo::events
