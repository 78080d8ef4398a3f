#pragma once
// The managed data files of the Sun and Moon ephemerides. A download is checked
// as the ephemeris reader parses it before it is installed.
#include <expected>
#include <string>
#include <string_view>

#include "data/managed_data_file.hpp"

namespace tarvelo::bodies {

// A Horizons state-vector file as the ephemeris reader parses it, with its record
// epochs in strictly ascending order: the span of its epochs (JD). The error
// names the line, and quotes the Horizons API's message when its answer holds
// no table (a refused query).
[[nodiscard]] std::expected<data::TableSpan, std::string> check_horizons_ephemeris(std::string_view text);

// The Horizons API query of the geocentric state vectors of body COMMAND from
// DE441: ICRF axes, km and km/day, no labels, plain text, 12-hourly over
// 2000-2050 (some 36,500 records, 7 MB of text).
#define TARVELO_HORIZONS_VECTORS_QUERY(COMMAND)                                                                   \
    "https://ssd.jpl.nasa.gov/api/horizons.api?format=text&COMMAND=%27" COMMAND                                  \
    "%27&OBJ_DATA=%27NO%27&MAKE_EPHEM=%27YES%27&EPHEM_TYPE=%27VECTORS%27&CENTER=%27500%40399%27"                 \
    "&REF_SYSTEM=%27ICRF%27&REF_PLANE=%27FRAME%27&VEC_TABLE=%272%27&VEC_LABELS=%27NO%27&CSV_FORMAT=%27NO%27"     \
    "&OUT_UNITS=%27KM-D%27&START_TIME=%272000-01-01%27&STOP_TIME=%272050-01-01%27&STEP_SIZE=%2712%20h%27"

// Refreshed only when forced: the files change rarely and are large.
inline constexpr data::ManagedDataFile moon_file{30 * data::one_day, "moon.441", "TARVELO_DATA_URL_MOON_441",
                                                 TARVELO_HORIZONS_VECTORS_QUERY("301"), false, true,
                                                 check_horizons_ephemeris};
inline constexpr data::ManagedDataFile sun_file{30 * data::one_day, "sun.441", "TARVELO_DATA_URL_SUN_441",
                                                TARVELO_HORIZONS_VECTORS_QUERY("10"), false, true,
                                                check_horizons_ephemeris};

#undef TARVELO_HORIZONS_VECTORS_QUERY

}  // namespace tarvelo::bodies
