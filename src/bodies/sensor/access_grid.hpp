#pragma once
// Access windows on a sampling grid (60 s unless the caller gives a step). A SensorAccessGrid
// holds everything of one observer that does not depend on the target (observer position, Sun,
// Moon, observer shadow, bistatic transmitter positions); the pair search evaluates the margin at
// the samples inside the span both ephemerides cover, refines every sign change to a zero
// crossing and keeps the intervals of non-negative margin.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <Eigen/Core>

#include "bodies/sensor/access_margin.hpp"
#include "bodies/sensor/sensor.hpp"
#include "bodies/sensor/shared_access_context.hpp"
#include "elements/ephemeris.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::bodies {

// The most samples a window may give an access grid (2^22: eight years at one minute), so that
// no window a caller passes turns into an allocation the machine cannot make.
inline constexpr std::uint64_t MAX_ACCESS_SAMPLES = 4'194'304;

// ceil(span / step) + 1 samples of [start, end] at `step_seconds` (1 when start = end), checked
// against MAX_ACCESS_SAMPLES before anything is reserved. The error names `end` (the window is
// too long, or end is before start) or carries the epoch subtraction's failure.
[[nodiscard]] std::expected<std::size_t, std::string> access_sample_count(const time::ModifiedJulianDate& start,
                                                                         const time::ModifiedJulianDate& end,
                                                                         double step_seconds = ACCESS_GRID_STEP_SECONDS);

struct SensorAccess {
    std::string observer_id;
    std::string target_id;
    time::ModifiedJulianDate start_epoch;
    time::ModifiedJulianDate end_epoch;
    friend bool operator==(const SensorAccess&, const SensorAccess&) = default;
};

struct SensorAccessReport {
    std::vector<SensorAccess> accesses;
    SensorConstraints constraints;
    time::ModifiedJulianDate start;
    time::ModifiedJulianDate end;
};

// Epochs, Sun, Moon and transmitter lists are either owned or borrowed unchanged from a
// SharedAccessContext that must outlive the grid; the spans always point at whichever holds them
// (a move keeps the owned buffers in place, so the grid moves but does not copy).
class SensorAccessGrid {
public:
    std::vector<Eigen::Vector3d> observer_positions;
    std::vector<double> observer_shadow_margins;  // empty unless the sensor-eclipse gate is on
    std::span<const time::ModifiedJulianDate> epochs;
    std::span<const std::optional<Eigen::Vector3d>> sun_positions;
    std::span<const std::optional<Eigen::Vector3d>> moon_positions;
    std::span<const std::vector<Eigen::Vector3d>> transmitter_positions;  // empty without a gate
    time::ModifiedJulianDate start;
    time::ModifiedJulianDate end;

    SensorAccessGrid() = default;
    SensorAccessGrid(const SensorAccessGrid&) = delete;
    SensorAccessGrid& operator=(const SensorAccessGrid&) = delete;
    SensorAccessGrid(SensorAccessGrid&&) noexcept = default;
    SensorAccessGrid& operator=(SensorAccessGrid&&) noexcept = default;

    // Samples the observer from start every `step_seconds` (positive and finite), the last sample
    // at end, stopping early where
    // the observer ephemeris has no position. With a gate, each sample's UTC form places the
    // transmitters: "UTC conversion failed: ..." or "Earth orientation unavailable at ..." ends it.
    [[nodiscard]] static std::expected<SensorAccessGrid, std::string> build_owned(
        const elements::Ephemeris& observer, const time::ModifiedJulianDate& start,
        const time::ModifiedJulianDate& end, const BistaticGate* gate, bool compute_observer_shadow,
        double step_seconds = ACCESS_GRID_STEP_SECONDS);

    // The observer on the context's epochs, borrowing its epoch, Sun, Moon and (when asked)
    // transmitter lists.
    [[nodiscard]] static SensorAccessGrid build(const elements::Ephemeris& observer,
                                                const SharedAccessContext& context,
                                                bool include_transmitter_positions, bool compute_observer_shadow);

    [[nodiscard]] std::size_t sample_count() const noexcept { return epochs.size(); }

private:
    std::vector<time::ModifiedJulianDate> owned_epochs_;
    std::vector<std::optional<Eigen::Vector3d>> owned_sun_;
    std::vector<std::optional<Eigen::Vector3d>> owned_moon_;
    std::vector<std::vector<Eigen::Vector3d>> owned_transmitters_;
};

// Where the boresight points: fixed in inertial space, fixed in the observer's local horizon
// frame (east, north, up components), at a tracked object, or along the site's geocentric
// vertical (coverage).
struct InertialBoresight {
    Eigen::Vector3d direction;
};
struct HorizonBoresight {
    Eigen::Vector3d east_north_up;
};
struct TrackedBoresight {
    const elements::Ephemeris* tracked;
};
struct CoverageBoresight {};
using BoresightSource = std::variant<InertialBoresight, HorizonBoresight, TrackedBoresight, CoverageBoresight>;

// e East + n North + u Up at an observer, with Up the WGS-84 ellipsoid's normal through it (the
// local horizon of horizon states); nothing on the polar axis or for a zero or non-finite observer.
[[nodiscard]] std::optional<Eigen::Vector3d> horizon_boresight(const Eigen::Vector3d& observer,
                                                              const Eigen::Vector3d& east_north_up);

// The exact margin at any epoch: observer and target from their ephemerides, Sun and Moon from
// the grid's tracks (the analytic series near their ends), the boresight of its kind. Nothing
// when an ephemeris, a body, the horizon frame or the gate's Earth orientation is unavailable.
struct EpochMargin {
    const elements::Ephemeris& observer;
    const elements::Ephemeris& target;
    const SensorAccessGrid& grid;
    BoresightSource boresight;
    const BistaticGate* gate = nullptr;
    const SensorConstraints& constraints;

    [[nodiscard]] std::optional<double> operator()(const time::ModifiedJulianDate& epoch) const;
    // The boresight's direction at an epoch with the observer there; nothing where it is undefined.
    [[nodiscard]] std::optional<Eigen::Vector3d> boresight_at(const time::ModifiedJulianDate& epoch,
                                                              const Eigen::Vector3d& observer_position) const;
};

// The margin at grid sample k from the grid's precomputed values; negative infinity where the
// target, a body or the boresight is missing. k must be below the grid's sample count.
struct SampleMargin {
    const SensorAccessGrid& grid;
    std::span<const Eigen::Vector3d> target_positions;  // empty: look the target up per sample
    const elements::Ephemeris& target;
    std::span<const std::optional<Eigen::Vector3d>> boresight_track;
    const BistaticGate* gate = nullptr;
    const SensorConstraints& constraints;

    [[nodiscard]] double operator()(std::size_t k) const;
};

// The zero crossing in [a, b] of a margin with values fa, fb at the ends: safeguarded secant, at
// most 10 evaluations, settling at 1 us; the midpoint when an end value is not finite. Fails
// only when the epoch arithmetic cannot bridge the two time systems.
[[nodiscard]] std::expected<time::ModifiedJulianDate, std::string> refine_epoch_crossing(
    const time::ModifiedJulianDate& a, const time::ModifiedJulianDate& b, double fa, double fb,
    const EpochMargin& margin);

// The windows of one observer/target pair clipped to the span both cover, without those shorter
// than constraints.minimum_duration. Fails only when the epoch arithmetic across time systems
// fails (tables missing or not covering an epoch).
[[nodiscard]] std::expected<SensorAccessReport, std::string> evaluate_sensor_access_pair(
    const EpochMargin& margin, const SampleMargin& sample_margin);

}  // namespace tarvelo::bodies
