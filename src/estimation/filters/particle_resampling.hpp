#pragma once
// Resampling of a weighted particle cloud into N equally weighted particles from a regularised
// kernel density: parent indices by the filter's strategy from a seeded stream, each copy
// shrunk toward the weighted mean and jittered with a Gaussian kernel of optimal bandwidth whose
// covariance is the cloud's, scaled per axis down to a robust (MAD) spread. The jitter is in
// equinoctial elements when every particle converts and the cloud is straighter there (spread
// along its orbit), else in Cartesian coordinates.
// Reference: Musso, Oudjane & Le Gland, "Improving regularised particle filters", in Sequential
// Monte Carlo Methods in Practice, Springer 2001.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <Eigen/Core>

#include "estimation/filters/resampling_strategy.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::estimation {

// Normalised weights, or n entries of 1/n when they are not n finite weights of positive sum.
[[nodiscard]] std::vector<double> normalize_weights(const std::vector<double>& weights, std::size_t n);
[[nodiscard]] Eigen::VectorXd weighted_mean(const std::vector<Eigen::VectorXd>& particles,
                                            const std::vector<double>& weights);
// Σ w (x - m)(x - m)ᵀ / (1 - Σ w²) (undivided when that is not above 2⁻⁵²), symmetrised.
[[nodiscard]] Eigen::MatrixXd weighted_covariance(const std::vector<Eigen::VectorXd>& particles,
                                                  const std::vector<double>& weights, const Eigen::VectorXd& mean);
[[nodiscard]] double weighted_median(const std::vector<double>& values, const std::vector<double>& weights);
[[nodiscard]] Eigen::MatrixXd robust_kernel_covariance(const std::vector<Eigen::VectorXd>& particles,
                                                       const std::vector<double>& weights, const Eigen::MatrixXd& c);
[[nodiscard]] Eigen::VectorXd kernel_shrink_factors(const Eigen::MatrixXd& c, const Eigen::MatrixXd& k, double h);

// Parent indices from one stream: systematic positions (k + u₀)/N against the running weight
// sum, or multinomial targets u·T by binary search.
[[nodiscard]] std::vector<std::size_t> resampling_indices(ResamplingStrategy strategy,
                                                          const std::vector<double>& weights, std::size_t count,
                                                          std::uint64_t stream_seed);

// N regularised particles (Cartesian TEME). `open_stream` yields the seed of the next stream
// (first the index stream, then the kernel stream when a kernel factor exists).
template <typename OpenStream>
[[nodiscard]] std::vector<Eigen::VectorXd> resample_particles(ResamplingStrategy strategy,
                                                              const std::vector<Eigen::VectorXd>& particles,
                                                              const std::vector<double>& weights,
                                                              const Eigen::MatrixXd& covariance, std::size_t count,
                                                              const std::optional<time::ModifiedJulianDate>& epoch,
                                                              OpenStream&& open_stream);

namespace detail {
[[nodiscard]] std::vector<Eigen::VectorXd> regularise(const std::vector<Eigen::VectorXd>& particles,
                                                      const std::vector<double>& weights,
                                                      const Eigen::MatrixXd& covariance,
                                                      const std::vector<std::size_t>& parents,
                                                      const std::optional<time::ModifiedJulianDate>& epoch,
                                                      const std::function<std::uint64_t()>& open_stream);
}  // namespace detail

template <typename OpenStream>
std::vector<Eigen::VectorXd> resample_particles(ResamplingStrategy strategy,
                                                const std::vector<Eigen::VectorXd>& particles,
                                                const std::vector<double>& weights, const Eigen::MatrixXd& covariance,
                                                std::size_t count, const std::optional<time::ModifiedJulianDate>& epoch,
                                                OpenStream&& open_stream) {
    const auto parents = resampling_indices(strategy, weights, count, open_stream());
    if (parents.empty()) return {};
    return detail::regularise(particles, weights, covariance, parents, epoch, open_stream);
}

}  // namespace tarvelo::estimation
