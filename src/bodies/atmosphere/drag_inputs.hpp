#pragma once
// NRLMSISE-00 space-weather inputs prepared from the daily space-weather table.
#include <array>
#include <cstdint>
#include <expected>

#include "bodies/atmosphere/density_inputs.hpp"
#include "eop/space_weather.hpp"
#include "time/eop_error.hpp"

namespace tarvelo::bodies {

// The table values around one UTC day: enough for any instant of that day and the next.
struct DragInputs {
    std::int64_t day = 0;  // the UTC day (floor of the MJD)
    int slot = 0;          // the 3-hour slot of the instant it was prepared for, 0..7
    std::array<double, 2> f107_previous_day{};  // for the day and the next day
    std::array<double, 2> f107_average{};       // 81-day centred average, for the day and the next day
    std::array<double, 2> ap_daily{};           // daily Ap of the day and the next day
    std::array<double, 40> ap_3h{};             // 3-hour Ap from 00 UT three days before the day to 24 UT of the next

    // Fails with the table's error when the table cannot be loaded or has no row for the day.
    [[nodiscard]] static std::expected<DragInputs, eop::EopError> prepare(double utc_mjd);
    // The same from a table in hand.
    [[nodiscard]] static std::expected<DragInputs, eop::EopError> prepare(const eop::SpaceWeatherTable& table,
                                                                          double utc_mjd);

    // The ten values at an instant of the day or the next day: the F10.7 values interpolated
    // linearly across the day, the Kp and Ap of the 3-hour slots that hold the instant.
    [[nodiscard]] static PreparedValues interpolate(const DragInputs& prepared, double utc_mjd);
};

// Kp (0..9) of a 3-hour ap, by the standard conversion table, linear between its entries.
[[nodiscard]] double kp_from_ap(double ap);

}  // namespace tarvelo::bodies
