/*
 * Runs a stochastic ensemble Kalman filter over a list of observations. For each observation,
 * forecast flies the ensemble to the observation epoch and adds process noise and inflation; on
 * the first call the ensemble is drawn from the a-priori covariance. Then update gates the
 * innovation and moves each member by the ensemble gain applied to its own innovation plus a
 * perturbation drawn from the measurement noise. The analysis runs in equinoctial elements when
 * every member converts and the ensemble is narrow enough, and in Cartesian coordinates otherwise.
 * solve resets all run state and replays every normalised observation, while process_observation
 * advances one observation and keeps the ensemble.
 */
#include "estimation/filters/ensemble_kalman_filter.hpp"

#include <cmath>
#include <limits>
#include <numbers>

#include <fmt/format.h>

#include "bodies/sensor/measurement_channels.hpp"
#include "common/float_text.hpp"
#include "elements/covariance_matrix.hpp"
#include "elements/keplerian_type.hpp"
#include "estimation/filters/covariance_propagation.hpp"
#include "estimation/filters/covariance_repair.hpp"
#include "estimation/filters/filter_state_vector.hpp"
#include "estimation/filters/kalman_common.hpp"
#include "estimation/filters/member_innovations.hpp"
#include "math/split_mix64.hpp"
#include "parallel/long_call.hpp"

namespace tarvelo::estimation {
namespace {

constexpr const char* NO_A_PRIORI_STATE = "a_priori must have a cartesian_state to initialize the Kalman filter";
constexpr const char* NOT_RUN = "filter has not processed any observation";

Eigen::MatrixXd lower_factor(const Eigen::MatrixXd& l) { return l.triangularView<Eigen::Lower>(); }

// Solves X·S = B for X through S's lower factor.
Eigen::MatrixXd right_solve(const Eigen::MatrixXd& l, const Eigen::MatrixXd& b) {
    // Since S = L·Lᵀ, X·S = B transposes to L·(Lᵀ·Xᵀ) = Bᵀ: the lower solve gives Z = Lᵀ·Xᵀ, and
    // the upper solve then gives Xᵀ.
    const Eigen::MatrixXd z = l.triangularView<Eigen::Lower>().solve(b.transpose());
    return l.transpose().triangularView<Eigen::Upper>().solve(z).transpose();
}

}  // namespace

// The seed for stream k is the base seed offset by k + 1 multiples of SplitMix64::gamma and then
// mixed, so even stream 0 differs from the base seed itself.
std::uint64_t stream_seed(std::uint64_t seed, std::uint64_t k) {
    return math::SplitMix64::mix(seed + (k + 1) * math::SplitMix64::gamma);
}

// Arithmetic mean of the members; an empty list gives an empty vector instead of dividing by zero.
Eigen::VectorXd ensemble_mean(const std::vector<Eigen::VectorXd>& members) {
    if (members.empty()) return {};
    Eigen::VectorXd sum = Eigen::VectorXd::Zero(members.front().size());
    for (const auto& m : members) sum += m;
    return sum / static_cast<double>(members.size());
}

// Fewer than two members give an all-zero n×n matrix instead of a division by zero; otherwise the
// result is the n − 1 normalised outer-product sum, symmetrised.
Eigen::MatrixXd sample_covariance(const std::vector<Eigen::VectorXd>& members, const Eigen::VectorXd& mean) {
    const auto n = mean.size();
    Eigen::MatrixXd c = Eigen::MatrixXd::Zero(n, n);
    if (members.size() < 2) return c;
    for (const auto& m : members) c += (m - mean) * (m - mean).transpose();
    return symmetrize_matrix(c / static_cast<double>(members.size() - 1));
}

std::expected<EnsembleGain, std::string> ensemble_gain(const std::vector<Eigen::VectorXd>& members,
                                                       const std::vector<Eigen::VectorXd>& innovations,
                                                       const Eigen::MatrixXd& noise, bool wrap_mean_longitude) {
    // The caller passes at least two members with one innovation each, so count − 1 is a valid
    // sample normaliser.
    const std::size_t count = members.size();
    const double denominator = static_cast<double>(count - 1);
    const Eigen::VectorXd x_mean = ensemble_mean(members);
    const Eigen::VectorXd r_mean = ensemble_mean(innovations);
    const auto n = x_mean.size();
    const auto m = r_mean.size();
    Eigen::MatrixXd pyy = Eigen::MatrixXd::Zero(m, m);
    Eigen::MatrixXd pxy = Eigen::MatrixXd::Zero(n, m);
    for (std::size_t k = 0; k < count; ++k) {
        // Deviations are paired member by member, so pxy is the cross-covariance between the state
        // spread and the innovation spread. In element space the mean-longitude difference (index
        // 5) is wrapped, so members on either side of ±π differ by a small angle.
        const Eigen::VectorXd dy = r_mean - innovations[k];
        Eigen::VectorXd dx = members[k] - x_mean;
        if (wrap_mean_longitude) dx[5] = wrap_signed_angle(dx[5]);
        pyy += dy * dy.transpose();
        pxy += dx * dy.transpose();
    }
    pyy = symmetrize_matrix(pyy / denominator);
    pxy /= denominator;
    // Innovation covariance S = Pyy + R, with eigenvalues floored if it is slightly indefinite; a
    // failure to factor it ends the update.
    const auto ls = cholesky_with_eigen_floor(pyy + noise);
    if (!ls) return std::unexpected("Cholesky decomposition failed for innovation covariance");
    // NIS = r̄ᵀ·S⁻¹·r̄, computed by a forward and then a backward triangular solve with S = L·Lᵀ,
    // without forming S⁻¹.
    const Eigen::VectorXd solved = ls->transpose().triangularView<Eigen::Upper>().solve(
        Eigen::VectorXd(ls->triangularView<Eigen::Lower>().solve(r_mean)));
    // Gain K = Pxy·S⁻¹, solved from K·S = Pxy by right_solve.
    return EnsembleGain{right_solve(*ls, pxy), r_mean.dot(solved)};
}

std::expected<EnsembleKalmanFilter, std::string> EnsembleKalmanFilter::create(std::vector<bodies::Observation> observations,
                                                                              const bodies::Satellite& a_priori) {
    // Only a satellite with a Cartesian state is accepted, since the first forecast draws the
    // ensemble about that state.
    if (!a_priori.cartesian_state) return std::unexpected(NO_A_PRIORI_STATE);
    EnsembleKalmanFilter f;
    f.a_priori = a_priori;
    f.observations = std::move(observations);
    return f;
}

std::expected<void, std::string> EnsembleKalmanFilter::set_ensemble_size(std::uint64_t value) {
    if (value > MAX_ENSEMBLE_SIZE)
        return std::unexpected(fmt::format("ensemble_size must be at most {}, got {}", MAX_ENSEMBLE_SIZE, value));
    // Values up to the cap are raised to at least 2 (0 or 1 become 2), so a sample covariance
    // always exists.
    ensemble_size = std::max<std::uint64_t>(value, 2);
    return {};
}

// NaN falls back to 1 and anything below 1 is raised to 1 (0.9 gives 1.0), so inflation never
// shrinks the spread; an infinite value passes here and is caught by forecast's overflow check.
void EnsembleKalmanFilter::set_inflation(double value) { inflation = std::isnan(value) ? 1.0 : std::max(value, 1.0); }

std::expected<void, std::string> EnsembleKalmanFilter::forecast(const time::ModifiedJulianDate& target) {
    if (!epoch && !a_priori.cartesian_state) return std::unexpected(NO_A_PRIORI_STATE);
    // start is the last analysis epoch, or the a-priori epoch before the first forecast.
    const auto start = epoch ? *epoch : a_priori.cartesian_state->epoch;
    std::vector<Eigen::VectorXd> members;
    if (!ensemble) {
        const auto& state = *a_priori.cartesian_state;
        // On the first forecast the ensemble is centred on the a-priori state vector, which
        // carries extra entries when drag or SRP coefficients are estimated.
        auto x0 = state_vector_from_cartesian(state, estimate_drag, estimate_srp, a_priori.drag_coefficient,
                                              a_priori.srp_coefficient);
        if (!x0) return std::unexpected(x0.error());
        Eigen::MatrixXd p0;
        if (a_priori.covariance) {
            auto teme = a_priori.covariance->to_type(elements::CovarianceType::InertialTeme, state);
            if (!teme) return std::unexpected(teme.error());
            p0 = teme->matrix;
        } else {
            // Without an a-priori covariance, a diagonal default is used: variance 0.25 on each
            // position axis (standard deviation 0.5) and 2.5e-9 on each velocity axis (standard
            // deviation 5e-5).
            Eigen::VectorXd d(6);
            d << 0.25, 0.25, 0.25, 2.5e-9, 2.5e-9, 2.5e-9;
            p0 = d.asDiagonal();
        }
        // The covariance is resized to the state's dimension before factoring, so the factor
        // matches a state that includes estimated coefficients.
        const auto l0 = cholesky_with_eigen_floor(resize_square_matrix(p0, x0->size()));
        if (!l0) return std::unexpected("a-priori covariance is not factorable into a Cholesky factor");
        const GaussianSamplingRequest request{*x0, lower_factor(*l0), ensemble_size, open_stream()};
        // Members are drawn and flown from the a-priori epoch straight to target in one pass.
        auto drawn = propagate_gaussian_samples(a_priori, request, state.epoch, target, state.reference_frame);
        if (!drawn) return std::unexpected(drawn.error().message());
        members = std::move(*drawn);
    } else {
        // Later forecasts fly each existing member, and the first failed member ends the forecast
        // with the ensemble untouched.
        auto flown = propagate_members(a_priori, *ensemble, start, target, estimate_drag, estimate_srp, "member");
        for (auto& r : flown) {
            if (!r) return std::unexpected(r.error());
            members.push_back(std::move(*r));
        }
    }
    const auto dt = elapsed_seconds(start, target);
    if (!dt) return std::unexpected("forecast to MJD " + mjd_text(target) + ": " + dt.error());
    // Process noise uses |dt|, so a backward forecast gets the same noise as a forward one, and a
    // span at or below 1e-9 adds none.
    const double span = std::abs(*dt);
    if (span > 1e-9 && !members.empty()) {
        const auto d = members.front().size();
        const Eigen::MatrixXd q = process_noise.discrete_q(span);
        if (q.rows() != d)
            return std::unexpected(
                fmt::format("process-noise dimension {} does not match the {}-element filter state", q.rows(), d));
        // If Q cannot be factored even after flooring, the noise is skipped and the forecast still
        // succeeds.
        if (const auto lq = cholesky_with_eigen_floor(q)) {
            const GaussianSamplingRequest request{Eigen::VectorXd::Zero(d), lower_factor(*lq), members.size(),
                                                  open_stream()};
            const auto noise = draw_gaussian_samples(request);
            if (!noise) return std::unexpected(noise.error());
            // Each member gets its own zero-mean draw from N(0, Q), in member order.
            for (std::size_t k = 0; k < members.size(); ++k) members[k] += (*noise)[k];
        }
    }
    // Inflation is skipped when it equals 1 to within machine epsilon or when the ensemble has
    // fewer than two members.
    if (members.size() >= 2 && std::abs(inflation - 1.0) > std::numeric_limits<double>::epsilon()) {
        const Eigen::VectorXd m = ensemble_mean(members);
        for (auto& x : members) {
            // Scaling deviations by λ scales the sample covariance by λ² and leaves the mean
            // unchanged; 1.1 gives 1.21 times the variance.
            x = m + inflation * (x - m);
            // An overflowing inflation leaves an ensemble no update can use: the forecast is refused
            // before it replaces the ensemble.
            if (!x.allFinite())
                return std::unexpected(
                    fmt::format("inflation {} overflows the forecast ensemble", text::exponent(inflation)));
        }
    }
    // The ensemble and epoch are replaced only here, so any earlier failure leaves the previous
    // forecast state in place.
    ensemble = std::move(members);
    epoch = target;
    return {};
}

std::expected<bool, std::string> EnsembleKalmanFilter::update(const bodies::Observation& observation) {
    if (!epoch) return std::unexpected("ensemble has no epoch; forecast before updating");
    if (!ensemble || ensemble->empty()) return std::unexpected("ensemble is empty; forecast before updating");
    const auto& members = *ensemble;
    const std::size_t count = members.size();
    if (count < 2) return std::unexpected("ensemble must have at least two members for a sample covariance");
    const auto measured = bodies::weighted_measurements(observation);
    // m is the weighted measurement length, passed to member_innovations as the length each
    // member's innovation must have.
    const auto m = static_cast<Eigen::Index>(measured.values.size());
    std::vector<Eigen::VectorXd> r;
    for (auto& result : member_innovations(members, *epoch, observation, m, "member")) {
        if (!result) return std::unexpected(result.error());
        r.push_back(std::move(*result));
    }

    Eigen::MatrixXd noise = Eigen::MatrixXd::Zero(m, m);
    for (Eigen::Index i = 0; i < m; ++i) {
        const double w = measured.weights[static_cast<std::size_t>(i)];
        // The diagonal noise is R = s²/w for a positive weight and s² otherwise; for example, s =
        // 2 and w = 0.25 give 16.
        noise(i, i) = measurement_noise_scale * measurement_noise_scale * (w > 0.0 ? 1.0 / w : 1.0);
    }
    // Elements when every member converts, the mean longitudes unwrapped about their circular mean.
    std::vector<Eigen::VectorXd> work;
    // If any single member fails to convert, the whole ensemble is sent to Cartesian space, so all
    // members share one coordinate system.
    bool elements_space = true;
    for (const auto& x : members) {
        auto e = cartesian_vector_to_equinoctial(x, *epoch, elements::EGM96_EARTH_MU);
        if (!e) {
            elements_space = false;
            break;
        }
        work.push_back(std::move(*e));
    }
    if (elements_space) {
        double s = 0.0, c = 0.0;
        for (const auto& e : work) {
            s += std::sin(e[5]);
            c += std::cos(e[5]);
        }
        // Takes the circular mean of the mean longitudes and unwraps each to within π of it.
        // Members at 359° and 1° centre on 0° and become −1° and +1°, not a spread around 180°.
        const double centre = std::atan2(s, c);
        for (auto& e : work) e[5] = centre + wrap_signed_angle(e[5] - centre);
        // An ensemble wide in velocity (tens of km of semi-major axis at GEO) bends a straight
        // analysis step in elements by more than a radar's range noise: its analysis is then
        // made in Cartesian coordinates, where the measurement is linear over the ensemble.
        const Eigen::VectorXd mean = ensemble_mean(work);
        // The resolution is taken from the Cartesian mean, while the width test uses the
        // element-space mean and covariance.
        const double resolution = position_resolution(observation, ensemble_mean(members), *epoch, noise);
        if (straighter_in_cartesian(mean, estimation::sample_covariance(work, mean), resolution))
            elements_space = false;
    }
    // A Cartesian analysis works on the raw members, and the gain then wraps no component.
    if (!elements_space) work = members;
    const auto analysis = ensemble_gain(work, r, noise, elements_space);
    if (!analysis) return std::unexpected(analysis.error());
    const Eigen::MatrixXd& gain = analysis->gain;
    const double nis = analysis->nis;
    last_innovation_chi_squared = nis;
    last_measurement_dimension = static_cast<std::uint64_t>(m);
    // Without a gate every update is accepted; with one, a non-finite NIS is always rejected.
    const bool accepted = !innovation_gate_chi_squared || (std::isfinite(nis) && nis <= *innovation_gate_chi_squared);
    last_update_accepted = accepted;
    // A rejected observation leaves the ensemble as it was, but its NIS, dimension and acceptance
    // flag are still recorded.
    if (!accepted) {
        rejected_observation_ids.push_back(observation.id);
        return false;
    }
    const auto lr = cholesky_with_eigen_floor(noise);
    if (!lr) return std::unexpected("measurement-noise covariance is not factorable");
    // Perturbed observations: each member gets its own draw from N(0, R), so the analysis spread
    // keeps the measurement noise.
    const GaussianSamplingRequest request{Eigen::VectorXd::Zero(m), lower_factor(*lr), count, open_stream()};
    const auto perturbations = draw_gaussian_samples(request);
    if (!perturbations) return std::unexpected(perturbations.error());
    std::vector<Eigen::VectorXd> updated = members;
    for (std::size_t k = 0; k < count; ++k) {
        // Each member moves by K times its own innovation plus its own perturbation.
        Eigen::VectorXd x = work[k] + gain * (r[k] + (*perturbations)[k]);
        if (!elements_space) {
            updated[k] = std::move(x);
            continue;
        }
        // In element space the analysis is regularised and converted back, so the ensemble always
        // holds Cartesian members.
        regularize_equinoctial_state(x);
        // A member whose analysis has no Cartesian form keeps its forecast.
        if (auto c = equinoctial_vector_to_cartesian(x, *epoch, elements::EGM96_EARTH_MU)) updated[k] = std::move(*c);
    }
    ensemble = std::move(updated);
    accepted_observation_ids.push_back(observation.id);
    return true;
}

std::expected<bodies::Satellite, std::string> EnsembleKalmanFilter::current_estimate() const {
    if (!epoch || !ensemble) return std::unexpected(NOT_RUN);
    const Eigen::VectorXd mean = ensemble_mean(*ensemble);
    auto satellite = satellite_with_state_vector(mean, *epoch, a_priori, estimate_drag, estimate_srp);
    if (!satellite) return std::unexpected(satellite.error());
    // The estimate's covariance is the sample covariance over the full filter state, labelled
    // TEME.
    satellite->covariance =
        elements::CovarianceMatrix{sample_covariance(*ensemble, mean), elements::CovarianceType::InertialTeme};
    return satellite;
}

std::expected<Eigen::MatrixXd, std::string> EnsembleKalmanFilter::covariance() const {
    // Only an ensemble is required, so this already works after a forecast, before any update.
    if (!ensemble) return std::unexpected(NOT_RUN);
    return sample_covariance(*ensemble, ensemble_mean(*ensemble));
}

std::expected<bodies::Satellite, std::string> EnsembleKalmanFilter::solve() {
    // Observations are normalised first, and an empty result is refused before any run state is
    // touched.
    auto normalized = normalize_observations(observations);
    if (!normalized) return std::unexpected(normalized.error());
    if (normalized->empty()) return std::unexpected("no observations to process");
    // All run state is cleared, including the draw counter, so every call to solve starts again
    // from the a-priori satellite.
    ensemble.reset();
    epoch.reset();
    draw_counter = 0;
    accepted_observation_ids.clear();
    rejected_observation_ids.clear();
    last_innovation_chi_squared.reset();
    last_measurement_dimension.reset();
    last_update_accepted.reset();
    for (const auto& o : *normalized) {
        parallel::checkpoint();
        if (auto ok = forecast(o.epoch()); !ok) return std::unexpected(ok.error());
        // Only an error stops the loop; a gated rejection returns false and processing continues
        // with the next observation.
        if (auto ok = update(o); !ok) return std::unexpected(ok.error());
    }
    // The stored observations become the normalised list only after every one has been processed.
    observations = std::move(*normalized);
    return current_estimate();
}

std::expected<bool, std::string> EnsembleKalmanFilter::process_observation(const bodies::Observation& observation) {
    // Unlike solve, this keeps the existing ensemble: the observation is converted to TEME and
    // drives a single forecast and update.
    auto teme = observation.to_teme();
    if (!teme) return std::unexpected(teme.error().message());
    if (auto ok = forecast(teme->epoch()); !ok) return std::unexpected(ok.error());
    return update(*teme);
}

}  // namespace tarvelo::estimation
