/*
 * Scores each trial period of a light curve by one of three statistics: the string length of the
 * phase-folded curve, the Gregory-Loredo log odds of binned models against a constant one, or a
 * quasi-periodic Gaussian-process log likelihood relative to a baseline. Each scan hands the
 * periods to parallel_map, which scores every period on its own and pairs it with its score. The
 * input structs carry quantities prepared once per curve, which each evaluation only reads.
 */
#include "bodies/photometry/periodicity/periodicity_statistics.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <compare>
#include <limits>

#include <Eigen/Cholesky>

#include "common/constants.hpp"
#include "parallel/pool.hpp"

namespace tarvelo::bodies {
namespace {

constexpr double ln_two_pi = 1.8378770664093453;
constexpr std::size_t max_bins = 16;

template <typename Score>
PeriodScores scan(const std::vector<double>& periods, Score&& score) {
    return parallel::parallel_map<std::pair<double, double>>(
        periods.size(), [&](std::size_t i) { return std::pair{periods[i], score(periods[i])}; });
}

double gregory_loredo(double period, const GregoryLoredoInputs& in) {
    const auto& t = in.curve->times;
    const auto& y = in.curve->magnitudes;
    const std::size_t n = t.size();
    std::vector<double> phase(n);
    for (std::size_t i = 0; i < n; ++i) {
        double p = std::fmod(t[i], period) / period;
        if (p < 0.0) p += 1.0;
        phase[i] = p;
    }
    std::array<double, max_bins + 1> evidence{};
    std::size_t models = 0;
    // There is one model per bin count, from min_bins up to max_bins capped at 16, so the evidence
    // array receives at most 17 entries.
    for (std::size_t m = in.min_bins; m <= std::min(in.max_bins, max_bins); ++m) {
        std::array<std::size_t, max_bins> count{};
        std::array<double, max_bins> sum{};
        const auto bin = [&](double p) {
            const double b = std::floor(static_cast<double>(m) * p);
            // The min keeps a phase that rounds to exactly 1 inside the last bin.
            return std::min(b < 0.0 ? std::size_t{0} : static_cast<std::size_t>(b), m - 1);
        };
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t b = bin(phase[i]);
            ++count[b];
            sum[b] += y[i];
        }
        double s = 0.0;
        double g = 0.0;
        std::size_t k = 0;
        // Only bins holding two or more samples count. They supply k, the log-count sum g and,
        // below, the squared deviations from their bin means; singleton bins add nothing.
        for (std::size_t b = 0; b < m; ++b)
            if (count[b] > 1) {
                ++k;
                g += std::log(static_cast<double>(count[b]));
            }
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t b = bin(phase[i]);
            if (count[b] > 1) {
                const double d = y[i] - sum[b] / static_cast<double>(count[b]);
                s += d * d;
            }
        }
        double d_m = log_floor;
        // A model with fewer than two populated bins, or with no degrees of freedom left, scores
        // log_floor. ln_gamma_halves must hold entries up to index n - 2.
        if (k >= 2 && n >= k + 1) {
            const std::size_t nu = n - k;
            const double ln_s = s > 0.0 ? std::log(s) : log_floor;
            d_m = -0.5 * g - 0.5 * static_cast<double>(nu) * ln_s + in.ln_gamma_halves[nu];
        }
        evidence[models++] = d_m;
    }
    double top = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < models; ++i)
        if (!std::isnan(evidence[i])) top = std::max(top, evidence[i]);
    double total = top;
    if (std::isfinite(top)) {
        double sum = 0.0;
        // This is a log-sum-exp: evidences of -1 and -1 total -1 + ln 2. Without a finite maximum,
        // the total stays at that maximum.
        for (std::size_t i = 0; i < models; ++i) sum += std::exp(evidence[i] - top);
        total = top + std::log(sum);
    }
    return total + in.log_prior - in.constant_evidence - in.look_elsewhere;
}

double quasi_periodic_gp(double period, const QuasiPeriodicGpInputs& in) {
    const Eigen::Index n = in.centred.size();
    const double w2 = in.harmonic_scale * in.harmonic_scale;
    Eigen::MatrixXd k(n, n);
    for (Eigen::Index j = 0; j < n; ++j)
        for (Eigen::Index i = j; i < n; ++i) {
            const double s = std::sin(constants::PI * in.lags(i, j) / period);
            // Periodic factor exp(-2 sin^2(pi tau / P) / w^2) times the precomputed envelope,
            // computed on the lower triangle and mirrored.
            k(i, j) = k(j, i) = in.envelope(i, j) * std::exp(-2.0 * s * s / w2);
        }
    // The diagonal gets the noise plus a jitter of 1e-8 times the signal variance (floored at
    // 1e-12), which helps the Cholesky factorisation succeed.
    k.diagonal().array() += in.noise_variance + 1e-8 * std::max(in.signal_variance, 1e-12);
    const Eigen::LLT<Eigen::MatrixXd> llt(k);
    // A failed factorisation scores minus infinity, the lowest possible score.
    if (llt.info() != Eigen::Success) return -std::numeric_limits<double>::infinity();
    const Eigen::VectorXd alpha = llt.solve(in.centred);
    // log det K = 2 sum ln L_ii, so this sum is half of it.
    const double log_det_half = llt.matrixL().toDenseMatrix().diagonal().array().log().sum();
    const double ll = -0.5 * in.centred.dot(alpha) - log_det_half - 0.5 * static_cast<double>(n) * ln_two_pi;
    return ll - in.baseline;
}

}  // namespace

double string_length(double period, const LightCurve& curve) {
    const std::size_t n = curve.times.size();
    if (n < 2) return 0.0;
    std::vector<std::pair<double, double>> folded(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double x = curve.times[i] / period;
        folded[i] = {x - std::floor(x), curve.magnitudes[i]};
    }
    std::sort(folded.begin(), folded.end(),
              [](const auto& a, const auto& b) { return std::strong_order(a.first, b.first) < 0; });
    double length = 0.0;
    for (std::size_t i = 1; i < n; ++i)
        length += std::hypot(folded[i].first - folded[i - 1].first, folded[i].second - folded[i - 1].second);
    // This closes the loop across phase 1: two samples of equal magnitude at phases 0.2 and 0.7
    // give 0.5 + 0.5 = 1.
    return length + std::hypot(folded.front().first + 1.0 - folded.back().first,
                               folded.front().second - folded.back().second);
}

PeriodScores string_length_scan(const std::vector<double>& periods, const LightCurve& curve) {
    return scan(periods, [&](double p) { return string_length(p, curve); });
}

PeriodScores gregory_loredo_scan(const std::vector<double>& periods, const GregoryLoredoInputs& in) {
    return scan(periods, [&](double p) { return gregory_loredo(p, in); });
}

PeriodScores quasi_periodic_gp_scan(const QuasiPeriodicGpInputs& in, const std::vector<double>& periods) {
    return scan(periods, [&](double p) { return quasi_periodic_gp(p, in); });
}

double ln_gamma(double x) {
    static constexpr std::array<double, 9> c = {0.99999999999980993,  676.5203681218851,     -1259.1392167224028,
                                                771.32342877765313,   -176.61502916214059,   12.507343278686905,
                                                -0.13857109526572012, 9.9843695780195716e-6, 1.5056327351493116e-7};
    // The reflection formula Gamma(x) Gamma(1 - x) = pi / sin(pi x) carries small arguments to 1 -
    // x >= 0.5, where the series applies.
    if (x < 0.5) return std::log(constants::PI / std::sin(constants::PI * x)) - ln_gamma(1.0 - x);
    const double z = x - 1.0;
    double a = c[0];
    for (int i = 1; i < 9; ++i) a += c[static_cast<std::size_t>(i)] / (z + i);
    const double t = z + 7.5;
    return 0.5 * ln_two_pi + (z + 0.5) * std::log(t) - t + std::log(a);
}

}  // namespace tarvelo::bodies
