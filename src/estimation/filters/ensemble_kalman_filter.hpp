#pragma once
// The stochastic (perturbed-observation) ensemble Kalman filter over Cartesian TEME members:
// each step forecasts every member with the satellite's own propagator, adds process noise and
// multiplicative inflation, and updates with the gain of the ensemble's sample covariances, in
// equinoctial elements whenever every member converts. All draws come from streams derived
// from one seed, so a seeded run is reproducible whatever the worker count.
// Reference: Evensen, "The Ensemble Kalman Filter: theoretical formulation and practical
// implementation", Ocean Dynamics 53, 2003; Burgers, van Leeuwen & Evensen, MWR 126, 1998.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "bodies/satellite/satellite.hpp"
#include "bodies/sensor/observation.hpp"
#include "estimation/filters/process_noise.hpp"

namespace tarvelo::estimation {

// The largest ensemble a caller may ask for; each member is one satellite propagation per step.
inline constexpr std::uint64_t MAX_ENSEMBLE_SIZE = 100'000;

// The seed of stream k (counting from 0) of a filter seeded with `seed`.
[[nodiscard]] std::uint64_t stream_seed(std::uint64_t seed, std::uint64_t k);

[[nodiscard]] Eigen::VectorXd ensemble_mean(const std::vector<Eigen::VectorXd>& members);
[[nodiscard]] Eigen::MatrixXd sample_covariance(const std::vector<Eigen::VectorXd>& members, const Eigen::VectorXd& mean);

// The perturbed-observation analysis of an ensemble of at least two members whose innovations
// are r_k = z - h(x_k): with dx_k = x_k - mean(x) (L wrapped when `wrap_mean_longitude`) and
// dy_k = mean(r) - r_k, Pyy and Pxy are sample covariances over N - 1, K = Pxy (Pyy + R)^-1 and
// the NIS is mean(r)' (Pyy + R)^-1 mean(r); member k is then analysed as x_k + K (r_k + e_k).
struct EnsembleGain {
    Eigen::MatrixXd gain;
    double nis = 0.0;
};
[[nodiscard]] std::expected<EnsembleGain, std::string> ensemble_gain(const std::vector<Eigen::VectorXd>& members,
                                                                   const std::vector<Eigen::VectorXd>& innovations,
                                                                   const Eigen::MatrixXd& noise,
                                                                   bool wrap_mean_longitude);

struct EnsembleKalmanFilter {
    bodies::Satellite a_priori;
    std::vector<bodies::Observation> observations;
    std::optional<double> innovation_gate_chi_squared;
    std::optional<double> last_innovation_chi_squared;
    std::optional<std::uint64_t> last_measurement_dimension;
    std::optional<bool> last_update_accepted;
    ProcessNoise process_noise = ProcessNoise::default_cartesian();
    std::vector<std::string> accepted_observation_ids;
    std::vector<std::string> rejected_observation_ids;
    std::optional<std::vector<Eigen::VectorXd>> ensemble;
    std::optional<time::ModifiedJulianDate> epoch;
    double measurement_noise_scale = 1.0;
    std::uint64_t ensemble_size = 100;
    std::uint64_t seed = 0x456E4B4653656564ULL;  // "EnKFSeed"
    double inflation = 1.0;
    std::uint64_t draw_counter = 0;
    bool estimate_drag = false;
    bool estimate_srp = false;

    [[nodiscard]] static std::expected<EnsembleKalmanFilter, std::string> create(
        std::vector<bodies::Observation> observations, const bodies::Satellite& a_priori);

    // max(value, 2); refuses more than MAX_ENSEMBLE_SIZE members before anything is allocated.
    [[nodiscard]] std::expected<void, std::string> set_ensemble_size(std::uint64_t value);
    // max(value, 1), NaN as 1.
    void set_inflation(double value);

    [[nodiscard]] std::expected<void, std::string> forecast(const time::ModifiedJulianDate& target);
    [[nodiscard]] std::expected<bool, std::string> update(const bodies::Observation& observation);
    [[nodiscard]] std::expected<bodies::Satellite, std::string> current_estimate() const;
    [[nodiscard]] std::expected<Eigen::MatrixXd, std::string> covariance() const;
    // From the a-priori seed over every stored observation, normalised to TEME and sorted.
    [[nodiscard]] std::expected<bodies::Satellite, std::string> solve();
    // One observation: to TEME, forecast to its epoch, update; not stored.
    [[nodiscard]] std::expected<bool, std::string> process_observation(const bodies::Observation& observation);

private:
    std::uint64_t open_stream() { return stream_seed(seed, draw_counter++); }
};

}  // namespace tarvelo::estimation
