#pragma once
// The per-horizon precompute shared by every (observer, target) access evaluation of one call:
// a grid over [start, end] (60 s unless the caller samples finer or coarser) and, per grid epoch,
// the TEME-to-ITRF rotation, the Sun and Moon, every target's position and every transmitter's
// inertial position. Built complete once, then read without locks by any number of workers.
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <Eigen/Core>

#include "bodies/sensor/transmitter.hpp"
#include "elements/ephemeris.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::bodies {

// The access sampling step unless a caller asks for its own.
inline constexpr double ACCESS_GRID_STEP_SECONDS = 60.0;

// The most target positions one context holds (2^26, 1.5 GiB): a catalogue of 20,000 objects
// over a day fits, while a window and catalogue no machine could hold is refused up front.
inline constexpr std::size_t MAX_CONTEXT_TARGET_SAMPLES = std::size_t{1} << 26;

struct SharedAccessContext {
    std::vector<time::ModifiedJulianDate> grid_epochs;  // never empty
    std::vector<std::pair<Eigen::Matrix3d, Eigen::Matrix3d>> teme_to_itrf;  // (W, R): r_ITRF = W R r_TEME
    std::vector<std::optional<Eigen::Vector3d>> sun_positions;             // km, analytic series
    std::vector<std::optional<Eigen::Vector3d>> moon_positions;            // km, analytic series
    std::vector<std::vector<Eigen::Vector3d>> target_positions;  // per target, per epoch; NaN when none
    std::vector<std::vector<Eigen::Vector3d>> transmitter_positions;  // per epoch, per transmitter (TEME)
    time::ModifiedJulianDate start;
    time::ModifiedJulianDate end;

    // Targets (borrowed, not null) are interpolated on the worker pool, one task per target.
    // Fails on end before start, a window too long for the grid bound, more targets than the
    // position bound, a grid epoch without a UTC form, or an epoch the Earth-orientation table
    // does not cover.
    [[nodiscard]] static std::expected<SharedAccessContext, std::string> build(
        std::span<const elements::Ephemeris* const> targets, std::span<const Transmitter> transmitters,
        const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end,
        double step_seconds = ACCESS_GRID_STEP_SECONDS);
};

}  // namespace tarvelo::bodies
