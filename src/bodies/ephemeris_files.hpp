#pragma once
// The managed data files of the Sun and Moon ephemerides. A download is checked
// as the ephemeris reader parses it before it is installed.
#include <expected>
#include <string>
#include <string_view>

#include "data/managed_data_file.hpp"

namespace tarvelo::bodies {

// A Horizons state-vector file as the ephemeris reader parses it, with its record
// epochs in strictly ascending order: the span of its epochs (JD); the error
// names the line.
[[nodiscard]] std::expected<data::TableSpan, std::string> check_horizons_ephemeris(std::string_view text);

// Refreshed only when forced: the files change rarely and are large.
inline constexpr data::ManagedDataFile moon_file{30 * data::one_day, "moon.441", "TARVELO_DATA_URL_MOON_441", false,
                                                 true, check_horizons_ephemeris};
inline constexpr data::ManagedDataFile sun_file{30 * data::one_day, "sun.441", "TARVELO_DATA_URL_SUN_441", false, true,
                                                check_horizons_ephemeris};

}  // namespace tarvelo::bodies
