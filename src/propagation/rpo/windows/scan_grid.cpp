/*
 * Builds the scan grid as a rule instead of a list. over computes the sample count once from the
 * span and the step. operator[] then derives each epoch from start and step on demand, and returns
 * the exact end for the last index.
 */
#include "propagation/rpo/windows/scan_grid.hpp"

#include <cmath>

namespace tarvelo::propagation {
namespace {

std::uint64_t saturating_count(double m) {
    // Written as !(m > 0) so that NaN, zero and negative values all give zero.
    if (!(m > 0.0)) return 0;
    if (m >= 18446744073709551615.0) return UINT64_MAX;
    return static_cast<std::uint64_t>(m);
}

}  // namespace

ScanGrid ScanGrid::over(const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end, double step) {
    ScanGrid grid;
    auto span = end.sub(start);
    if (!span) return grid;
    const double seconds = seconds_of(*span);
    if (!(seconds > 0.0)) return grid;
    const std::uint64_t m = saturating_count(std::ceil(seconds / step));
    grid.start_ = start;
    grid.end_ = end;
    grid.step_ = step;
    // The ceiling includes the final end sample, and subtracting one leaves the interior steps.
    // For example, 150 s at a 60 s step gives a ceiling of 3, so count 2: samples at 60 s and 120
    // s, then the end.
    grid.count_ = (m > 0 ? m : 1) - 1;
    grid.empty_ = false;
    return grid;
}

time::ModifiedJulianDate ScanGrid::operator[](std::uint64_t k) const {
    if (k >= count_) return end_;
    // k + 1 as a double loses nothing below 2^53 samples, far past any scan that finishes.
    return start_.add_span(time::TimeSpan::from_seconds(static_cast<double>(k + 1) * step_));
}

}  // namespace tarvelo::propagation
