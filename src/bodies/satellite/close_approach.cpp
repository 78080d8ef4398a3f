#include "bodies/satellite/close_approach.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "bodies/satellite/pair_sampling.hpp"
#include "math/hermite.hpp"

namespace tarvelo::bodies {

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

// The relative path's cubic at weights `w` (math::cubic_hermite_weights or a derivative's).
Eigen::Vector3d hermite(const std::array<double, 4>& w, const Eigen::Vector3d& dr0, const Eigen::Vector3d& dv0,
                        const Eigen::Vector3d& dr1, const Eigen::Vector3d& dv1, double step) {
    return w[0] * dr0 + w[1] * step * dv0 + w[2] * dr1 + w[3] * step * dv1;
}

// Relative position and velocity at one knot; none when a velocity is missing.
struct Knot {
    Eigen::Vector3d dr, dv;
};

// The screen of Hermite intervals between consecutive usable knots, squared ranges throughout.
// `knot(k)` gives knot k or none (skipped); offsets are in seconds from the origin, knot k at
// k step but the last at `last_step` after the one before.
template <typename KnotAt>
std::optional<std::pair<double, double>> screen_knots(std::size_t n, double step, double last_step, double threshold,
                                                      KnotAt&& knot) {
    std::optional<Knot> previous;
    double previous_offset = 0.0;
    double best = INF, best_offset = 0.0;
    const double h = step / 2.0;
    const auto near_threshold = [&](const Knot& k) {
        const double r2 = k.dr.squaredNorm(), v2 = k.dv.squaredNorm();
        if (r2 > 2.0 * threshold * threshold + 2.0 * h * h * v2) return false;
        return std::sqrt(r2) <= threshold + std::sqrt(v2) * h;
    };
    for (std::size_t k = 0; k < n; ++k) {
        const auto current = knot(k);
        if (!current) continue;
        const double offset =
            k > 0 && k + 1 == n ? static_cast<double>(k - 1) * step + last_step : static_cast<double>(k) * step;
        const double r2 = current->dr.squaredNorm();
        if (!previous) {
            best = std::isfinite(r2) ? r2 : INF;
            best_offset = offset;
            previous = current;
            previous_offset = offset;
            continue;
        }
        const Knot& p = *previous;
        const double span = offset - previous_offset;
        const bool bracket = p.dr.dot(p.dv) <= 0.0 && current->dr.dot(current->dv) >= 0.0;
        if (bracket || near_threshold(p) || near_threshold(*current)) {
            const auto [tau, d] = newton_refine(p.dr, p.dv, current->dr, current->dv, span);
            const double a2 = p.dr.squaredNorm(), m2 = d * d;
            double c = m2, c_offset = previous_offset + tau * span;
            if (r2 < a2 && r2 < m2) c = r2, c_offset = offset;
            else if (a2 < m2) c = a2, c_offset = previous_offset;
            if (c < best) best = c, best_offset = c_offset;
        }
        if (r2 < best) best = r2, best_offset = offset;
        previous = current;
        previous_offset = offset;
    }
    if (!previous || !(threshold >= std::sqrt(best))) return std::nullopt;
    return std::pair{std::sqrt(best), best_offset};
}

std::optional<CloseApproach> approach_at(const std::optional<std::pair<double, double>>& found,
                                         const ModifiedJulianDate& origin, std::string_view a, std::string_view b) {
    if (!found) return std::nullopt;
    const auto [distance, offset] = *found;
    const auto epoch = offset < 1e-6 ? origin : offset_epoch(origin, offset);
    return CloseApproach{epoch, std::string(a), std::string(b), distance};
}

std::optional<std::optional<CloseApproach>> knot_path(const Satellite& a, const Satellite& b,
                                                      const ModifiedJulianDate& start, const ModifiedJulianDate& end,
                                                      double threshold) {
    const auto wa = a.ephemeris->uniform_grid_window(start, end);
    const auto wb = b.ephemeris->uniform_grid_window(start, end);
    if (!wa || !wb || std::abs(wa->second - wb->second) > 0.001) return std::nullopt;
    const auto& ka = wa->first;
    const auto& kb = wb->first;
    const std::size_t n = std::min(ka.size(), kb.size());
    if (n < 2 || !ka.front().velocity || !kb.front().velocity) return std::nullopt;
    const double step = wa->second;
    const auto found = screen_knots(n, step, step, threshold, [&](std::size_t k) -> std::optional<Knot> {
        if (!ka[k].velocity || !kb[k].velocity) return std::nullopt;
        return Knot{ka[k].position.to_eigen() - kb[k].position.to_eigen(),
                    ka[k].velocity->to_eigen() - kb[k].velocity->to_eigen()};
    });
    return approach_at(found, ka.front().epoch, a.id, b.id);
}

using Found = std::pair<double, ModifiedJulianDate>;

std::expected<std::optional<CloseApproach>, PropagationError> result(const Found& best, const Satellite& a,
                                                                     const Satellite& b, double threshold) {
    if (!(threshold >= best.first)) return std::nullopt;
    return CloseApproach{best.second, a.id, b.id, best.first};
}

std::expected<std::optional<CloseApproach>, PropagationError> cached_scan(const Satellite& a, const Satellite& b,
                                                                          const ModifiedJulianDate& start,
                                                                          const ModifiedJulianDate& end,
                                                                          double threshold) {
    const CachedPair pair(a, b);
    const auto step = pair_scan_step(a, b, start, end);
    Found best{INF, start};
    std::optional<double> rr_prev;  // present when both velocities were
    ModifiedJulianDate t_prev = start, t = start;
    for (bool last = false;;) {
        auto s = pair.sample(t);
        if (!s) return std::unexpected(s.error());
        const double d = s->range();
        std::optional<double> rr;
        if (s->dv) rr = s->range_rate();
        if (rr && rr_prev && *rr_prev < 0.0 && *rr >= 0.0) {
            const auto length = propagation::seconds_between(t_prev, t);
            if (!length) return std::unexpected(length.error());
            auto refined = pair.refine_minimum(t_prev, *length);
            if (!refined) return std::unexpected(refined.error());
            if (best.first > refined->first) best = *refined;
        }
        if (best.first > d) best = {d, t};
        rr_prev = rr;
        t_prev = t;
        if (last) break;
        t = t.add_span(step);
        if (t >= end) t = end, last = true;
    }
    return result(best, a, b, threshold);
}

std::expected<std::optional<CloseApproach>, PropagationError> propagated_scan(const Satellite& a, const Satellite& b,
                                                                              const ModifiedJulianDate& start,
                                                                              const ModifiedJulianDate& end,
                                                                              double threshold) {
    PropagatedPair pair(a, b);
    const auto range = [&](const ModifiedJulianDate& t) { return pair.range(t); };
    const auto span = propagation::seconds_between(start, end);
    if (!span) return std::unexpected(span.error());
    const auto coarse = time::TimeSpan::from_seconds(
        std::max(1.0, std::min(pair_scan_step(a, b, start, end).in_seconds(), *span / 5.0)));

    auto first = range(start);
    if (!first) return std::unexpected(first.error());
    Found best{*first, start};
    for (auto t = start.add_span(coarse); t < end; t = t.add_span(coarse)) {
        auto d = range(t);
        if (!d) return std::unexpected(d.error());
        if (*d < best.first) best = {*d, t};
    }
    auto at_end = range(end);
    if (!at_end) return std::unexpected(at_end.error());
    if (*at_end < best.first) best = {*at_end, end};

    const auto lower = std::max(best.second.sub_span(coarse), start);
    const auto upper = std::min(best.second.add_span(coarse), end);
    if (lower < upper) {
        const auto length = propagation::seconds_between(lower, upper);
        if (!length) return std::unexpected(length.error());
        auto local = ternary_extremum(range, lower, *length, false);
        if (!local) return std::unexpected(local.error());
        auto at_upper = range(upper);
        if (!at_upper) return std::unexpected(at_upper.error());
        const Found candidate = local->first > *at_upper
                                    ? Found{*at_upper, upper}
                                    : Found{local->first, offset_epoch(lower, std::max(local->second, 1e-6))};
        if (best.first > candidate.first) best = candidate;
    }
    return result(best, a, b, threshold);
}

}  // namespace

std::pair<double, double> newton_refine(const Eigen::Vector3d& dr0, const Eigen::Vector3d& dv0,
                                        const Eigen::Vector3d& dr1, const Eigen::Vector3d& dv1, double step) {
    const auto at = [&](const std::array<double, 4>& w) { return hermite(w, dr0, dv0, dr1, dv1, step); };
    const auto position = [&](double t) { return at(math::cubic_hermite_weights(t)); };
    const auto derivative = [&](double t) { return at(math::cubic_hermite_slopes(t)); };
    const auto second = [&](double t) { return at(math::cubic_hermite_curvatures(t)); };
    const auto rate = [&](double t) { return position(t).dot(derivative(t)); };  // half of d|P|^2/dtau

    // Newton steps on the rate, kept inside a bracket [lo, hi] where it turns from negative to
    // non-negative; a step that leaves the bracket or faces a non-convex range bisects instead.
    const auto minimum_in = [&](double lo, double hi) {
        double t = 0.5 * (lo + hi);
        for (int i = 0; i < 60 && hi - lo > 1e-13; ++i) {
            const Eigen::Vector3d p = position(t), dp = derivative(t);
            const double g = p.dot(dp), slope = dp.squaredNorm() + p.dot(second(t));
            if (g == 0.0) break;
            (g < 0.0 ? lo : hi) = t;
            const double newton = slope > 0.0 ? t - g / slope : lo - 1.0;
            const double next = newton > lo && newton < hi ? newton : 0.5 * (lo + hi);
            if (std::abs(next - t) < 1e-13) break;
            t = next;
        }
        return t;
    };

    // Gauss-Newton alone swings between the interval's ends when the range curves more than it
    // shrinks (co-orbiting pairs), so every local minimum is bracketed on a sample of the rate.
    // |P|^2 is a sextic: a minimum and a maximum both within an eighth of the interval would
    // need the relative path to turn within it, far faster than any orbit does over one step.
    std::pair<double, double> best{0.0, position(0.0).norm()};
    const auto consider = [&](double t) {
        const double d = position(t).norm();
        if (d < best.second) best = {t, d};
    };
    constexpr int samples = 8;
    double lo = 0.0, rate_lo = rate(0.0);
    for (int i = 1; i <= samples; ++i) {
        const double hi = static_cast<double>(i) / samples, rate_hi = rate(hi);
        if (rate_lo < 0.0 && rate_hi >= 0.0) consider(minimum_in(lo, hi));
        lo = hi;
        rate_lo = rate_hi;
    }
    consider(1.0);
    return best;
}

std::optional<CloseApproach> pair_close_approach_on_knots(const KnotView& a, const KnotView& b,
                                                          const ModifiedJulianDate& origin, double step,
                                                          double distance_threshold, std::optional<double> last_step) {
    const std::size_t n = std::min(a.positions.size(), b.positions.size());
    if (!(step > 0.0) || n < 2 || (last_step && !(*last_step > 0.0))) return std::nullopt;
    const auto vec = [](const std::array<double, 3>& v) { return Eigen::Vector3d(v[0], v[1], v[2]); };
    const auto found = screen_knots(n, step, last_step.value_or(step), distance_threshold, [&](std::size_t k) {
        return std::optional(Knot{vec(a.positions[k]) - vec(b.positions[k]), vec(a.velocities[k]) - vec(b.velocities[k])});
    });
    return approach_at(found, origin, a.id, b.id);
}

std::expected<std::optional<CloseApproach>, PropagationError> get_close_approach(const Satellite& a,
                                                                                 const Satellite& b,
                                                                                 const ModifiedJulianDate& start,
                                                                                 const ModifiedJulianDate& end,
                                                                                 double distance_threshold) {
    if (auto valid = validate_pair_window(start, end, distance_threshold); !valid)
        return std::unexpected(valid.error());
    if (!cache_covers_in_teme(a, start, end) || !cache_covers_in_teme(b, start, end))
        return propagated_scan(a, b, start, end, distance_threshold);
    if (auto on_knots = knot_path(a, b, start, end, distance_threshold)) return *on_knots;
    return cached_scan(a, b, start, end, distance_threshold);
}

}  // namespace tarvelo::bodies
