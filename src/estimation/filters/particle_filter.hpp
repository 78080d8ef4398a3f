#pragma once
// The bootstrap particle filter over Cartesian TEME particles: each step forecasts every
// particle with the satellite's own propagator and perturbs it with process noise, reweights
// by a Gaussian likelihood of the innovations (tempered when it would collapse the cloud), and
// resamples from a regularised kernel density when the effective sample size falls below N/2.
// Seeded streams make a run reproducible whatever the worker count.
// The returned covariance is the cloud's, scaled up when the forecast cloud's mean innovations
// show it over-confident: a cloud resampled onto too few distinct particles claims metres while
// its error is kilometres.
// Reference: Gordon, Salmond & Smith, "Novel approach to nonlinear/non-Gaussian Bayesian state
// estimation", IEE Proc. F 140(2), 1993.
#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "bodies/satellite/satellite.hpp"
#include "bodies/sensor/observation.hpp"
#include "estimation/filters/process_noise.hpp"
#include "estimation/filters/resampling_strategy.hpp"

namespace tarvelo::estimation {

// The largest cloud a caller may ask for; each particle is one satellite propagation per step.
inline constexpr std::uint64_t MAX_PARTICLES = 1'000'000;
// Beyond the Earth's Hill radius the measurement model describes no Earth orbit.
inline constexpr double EARTH_HILL_RADIUS = 1496558.5;  // km

// The evidence one accepted update gives on the cloud's honesty: the weighted-mean innovation of
// the forecast cloud, the cloud's own innovation spread C_yy and the measurement noise R. A cloud
// whose covariance is right sees ȳ with covariance C_yy + R.
struct CloudInnovation {
    Eigen::VectorXd mean;
    Eigen::MatrixXd spread;
    Eigen::MatrixXd noise;
};

// The updates whose innovations judge the cloud, the most recent kept.
inline constexpr std::size_t CLOUD_CONSISTENCY_WINDOW = 100;

// The smallest factor α ≥ 1 for which the innovations are consistent with α C_yy + R on average
// (Σ ȳᵀ(α C_yy + R)⁻¹ȳ = Σ m): 1 when they already are (or there is no evidence), capped at 1e12.
[[nodiscard]] double cloud_covariance_inflation(const std::deque<CloudInnovation>& history);

// ln(prior) + b·ℓ normalised by its maximum, or n entries of 1/n when no finite maximum exists.
[[nodiscard]] std::vector<double> tempered_weights(const std::vector<double>& prior,
                                                   const std::vector<double>& log_likelihoods, std::size_t n,
                                                   double exponent);
// The live particles' weights renormalised, dead ones 0.
[[nodiscard]] std::vector<double> mask_dead_weights(const std::vector<double>& weights, const std::vector<bool>& live);

struct ParticleFilter {
    bodies::Satellite a_priori;
    std::optional<double> innovation_gate_chi_squared;
    std::vector<bodies::Observation> observations;
    ProcessNoise process_noise = ProcessNoise::default_cartesian();
    std::vector<double> weights;
    std::vector<std::string> accepted_observation_ids;
    std::vector<std::string> rejected_observation_ids;
    std::deque<CloudInnovation> innovation_history;
    std::optional<std::vector<Eigen::VectorXd>> particles;
    std::optional<time::ModifiedJulianDate> epoch;
    double measurement_noise_scale = 1.0;
    std::uint64_t num_particles = 1000;
    std::uint64_t seed = 0x50617274466c7472ULL;  // "PartFltr"
    std::uint64_t draw_counter = 0;
    ResamplingStrategy resampling_strategy = ResamplingStrategy::Systematic;

    [[nodiscard]] static std::expected<ParticleFilter, std::string> create(std::vector<bodies::Observation> observations,
                                                                          const bodies::Satellite& a_priori);

    // max(n, 2); refuses more than MAX_PARTICLES before anything is allocated.
    [[nodiscard]] std::expected<void, std::string> set_num_particles(std::uint64_t n);

    // Flies the cloud to `target`; refuses a target more than 31 days from the cloud's epoch.
    [[nodiscard]] std::expected<void, std::string> forecast(const time::ModifiedJulianDate& target);
    [[nodiscard]] std::expected<bool, std::string> update(const bodies::Observation& observation);
    [[nodiscard]] std::expected<bool, std::string> process_observation(const bodies::Observation& observation);
    [[nodiscard]] std::expected<bodies::Satellite, std::string> solve();
    [[nodiscard]] std::expected<bodies::Satellite, std::string> current_estimate() const;
    [[nodiscard]] std::expected<Eigen::MatrixXd, std::string> covariance() const;
    [[nodiscard]] std::optional<double> effective_sample_size() const;
    // Mean NIS/m of the recent accepted innovations under the cloud's own C_yy + R; none before one.
    [[nodiscard]] std::optional<double> recent_normalized_nis_mean() const;

private:
    std::uint64_t open_stream();
    // A warning naming the evidence when the recent innovations lie beyond the cloud's chi-squared band.
    void warn_when_over_confident() const;
    [[nodiscard]] std::vector<Eigen::VectorXd> resample(const std::vector<Eigen::VectorXd>& cloud,
                                                        const std::vector<double>& cloud_weights, std::size_t count);
};

}  // namespace tarvelo::estimation
