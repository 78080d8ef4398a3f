#include "bodies/atmosphere/solar_geometry.hpp"

#include <cmath>

#include "bodies/sun.hpp"
#include "common/constants.hpp"
#include "frames/earth_orientation.hpp"

namespace tarvelo::bodies::atmosphere {
namespace {

using constants::DEG_TO_RAD;
using constants::PI;
using constants::TWO_PI;

double wrap_pi(double angle) {
    angle = std::fmod(angle + PI, TWO_PI);
    if (angle < 0.0) angle += TWO_PI;
    return angle - PI;
}

}  // namespace

// Day of the year (1.0 at 0 h on 1 January) of a modified Julian date.
double day_of_year(double mjd) {
    const double day = std::floor(mjd);
    // Civil date of the day (proleptic Gregorian), then the MJD of 1 January.
    const long long j = static_cast<long long>(day) + 2400001 + 68569;
    const long long n = 4 * j / 146097;
    const long long l = j - (146097 * n + 3) / 4;
    const long long i = 4000 * (l + 1) / 1461001;
    const long long l2 = l - 1461 * i / 4 + 31;
    const long long k = 80 * l2 / 2447;
    const long long year = 100 * (n - 49) + i + k / 11;
    const long long y = year - 1;
    const long long jan1 = 365 * y + y / 4 - y / 100 + y / 400 - 678575;  // MJD of 1 January
    return static_cast<double>(static_cast<long long>(day) - jan1) + 1.0 + (mjd - day);
}

SolarGeometry solar_geometry(const DensityInputs& inputs) {
    Eigen::Vector3d sun;
    if (inputs.sun_body_fixed) {
        sun = *inputs.sun_body_fixed;
    } else {
        const double mjd = inputs.instant_utc_mjd().value_or(DEFAULT_UTC_MJD);
        const Eigen::Vector3d inertial = sun_position_analytic(mjd);
        const double theta = frames::gmst_1982(mjd);
        const double c = std::cos(theta), s = std::sin(theta);
        sun = {c * inertial.x() + s * inertial.y(), -s * inertial.x() + c * inertial.y(), inertial.z()};
    }
    const double sun_longitude = std::atan2(sun.y(), sun.x());
    const double declination = std::atan2(sun.z(), std::hypot(sun.x(), sun.y()));
    return {declination, wrap_pi(inputs.longitude_deg * DEG_TO_RAD - sun_longitude), inputs.latitude_deg * DEG_TO_RAD};
}

}  // namespace tarvelo::bodies::atmosphere
