#pragma once
// Earth rotations and Sun and Moon positions on a uniform epoch grid, computed once for a
// batch and shared read-only by all its integrators.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "propagation/grid_count.hpp"
#include "propagation/propagation_error.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::propagation {

struct ForceTable {
    std::vector<std::optional<Eigen::Matrix3d>> rotations;  // TEME -> ITRF, r_ITRF = M r_TEME
    std::vector<std::optional<Eigen::Vector3d>> sun;        // km, from the Sun file ephemeris
    std::vector<std::optional<Eigen::Vector3d>> moon;       // km, from the Moon file ephemeris
    // Why the Sun or Moon file could not be loaded when the table was built: the integrators
    // sharing the table fail with it rather than trying the download again.
    std::optional<std::string> sun_unavailable, moon_unavailable;
    std::int64_t start_day = 0;
    std::int64_t start_nanoseconds = 0;  // of the start epoch
    std::int64_t step_nanoseconds = 0;
    time::TimeSystem time_system = time::TimeSystem::TAI;  // the integrations' (integration_epoch)

    // The entry index of an epoch in the table's time system that lies exactly on the grid.
    [[nodiscard]] std::optional<std::size_t> grid_index(const time::ModifiedJulianDate& epoch) const;
};

// The table of ceil((end - start) / step) + 1 epochs from start (read as integration_epoch), step
// apart (one epoch when end is not after start). Entries that cannot be computed stay absent. The Sun
// and Moon files are loaded once, before the table is filled (one download attempt each when missing). A grid that
// grid_epoch_count refuses fails with its InvalidStepSize.
[[nodiscard]] std::expected<std::shared_ptr<const ForceTable>, PropagationError> precompute_force_tables(
    const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end, double step_seconds);

}  // namespace tarvelo::propagation
