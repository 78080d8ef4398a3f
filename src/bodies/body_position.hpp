#pragma once
// Geocentric Sun and Moon positions and states at an epoch, from the analytic series or the file ephemerides.
#include <expected>
#include <optional>
#include <string>

#include <Eigen/Core>

#include "bodies/celestial_body.hpp"
#include "common/performance_priority.hpp"
#include "elements/cartesian_state.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::bodies {

// analytic: the low-precision series at the epoch in TT (mean equator of date); otherwise the
// body's file ephemeris at the epoch in UTC (TEME). Nothing when the time conversion fails,
// the file cannot be loaded or its table is empty; never for the Earth.
[[nodiscard]] std::optional<Eigen::Vector3d> body_position_at_epoch(CelestialBody body,
                                                                    const time::ModifiedJulianDate& epoch,
                                                                    bool analytic);

// The same, or why there is none: for a file that cannot be loaded the text names the file,
// where it was looked for, the failed download and how to supply the file.
[[nodiscard]] std::expected<Eigen::Vector3d, std::string> body_position_or_reason(CelestialBody body,
                                                                                 const time::ModifiedJulianDate& epoch,
                                                                                 bool analytic);

// Why the body's loaded file ephemeris gives nothing at the epoch in UTC (the file, its path,
// the dates it holds and the fix); nothing when it holds the epoch, cannot be loaded or the
// epoch does not convert.
[[nodiscard]] std::optional<std::string> body_table_gap(CelestialBody body, const time::ModifiedJulianDate& epoch);

// Precision reads the file ephemeris, Balanced and Speed the analytic series.
[[nodiscard]] std::optional<Eigen::Vector3d> body_position_at_epoch(CelestialBody body,
                                                                    const time::ModifiedJulianDate& epoch,
                                                                    PerformancePriority priority);

[[nodiscard]] inline std::optional<Eigen::Vector3d> sun_position_at_epoch(const time::ModifiedJulianDate& epoch,
                                                                          PerformancePriority priority) {
    return body_position_at_epoch(CelestialBody::Sun, epoch, priority);
}

[[nodiscard]] inline std::optional<Eigen::Vector3d> moon_position_at_epoch(const time::ModifiedJulianDate& epoch,
                                                                           PerformancePriority priority) {
    return body_position_at_epoch(CelestialBody::Moon, epoch, priority);
}

// The body's geocentric TEME state (km, km/s) from its file ephemeris at the epoch in UTC,
// tagged with that UTC epoch; nothing as for the file position.
[[nodiscard]] std::optional<elements::CartesianState> body_state_at_epoch(CelestialBody body,
                                                                          const time::ModifiedJulianDate& epoch);

}  // namespace tarvelo::bodies
