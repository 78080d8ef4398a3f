#include "bodies/satellite/close_approach.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "bodies/satellite/pair_sampling.hpp"
#include "common/float_text.hpp"
#include "math/hermite.hpp"
#include "parallel/long_call.hpp"
#include "propagation/grid_count.hpp"
#include "eop/time_conversion.hpp"

namespace tarvelo::bodies {

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

// Model minima this far above the threshold (or above the best true range) are still refined on
// the propagators: far more than the cubic's error at PROPAGATED_SAMPLE_STEP_SECONDS.
constexpr double PROPAGATED_REFINE_MARGIN_KM = 1.0;


// The relative path's cubic at weights `w` (math::cubic_hermite_weights or a derivative's).
Eigen::Vector3d hermite(const std::array<double, 4>& w, const Eigen::Vector3d& dr0, const Eigen::Vector3d& dv0,
                        const Eigen::Vector3d& dr1, const Eigen::Vector3d& dv1, double step) {
    return w[0] * dr0 + w[1] * step * dv0 + w[2] * dr1 + w[3] * step * dv1;
}

// Relative position and velocity at one knot; none when a velocity is missing.
struct Knot {
    Eigen::Vector3d dr, dv;
};

// The relative state at the fraction tau of the interval [a, b] of `span` seconds. The cubic
// restricted to a sub-interval is the cubic through its ends' states, so clipping an interval
// to the window is replacing its ends.
Knot knot_between(const Knot& a, const Knot& b, double span, double tau) {
    auto [dr, dv] = math::cubic_hermite(a.dr, a.dv, b.dr, b.dv, span, tau);
    return {dr, dv};
}

// A local minimum of the model on one interval: (range, offset s), the interval's ends, and
// whether the range rate turns from falling to rising across it (else the minimum is one of its
// ends, where the range only comes near the reach).
struct ModelMinimum {
    double distance, offset, from, to;
    bool bracket;
};

// Offsets (s from the origin) of the search window; knots outside it only shape the intervals
// that reach into it.
struct OffsetWindow {
    double from = -INF, to = INF;
};

// The screen of Hermite intervals between consecutive usable knots, squared ranges throughout.
// `knot(k)` gives knot k or none (skipped); knot k lies k step from the origin but the last at
// `last_step` after the one before. Intervals are clipped to `window`, whose ends count as
// samples. Intervals that may come within `reach` are refined and reported to `on_minimum`.
// Returns (range, offset) of the smallest range met, or none without a usable knot.
template <typename KnotAt, typename OnMinimum>
std::optional<std::pair<double, double>> screen_knots(std::size_t n, double step, double last_step,
                                                      const OffsetWindow& window, double reach, KnotAt&& knot,
                                                      OnMinimum&& on_minimum) {
    std::optional<Knot> previous;
    double previous_offset = 0.0;
    double best = INF, best_offset = 0.0;
    bool met = false;
    const auto consider = [&](double r2, double offset) {
        met = true;
        if (r2 < best) best = r2, best_offset = offset;
    };
    const auto near_reach = [&](const Knot& k, double h) {
        const double r2 = k.dr.squaredNorm(), v2 = k.dv.squaredNorm();
        if (r2 > 2.0 * reach * reach + 2.0 * h * h * v2) return false;
        return std::sqrt(r2) <= reach + std::sqrt(v2) * h;
    };
    for (std::size_t k = 0; k < n; ++k) {
        const auto current = knot(k);
        if (!current) continue;
        const double offset =
            k > 0 && k + 1 == n ? static_cast<double>(k - 1) * step + last_step : static_cast<double>(k) * step;
        if (!previous) {
            if (offset >= window.from && offset <= window.to) consider(current->dr.squaredNorm(), offset);
        } else if (!(offset > previous_offset)) {
            if (offset >= window.from && offset <= window.to) consider(current->dr.squaredNorm(), offset);
        } else if (offset >= window.from && previous_offset <= window.to) {
            const double span = offset - previous_offset;
            Knot p = *previous, c = *current;
            double from = previous_offset, to = offset;
            if (from < window.from) {
                p = knot_between(*previous, *current, span, (window.from - previous_offset) / span);
                from = window.from;
                consider(p.dr.squaredNorm(), from);
            }
            if (to > window.to) {
                c = knot_between(*previous, *current, span, (window.to - previous_offset) / span);
                to = window.to;
            }
            const double length = to - from;
            const double a2 = p.dr.squaredNorm(), r2 = c.dr.squaredNorm();
            const bool bracket = p.dr.dot(p.dv) <= 0.0 && c.dr.dot(c.dv) >= 0.0;
            if (length > 0.0 && (bracket || near_reach(p, length / 2.0) || near_reach(c, length / 2.0))) {
                const auto [tau, d] = newton_refine(p.dr, p.dv, c.dr, c.dv, length);
                const double m2 = d * d;
                double m = m2, m_offset = from + tau * length;
                if (r2 < a2 && r2 < m2) m = r2, m_offset = to;
                else if (a2 < m2) m = a2, m_offset = from;
                if (m < best) best = m, best_offset = m_offset;
                on_minimum(ModelMinimum{std::sqrt(m), m_offset, from, to, bracket});
            }
            consider(r2, to);
        }
        previous = current;
        previous_offset = offset;
    }
    if (!met) return std::nullopt;
    return std::pair{std::sqrt(best), best_offset};
}

// The approach at `offset` s from the origin when within the threshold, its epoch held to the
// window (the offset's rounding to nanoseconds may not land on an end).
std::optional<CloseApproach> approach_at(const std::optional<std::pair<double, double>>& found, double threshold,
                                         const ModifiedJulianDate& origin, const std::optional<SearchWindow>& window,
                                         std::string_view a, std::string_view b) {
    if (!found || !(threshold >= found->first)) return std::nullopt;
    const auto [distance, offset] = *found;
    auto epoch = offset < 1e-6 ? origin : offset_epoch(origin, offset);
    if (window) epoch = std::clamp(epoch, window->start, window->end);
    return CloseApproach{epoch, std::string(a), std::string(b), distance};
}

// The window as offsets from the origin; none when the epochs cannot be related.
std::optional<OffsetWindow> offsets_of(const std::optional<SearchWindow>& window, const ModifiedJulianDate& origin) {
    if (!window) return OffsetWindow{};
    const auto from = window->start.sub(origin), to = window->end.sub(origin);
    if (!from || !to) return std::nullopt;
    return OffsetWindow{from->in_seconds(), to->in_seconds()};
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
    const SearchWindow window{start, end};
    const auto offsets = offsets_of(window, ka.front().epoch);
    if (!offsets) return std::nullopt;
    const auto found = screen_knots(
        n, step, step, *offsets, threshold,
        [&](std::size_t k) -> std::optional<Knot> {
            if (!ka[k].velocity || !kb[k].velocity) return std::nullopt;
            return Knot{ka[k].position.to_eigen() - kb[k].position.to_eigen(),
                        ka[k].velocity->to_eigen() - kb[k].velocity->to_eigen()};
        },
        [](const ModelMinimum&) {});
    return approach_at(found, threshold, ka.front().epoch, window, a.id, b.id);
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
    for (std::size_t k = 1, last = 0;; ++k) {
        if (k % 1024 == 0) parallel::checkpoint();  // a long window of a fine cache takes a while
        auto s = pair.sample(t);
        if (!s) return std::unexpected(s.error());
        const double d = s->range();
        std::optional<double> rr;
        if (s->dv) rr = s->range_rate();
        if (rr && rr_prev && *rr_prev < 0.0 && *rr >= 0.0) {
            const auto length = eop::elapsed_seconds(t, t_prev);
            if (!length) return std::unexpected(propagation::epoch_difference_error(length.error()));
            auto refined = pair.refine_minimum(t_prev, *length);
            if (!refined) return std::unexpected(refined.error());
            if (best.first > refined->first) best = *refined;
        }
        if (best.first > d) best = {d, t};
        rr_prev = rr;
        t_prev = t;
        if (last) break;
        t = t.add_span(step);
        if (t >= end) t = end, last = 1;
    }
    return result(best, a, b, threshold);
}

// Both satellites propagated onto a temporary knot grid over the window, the grid screened like
// a cache's, and every model minimum near the threshold refined on the propagators: a crossing
// lasts seconds, so any coarser single-minimum search passes it by.
std::expected<std::optional<CloseApproach>, PropagationError> propagated_scan(const Satellite& a, const Satellite& b,
                                                                              const ModifiedJulianDate& start,
                                                                              const ModifiedJulianDate& end,
                                                                              double threshold) {
    PropagatedPair pair(a, b);
    const auto span = eop::elapsed_seconds(end, start);
    if (!span) return std::unexpected(propagation::epoch_difference_error(span.error()));
    auto first = pair.sample(start);
    if (!first) return std::unexpected(first.error());
    if (!(*span > 0.0)) return result({first->range(), start}, a, b, threshold);

    const double step = std::min(PROPAGATED_SAMPLE_STEP_SECONDS, *span);
    // The samples are kept for the screen: as many as a cached grid may have, at most.
    if (!propagation::grid_epoch_count(*span, step)) {
        const double most_days = static_cast<double>(propagation::MAX_GRID_EPOCHS - 1) * step / 86400.0;
        return std::unexpected(PropagationError::with_text(
            propagation::PropagationErrorKind::Generic,
            fmt::format("end {} is {:.1f} days after start {}; a close approach between uncached satellites is "
                        "searched over at most {:.1f} days ({} samples at {} s): search shorter windows",
                        end.to_iso(), *span / 86400.0, start.to_iso(), most_days, propagation::MAX_GRID_EPOCHS,
                        text::plain(step))));
    }
    const auto intervals = static_cast<std::size_t>(std::max(1.0, std::ceil(*span / step - 1e-9)));
    std::vector<double> offsets;
    std::vector<PairSample> samples{*first};
    offsets.push_back(0.0);
    for (std::size_t k = 1; k <= intervals; ++k) {
        if (k % 1024 == 0) parallel::checkpoint();  // weeks of samples take a while
        const double offset = k == intervals ? *span : static_cast<double>(k) * step;
        auto s = pair.sample(k == intervals ? end : offset_epoch(start, offset));
        if (!s) return std::unexpected(s.error());
        offsets.push_back(offset);
        samples.push_back(std::move(*s));
    }
    // States without velocity (some ephemeris files) get the slope of their neighbours.
    const std::size_t n = samples.size();
    const auto velocity = [&](std::size_t k) -> Eigen::Vector3d {
        if (samples[k].dv) return *samples[k].dv;
        const std::size_t lo = k == 0 ? 0 : k - 1, hi = std::min(k + 1, n - 1);
        return (samples[hi].dr - samples[lo].dr) / (offsets[hi] - offsets[lo]);
    };

    // Only where the range turns from falling to rising: an interval whose range only falls or
    // rises has its least at a sample, which is a true state counted below, and a pair that stays
    // close all along (a satellite and its burned copy) would otherwise refine every interval.
    std::vector<ModelMinimum> minima;
    (void)screen_knots(
        n, step, offsets.back() - offsets[n - 2], OffsetWindow{0.0, *span}, threshold + PROPAGATED_REFINE_MARGIN_KM,
        [&](std::size_t k) { return std::optional(Knot{samples[k].dr, velocity(k)}); },
        [&](const ModelMinimum& m) {
            if (m.bracket) minima.push_back(m);
        });
    // The knots are true states: the best of them is a true range.
    Found best{INF, start};
    for (std::size_t k = 0; k < n; ++k)
        if (samples[k].range() < best.first) best = {samples[k].range(), k + 1 == n ? end : offset_epoch(start, offsets[k])};

    std::ranges::sort(minima, {}, &ModelMinimum::distance);
    for (const auto& m : minima) {
        // Nothing refines below a range of zero: a satellite beside an unchanged copy of itself.
        if (best.first == 0.0 || m.distance > std::min(threshold, best.first) + PROPAGATED_REFINE_MARGIN_KM) break;
        if (auto refined = refine_on_pair(pair, start, end, m.offset, m.from, m.to, best); !refined)
            return std::unexpected(refined.error());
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
                                                          double distance_threshold, std::optional<double> last_step,
                                                          const std::optional<SearchWindow>& window) {
    const std::size_t n = std::min(a.positions.size(), b.positions.size());
    if (!(step > 0.0) || n < 2 || (last_step && !(*last_step > 0.0))) return std::nullopt;
    const auto offsets = offsets_of(window, origin);
    if (!offsets) return std::nullopt;
    const auto vec = [](const std::array<double, 3>& v) { return Eigen::Vector3d(v[0], v[1], v[2]); };
    const auto found = screen_knots(
        n, step, last_step.value_or(step), *offsets, distance_threshold,
        [&](std::size_t k) {
            return std::optional(
                Knot{vec(a.positions[k]) - vec(b.positions[k]), vec(a.velocities[k]) - vec(b.velocities[k])});
        },
        [](const ModelMinimum&) {});
    return approach_at(found, distance_threshold, origin, window, a.id, b.id);
}

std::vector<CloseApproach> pair_minima_on_knots(const KnotView& a, const KnotView& b, const ModifiedJulianDate& origin,
                                                double step, double distance_threshold, std::optional<double> last_step,
                                                const SearchWindow& window) {
    std::vector<CloseApproach> out;
    const std::size_t n = std::min(a.positions.size(), b.positions.size());
    if (!(step > 0.0) || n < 2 || (last_step && !(*last_step > 0.0))) return out;
    const auto offsets = offsets_of(window, origin);
    if (!offsets) return out;
    const auto vec = [](const std::array<double, 3>& v) { return Eigen::Vector3d(v[0], v[1], v[2]); };
    (void)screen_knots(
        n, step, last_step.value_or(step), *offsets, distance_threshold,
        [&](std::size_t k) {
            return std::optional(
                Knot{vec(a.positions[k]) - vec(b.positions[k]), vec(a.velocities[k]) - vec(b.velocities[k])});
        },
        [&](const ModelMinimum& m) {
            if (auto approach = approach_at(std::pair{m.distance, m.offset}, distance_threshold, origin, window, a.id,
                                            b.id))
                out.push_back(std::move(*approach));
        });
    return out;
}

std::expected<std::optional<CloseApproach>, PropagationError> get_close_approach(const Satellite& a,
                                                                                 const Satellite& b,
                                                                                 const ModifiedJulianDate& start,
                                                                                 const ModifiedJulianDate& end_epoch,
                                                                                 double distance_threshold) {
    const auto last = validate_pair_window(start, end_epoch, distance_threshold);
    if (!last) return std::unexpected(last.error());
    const ModifiedJulianDate& end = *last;  // the scans below compare fields
    if (!cache_covers_in_teme(a, start, end) || !cache_covers_in_teme(b, start, end))
        return propagated_scan(a, b, start, end, distance_threshold);
    if (auto on_knots = knot_path(a, b, start, end, distance_threshold)) return *on_knots;
    return cached_scan(a, b, start, end, distance_threshold);
}

}  // namespace tarvelo::bodies
