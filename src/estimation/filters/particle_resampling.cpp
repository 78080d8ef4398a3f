/*
 * Turns a weighted particle cloud into equally weighted, jittered particles, along with the
 * weighted statistics that step relies on. resample_particles takes parent indices from
 * resampling_indices on one stream, then detail::regularise shrinks each parent copy toward the
 * weighted mean and adds Gaussian kernel noise from further streams that open_stream supplies.
 * When an epoch is given, every particle converts to equinoctial elements and the cloud is not
 * thinner in Cartesian coordinates, the jitter is applied in elements. Otherwise, or if no element
 * noise could be drawn, it is applied in Cartesian coordinates. If no noise can be drawn there
 * either, the parents are returned unchanged.
 */
#include "estimation/filters/particle_resampling.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include <Eigen/Eigenvalues>

#include "elements/keplerian_type.hpp"
#include "estimation/filters/covariance_propagation.hpp"
#include "estimation/filters/covariance_repair.hpp"
#include "estimation/filters/filter_state_vector.hpp"
#include "math/split_mix64.hpp"

namespace tarvelo::estimation {
namespace {

constexpr double MAD_TO_SIGMA = 1.482602218505602;  // 1 / Φ⁻¹(3/4), the normal consistency factor

// Silverman's optimal bandwidth of a Gaussian kernel in d dimensions for N samples.
double bandwidth(double d, double n) { return std::pow(4.0 / (d + 2.0), 1.0 / (d + 4.0)) * std::pow(n, -1.0 / (d + 4.0)); }

// Draws count zero-mean vectors with covariance h²k, using the lower Cholesky factor scaled by h.
// open_stream is called only after the factor exists, so a failed factorisation consumes no seed.
// `drawn` lets callers tell a failed draw from an empty request.
std::vector<Eigen::VectorXd> kernel_noise(const Eigen::MatrixXd& k, double h, std::size_t count,
                                          const std::function<std::uint64_t()>& open_stream, bool& drawn) {
    drawn = false;
    const auto l = cholesky_with_eigen_floor(k);
    if (!l) return {};
    const Eigen::MatrixXd factor = h * Eigen::MatrixXd(l->triangularView<Eigen::Lower>());
    const GaussianSamplingRequest request{Eigen::VectorXd::Zero(k.rows()), factor, count, open_stream()};
    auto noise = draw_gaussian_samples(request);
    if (!noise) return {};
    drawn = true;
    return std::move(*noise);
}

// ln det of a covariance; NaN when it is not positive definite.
double log_volume(const Eigen::MatrixXd& c) {
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eig(c);
    // Writing the test as !(min > 0) also rejects NaN eigenvalues, so a degenerate or non-finite
    // covariance yields NaN rather than a wrong log determinant.
    if (eig.info() != Eigen::Success || !(eig.eigenvalues().minCoeff() > 0.0))
        return std::numeric_limits<double>::quiet_NaN();
    return eig.eigenvalues().array().log().sum();
}

// Whether the cloud (Cartesian covariance `c` about `mean`, element covariance `ce`) is thinner in
// Cartesian coordinates than in elements. A cloud flat in one space is curved in the other, and a
// covariance wraps a curved cloud loosely: carried to the flat space by the Jacobian, it encloses
// more volume than the flat space's own covariance. False when either is degenerate.
bool thinner_in_cartesian(const Eigen::VectorXd& mean, const Eigen::MatrixXd& c, const Eigen::MatrixXd& ce,
                          const time::ModifiedJulianDate& epoch) {
    // Only the leading 6×6 blocks (position/velocity against the six elements) are compared; any
    // further state components are ignored.
    if (mean.size() < 6 || c.rows() < 6 || ce.rows() < 6) return false;
    const auto j = element_jacobian(cartesian_state_from_vector(mean, epoch));
    if (!j) return false;
    const Eigen::MatrixXd carried = *j * ce.topLeftCorner<6, 6>() * j->transpose();
    // If either volume is NaN, the comparison is false, which gives the documented false for a
    // degenerate covariance.
    return log_volume(c.topLeftCorner<6, 6>()) < log_volume(carried);
}

}  // namespace

// Only the sum is checked. For example, {1, 3} with n 2 gives {0.25, 0.75}, while {0, 0}, a NaN
// entry or a length other than n gives {0.5, 0.5}.
std::vector<double> normalize_weights(const std::vector<double>& weights, std::size_t n) {
    double sum = 0.0;
    for (const double w : weights) sum += w;
    if (weights.size() != n || !std::isfinite(sum) || !(sum > 0.0))
        return std::vector<double>(n, 1.0 / static_cast<double>(n));
    std::vector<double> out(weights);
    for (double& w : out) w /= sum;
    return out;
}

// The weights are used as given, not divided by their sum, so they must already be normalised. A
// length mismatch falls back to the plain average, and an empty cloud gives an empty vector.
Eigen::VectorXd weighted_mean(const std::vector<Eigen::VectorXd>& particles, const std::vector<double>& weights) {
    if (particles.empty()) return {};
    Eigen::VectorXd mean = Eigen::VectorXd::Zero(particles.front().size());
    if (weights.size() == particles.size()) {
        for (std::size_t i = 0; i < particles.size(); ++i) mean += weights[i] * particles[i];
        return mean;
    }
    for (const auto& p : particles) mean += p;
    return mean / static_cast<double>(particles.size());
}

Eigen::MatrixXd weighted_covariance(const std::vector<Eigen::VectorXd>& particles, const std::vector<double>& weights,
                                    const Eigen::VectorXd& mean) {
    const auto d = mean.size();
    Eigen::MatrixXd c = Eigen::MatrixXd::Zero(d, d);
    // With fewer than two particles or mismatched weights there is no spread to estimate, so the
    // zero matrix is returned.
    if (weights.size() != particles.size() || particles.size() < 2) return c;
    double sum_squares = 0.0;
    for (std::size_t i = 0; i < particles.size(); ++i) {
        const Eigen::VectorXd dx = particles[i] - mean;
        c += weights[i] * dx * dx.transpose();
        sum_squares += weights[i] * weights[i];
    }
    // This is the reliability-weight correction. Two weights of 0.5 give Σw² = 0.5, so the sum is
    // doubled. One weight of 1 gives a denominator of 0, and the sum is left undivided rather than
    // blown up.
    const double denominator = 1.0 - sum_squares;
    if (denominator > std::numeric_limits<double>::epsilon()) c /= denominator;
    return symmetrize_matrix(c);
}

double weighted_median(const std::vector<double>& values, const std::vector<double>& weights) {
    if (values.empty()) return 0.0;
    double total = 0.0;
    const bool weighted_input = weights.size() == values.size();
    if (weighted_input)
        for (const double w : weights)
            if (std::isfinite(w) && w > 0.0) total += w;
    std::vector<std::size_t> order(values.size());
    std::iota(order.begin(), order.end(), 0);
    // Ordering by strong_order gives NaNs a fixed place, and the stable sort keeps ties in input
    // order, so the result is reproducible.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return std::strong_order(values[a], values[b]) < 0; });
    // Returns the first sorted value whose running positive weight reaches half the total. For
    // example, values {3, 1, 2} with weights {0.2, 0.5, 0.3} reach 0.5 at value 1.
    if (weighted_input && total > 0.0) {
        double running = 0.0;
        for (const auto i : order) {
            if (!(std::isfinite(weights[i]) && weights[i] > 0.0)) continue;
            running += weights[i];
            if (total / 2.0 <= running) return values[i];
        }
        // Reached only when round-off leaves the running sum just short of half the total.
        return values[order.back()];
    }
    // Without usable weights this is the lower median; four values give sorted index 1.
    return values[order[(values.size() + 1) / 2 - 1]];
}

// Per axis, a MAD-based spread r replaces the covariance's σ when r is smaller, so a few outlying
// particles cannot widen the kernel. The kernel is never widened. For example, σ 10 and r 4 give s
// = 0.4, scaling that variance by 0.16 and its covariances by the product of both axes' factors.
Eigen::MatrixXd robust_kernel_covariance(const std::vector<Eigen::VectorXd>& particles, const std::vector<double>& weights,
                                         const Eigen::MatrixXd& c) {
    const auto d = c.rows();
    if (weights.size() != particles.size() || particles.size() < 2 || d == 0) return c;
    Eigen::VectorXd s = Eigen::VectorXd::Ones(d);
    for (Eigen::Index i = 0; i < d; ++i) {
        const double sigma = std::sqrt(std::max(c(i, i), 0.0));
        // Axes with zero or infinite spread keep factor 1.
        if (sigma == 0.0 || std::isinf(sigma)) continue;
        std::vector<double> component, deviation;
        for (const auto& p : particles) component.push_back(p[i]);
        const double median = weighted_median(component, weights);
        for (const double v : component) deviation.push_back(std::abs(v - median));
        const double r = MAD_TO_SIGMA * weighted_median(deviation, weights);
        if (sigma > r && std::isfinite(r)) s[i] = r / sigma;
    }
    // When no axis was scaled, c is returned as is and the diagonal products are skipped.
    if ((s.array() == 1.0).all()) return c;
    return s.asDiagonal() * c * s.asDiagonal();
}

// a = √(1 − h²k_ii/c_ii), so that a²c_ii + h²k_ii = c_ii and shrinking plus jitter keep each
// axis's variance. For example, h 0.5 with k_ii = c_ii gives a ≈ 0.866. The factor is clamped to 0
// when the kernel alone exceeds the variance, and axes without positive variance keep 1.
Eigen::VectorXd kernel_shrink_factors(const Eigen::MatrixXd& c, const Eigen::MatrixXd& k, double h) {
    Eigen::VectorXd a = Eigen::VectorXd::Ones(c.rows());
    for (Eigen::Index i = 0; i < c.rows(); ++i)
        if (c(i, i) > 0.0) a[i] = std::sqrt(std::max(0.0, 1.0 - h * h * k(i, i) / c(i, i)));
    return a;
}

std::vector<std::size_t> resampling_indices(ResamplingStrategy strategy, const std::vector<double>& weights,
                                            std::size_t count, std::uint64_t stream_seed) {
    const std::size_t n = weights.size();
    std::vector<std::size_t> out;
    if (n == 0 || count == 0) return out;
    math::SplitMix64 stream{stream_seed};
    out.reserve(count);
    if (strategy == ResamplingStrategy::Multinomial) {
        std::vector<double> cumulative(n);
        std::partial_sum(weights.begin(), weights.end(), cumulative.begin());
        const double total = cumulative.back();
        for (std::size_t k = 0; k < count; ++k) {
            // Scaling by total lets multinomial draws accept unnormalised weights. lower_bound
            // picks the first cumulative sum at or above the target, and a target past the end
            // maps to n − 1.
            const double target = stream.uniform() * total;
            const auto it = std::lower_bound(cumulative.begin(), cumulative.end(), target);
            out.push_back(it == cumulative.end() ? n - 1 : static_cast<std::size_t>(it - cumulative.begin()));
        }
        return out;
    }
    // The systematic branch compares positions in [0, 1) with the raw running sum, so it expects
    // weights summing to 1. For example, {0.5, 0.5} with count 2 and u₀ 0.3 gives positions 0.15
    // and 0.65, hence indices 0 and 1.
    const double u0 = stream.uniform();
    std::size_t j = 0;
    double running = weights[0];
    for (std::size_t k = 0; k < count; ++k) {
        const double position = (static_cast<double>(k) + u0) / static_cast<double>(count);
        while (j < n - 1 && running < position) running += weights[++j];
        out.push_back(j);
    }
    return out;
}

namespace detail {

std::vector<Eigen::VectorXd> regularise(const std::vector<Eigen::VectorXd>& particles, const std::vector<double>& weights,
                                        const Eigen::MatrixXd& covariance, const std::vector<std::size_t>& parents,
                                        const std::optional<time::ModifiedJulianDate>& epoch,
                                        const std::function<std::uint64_t()>& open_stream) {
    const std::size_t count = parents.size();
    // front() requires a non-empty cloud. For d = 6 and N = 1000, h = 0.5^0.1 · 1000^−0.1 ≈ 0.933
    // · 0.501 ≈ 0.468.
    const double h = bandwidth(static_cast<double>(particles.front().size()), static_cast<double>(count));
    const Eigen::VectorXd mean = weighted_mean(particles, weights);
    if (epoch) {
        std::vector<Eigen::VectorXd> elements;
        bool converted = true;
        for (const auto& p : particles) {
            // A single particle that fails to convert abandons the element path for the whole
            // cloud.
            auto e = cartesian_vector_to_equinoctial(p, *epoch, elements::EGM96_EARTH_MU);
            if (!e) {
                converted = false;
                break;
            }
            elements.push_back(std::move(*e));
        }
        if (converted) {
            double s = 0.0, c = 0.0;
            for (std::size_t i = 0; i < std::min(weights.size(), elements.size()); ++i) {
                s += weights[i] * std::sin(elements[i][5]);
                c += weights[i] * std::cos(elements[i][5]);
            }
            // Component 5 is treated as an angle: its weighted circular mean is the centre about
            // which each angle is unwrapped, so the linear mean and covariance do not straddle the
            // ±π cut. For example, 3.1 and −3.1 with equal weights give a centre of π and move
            // −3.1 to about 3.18, so the mean is π, not 0.
            const double centre = std::atan2(s, c);
            for (auto& e : elements) e[5] = wrap_signed_angle(e[5] - centre) + centre;
            const Eigen::VectorXd m = weighted_mean(elements, weights);
            const Eigen::MatrixXd ce = weighted_covariance(elements, weights, m);
            // A cloud wide in velocity (tens of km of semi-major axis at GEO) is a thin curved
            // shell in elements about the surface a precise range picks out: straight shrinking
            // and jitter there throw particles off it, each update keeps the few that land back,
            // and the cloud's mean wanders while its spread shrinks. The kernel acts at every
            // resampling, several times per observation, so the cloud is jittered in elements
            // only where it is thinner there, as along a long arc of its orbit.
            const bool flat_in_elements = !thinner_in_cartesian(mean, covariance, ce, *epoch);
            // drawn stays false when the cloud is thinner in Cartesian coordinates or the element
            // factor fails, and either case drops to the Cartesian path.
            bool drawn = false;
            std::vector<Eigen::VectorXd> noise;
            Eigen::MatrixXd k;
            if (flat_in_elements) {
                k = robust_kernel_covariance(elements, weights, ce);
                noise = kernel_noise(k, h, count, open_stream, drawn);
            }
            if (drawn) {
                const Eigen::VectorXd a = kernel_shrink_factors(ce, k, h);
                std::vector<Eigen::VectorXd> out;
                out.reserve(count);
                for (std::size_t i = 0; i < count; ++i) {
                    const std::size_t g = parents[i];
                    Eigen::VectorXd v = m + a.cwiseProduct(elements[g] - m) + noise[i];
                    // A particle whose jittered elements do not convert back keeps its parent
                    // unjittered, so the output always has count entries.
                    regularize_equinoctial_state(v);
                    auto back = equinoctial_vector_to_cartesian(v, *epoch, elements::EGM96_EARTH_MU);
                    out.push_back(back ? std::move(*back) : particles[g]);
                }
                return out;
            }
        }
    }
    // Starting from plain parent copies means that when no Cartesian noise can be drawn, the
    // resampled cloud is still returned without jitter.
    std::vector<Eigen::VectorXd> out;
    out.reserve(count);
    for (const auto g : parents) out.push_back(particles[g]);
    const Eigen::MatrixXd k = robust_kernel_covariance(particles, weights, covariance);
    bool drawn = false;
    const auto noise = kernel_noise(k, h, count, open_stream, drawn);
    if (!drawn) return out;
    const Eigen::VectorXd a = kernel_shrink_factors(covariance, k, h);
    // This is the same shrink-toward-mean plus jitter as the element path, using the Cartesian
    // mean and the caller's covariance.
    for (std::size_t i = 0; i < count; ++i) out[i] = mean + a.cwiseProduct(out[i] - mean) + noise[i];
    return out;
}

}  // namespace detail
}  // namespace tarvelo::estimation
