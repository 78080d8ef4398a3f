#pragma once
// The three questions every optimizer asks of one task on one sensor: how long the look lasts,
// how much repointing time a slew needs, and where the earliest slot lies inside the pair's
// access windows with room to repoint from the sensor's look before it and to the look after it.
// Failures are fixed texts with their kind returned as values; the optimizers copy the text into
// the reason of an unplaced task and choose among a task's failures by kind.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <unordered_map>
#include <variant>
#include <vector>

#include <Eigen/Core>

#include "bodies/satellite/satellite.hpp"
#include "bodies/sensor/access_grid.hpp"
#include "bodies/sensor/sensor.hpp"
#include "bodies/sensor_network/sensor_network.hpp"
#include "elements/ephemeris.hpp"
#include "events/sensor_schedule/sensor_platform.hpp"
#include "events/sensor_schedule/sensor_task_type.hpp"
#include "time/modified_julian_date.hpp"
#include "time/time_span.hpp"

namespace tarvelo::events {

inline constexpr const char* NO_ACCESS_WINDOW = "no feasible access window";
inline constexpr const char* NO_SLOT_IN_WINDOWS =
    "no feasible slot within access windows (sensor occupied or insufficient room for duration plus slew gap)";

// Why a task has no slot on a sensor, in increasing order of what it tells the operator (the
// order ranks a task's failures over its sensors); texts without a kind of their own are Other.
enum class FailureKind : std::uint8_t {
    Other,
    NoAllowedSensor,
    NoAccessWindow,
    NoSlotInWindows,
    GridSearchWithoutCovariance,
    ResolveWithoutResolution,
    ResolveBelowResolution,
};

struct SlotFailure {
    FailureKind kind = FailureKind::Other;
    std::string text;
};

// A duration or why the task cannot be observed by this sensor.
using DurationOrFailure = std::variant<time::TimeSpan, SlotFailure>;

// Where a sensor points while it follows one target: the unit direction from its host to the
// target at an epoch, from their ephemerides over the horizon. Access data without ephemerides
// (hand-built) carries one fixed direction instead; nothing where neither gives a direction.
class PointingMemo;
struct PointingTrack {
    std::optional<Eigen::Vector3d> fixed;
    const elements::Ephemeris* host = nullptr;
    const elements::Ephemeris* target = nullptr;
    // Where set, the directions already worked out, looked up before the ephemerides are read.
    PointingMemo* memo = nullptr;
    [[nodiscard]] std::optional<Eigen::Vector3d> at(const time::ModifiedJulianDate& epoch) const;
    // The direction from the ephemerides, never from the memo.
    [[nodiscard]] std::optional<Eigen::Vector3d> from_ephemerides(const time::ModifiedJulianDate& epoch) const;
};

// The directions of tracks already asked for, by host, target and epoch: a search that tries
// many moves walks the same stretches of the same timelines again and again, asking for the same
// directions, each of which reads two ephemerides. A direction depends on those three alone, so
// the memo answers exactly what the track would. One user at a time; it forgets everything once
// it holds `LIMIT` directions, so its memory stays bounded.
class PointingMemo {
public:
    static constexpr std::size_t LIMIT = std::size_t{1} << 17;
    [[nodiscard]] std::optional<Eigen::Vector3d> at(const PointingTrack& track, const time::ModifiedJulianDate& epoch);

private:
    using Key = std::tuple<const elements::Ephemeris*, const elements::Ephemeris*, std::int64_t, std::int64_t,
                           time::TimeSystem>;
    struct Hash {
        std::size_t operator()(const Key& key) const;
    };
    std::unordered_map<Key, std::optional<Eigen::Vector3d>, Hash> known_;
};

// One committed look on a sensor's timeline. The repointing before it runs from where the look
// before it ended to where this one starts, and is not part of the interval: inserting a look
// between two others changes it.
struct OccupiedInterval {
    time::ModifiedJulianDate start;                 // observation start
    time::ModifiedJulianDate end;                   // observation end
    std::optional<Eigen::Vector3d> start_pointing{};  // line of sight at the start
    std::optional<Eigen::Vector3d> end_pointing{};    // line of sight at the end
};

// The look of `track` over [start, end] as a timeline entry.
[[nodiscard]] OccupiedInterval occupied_interval(const PointingTrack& track, const time::ModifiedJulianDate& start,
                                                 const time::ModifiedJulianDate& end);

// What a (task, sensor) pair needs for a slot search. A cadence occurrence also carries the
// bounds its placed neighbours set on its start.
struct PlacementCandidate {
    PointingTrack line_of_sight;
    DurationOrFailure duration;
    std::optional<time::ModifiedJulianDate> earliest_start;
    std::span<const bodies::SensorAccess> windows;  // the pair's windows, in time order
    std::optional<time::ModifiedJulianDate> latest_start{};
};

struct Slot {
    time::ModifiedJulianDate start;
    time::ModifiedJulianDate end;
};

// `range` is the pair's reference slant range [km], 0 when none is known.
[[nodiscard]] DurationOrFailure task_duration(const SensorTaskType& type, const bodies::Satellite& target,
                                              const bodies::Sensor& sensor, double range);

// (angle / slew_rate + settle + setup) s; zero without steering constraints; the largest span
// when a term is unbounded (a zero rate, a negative settle or setup time).
[[nodiscard]] time::TimeSpan steering_gap(const std::optional<bodies::SensorSteeringConstraints>& steering,
                                          double angle);

// acos of the clamped dot product; 0 when either direction is missing.
[[nodiscard]] double slew_between(const std::optional<Eigen::Vector3d>& from, const std::optional<Eigen::Vector3d>& to);

// The repointing gap from one pointing to another: steering_gap of the angle between them.
[[nodiscard]] time::TimeSpan repointing_gap(const std::optional<bodies::SensorSteeringConstraints>& steering,
                                            const std::optional<Eigen::Vector3d>& from,
                                            const std::optional<Eigen::Vector3d>& to);

// The look of `looks` (a flyable timeline: sorted by start, each look at least the repointing gap
// after the end of the one before it) that precedes a look starting at `start`, or null: the last one that
// starts before it.
[[nodiscard]] const OccupiedInterval* look_before(std::span<const OccupiedInterval> looks,
                                                 const time::ModifiedJulianDate& start);

// Where a slot walk starts (its window and start, and the look before that start, which it may
// read first; none when it enters no window), and the states it reaches that owe nothing to its
// floor: the start of a window it enters at the window's start, and the end of a look it passes
// plus the least turn, each with its window and next look. Two walks of one candidate on one
// timeline that start alike or reach one such state walk on alike from there.
struct WalkTrace {
    struct Start {
        std::size_t window = 0;
        time::ModifiedJulianDate at;
        std::ptrdiff_t look_before = 0;
    };
    std::optional<Start> first;
    std::vector<std::tuple<std::size_t, std::size_t, time::ModifiedJulianDate>> settled;
};

// The earliest slot on or after `floor` (each window's start without one) and, with a ceiling,
// starting no later than it, of a look of `duration` following `track` on a flyable timeline,
// ending inside its window, with the repointing gap from where the look before it ends to the
// slot's line of sight at its start, and from the slot's line of sight at its end to where the
// look after it starts; windows ending at or before the floor are skipped. Committing the slot
// leaves the timeline flyable.
[[nodiscard]] std::optional<Slot> earliest_slot(std::span<const bodies::SensorAccess> windows,
                                                std::span<const OccupiedInterval> looks,
                                                const time::TimeSpan& duration, const PointingTrack& track,
                                                const std::optional<bodies::SensorSteeringConstraints>& steering,
                                                const std::optional<time::ModifiedJulianDate>& floor,
                                                const std::optional<time::ModifiedJulianDate>& ceiling = std::nullopt,
                                                WalkTrace* trace = nullptr);

// The earliest slot of the candidate (pointing along its line of sight) on a flyable timeline.
[[nodiscard]] std::variant<Slot, SlotFailure> find_slot(const PlacementCandidate& candidate,
                                                        std::span<const OccupiedInterval> looks,
                                                        const std::optional<bodies::SensorSteeringConstraints>& steering);

// Inserts a look at the lower bound of its start (before looks of equal start).
void insert_occupied_interval(std::vector<OccupiedInterval>& blocks, OccupiedInterval block);
// Removes the first look with exactly this start and end; no change when there is none.
void remove_occupied_interval(std::vector<OccupiedInterval>& blocks, const time::ModifiedJulianDate& start,
                              const time::ModifiedJulianDate& end);

// One collecting sensor with its host; the position in network_sensor_list is its sensor index.
struct CollectingSensor {
    SensorPlatformKind kind;
    const bodies::GroundStation* station = nullptr;
    const bodies::Satellite* satellite = nullptr;
    const bodies::Sensor* sensor = nullptr;
};

// Every ground station's sensors (stations in insertion order), then every observer satellite's.
// The entries point into `network`, which must outlive them.
[[nodiscard]] std::vector<CollectingSensor> network_sensor_list(const bodies::SensorNetwork& network);

// The host copy a committed look carries: an observer satellite without its caches.
[[nodiscard]] SensorPlatform copy_platform(const CollectingSensor& entry);

}  // namespace tarvelo::events
