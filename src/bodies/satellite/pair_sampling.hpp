#pragma once
// How the pair operations (close approach, proximity, manoeuvre detection, relative state)
// read two satellites at an epoch: from their caches alone, or from the caches with a
// propagated fall-back, always in TEME.
#include <algorithm>
#include <cmath>
#include <expected>
#include <limits>
#include <optional>
#include <utility>

#include "bodies/satellite/satellite.hpp"

namespace tarvelo::bodies {

// The satellite's TEME state: its cache when that spans the epoch, else a state query (which
// may advance the satellite's propagation state).
[[nodiscard]] std::expected<CartesianState, PropagationError> teme_state_at_epoch(Satellite& satellite,
                                                                                  const ModifiedJulianDate& epoch);
// The cache-only half: none when the cache is absent, does not span the epoch or cannot be
// converted to TEME.
[[nodiscard]] std::optional<CartesianState> cached_ephemeris_state(PerformancePriority priority,
                                                                   const elements::Ephemeris* cache,
                                                                   const ModifiedJulianDate& epoch);
// (|dr|, offset in seconds to the straight-line closest approach, 0 without both velocities)
// of the two cached states; none when either is missing.
[[nodiscard]] std::optional<std::pair<double, double>> cached_pair_separation(PerformancePriority priority_a,
                                                                              const elements::Ephemeris* cache_a,
                                                                              PerformancePriority priority_b,
                                                                              const elements::Ephemeris* cache_b,
                                                                              const ModifiedJulianDate& epoch);
// (end - start) / (n - 1) seconds for a cache of n states spanning the window; none otherwise.
[[nodiscard]] std::optional<double> cache_scan_step(const elements::Ephemeris* cache, const ModifiedJulianDate& start,
                                                    const ModifiedJulianDate& end);

// Sample spacing of a pair that has no caches to read and is propagated: a crossing at km/s
// lasts seconds, so samples must be dense enough to model the range between them. The cubic
// through SGP4 states 60 s apart errs by metres in low orbit; the pair searches refine every
// minimum it shows on the propagators themselves.
inline constexpr double PROPAGATED_SAMPLE_STEP_SECONDS = 60.0;

// The sampling step of a pair scan: the finer cache spacing, held to [1 s, 600 s], whole ns.
[[nodiscard]] time::TimeSpan pair_scan_step(const Satellite& a, const Satellite& b, const ModifiedJulianDate& start,
                                            const ModifiedJulianDate& end);
// Whether the satellite's cache spans the window in TEME.
[[nodiscard]] bool cache_covers_in_teme(const Satellite& satellite, const ModifiedJulianDate& start,
                                        const ModifiedJulianDate& end);
// The window's end as the same instant in start's time system, which the scans walk to field by
// field. A threshold that is NaN, infinite or negative, or a window that ends before it starts, is
// refused with a text naming the argument.
[[nodiscard]] std::expected<ModifiedJulianDate, PropagationError> validate_pair_window(
    const ModifiedJulianDate& start, const ModifiedJulianDate& end, double distance_threshold);

// `epoch` plus `seconds`, rounded to whole nanoseconds.
[[nodiscard]] ModifiedJulianDate offset_epoch(const ModifiedJulianDate& epoch, double seconds);

// Relative position and velocity of two states (first minus second), TEME.
struct PairSample {
    Eigen::Vector3d dr;
    std::optional<Eigen::Vector3d> dv;  // both velocities present
    [[nodiscard]] double range() const { return dr.norm(); }
    // dr.dv / |dr| (0 when the range is below 1e-10 km); only with both velocities.
    [[nodiscard]] double range_rate() const;
};
[[nodiscard]] PairSample pair_sample(const CartesianState& a, const CartesianState& b);
// (|dr|, offset in seconds to the straight-line closest approach, 0 without velocities).
[[nodiscard]] std::pair<double, double> separation_of(const PairSample& s);

// The smallest range near `origin` + tau0 s within [origin + lo, origin + hi] s, on
// `separation` (epoch -> (range, straight-line offset to the closest approach)). The offset's
// sign tells on which side the minimum lies, which keeps a bracket; the first step is the
// offset itself, exact for straight passes, and later ones the root of the offset interpolated
// across the bracket (regula falsi, Illinois variant). The offset alone would stall on curved
// slow passes, where the range's curvature cancels the relative path's. Returns (range, epoch).
template <typename Separation>
[[nodiscard]] std::expected<std::pair<double, ModifiedJulianDate>, PropagationError> refine_minimum_by(
    Separation&& separation, const ModifiedJulianDate& origin, double tau0, double lo, double hi) {
    const auto epoch_at = [&](double tau) { return offset_epoch(origin, std::max(tau, 1e-6)); };
    struct End {
        double tau, offset;
        bool known;
    };
    End left{lo, 0.0, false}, right{hi, 0.0, false};
    int last_side = 0;
    double tau = std::clamp(tau0, lo, hi);
    double best_distance = std::numeric_limits<double>::infinity(), best_tau = tau;
    for (int i = 0; i < 60 && right.tau - left.tau > 1e-6; ++i) {
        auto s = separation(epoch_at(tau));
        if (!s) return std::unexpected(s.error());
        if (s->first < best_distance) best_distance = s->first, best_tau = tau;
        const double f = s->second;
        if (f == 0.0) break;
        const int side = f > 0.0 ? -1 : 1;  // the minimum lies later: tau becomes the left end
        if (side == last_side) (side < 0 ? right : left).offset *= 0.5;
        last_side = side;
        (side < 0 ? left : right) = End{tau, f, true};
        double next = tau + f;
        if (left.known && right.known) next = left.tau + left.offset * (right.tau - left.tau) / (left.offset - right.offset);
        tau = next > left.tau && next < right.tau ? next : 0.5 * (left.tau + right.tau);
    }
    auto last = separation(epoch_at(tau));
    if (!last) return std::unexpected(last.error());
    if (last->first < best_distance) best_distance = last->first, best_tau = tau;
    return std::pair{best_distance, epoch_at(best_tau)};
}

// Both TEME states at an epoch: from the caches when both have one, else from copies of both
// satellites (teme_state_at_epoch), whose errors are returned.
[[nodiscard]] std::expected<std::pair<CartesianState, CartesianState>, PropagationError> pair_states_at_epoch(
    const Satellite& a, const Satellite& b, const ModifiedJulianDate& epoch);

// A copy of `satellite` that moves as its own propagator does over [start, end]: without its
// cache when that follows the propagator at both ends of the window (Satellite::own_source_copy),
// else as it is. The propagator's errors are returned.
[[nodiscard]] std::expected<Satellite, PropagationError> own_motion_over(const Satellite& satellite,
                                                                         const ModifiedJulianDate& start,
                                                                         const ModifiedJulianDate& end);

// Copies of two satellites propagated side by side for a scan.
class PropagatedPair {
public:
    PropagatedPair(const Satellite& a, const Satellite& b) : a_(a.clone()), b_(b.clone()) {}
    [[nodiscard]] std::expected<PairSample, PropagationError> sample(const ModifiedJulianDate& epoch);
    [[nodiscard]] std::expected<double, PropagationError> range(const ModifiedJulianDate& epoch);

private:
    Satellite a_, b_;
};

// Reads both caches at an epoch; a missing state is MissingSatelliteState naming its satellite.
class CachedPair {
public:
    CachedPair(const Satellite& a, const Satellite& b) : a_(a), b_(b) {}
    [[nodiscard]] std::expected<PairSample, PropagationError> sample(const ModifiedJulianDate& epoch) const;
    // The straight-line separation; a miss names the first satellite.
    [[nodiscard]] std::expected<std::pair<double, double>, PropagationError> separation(
        const ModifiedJulianDate& epoch) const;
    // The smallest range on [t_prev, t_prev + length s] by straight-line steps from t_prev:
    // (range, epoch).
    [[nodiscard]] std::expected<std::pair<double, ModifiedJulianDate>, PropagationError> refine_minimum(
        const ModifiedJulianDate& t_prev, double length) const;

private:
    const Satellite& a_;
    const Satellite& b_;
};

// The 30-step ternary search over [lower, lower + length] seconds for the smallest (or, with
// `maximum`, largest) range: (value, offset) where the running value starts at the range at
// offset 0 and each probe sits at least 1 us after lower.
template <typename Range>
[[nodiscard]] std::expected<std::pair<double, double>, PropagationError> ternary_extremum(
    Range&& range, const ModifiedJulianDate& lower, double length, bool maximum) {
    auto first = range(lower);
    if (!first) return std::unexpected(first.error());
    std::pair<double, double> local{*first, 0.0};
    double lo = 0.0, hi = length;
    for (int i = 0; i < 30; ++i) {
        const double h = (hi - lo) / 3.0, m1 = lo + h, m2 = hi - h;
        auto f1 = range(offset_epoch(lower, std::max(m1, 1e-6)));
        if (!f1) return std::unexpected(f1.error());
        auto f2 = range(offset_epoch(lower, std::max(m2, 1e-6)));
        if (!f2) return std::unexpected(f2.error());
        const bool first_side = maximum ? *f1 > *f2 : *f2 > *f1;
        if (first_side) {
            if (maximum ? *f1 > local.first : local.first > *f1) local = {*f1, m1};
            hi = m2;
        } else {
            if (maximum ? *f2 > local.first : local.first > *f2) local = {*f2, m2};
            lo = m1;
        }
    }
    return local;
}

// Lowers `best` (range km, epoch) to the least range near `tau0` s after `start`, within [lo, hi]
// s, on the pair's states: the root of the range rate (refine_minimum_by), then the positions
// alone around it.
[[nodiscard]] std::expected<void, PropagationError> refine_on_pair(PropagatedPair& pair,
                                                                  const ModifiedJulianDate& start,
                                                                  const ModifiedJulianDate& end, double tau0,
                                                                  double lo, double hi,
                                                                  std::pair<double, ModifiedJulianDate>& best);

// The least range of `a` and `b` within `half_width` s of `near`, inside [start, end], found on
// their own motion rather than on a model of their caches: each moves as its propagator does,
// unless its cache follows something else (an element-set history, a file), which then stands.
// Returns (distance km, epoch); neither satellite changes.
[[nodiscard]] std::expected<std::pair<double, ModifiedJulianDate>, PropagationError> refine_close_approach(
    const Satellite& a, const Satellite& b, const ModifiedJulianDate& near, const ModifiedJulianDate& start,
    const ModifiedJulianDate& end, double half_width);

}  // namespace tarvelo::bodies
