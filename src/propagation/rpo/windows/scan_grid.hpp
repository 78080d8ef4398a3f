#pragma once
// The sample epochs every scan evaluates after the start itself: start + k step for
// k = 1..count, then the end exactly. Held as a rule, not a list, so a scan at any positive step
// walks it in constant memory.
#include <cstdint>

#include "time/modified_julian_date.hpp"
#include "time/time_span.hpp"

namespace tarvelo::propagation {

// The span in seconds with the nanoseconds divided by 1e9 (not multiplied by 1e-9), so that a
// whole number of steps stays whole: 120 s in 60 s steps is two samples, not three.
[[nodiscard]] inline double seconds_of(const time::TimeSpan& span) {
    return static_cast<double>(span.days) * 86400.0 + static_cast<double>(span.nanoseconds) / 1e9;
}

class ScanGrid {
public:
    // count = max(ceil(span / step), 1) - 1 with the ceiling saturating at 2^64 - 1 (NaN and
    // negative give 0). Empty unless end - start is positive; an epoch difference that cannot
    // be had (time systems without tables) is empty too, so the scan finds nothing.
    [[nodiscard]] static ScanGrid over(const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end,
                                       double step);

    // Epochs in the grid; saturates at 2^64 - 1.
    [[nodiscard]] std::uint64_t size() const { return empty_ ? 0 : (count_ == UINT64_MAX ? count_ : count_ + 1); }
    [[nodiscard]] bool empty() const { return empty_; }
    // Sample k, 0-based: start + (k + 1) step rounded to the nanosecond, or the end for the last.
    [[nodiscard]] time::ModifiedJulianDate operator[](std::uint64_t k) const;

private:
    time::ModifiedJulianDate start_;
    time::ModifiedJulianDate end_;
    double step_ = 0.0;
    std::uint64_t count_ = 0;
    bool empty_ = true;
};

}  // namespace tarvelo::propagation
