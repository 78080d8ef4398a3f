/*
 * Turns a density model's inputs into a day of the year and the Sun's angles as seen from a point.
 * day_of_year splits a modified Julian date into whole days and a fraction, counts the days from
 * the start of their calendar year and adds the fraction back. solar_geometry takes the Sun in
 * Earth-fixed axes, either supplied or computed, and reads the declination and the hour angle from
 * it.
 */
#include "bodies/atmosphere/solar_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "bodies/sun.hpp"
#include "common/constants.hpp"
#include "math/angles.hpp"
#include "time/calendar.hpp"
#include "time/sidereal_time.hpp"

namespace tarvelo::bodies::atmosphere {

using constants::DEG_TO_RAD;

double day_of_year(double mjd) {
    if (std::isnan(mjd)) return mjd;
    // The cast to a 64-bit integer below needs a finite, bounded value, so NaN is returned above
    // and the range is clamped here.
    const double bounded = std::clamp(mjd, -1.0e9, 1.0e9);
    const double day = std::floor(bounded);
    const auto days = static_cast<std::int64_t>(day);
    const auto start = time::calendar_year_start_mjd(time::calendar_date(days).year);
    // Example: MJD 51715.5 lies 171 days after the start of 2000 (MJD 51544), so it gives 171 + 1
    // + 0.5 = 172.5.
    return static_cast<double>(days - start) + 1.0 + (bounded - day);
}

SolarGeometry solar_geometry(const DensityInputs& inputs) {
    Eigen::Vector3d sun;
    if (inputs.sun_body_fixed) {
        sun = *inputs.sun_body_fixed;
    } else {
        const double mjd = inputs.instant_utc_mjd().value_or(DEFAULT_UTC_MJD);
        const Eigen::Vector3d inertial = sun_position_analytic(mjd);
        const double theta = time::gmst_1982(mjd);
        const double c = std::cos(theta), s = std::sin(theta);
        // Rotates about z by the sidereal angle from inertial to Earth-fixed axes; z is unchanged
        // and no polar motion is applied.
        sun = {c * inertial.x() + s * inertial.y(), -s * inertial.x() + c * inertial.y(), inertial.z()};
    }
    const double sun_longitude = std::atan2(sun.y(), sun.x());
    const double declination = std::atan2(sun.z(), std::hypot(sun.x(), sun.y()));
    // The hour angle is the point's longitude minus the Sun's, wrapped: with the Sun over 0° and
    // the point at 90°E it is pi/2.
    return {declination, math::wrap_delta_angle(inputs.longitude_deg * DEG_TO_RAD - sun_longitude), inputs.latitude_deg * DEG_TO_RAD};
}

}  // namespace tarvelo::bodies::atmosphere
