#pragma once
// The TAI - UTC table (USNO tai-utc.dat) and the UTC <-> TAI offsets.
#include <cstdint>
#include <expected>
#include <memory>
#include <string_view>
#include <vector>

#include "time/eop_error.hpp"

namespace tarvelo::eop {

// From `start_mjd` on (until the next row), TAI - UTC on UTC MJD m is
// base_seconds + (m - reference_mjd) x rate_seconds_per_day.
struct LeapSecondRow {
    std::int64_t start_mjd;
    double base_seconds;
    double reference_mjd;
    double rate_seconds_per_day;
};

struct LeapSecondTable {
    std::vector<LeapSecondRow> rows;  // ascending by start_mjd, never empty

    // TAI - UTC in nanoseconds at a UTC epoch (days, nanoseconds of the day).
    [[nodiscard]] std::expected<std::int64_t, EopError> tai_minus_utc(std::int64_t days,
                                                                      std::int64_t nanoseconds) const;

    // The UTC epoch (days, nanoseconds) of a TAI epoch. An instant inside a
    // positive leap second, which UTC labels 23:59:60, maps to the last
    // nanosecond of that UTC day so that the mapping never runs backwards.
    struct Epoch {
        std::int64_t days;
        std::int64_t nanoseconds;
    };
    [[nodiscard]] std::expected<Epoch, EopError> utc_from_tai(std::int64_t days, std::int64_t nanoseconds) const;
};

// Parses tai-utc.dat text; a malformed row is named by its line number.
[[nodiscard]] std::expected<LeapSecondTable, EopError> parse_leap_seconds(std::string_view text);

// The process-wide table from the managed file tai-utc.dat.
struct LeapSeconds {
    static constexpr std::string_view file_name = "tai-utc.dat";
    [[nodiscard]] static std::expected<std::shared_ptr<const LeapSecondTable>, EopError> get_or_load();
    [[nodiscard]] static std::expected<const LeapSecondTable*, EopError> table();
};

}  // namespace tarvelo::eop
