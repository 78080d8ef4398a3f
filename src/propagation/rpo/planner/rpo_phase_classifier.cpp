/*
 * Turns the windows in which a geometry stays inside the range boundary into classified stays, and
 * picks the one that governs. classify builds a gate set whose only constraint is maximum_range,
 * then finds its windows with either the crossing-checking search or the plain scan. It marks a
 * stay as proximity operations when its dwell reaches dwell_ratio times the target period.
 * governing_stay then picks among those stays by dwell. Both read a dwell through the same helper,
 * which gives NaN when the span cannot be formed.
 */
#include "propagation/rpo/planner/rpo_phase_classifier.hpp"

#include <cmath>
#include <compare>

#include "propagation/rpo/windows/condition_windows.hpp"
#include "propagation/rpo/windows/scan_grid.hpp"

namespace tarvelo::propagation {
namespace {

// When the span cannot be formed the dwell becomes NaN rather than an error, so callers always get
// a number to compare.
double dwell_seconds(const RPOStay& stay) {
    const auto dwell = stay.dwell();
    return dwell ? seconds_of(*dwell) : std::nan("");
}

}  // namespace

std::optional<time::TimeSpan> RPOStay::dwell() const {
    auto span = end_epoch.sub(start_epoch);
    return span ? std::optional(*span) : std::nullopt;
}

double RPOPhaseClassifier::dwell_threshold_seconds() const {
    return seconds_of(time::TimeSpan::from_seconds(dwell_ratio * target_period));
}

std::vector<RPOStay> RPOPhaseClassifier::classify(const RelativeTrajectory& trajectory, const elements::Ephemeris& chief,
                                                  const time::TimeSpan& step, bool check_crossings) const {
    RPOConstraints boundary;
    boundary.maximum_range = range_boundary;
    const auto windows = check_crossings ? find_condition_windows(trajectory, chief, boundary, step)
                                         : scan_condition_windows(trajectory, chief, boundary, step);
    const double threshold = dwell_threshold_seconds();
    std::vector<RPOStay> stays;
    stays.reserve(windows.size());
    for (const RPOWindow& w : windows) {
        RPOStay stay{w.start_epoch, w.end_epoch, false};
        // A NaN dwell fails this test, so such a stay is never marked proximity operations. For
        // example, a ratio of 0.5 on a 5400 s period gives a 2700 s threshold, and a 3000 s stay
        // qualifies.
        stay.is_proximity_operations = threshold <= dwell_seconds(stay);
        stays.push_back(stay);
    }
    return stays;
}

std::optional<RPOStay> governing_stay(std::span<const RPOStay> stays) {
    std::optional<RPOStay> best;
    double best_dwell = 0.0;
    for (const RPOStay& stay : stays) {
        const double dwell = dwell_seconds(stay);
        // On equal dwell the result is not less, so a later stay replaces an earlier one.
        // strong_order also gives NaN a fixed place in the order, where a plain comparison would
        // always be false.
        if (!best || std::strong_order(dwell, best_dwell) != std::strong_ordering::less) {
            best = stay;
            best_dwell = dwell;
        }
    }
    return best;
}

}  // namespace tarvelo::propagation
