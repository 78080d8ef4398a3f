#include "bodies/photometry/periodicity/stability.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <vector>

#include "bodies/photometry/periodicity/periodicity_statistics.hpp"
#include "common/constants.hpp"
#include "common/float_text.hpp"
#include "common/log.hpp"
#include "math/split_mix64.hpp"
#include "math/statistics.hpp"

namespace tarvelo::bodies {
namespace {

constexpr double minus_infinity = -std::numeric_limits<double>::infinity();

// SplitMix64 drawing indices below a bound as the high half of the 128-bit product.
struct IndexStream {
    std::uint64_t state;
    std::uint64_t below(std::uint64_t bound) {
        const std::uint64_t z = math::SplitMix64::mix(state);
        state += math::SplitMix64::gamma;
        return static_cast<std::uint64_t>((static_cast<unsigned __int128>(z) * bound) >> 64);
    }
};

AttitudeCharacterization no_detection(std::optional<double> log_odds) { return {std::nullopt, log_odds, true}; }

// The first period with the largest score (strictly larger replaces; NaN never does).
std::pair<double, double> first_largest(const PeriodScores& scores) {
    std::pair<double, double> best{0.0, minus_infinity};
    for (const auto& s : scores)
        if (s.second > best.second) best = s;
    return best;
}

// Peaks are about 1/T wide in frequency, so a long span needs more trial periods than the
// budget: past it the log-uniform grid steps over the true period. Around the best coarse
// peaks the search is repeated two coarse steps either side at a quarter of a peak width,
// then at the requested step around the best. Over nights the whole curve folds coherently
// only on the peak, but each night alone does over the wider single-night peak, so the best
// peaks of the statistic summed over the nights are searched as well.
constexpr std::size_t refined_minima = 5;
constexpr std::size_t refinement_budget = 4000;  // trial periods per window
constexpr double night_gap_factor = 10.0;        // a gap this many median gaps long separates nights
constexpr char stability_log_target[] = "tarvelo::bodies::photometry";

// Periods evenly spaced in frequency over [lo, hi] (s) by at most `step` (Hz); at most the
// budget of them, and `capped` says when that left them wider apart.
std::vector<double> periods_in_frequency(double lo, double hi, double step, bool& capped) {
    const double f_low = 1.0 / hi;
    const double width = 1.0 / lo - f_low;
    if (!(width > 0.0) || !std::isfinite(width)) return {};
    double count = std::ceil(width / step) + 1.0;
    if (!(count <= static_cast<double>(refinement_budget))) {
        count = static_cast<double>(refinement_budget);
        capped = true;
    }
    std::vector<double> out;
    const auto n = static_cast<std::size_t>(count);
    for (std::size_t i = 0; i < n; ++i) out.push_back(1.0 / (f_low + width * static_cast<double>(i) / (count - 1.0)));
    return out;
}

std::optional<std::pair<double, double>> lowest(const PeriodScores& scores) {
    std::optional<std::pair<double, double>> best;
    for (const auto& sc : scores)
        if (!best || sc.second < best->second) best = sc;
    return best;
}

// Indices of the lowest local minima of scores in period order (NaN is never one).
std::vector<std::size_t> lowest_minima(const PeriodScores& scores) {
    std::vector<std::size_t> minima;
    for (std::size_t k = 0; k < scores.size(); ++k) {
        const double v = scores[k].second;
        if ((k == 0 || v < scores[k - 1].second) && (k + 1 == scores.size() || v <= scores[k + 1].second))
            minima.push_back(k);
    }
    std::stable_sort(minima.begin(), minima.end(),
                     [&](std::size_t a, std::size_t b) { return scores[a].second < scores[b].second; });
    if (minima.size() > refined_minima) minima.resize(refined_minima);
    return minima;
}

// The curve cut at gaps longer than night_gap_factor median gaps; pieces of fewer than three
// samples are dropped. Nothing when it has no such gap.
std::vector<LightCurve> nights_of(const LightCurve& curve) {
    const std::size_t n = curve.times.size();
    if (n < 3) return {};
    std::vector<double> gaps(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i) gaps[i] = curve.times[i + 1] - curve.times[i];
    std::vector<double> sorted = gaps;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    const double cut = night_gap_factor * sorted[sorted.size() / 2];
    if (!(cut > 0.0)) return {};
    std::vector<LightCurve> out(1);
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0 && gaps[i - 1] > cut) out.emplace_back();
        out.back().times.push_back(curve.times[i]);
        out.back().magnitudes.push_back(curve.magnitudes[i]);
    }
    if (out.size() < 2) return {};
    std::erase_if(out, [](const LightCurve& night) { return night.times.size() < 3; });
    return out;
}

// A statistic's scores of `periods` summed over the nights, lower better; `scan` scores one
// night (nothing for a night too short for it).
template <typename Scan>
PeriodScores summed_over_nights(const std::vector<double>& periods, const std::vector<LightCurve>& nights,
                                Scan&& scan) {
    PeriodScores sum;
    for (const LightCurve& night : nights) {
        const std::optional<PeriodScores> scores = scan(periods, night);
        if (!scores) continue;
        if (sum.empty()) sum = *scores;
        else
            for (std::size_t k = 0; k < sum.size(); ++k) sum[k].second += (*scores)[k].second;
    }
    return sum;
}

// The refined trials of a log-uniform scan: `coarse` holds the scores of `periods` (ascending),
// lower better; `scan` scores trial periods on the whole curve and `night_scan` on one night.
// `method` names the statistic in the warning.
template <typename Scan, typename NightScan>
PeriodScores refine_log_uniform_scan(const std::vector<double>& periods, const PeriodScores& coarse,
                                     const LightCurve& curve, double span, double min_period, double max_period,
                                     double max_fractional_error, Scan&& scan, NightScan&& night_scan,
                                     const char* method) {
    const double t = std::max(span, 1.0);
    std::vector<std::size_t> centres = lowest_minima(coarse);
    if (const auto nights = nights_of(curve); !nights.empty()) {
        const auto more = lowest_minima(summed_over_nights(periods, nights, night_scan));
        centres.insert(centres.end(), more.begin(), more.end());
    }
    bool capped = false;
    std::vector<double> trials;
    for (const std::size_t k : centres) {
        const double lo = periods[k - std::min<std::size_t>(k, 2)];
        const double hi = periods[std::min(k + 2, periods.size() - 1)];
        const auto window = periods_in_frequency(lo, hi, 0.25 / t, capped);
        trials.insert(trials.end(), window.begin(), window.end());
    }
    PeriodScores refined = scan(trials);
    if (const auto best = lowest(refined)) {
        const double f = 1.0 / best->first;
        const double lo = std::max(1.0 / (f + 0.25 / t), min_period);
        const double f_low = f - 0.25 / t;
        const double hi = f_low > 0.0 ? std::min(1.0 / f_low, max_period) : max_period;
        const auto fine = scan(periods_in_frequency(lo, hi, max_fractional_error / t, capped));
        refined.insert(refined.end(), fine.begin(), fine.end());
    }
    if (capped)
        TARVELO_WARN(stability_log_target,
                     "{} periodogram: over the {} s span the refined trial periods are still wider apart than a "
                     "periodogram peak; a period may be missed (narrow min_period..max_period)",
                     method, text::plain(span));
    return refined;
}

PeriodScores negated(PeriodScores scores) {
    for (auto& s : scores) s.second = -s.second;
    return scores;
}

// The inputs of the binned-phase odds of `curve`; none below 14 samples.
std::optional<GregoryLoredoInputs> gregory_loredo_inputs(const LightCurve& curve, std::size_t trial_count) {
    const std::size_t n = curve.magnitudes.size();
    if (n <= 13) return std::nullopt;
    const auto& y = curve.magnitudes;
    const double mean = std::accumulate(y.begin(), y.end(), 0.0) / static_cast<double>(n);
    double s = 0.0;
    for (const double v : y) s += (v - mean) * (v - mean);
    const double ln_s = s > 0.0 ? std::log(s) : log_floor;
    const double nd = static_cast<double>(n);
    const double constant = ln_gamma((nd - 1.0) / 2.0) - ((nd - 1.0) / 2.0) * ln_s - 0.5 * std::log(nd);
    GregoryLoredoInputs in{11, &curve, 2, 12, {}, -2.3978952727983707, constant,
                           std::log(std::max(static_cast<double>(trial_count), 1.0))};
    in.ln_gamma_halves.resize(n + 1);
    for (std::size_t j = 0; j <= n; ++j) in.ln_gamma_halves[j] = ln_gamma(static_cast<double>(j) / 2.0);
    return in;
}

struct QpGpSearch {
    double min_period;            // s
    double max_period;            // s
    double max_fractional_error;
    double span;                  // s, at least 1
};

// The squared-exponential length scale of the quasi-periodic model; none when the curve cannot
// carry the model: fewer than ten samples, or no length scale in [min_period, duration] because
// the samples span less than min_period (or a bound is not a number), where the envelope would
// come from a scale the data do not support.
std::optional<double> qp_gp_length_scale(const LightCurve& curve, const QpGpSearch& search) {
    const auto& t = curve.times;
    if (t.size() < 10) return std::nullopt;
    const double duration = std::max(t.back() - t.front(), 1.0);
    const double length_scale = std::min(std::max(search.min_period, 3.0 * search.max_period), duration);
    if (!(search.min_period <= duration) || !(length_scale > 0.0) || !std::isfinite(length_scale)) return std::nullopt;
    return length_scale;
}

// The best (period, score) of the quasi-periodic model over the search, the look-elsewhere
// penalty taken; none when the curve cannot carry the model (fewer than ten samples, or no
// length scale in [min_period, duration]).
std::optional<std::pair<double, double>> best_qp_gp_score(const LightCurve& curve, const QpGpSearch& search) {
    const double min_period = search.min_period;
    const double max_period = search.max_period;
    const std::size_t n = curve.times.size();
    const auto& t = curve.times;
    const auto& y = curve.magnitudes;
    const double nd = static_cast<double>(n);
    const double mean = n ? std::accumulate(y.begin(), y.end(), 0.0) / nd : 0.0;
    double ss = 0.0;
    for (const double v : y) ss += (v - mean) * (v - mean);
    const double variance = n <= 1 ? 1.0 : std::max(ss / (nd - 1.0), 1e-12);
    double noise = 1e-12;
    if (n >= 2) {
        std::vector<double> half(n - 1);
        for (std::size_t i = 0; i + 1 < n; ++i) half[i] = 0.5 * (y[i + 1] - y[i]) * (y[i + 1] - y[i]);
        std::sort(half.begin(), half.end(), [](double a, double b) { return std::strong_order(a, b) < 0; });
        noise = half[(n - 1) / 2];
    }
    const auto supported = qp_gp_length_scale(curve, search);
    if (!supported) return std::nullopt;
    const double length_scale = *supported;

    const double noise_variance = std::clamp(noise, 1e-12, std::max(variance, 1e-12));
    const double difference = variance - noise_variance;
    const double signal_variance = std::isnan(difference) ? 1e-6 * variance : std::max(difference, 1e-6 * variance);
    QuasiPeriodicGpInputs in;
    const auto count = static_cast<Eigen::Index>(n);
    in.centred.resize(count);
    for (Eigen::Index i = 0; i < count; ++i) in.centred[i] = y[static_cast<std::size_t>(i)] - mean;
    const double s0 = std::max(in.centred.squaredNorm() / (nd - 1.0), 1e-12);
    in.baseline = -0.5 * in.centred.squaredNorm() / s0 - 0.5 * nd * std::log(constants::TWO_PI * s0);
    in.lags.resize(count, count);
    in.envelope.resize(count, count);
    for (Eigen::Index i = 0; i < count; ++i)
        for (Eigen::Index j = 0; j < count; ++j) {
            const double d = t[static_cast<std::size_t>(i)] - t[static_cast<std::size_t>(j)];
            in.lags(i, j) = d;
            in.envelope(i, j) = signal_variance * std::exp(-d * d / (2.0 * length_scale * length_scale));
        }
    in.length_scale = length_scale;
    in.harmonic_scale = 1.0;
    in.signal_variance = signal_variance;
    in.noise_variance = noise_variance;

    std::vector<double> coarse;
    if (min_period > 0.0 && min_period < max_period) {
        const double lo = std::log(min_period);
        const double step = (std::log(max_period) - lo) / 199.0;
        for (int k = 0; k < 200; ++k) coarse.push_back(std::exp(lo + k * step));
    }
    PeriodScores scores = quasi_periodic_gp_scan(in, coarse);

    std::vector<std::pair<double, double>> candidates;
    if (!scores.empty()) {
        const std::size_t last = scores.size() - 1;
        for (std::size_t k = 1; k < last; ++k)
            if (scores[k].second > scores[k - 1].second && scores[k].second > scores[k + 1].second)
                candidates.push_back(scores[k]);
        if (scores[0].second > scores[1].second) candidates.push_back(scores[0]);
        if (scores[last].second > scores[last - 1].second) candidates.push_back(scores[last]);
        if (candidates.empty()) candidates = scores;
        if (candidates.size() >= 2) {
            std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
                return std::strong_order(a.second, b.second) > 0;
            });
            if (candidates.size() > 5) candidates.resize(5);
        }
    }
    if (!candidates.empty()) {
        RefinementSettings refine{{}, search.max_fractional_error, search.span,
                                  static_cast<std::uint16_t>(800 / candidates.size()), min_period, max_period};
        for (const auto& c : candidates) refine.peaks.push_back(c.first);
        const auto refined = quasi_periodic_gp_scan(in, qp_gp_refinement_periods(refine));
        scores.insert(scores.end(), refined.begin(), refined.end());
    }
    std::stable_sort(scores.begin(), scores.end(),
                     [](const auto& a, const auto& b) { return std::strong_order(a.first, b.first) < 0; });
    const double penalty = std::log(std::max(static_cast<double>(scores.size()), 1.0));
    for (auto& s : scores) s.second -= penalty;
    return first_largest(scores);
}

// The curve without samples further from the median magnitude than three robust standard
// deviations (1.4826 median absolute deviations). A sinusoid's largest excursion is 1.05 of
// them, so a smooth periodic signal keeps every sample; a constant curve loses only its
// Gaussian tail.
LightCurve without_outliers(const LightCurve& curve) {
    const auto median = math::median(curve.magnitudes);
    if (!median) return curve;
    std::vector<double> deviations;
    for (const double m : curve.magnitudes) deviations.push_back(std::abs(m - *median));
    const double bound = 3.0 * 1.4826 * math::median(deviations).value_or(0.0);
    if (!(bound > 0.0)) return curve;
    LightCurve kept;
    for (std::size_t i = 0; i < curve.times.size(); ++i)
        if (deviations[i] <= bound) {
            kept.times.push_back(curve.times[i]);
            kept.magnitudes.push_back(curve.magnitudes[i]);
        }
    return kept;
}

// The curve without the samples far off a periodic model of it at `period`, and the robust
// standard deviation (1.4826 median absolute residuals) of the samples about the model. Each
// sample's model value is the median magnitude of its phase neighbours (itself and four either
// side in phase order, wrapping round), which a glint or a fade cannot pull, as they are a few of
// every neighbourhood once the curve is folded over several cycles. Samples further from it than
// three of those deviations go.
std::pair<LightCurve, double> without_samples_off_the_fold(const LightCurve& curve, double period) {
    constexpr std::size_t reach = 4;
    const std::size_t n = curve.times.size();
    if (n < 2 * reach + 1 || !(period > 0.0)) return {curve, std::numeric_limits<double>::infinity()};
    std::vector<std::pair<double, std::size_t>> phased(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double cycles = curve.times[i] / period;
        phased[i] = {cycles - std::floor(cycles), i};
    }
    std::sort(phased.begin(), phased.end());
    std::vector<double> sizes(n);
    std::vector<double> window(2 * reach + 1);
    for (std::size_t j = 0; j < n; ++j) {
        for (std::size_t d = 0; d < window.size(); ++d)
            window[d] = curve.magnitudes[phased[(j + n - reach + d) % n].second];
        const std::size_t i = phased[j].second;
        sizes[i] = std::abs(curve.magnitudes[i] - math::median(window).value_or(curve.magnitudes[i]));
    }
    const double deviation = 1.4826 * math::median(sizes).value_or(0.0);
    if (!(deviation > 0.0)) return {curve, deviation};
    LightCurve kept;
    for (std::size_t i = 0; i < n; ++i)
        if (sizes[i] <= 3.0 * deviation) {
            kept.times.push_back(curve.times[i]);
            kept.magnitudes.push_back(curve.magnitudes[i]);
        }
    return {std::move(kept), deviation};
}

// The curve cleaned on the fold of the true period among `period` / k, k = 1 ... 5: a search
// misled by a fade lands on a multiple of the true period. Every multiple folds about as tightly
// as the true period, and a fold of few cycles, its neighbours mostly samples next in time, even
// tighter while it follows the fade; any other fraction folds loosely. So the fold kept is the
// shortest one within twice the tightest deviation: the true period, whose neighbourhoods hold
// the fade's samples fewest.
LightCurve cleaned_on_the_true_fold(const LightCurve& curve, double period) {
    std::vector<std::pair<LightCurve, double>> folds;
    double tightest = std::numeric_limits<double>::infinity();
    for (int k = 1; k <= 5; ++k) {
        folds.push_back(without_samples_off_the_fold(curve, period / static_cast<double>(k)));
        tightest = std::min(tightest, folds.back().second);
    }
    for (auto fold = folds.rbegin(); fold != folds.rend(); ++fold)
        if (fold->second <= 2.0 * tightest) return std::move(fold->first);
    return curve;
}

// One statistic's look at a light curve: its best period (if any), whether and by how much it
// clears the detection threshold (> 0 detects: log odds minus the threshold, or +1 / -1 for the
// string length, which has no odds), and the log odds of the Bayesian statistics.
struct Look {
    std::optional<double> period;
    double margin = minus_infinity;
    std::optional<double> log_odds;

    [[nodiscard]] bool detects() const { return period && margin > 0.0; }
    [[nodiscard]] AttitudeCharacterization verdict() const {
        return detects() ? AttitudeCharacterization{period, log_odds, false} : no_detection(log_odds);
    }
    // The look-elsewhere price of a second look at the same observations, on the log odds.
    void pay_for_looks(double looks) {
        if (!log_odds) return;
        *log_odds -= std::log(looks);
        margin -= std::log(looks);
    }
};

// Judges a curve robustly: a glint or a fade into the Earth's shadow is a few samples far off
// the rest, and every statistic scored on them prefers a wrong period (three or four times the
// true one) or none at all. When the curve has samples far off its median, the curve without
// them is judged first; the best period there (found or not: the part of a fade that stays
// within the median's reach may still hide the signal) folds the whole curve, the samples far off
// that fold go as well, and the curve so cleaned is judged. A periodic signal of sharp peaks
// loses its peaks to the cuts and shows nothing there, so when the cleaned curve shows no period
// the whole curve is judged too; both looks pay the look-elsewhere price of two.
template <typename Judge>
std::expected<AttitudeCharacterization, std::string> judged_robustly(const LightCurve& curve, Judge&& judge) {
    const LightCurve trimmed = without_outliers(curve);
    if (trimmed.times.size() == curve.times.size()) {
        auto look = judge(curve);
        if (!look) return std::unexpected(look.error());
        return look->verdict();
    }
    auto cleaned = judge(trimmed);
    if (!cleaned) return std::unexpected(cleaned.error());
    if (cleaned->period) {
        cleaned = judge(cleaned_on_the_true_fold(curve, *cleaned->period));
        if (!cleaned) return std::unexpected(cleaned.error());
    }
    cleaned->pay_for_looks(2.0);
    if (cleaned->detects()) return cleaned->verdict();
    auto whole = judge(curve);
    if (!whole) return std::unexpected(whole.error());
    whole->pay_for_looks(2.0);
    if (whole->detects() || !cleaned->log_odds || (whole->log_odds && *whole->log_odds > *cleaned->log_odds))
        return whole->verdict();
    return cleaned->verdict();
}

}  // namespace

std::expected<AttitudeCharacterization, std::string> characterize_stability(
    const std::vector<Observation>& observations, double min_period, double max_period, double max_fractional_error,
    double threshold_odds_ratio) {
    auto curve = reduced_light_curve(observations);
    if (!curve) return std::unexpected(curve.error());
    auto periods = trial_period_grid(observations, min_period, max_period, max_fractional_error);
    if (!periods) return std::unexpected(periods.error());
    if (curve->magnitudes.size() < 2) return no_detection(std::nullopt);
    auto span = observation_time_span(observations);
    if (!span) return std::unexpected(span.error());
    const bool refine =
        trial_period_grid_is_log_uniform(*span, min_period, max_period, max_fractional_error) && periods->size() > 2;

    return judged_robustly(*curve, [&](const LightCurve& c) -> std::expected<Look, std::string> {
        const std::size_t n = c.magnitudes.size();
        if (n < 2) return Look{};
        std::vector<double> s = c.magnitudes;
        IndexStream stream{0xf57ed90cd39cc85aULL};
        for (std::size_t i = n; i >= 2; --i) std::swap(s[i - 1], s[stream.below(i)]);
        const double h = 1.0 / static_cast<double>(n);
        double baseline = std::hypot(s.front() - s.back(), h);
        for (std::size_t k = 1; k < n; ++k) baseline += std::hypot(h, s[k] - s[k - 1]);
        if (!(baseline > 0.0)) return Look{};

        auto scores = string_length_scan(*periods, c);
        if (refine) {
            const auto refined = refine_log_uniform_scan(
                *periods, scores, c, *span, min_period, max_period, max_fractional_error,
                [&](const std::vector<double>& trials) { return string_length_scan(trials, c); },
                [](const std::vector<double>& trials, const LightCurve& night) -> std::optional<PeriodScores> {
                    return string_length_scan(trials, night);
                },
                "string-length");
            scores.insert(scores.end(), refined.begin(), refined.end());
        }
        const auto best = lowest(scores);
        if (!best) return Look{};
        return Look{best->first, baseline * (1.0 / threshold_odds_ratio) > best->second ? 1.0 : -1.0, std::nullopt};
    });
}

std::expected<AttitudeCharacterization, std::string> characterize_stability_gregory_loredo(
    const std::vector<Observation>& observations, double min_period, double max_period, double max_fractional_error,
    double log_odds_threshold) {
    auto curve = reduced_light_curve(observations);
    if (!curve) return std::unexpected(curve.error());
    if (curve->magnitudes.size() <= 13) return no_detection(0.0);
    auto periods = trial_period_grid(observations, min_period, max_period, max_fractional_error);
    if (!periods) return std::unexpected(periods.error());
    auto span = observation_time_span(observations);
    if (!span) return std::unexpected(span.error());
    const bool refine =
        trial_period_grid_is_log_uniform(*span, min_period, max_period, max_fractional_error) && periods->size() > 2;

    return judged_robustly(*curve, [&](const LightCurve& c) -> std::expected<Look, std::string> {
        const auto in = gregory_loredo_inputs(c, periods->size());
        if (!in) return Look{std::nullopt, minus_infinity, 0.0};
        auto scores = gregory_loredo_scan(*periods, *in);
        if (refine) {
            // The odds keep the look-elsewhere penalty of the coarse grid.
            const auto refined = negated(refine_log_uniform_scan(
                *periods, negated(scores), c, *span, min_period, max_period, max_fractional_error,
                [&](const std::vector<double>& trials) { return negated(gregory_loredo_scan(trials, *in)); },
                [&](const std::vector<double>& trials, const LightCurve& night) -> std::optional<PeriodScores> {
                    const auto inputs = gregory_loredo_inputs(night, periods->size());
                    if (!inputs) return std::nullopt;
                    return negated(gregory_loredo_scan(trials, *inputs));
                },
                "Gregory-Loredo"));
            scores.insert(scores.end(), refined.begin(), refined.end());
        }
        const auto best = first_largest(scores);
        const double margin = best.second != minus_infinity ? best.second - log_odds_threshold : minus_infinity;
        return Look{best.first, margin, best.second};
    });
}

std::expected<AttitudeCharacterization, std::string> characterize_stability_quasi_periodic_gp(
    const std::vector<Observation>& observations, double min_period, double max_period, double max_fractional_error,
    double log_odds_threshold) {
    // The grid's argument checks apply here too, though only its span is used.
    if (auto refused = check_period_search(min_period, max_period, max_fractional_error))
        return std::unexpected(*refused);
    auto full = reduced_light_curve(observations);
    if (!full) return std::unexpected(full.error());
    auto span = observation_time_span(observations);
    if (!span) return std::unexpected(span.error());
    LightCurve curve = std::move(*full);

    if (curve.times.size() > 600) {
        std::vector<std::size_t> index(curve.times.size());
        std::iota(index.begin(), index.end(), std::size_t{0});
        IndexStream stream{0x9e3779b9800b7c03ULL};
        for (std::size_t j = index.size() - 1; j >= 1; --j) std::swap(index[j], index[stream.below(j + 1)]);
        index.resize(600);
        std::sort(index.begin(), index.end());
        LightCurve kept;
        for (const std::size_t i : index) {
            kept.times.push_back(curve.times[i]);
            kept.magnitudes.push_back(curve.magnitudes[i]);
        }
        curve = std::move(kept);
    }
    const QpGpSearch search{min_period, max_period, max_fractional_error, std::max(*span, 1.0)};
    // Too few samples, or no length scale the samples support: no period, whatever a cut leaves.
    if (!qp_gp_length_scale(curve, search)) return no_detection(0.0);
    return judged_robustly(curve, [&](const LightCurve& c) -> std::expected<Look, std::string> {
        const auto best = best_qp_gp_score(c, search);
        if (!best) return Look{std::nullopt, minus_infinity, 0.0};
        const double margin = best->second != minus_infinity ? best->second - log_odds_threshold : minus_infinity;
        return Look{best->first, margin, best->second};
    });
}

}  // namespace tarvelo::bodies
