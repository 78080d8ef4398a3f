#pragma once
// Where the Sun stands over a point: the inputs the diurnal terms of the density models need.
#include <Eigen/Core>

#include "bodies/atmosphere/density_inputs.hpp"

namespace tarvelo::bodies::atmosphere {

// The instant a model uses when its inputs carry none: day 172 of 2000 at 12:00 UTC.
inline constexpr double DEFAULT_UTC_MJD = 51715.5;

// Day of the year of a modified Julian date, 1.0 at 0 h on 1 January (proleptic Gregorian);
// dates beyond +-1e9 days are held at that bound.
[[nodiscard]] double day_of_year(double mjd);

struct SolarGeometry {
    double sun_declination;  // rad
    double hour_angle;       // of the Sun as seen from the point, rad in [-pi, pi)
    double latitude;         // geodetic latitude of the point, rad
};

// From the inputs' Sun when present, else from the analytic Sun at the inputs' instant (or the
// default instant), rotated to Earth-fixed axes by the mean sidereal angle with UT1 = UTC.
[[nodiscard]] SolarGeometry solar_geometry(const DensityInputs& inputs);

}  // namespace tarvelo::bodies::atmosphere
