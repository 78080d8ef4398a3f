#pragma once
// A ground site as an ephemeris: its TEME track on the 60 s access grid, so that a fixed site
// enters the same ephemeris-to-ephemeris access machinery as an observing satellite.
#include <expected>
#include <string>

#include <Eigen/Core>

#include "bodies/sensor/shared_access_context.hpp"
#include "elements/cartesian_state.hpp"
#include "elements/ephemeris.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::bodies {

// The site's position is taken in ITRF (converted at its own epoch when given in another frame),
// then carried into TEME at start, start + step, ... and exactly end (step 60 s unless given).
// Knots carry positions only, so lookups between them are linear. Satellite id "earth_fixed_observer", NORAD id 99999.
[[nodiscard]] std::expected<elements::Ephemeris, std::string> earth_fixed_observer_ephemeris(
    const elements::CartesianState& site, const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end,
    double step_seconds = ACCESS_GRID_STEP_SECONDS);

// The site (ITRF, km) on a context's epochs, each knot rotated into TEME with that epoch's
// precomputed (W, R) pair instead of a frame conversion per knot. Same ids as above.
[[nodiscard]] elements::Ephemeris earth_fixed_observer_on_grid(const Eigen::Vector3d& earth_fixed,
                                                               const SharedAccessContext& context);

}  // namespace tarvelo::bodies
