#pragma once
// What a density model is told about the point and the instant it is asked for.
#include <array>
#include <optional>

#include <Eigen/Core>

#include "time/modified_julian_date.hpp"

namespace tarvelo::bodies {

// The space-weather values of one instant, from DragInputs::interpolate: F10.7 81-day
// average, F10.7 of the previous day, the 3-hour Kp, and the seven NRLMSISE-00 Ap values
// (daily; 3-hour now, -3 h, -6 h, -9 h; averages of 12-33 h and 36-57 h before).
using PreparedValues = std::array<double, 10>;

// Every field but the geodetic point is optional: an altitude-only record asks each model
// for its quiet-time, epoch-free answer.
struct DensityInputs {
    double altitude_km = 0.0;    // geodetic
    double latitude_deg = 0.0;   // geodetic
    double longitude_deg = 0.0;
    std::optional<Eigen::Vector3d> position_body_fixed;  // km, ITRF
    std::optional<Eigen::Vector3d> sun_body_fixed;       // km, ITRF
    std::optional<double> inclination;                   // rad
    std::optional<double> utc_mjd;                       // the instant, UTC fractional MJD
    std::optional<time::ModifiedJulianDate> epoch;       // the instant, when utc_mjd is absent
    std::optional<PreparedValues> prepared;
    bool use_space_weather = false;  // look indices up in the space-weather tables

    // utc_mjd, else the epoch converted to UTC; nothing when neither gives an instant.
    [[nodiscard]] std::optional<double> instant_utc_mjd() const {
        if (utc_mjd) return utc_mjd;
        if (!epoch) return std::nullopt;
        const auto utc = epoch->to_system(time::TimeSystem::UTC);
        if (!utc) return std::nullopt;
        return utc->as_float();
    }

    [[nodiscard]] static DensityInputs at_altitude(double altitude_km) {
        DensityInputs inputs;
        inputs.altitude_km = altitude_km;
        return inputs;
    }
};

}  // namespace tarvelo::bodies
