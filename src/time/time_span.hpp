#pragma once
// A signed duration of whole days and nanoseconds.
#include <cstdint>
#include <string>

namespace tarvelo::time {

inline constexpr std::int64_t NANOSECONDS_PER_DAY = 86'400'000'000'000;
// The day bound of epochs and of spans built from seconds: floor((2^63 - 1) / 86400).
inline constexpr std::int64_t MAX_DAYS = 106'751'991'167'300;

// The operations produce nanoseconds in [0, 86 400 000 000 000); a span built
// field by field may hold any values, and every reader accepts them as they are.
struct TimeSpan {
    std::int64_t days = 0;
    std::int64_t nanoseconds = 0;

    // Seconds rounded to the nearest nanosecond (halves away from zero), split by
    // floor division; NaN gives the zero span; days saturate at +-MAX_DAYS (the
    // upper bound with the day's last nanosecond, the lower with 0 ns).
    [[nodiscard]] static TimeSpan from_seconds(double seconds);

    // days x 86400 in saturating 64-bit integers, then as a float, plus nanoseconds x 1e-9.
    [[nodiscard]] double in_seconds() const;
    [[nodiscard]] double in_minutes() const { return in_seconds() / 60.0; }
    [[nodiscard]] double in_hours() const { return in_seconds() / 3600.0; }
    // nanoseconds / 8.64e13 + days.
    [[nodiscard]] double in_days() const;
    [[nodiscard]] double in_centuries() const { return in_days() / 36'525.0; }

    // "TimeSpan { days: 1, nanoseconds: 0 }"
    [[nodiscard]] std::string debug() const;

    bool operator==(const TimeSpan&) const = default;
};

}  // namespace tarvelo::time
