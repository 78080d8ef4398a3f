#pragma once
// The volume a sensor covered while it recorded an arc, sampled once per distinct observation
// epoch, and the swept test of a candidate against it: the frame epochs and, by a bounded
// breadth-first bisection, the intervals between them, so that a candidate crossing the cone
// between two measurements is found.
//
// Known limits of the search: an interval is refined only while the angular travel left to
// the candidate exceeds an eighth of the reach (a shallower dip between two measurements can
// read as not covered; a candidate covered at a frame epoch is always found), and each
// interval allows at most 512 successful state reads.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "bodies/satellite/satellite.hpp"
#include "bodies/sensor/observation.hpp"
#include "elements/cartesian_vector.hpp"
#include "elements/ephemeris.hpp"
#include "estimation/tracklets/tracklet.hpp"

namespace tarvelo::estimation {

// The smallest reach a frame reports when its sensor declares no field of view: a reach that
// fell back to the lane of a single measurement would be a cone nothing is ever inside.
inline constexpr double MINIMUM_COVERAGE_HALF_ANGLE = 0.017453292519943295;  // one degree [rad]

// Interval search limits.
inline constexpr std::uint32_t coverage_read_budget = 512;  // successful state reads per interval
inline constexpr double coverage_flip_fraction = 0.125;     // of the reach

struct TrackCoverageFrame {
    time::ModifiedJulianDate epoch;
    elements::CartesianVector observer_position;  // mean TEME position of the sensor [km]
    elements::CartesianVector boresight;          // unit mean line of sight
    // The sensor's reach (what it could have seen) [rad, > 0]: the declared field of view when
    // one is declared, else at least one degree; widened to the lane when that is wider.
    double coverage_half_angle = 0.0;
    // Encloses every recorded line of sight (what it did look at) [rad, >= 0].
    double lane_half_angle = 0.0;
    std::uint64_t observation_count = 0;
};

struct TrackCoverageReport {
    std::string tracklet_id;
    std::string satellite_id;
    bool covered = false;  // exactly when first_covered_epoch is set
    std::optional<time::ModifiedJulianDate> first_covered_epoch;
    std::optional<time::ModifiedJulianDate> last_covered_epoch;
    double minimum_boresight_angle = 0.0;  // rad in [0, pi]; +inf when no state was read
    std::optional<time::ModifiedJulianDate> closest_epoch;
    double coverage_half_angle_at_closest = 0.0;  // 0 without a closest epoch
    // Observations between the first and last covered epochs inclusive: over the covered hull.
    std::uint64_t observations_while_covered = 0;
};

// One pair of consecutive frames; an invalid interval is never searched.
struct CoverageInterval {
    bool valid = false;
    double duration = 0.0;     // s
    double reach = 0.0;        // the larger frame reach [rad]
    double flip_window = 0.0;  // reach x coverage_flip_fraction [rad]
    elements::CartesianVector observer_velocity;  // km/s
    double boresight_rate = 0.0;                  // rad/s
};

// A TEME position [km] with an optional velocity [km/s].
using CoverageState = std::optional<elements::CartesianState>;

// The observation in TEME: itself when already there, else a copy; the conversion's text.
[[nodiscard]] std::expected<bodies::Observation, std::string> observation_in_teme(const bodies::Observation& observation);

// Angle [rad] between the line of sight from `observer` to `target` and `boresight`; +inf when
// the geometry is degenerate (target at the observer, a non-finite component).
[[nodiscard]] double boresight_angle(const elements::CartesianVector& observer,
                                     const elements::CartesianVector& boresight,
                                     const elements::CartesianVector& target);

// One frame per distinct observation epoch (keyed by the exact epoch value), ascending; fails on
// an empty tracklet, on one without any finite pointing, or with a TEME conversion's text.
[[nodiscard]] std::expected<std::vector<TrackCoverageFrame>, std::string> get_coverage_frames(const Tracklet& tracklet);

[[nodiscard]] std::vector<CoverageInterval> coverage_intervals(const std::vector<TrackCoverageFrame>& frames);

// The candidate's angle off the boresight at each frame; +inf where the state is missing.
[[nodiscard]] std::vector<double> boresight_angles(const std::vector<TrackCoverageFrame>& frames,
                                                   const std::vector<CoverageState>& states);

// Whether a candidate read from a cached TEME ephemeris was covered at any tested instant.
[[nodiscard]] bool ephemeris_swept_coverage(const std::vector<TrackCoverageFrame>& frames,
                                            const std::vector<CoverageState>& states, const std::vector<double>& angles,
                                            const std::vector<CoverageInterval>& intervals,
                                            const elements::Ephemeris& ephemeris);

// The candidate against the tracklet's covered volume. Fails only as get_coverage_frames does;
// a candidate that cannot be predicted gives an uncovered report. Reads the satellite without
// changing it.
[[nodiscard]] std::expected<TrackCoverageReport, std::string> get_coverage_report(const Tracklet& tracklet,
                                                                                const bodies::Satellite& satellite);

}  // namespace tarvelo::estimation
