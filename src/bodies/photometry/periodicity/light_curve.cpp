/*
 * Turns observations into the inputs of the period search: a light curve of reduced magnitudes in
 * epoch order, the span of the observations, ascending trial periods, and refinement periods
 * around chosen peaks. Observations are read through an index permutation sorted by epoch, so the
 * input vector is never reordered. The span feeds the grid. The grid's step rule
 * (max_fractional_error in frequency below the span, in period above it) is reused for the
 * refinement periods.
 */
#include "bodies/photometry/periodicity/light_curve.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "common/float_text.hpp"
#include "eop/time_conversion.hpp"

namespace tarvelo::bodies {
namespace {

// Beyond this many stepped periods the grid turns log-uniform, and the log-uniform grid then has
// exactly this many.
constexpr std::size_t trial_budget = 5000;
// The stepped grid is refused beyond this many periods: 80 MB of trial periods, and far more
// evaluations than any statistic here can afford.
constexpr double grid_limit = 1e7;

const time::ModifiedJulianDate& observed_at(const Observation& o) { return o.topocentric_state.epoch; }

std::vector<std::size_t> epoch_order(const std::vector<Observation>& observations) {
    std::vector<std::size_t> order(observations.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // The sort is stable, so observations with equal epochs keep their input order.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return observed_at(observations[a]) < observed_at(observations[b]); });
    return order;
}

}  // namespace

std::expected<LightCurve, std::string> reduced_light_curve(const std::vector<Observation>& observations) {
    LightCurve curve;
    const time::ModifiedJulianDate* origin = nullptr;
    for (const std::size_t i : epoch_order(observations)) {
        const Observation& o = observations[i];
        // Observations without a magnitude are dropped and cannot become the time origin, so the
        // first kept sample has time 0.
        if (!o.visual_magnitude) continue;
        if (!origin) origin = &observed_at(o);
        double m = *o.visual_magnitude;
        if (const auto& range = o.topocentric_state.elements.range) {
            // Example: a range of 2000 subtracts 5 log10 2, about 1.51 magnitudes. At zero phase
            // the next line adds 2.5 log10 2, about 0.75; at 90 deg it adds nothing.
            m -= 5.0 * std::log10(*range / 1000.0);
            if (const auto phase = o.phase_angle()) m += 2.5 * std::log10(1.0 + std::cos(*phase));
        }
        auto t = eop::elapsed_seconds(observed_at(o), *origin);
        // A single epoch that cannot be subtracted fails the whole curve.
        if (!t) return std::unexpected(t.error().message());
        curve.times.push_back(*t);
        curve.magnitudes.push_back(m);
    }
    return curve;
}

std::expected<double, std::string> observation_time_span(const std::vector<Observation>& observations) {
    if (observations.size() < 2) return 0.0;
    const auto order = epoch_order(observations);
    const auto span = eop::elapsed_seconds(observed_at(observations[order.back()]), observed_at(observations[order.front()]));
    if (!span) return std::unexpected(span.error().message());
    return *span;
}

std::expected<std::vector<double>, std::string> trial_period_grid(const std::vector<Observation>& observations,
                                                                  double min_period, double max_period,
                                                                  double max_fractional_error) {
    auto span = observation_time_span(observations);
    if (!span) return std::unexpected(span.error());
    return trial_period_grid_for_span(*span, min_period, max_period, max_fractional_error);
}

std::optional<std::string> check_period_search(double min_period, double max_period, double max_fractional_error) {
    // A period that is not positive has no frequency; an infinite one no end to step to; and a
    // step that is not positive never reaches max_period.
    const std::pair<const char*, double> arguments[] = {
        {"min_period", min_period}, {"max_period", max_period}, {"max_fractional_error", max_fractional_error}};
    for (const auto& [name, value] : arguments)
        if (!(value > 0.0 && std::isfinite(value)))
            return fmt::format("{} must be positive and finite; got {}", name, text::plain(value));
    return std::nullopt;
}

bool trial_period_grid_is_log_uniform(double span, double min_period, double max_period,
                                      double max_fractional_error) {
    // Example: periods of 10 to 100 s over a 1000 s span need (0.1 - 0.01) * 1000 / 0.01 = 9000
    // steps at error 0.01, so the grid is log-uniform. At error 0.1 only 900 are needed, so it is
    // stepped.
    const double n = (1.0 / min_period - 1.0 / max_period) * std::max(span, 1.0) / max_fractional_error;
    // The test is negated so that a NaN count also chooses the log-uniform grid.
    return !(n <= static_cast<double>(trial_budget));
}

std::expected<std::vector<double>, std::string> trial_period_grid_for_span(double span, double min_period,
                                                                           double max_period,
                                                                           double max_fractional_error) {
    if (auto refused = check_period_search(min_period, max_period, max_fractional_error))
        return std::unexpected(*refused);
    const double t = std::max(span, 1.0);
    std::vector<double> grid;
    // Reversed bounds are not an error; they give an empty grid.
    if (min_period > max_period) return grid;
    const double n = (1.0 / min_period - 1.0 / max_period) * t / max_fractional_error;
    if (!trial_period_grid_is_log_uniform(span, min_period, max_period, max_fractional_error)) {
        // Below the span the steps are ~max_fractional_error / T' in frequency; above it they are
        // the fraction max_fractional_error of P, ln(max/knee) / max_fractional_error of them.
        // Their sum bounds the grid before anything is allocated.
        const double knee = std::max(min_period, t);
        const double long_steps = max_period > knee ? std::log(max_period / knee) / max_fractional_error : 0.0;
        const double count = n + long_steps + 1.0;
        if (!(count <= grid_limit))
            return std::unexpected(fmt::format(
                "max_period {} with min_period {} and max_fractional_error {} needs about {} trial periods; at most "
                "{} can be held",
                text::plain(max_period), text::plain(min_period), text::plain(max_fractional_error),
                text::plain(std::round(count)), text::plain(grid_limit)));
        grid.reserve(static_cast<std::size_t>(count) + 1);
        for (double p = min_period; p <= max_period;) {
            grid.push_back(p);
            // Below the span the step is p^2 err / t, a constant frequency step of err / t; from
            // the span up it is p * err. With t = 1000 and err = 0.01, p = 10 steps by 0.001 and p
            // = 2000 steps by 20.
            const double next = p + p * max_fractional_error / std::max(t / p, 1.0);
            // A step lost in rounding would repeat the same period for ever.
            if (!(next > p))
                return std::unexpected(fmt::format("max_fractional_error {} is too small to step from period {}",
                                                   text::plain(max_fractional_error), text::plain(p)));
            p = next;
        }
        return grid;
    }
    // More periods than the budget: log-uniform over the range, which is not empty here.
    const double lo = std::log(min_period);
    // There are trial_budget - 1 intervals, so the first period is min_period and the last lands
    // on max_period up to rounding.
    const double step = (std::log(max_period) - lo) / static_cast<double>(trial_budget - 1);
    grid.reserve(trial_budget);
    for (std::size_t k = 0; k < trial_budget; ++k) grid.push_back(std::exp(lo + static_cast<double>(k) * step));
    return grid;
}

std::vector<double> qp_gp_refinement_periods(const RefinementSettings& s) {
    std::vector<double> out;
    const std::size_t n = s.per_peak;
    for (const double peak : s.peaks) {
        if (n == 0) continue;
        const double a = 0.95 * peak;
        const double b = 1.05 * peak;
        // A NaN peak makes its window the whole range [min_period, max_period].
        const double lo = std::isnan(a) ? s.min_period : std::max(a, s.min_period);
        const double hi = std::isnan(b) ? s.max_period : std::min(b, s.max_period);
        if (!(lo < hi)) continue;
        std::vector<double> natural;
        for (double q = lo;;) {
            if (natural.size() == n) break;
            natural.push_back(q);
            // Same step rule as the stepped trial grid.
            const double step = q * s.max_fractional_error / std::max(s.span / q, 1.0);
            if (!(step > 0.0)) break;
            q += step;
            if (q > hi) break;
        }
        // Example: a peak of 100 s with span 1000 s, err 0.01 and per_peak 5 gives lo = 95 and
        // steps near 0.09 s, so five natural periods fit below 105. A window too narrow for them,
        // or a step that is not positive, falls back to n evenly spaced periods from lo to hi
        // inclusive.
        if (natural.size() == n) {
            out.insert(out.end(), natural.begin(), natural.end());
        } else if (n == 1) {
            out.push_back(lo);
        } else {
            for (std::size_t i = 0; i < n; ++i)
                out.push_back(lo + static_cast<double>(i) * (hi - lo) / static_cast<double>(n - 1));
        }
    }
    return out;
}

}  // namespace tarvelo::bodies
