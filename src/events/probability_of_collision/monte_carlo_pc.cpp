/*
 * Estimates collision probability by sampling. Settings are checked, then the covariance is
 * factored: the combined 3x3 position block for LinearRelative, or each object's 6x6 for TwoBody.
 * The sample count is cut into seeded chunks that the sampling routines count on the pool, batch
 * by batch, and the total hits give the probability with a Wilson score interval whose z value
 * comes from normal_quantile. A warning is logged afterwards when TwoBody misses at the window's
 * edge could matter; it never changes the result.
 */
#include "events/probability_of_collision/monte_carlo_pc.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include <Eigen/Cholesky>
#include <fmt/format.h>

#include "common/float_text.hpp"
#include "common/log.hpp"
#include "events/probability_of_collision/monte_carlo_sampling.hpp"
#include "events/probability_of_collision/pc_inputs.hpp"

namespace tarvelo::events {
namespace {

constexpr std::string_view log_target = "tarvelo::events::probability_of_collision";

// Chunks handed to the pool at a time: the per-chunk counts of one batch are all that is
// held, whatever the sample count.
constexpr std::uint64_t chunks_per_batch = 4096;

// The closed-form lower Cholesky factor of a 3x3 covariance, or nothing when not positive definite.
std::optional<Eigen::Matrix3d> cholesky_3x3(const Eigen::Matrix3d& p) {
    // The factor is built column by column; each pivot is tested with !(x > 0), which also rejects
    // NaN. Example: diag(4, 9, 16) gives diag(2, 3, 4), while an off-diagonal term that drives a
    // pivot to zero or below returns nothing.
    Eigen::Matrix3d l = Eigen::Matrix3d::Zero();
    if (!(p(0, 0) > 0.0)) return std::nullopt;
    l(0, 0) = std::sqrt(p(0, 0));
    l(1, 0) = p(1, 0) / l(0, 0);
    l(2, 0) = p(2, 0) / l(0, 0);
    const double d1 = p(1, 1) - l(1, 0) * l(1, 0);
    if (!(d1 > 0.0)) return std::nullopt;
    l(1, 1) = std::sqrt(d1);
    l(2, 1) = (p(2, 1) - l(2, 0) * l(1, 0)) / l(1, 1);
    const double d2 = p(2, 2) - l(2, 0) * l(2, 0) - l(2, 1) * l(2, 1);
    if (!(d2 > 0.0)) return std::nullopt;
    l(2, 2) = std::sqrt(d2);
    return l;
}

std::optional<Eigen::Matrix<double, 6, 6>> cholesky_6x6(const Eigen::Matrix<double, 6, 6>& p) {
    const Eigen::LLT<Eigen::Matrix<double, 6, 6>> llt(p);
    // A factorisation can report success yet hold infinities from huge entries, so the factor is
    // also checked for finiteness.
    if (llt.info() != Eigen::Success || !llt.matrixL().toDenseMatrix().allFinite()) return std::nullopt;
    return Eigen::Matrix<double, 6, 6>(llt.matrixL());
}

// The linear model reports only a hit count per chunk, the TwoBody model hits and edge misses;
// these overloads let count_samples sum either.
void add(McChunkCounts& total, std::uint64_t hits) { total.hits += hits; }
void add(McChunkCounts& total, const McChunkCounts& chunk) {
    total.hits += chunk.hits;
    total.on_edge += chunk.on_edge;
}

template <typename Env, typename Counts>
McChunkCounts count_samples(const Env& env, const MonteCarloPcSettings& s, Counts counts_of) {
    // Example: the default 1,000,000 samples make 16 chunks, the last holding 16,960; even the
    // maximum 100,000,000 makes 1,526 chunks, so a single batch.
    const std::uint64_t total = mc_chunk_count(s.samples);
    McChunkCounts sum;
    std::vector<McSampleChunk> batch;
    for (std::uint64_t first = 0; first < total; first += chunks_per_batch) {
        batch.clear();
        for (std::uint64_t k = first; k < std::min(total, first + chunks_per_batch); ++k)
            batch.push_back(mc_chunk(s.samples, s.seed, k));
        for (const auto& chunk : counts_of(env, batch)) add(sum, chunk);
    }
    return sum;
}

// Misses nearest at the window's edge are material when scoring them all as hits would lift
// the estimate above its upper confidence bound: the window, not the sampling, then limits it.
void warn_of_window_edge(const McChunkCounts& counts, std::uint64_t samples, double upper, double half_window) {
    const double n = static_cast<double>(samples);
    // Example: 1,000,000 samples with 100 hits and 50 edge misses give a 95% upper bound near
    // 1.2e-4, and 150 / 1e6 = 1.5e-4 exceeds it, so the warning fires; LinearRelative never sets
    // on_edge and never warns.
    if (counts.on_edge == 0 || static_cast<double>(counts.hits + counts.on_edge) / n <= upper) return;
    TARVELO_WARN(log_target,
                 "Monte Carlo Pc: {} of {} samples ({:.1f}%) are misses still closing at the edge of the +/-{} s "
                 "search window, so their closest approach lies outside it and the probability may be too low; "
                 "widen half_window",
                 counts.on_edge, samples, 100.0 * static_cast<double>(counts.on_edge) / n,
                 text::plain(half_window));
}

Eigen::Matrix<double, 6, 1> state6(const elements::CartesianState& s) {
    Eigen::Matrix<double, 6, 1> x;
    // Dereferences velocity; the caller runs relative_encounter first, which has already rejected
    // a state without one.
    x << s.position.to_eigen(), s.velocity->to_eigen();
    return x;
}

}  // namespace

double normal_quantile(double p) {
    // Acklam's coefficients, https://web.archive.org/web/2015*/home.online.no/~pjacklam/notes/invnorm/
    static constexpr double a[] = {-3.969683028665376e+01, 2.209460984245205e+02, -2.759285104469687e+02,
                                   1.383577518672690e+02,  -3.066479806614716e+01, 2.506628277459239e+00};
    static constexpr double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                                   6.680131188771972e+01, -1.328068155288572e+01};
    static constexpr double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                                   -2.549732539343734e+00, 4.374664141464968e+00,  2.938163982698783e+00};
    static constexpr double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                                   3.754408661907416e+00};
    // Probabilities outside (0, 1) saturate to infinities instead of failing.
    if (p <= 0.0) return -std::numeric_limits<double>::infinity();
    if (p >= 1.0) return std::numeric_limits<double>::infinity();
    const auto tail = [&](double q) {
        const double t = std::sqrt(-2.0 * std::log(q));
        return (((((c[0] * t + c[1]) * t + c[2]) * t + c[3]) * t + c[4]) * t + c[5]) /
               ((((d[0] * t + d[1]) * t + d[2]) * t + d[3]) * t + 1.0);
    };
    // Below 0.02425 the tail formula in sqrt(-2 ln p) applies; above 0.97575 the same formula runs
    // on 1 - p and is negated by symmetry; in between a rational function of (p - 0.5)² is used.
    if (p < 0.02425) return tail(p);
    if (p > 0.97575) return -tail(1.0 - p);
    const double q = p - 0.5, r = q * q;
    return (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
           (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1.0);
}

std::pair<double, double> wilson_score_interval(std::uint64_t hits, std::uint64_t samples, double confidence_level) {
    const double n = static_cast<double>(samples), p = static_cast<double>(hits) / n;
    // Two-sided: a confidence of 0.95 asks for the 0.975 quantile, about 1.96.
    const double z = normal_quantile((1.0 + confidence_level) / 2.0);
    const double denominator = 1.0 + z * z / n;
    const double centre = (p + z * z / (2.0 * n)) / denominator;
    const double half = z / denominator * std::sqrt(p * (1.0 - p) / n + z * z / (4.0 * n * n));
    // The clamp keeps both bounds inside [0, 1]. Example: 0 hits in 1,000 samples at 95% give a
    // centre near 0.00191 and an equal half width, so the interval is about [0, 0.0038] rather
    // than [0, 0].
    return {std::max(centre - half, 0.0), std::min(centre + half, 1.0)};
}

std::expected<MonteCarloPcResult, std::string> monte_carlo_probability_of_collision(
    const elements::CartesianState& state_a, const elements::CartesianState& state_b,
    const Eigen::Matrix<double, 6, 6>& cov_a, const Eigen::Matrix<double, 6, 6>& cov_b,
    const MonteCarloPcSettings& s, double radius) {
    // All checks run before any factorisation or sampling, each returning the first failure as
    // text.
    if (s.samples < min_monte_carlo_samples) {
        return std::unexpected(
            fmt::format("Monte Carlo Pc requires at least {} samples; got {}", min_monte_carlo_samples, s.samples));
    }
    if (s.samples > max_monte_carlo_samples) {
        return std::unexpected(
            fmt::format("Monte Carlo Pc accepts at most {} samples; got {}", max_monte_carlo_samples, s.samples));
    }
    if (!(s.confidence_level > 0.0 && s.confidence_level < 1.0))
        return std::unexpected(fmt::format("confidence_level must be in (0, 1); got {}", text::plain(s.confidence_level)));
    const double half_window = s.half_window.in_seconds();
    // Only TwoBody searches a time window; LinearRelative ignores half_window.
    if (s.motion == PcSampleMotion::TwoBody && !(half_window > 0.0))
        return std::unexpected("half_window must be positive for the TwoBody motion model");
    if (!std::isfinite(radius) || radius <= 0.0)
        return std::unexpected("combined hard-body radius must be a positive finite number");
    // Computed for both models: it rejects missing velocities, which state6 relies on, and its
    // relative position and velocity drive the linear model.
    const auto relative = relative_encounter(state_a, state_b);
    if (!relative) return std::unexpected(relative.error());

    McChunkCounts counts;
    if (s.motion == PcSampleMotion::LinearRelative) {
        // The linear model samples only the combined relative position, so the two position blocks
        // are summed as independent errors.
        const auto factor = cholesky_3x3(cov_a.topLeftCorner<3, 3>() + cov_b.topLeftCorner<3, 3>());
        if (!factor) return std::unexpected("combined position covariance must be positive-definite");
        const LinearRelativeEnvironment env{relative->position, *factor, relative->velocity, radius * radius};
        counts = count_samples(env, s, monte_carlo_linear_relative_hits);
    } else {
        // TwoBody perturbs each object's full state separately, so each 6x6 covariance needs its
        // own factor.
        const auto factor_a = cholesky_6x6(cov_a);
        if (!factor_a) return std::unexpected("object A 6x6 covariance must be positive-definite");
        const auto factor_b = cholesky_6x6(cov_b);
        if (!factor_b) return std::unexpected("object B 6x6 covariance must be positive-definite");
        // The squared radius lets samples compare squared distances without a square root.
        const TwoBodyEnvironment env{state6(state_a), state6(state_b), *factor_a, *factor_b, half_window,
                                     radius * radius};
        counts = count_samples(env, s, monte_carlo_two_body_hits);
    }
    // The interval uses the requested sample count, which the chunks add up to exactly.
    const auto interval = wilson_score_interval(counts.hits, s.samples, s.confidence_level);
    warn_of_window_edge(counts, s.samples, interval.second, half_window);
    return MonteCarloPcResult{static_cast<double>(counts.hits) / static_cast<double>(s.samples),
                              counts.hits,
                              s.samples,
                              interval,
                              s.confidence_level,
                              s.seed,
                              s.motion};
}

}  // namespace tarvelo::events
