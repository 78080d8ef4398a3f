/*
 * Builds a leap-second-free time scale for ephemeris knots. Each knot's epoch is read in UTC and
 * measured from the first knot at 86400 s per day. It is then shifted by how much TAI - UTC has
 * grown since the anchor day. Each change of that offset is recorded as a step at the UTC midnight
 * where it begins, so a lookup can give any later epoch the same shift.
 */
#include "elements/continuous_timeline.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "eop/leap_seconds.hpp"

namespace tarvelo::elements {
namespace {

using time::ModifiedJulianDate;
using time::TimeSystem;

// Rounds half away from zero to whole nanoseconds, saturating at the 64-bit limits.
std::int64_t round_nanoseconds(double ns) {
    // 9223372036854775807.0 rounds to 2^63 as a double, so these two tests catch every value whose
    // cast would leave the int64 range.
    constexpr double limit = 9223372036854775807.0;
    if (ns >= limit) return std::numeric_limits<std::int64_t>::max();
    if (ns <= -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(std::round(ns));
}

// TAI - UTC in nanoseconds on a whole UTC day; nothing before the table's first row.
std::optional<std::int64_t> day_offset(const eop::LeapSecondTable& table, std::int64_t day) {
    // This finds the first row starting after `day`; the row before it is the one in force, so a
    // day equal to a row's start_mjd takes that row.
    const auto after = std::upper_bound(table.rows.begin(), table.rows.end(), day,
                                        [](std::int64_t d, const eop::LeapSecondRow& row) { return d < row.start_mjd; });
    if (after == table.rows.begin()) return std::nullopt;
    const eop::LeapSecondRow& row = *std::prev(after);
    const double seconds = row.base_seconds + (static_cast<double>(day) - row.reference_mjd) * row.rate_seconds_per_day;
    return round_nanoseconds(seconds * 1e9);
}

double seconds_since(const ModifiedJulianDate& anchor, const ModifiedJulianDate& epoch) {
    const auto span = epoch.sub(anchor);  // both UTC: cannot fail
    return static_cast<double>(span->days) * 86400.0 + static_cast<double>(span->nanoseconds) * 1e-9;
}

}  // namespace

std::optional<ContinuousTimeline> ContinuousTimeline::from_utc_epochs(std::span<const CartesianState> knots) {
    if (knots.empty()) return std::nullopt;
    const auto table = eop::LeapSeconds::get_or_load();
    if (!table) return std::nullopt;
    const auto anchor = knots.front().epoch.to_system(TimeSystem::UTC);
    if (!anchor) return std::nullopt;
    const auto a0 = day_offset(**table, anchor->days);
    if (!a0) return std::nullopt;

    ContinuousTimeline line;
    line.anchor_utc = *anchor;
    line.tags_seconds.reserve(knots.size());
    std::int64_t previous = *a0;
    for (const CartesianState& knot : knots) {
        const auto utc = knot.epoch.to_system(TimeSystem::UTC);
        if (!utc) return std::nullopt;
        const auto offset = day_offset(**table, utc->days);
        if (!offset) return std::nullopt;
        const double inserted = static_cast<double>(*offset - *a0) * 1e-9;
        // The offset is compared with the previous knot's, so a step is recorded at each change in
        // sequence order. For example, with offsets of 36 s and then 37 s, and the anchor at the
        // prior midnight, the step is (86400, 1.0). A knot 10 s into that day is then tagged 86400
        // + 10 + 1 = 86411.
        if (*offset != previous) {
            const auto midnight = ModifiedJulianDate::from_parts(utc->days, 0, TimeSystem::UTC);
            line.leap_steps.emplace_back(seconds_since(*anchor, midnight), inserted);
            previous = *offset;
        }
        line.tags_seconds.push_back(seconds_since(*anchor, *utc) + inserted);
    }
    const std::size_t n = line.tags_seconds.size();
    // This stays 0 for a single knot; lookups use it to turn a tag distance into a first guess at
    // a knot index.
    if (n >= 2) line.inverse_mean_spacing = static_cast<double>(n - 1) / (line.tags_seconds.back() - line.tags_seconds.front());
    return line;
}

}  // namespace tarvelo::elements
