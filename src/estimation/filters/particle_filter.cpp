/*
 * Estimates a satellite state with a weighted particle cloud of Cartesian TEME vectors. solve
 * clears the filter's state and, for each normalised observation, calls forecast to fly the cloud
 * to the observation epoch, then update to reweight it. forecast draws the initial cloud from the
 * a-priori covariance, flies later clouds member by member, replaces lost particles by resampling,
 * and adds process noise. update gates the cloud's mean innovation and weighs the likelihood in
 * tempered stages, resampling between stages. It also keeps a window of mean innovations and
 * spreads, from which covariance() derives a scale factor that inflates an over-confident cloud.
 */
#include "estimation/filters/particle_filter.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <Eigen/Cholesky>
#include <fmt/format.h>

#include "bodies/sensor/measurement_channels.hpp"
#include "common/float_text.hpp"
#include "common/log.hpp"
#include "elements/covariance_matrix.hpp"
#include "estimation/filters/covariance_propagation.hpp"
#include "estimation/filters/covariance_repair.hpp"
#include "estimation/filters/ensemble_kalman_filter.hpp"
#include "estimation/filters/filter_state_vector.hpp"
#include "estimation/filters/kalman_common.hpp"
#include "estimation/filters/member_innovations.hpp"
#include "estimation/filters/particle_resampling.hpp"
#include "math/statistics.hpp"
#include "parallel/long_call.hpp"

namespace tarvelo::estimation {
namespace {

constexpr const char* PARTICLE_NO_A_PRIORI_STATE = "a_priori must have a cartesian_state to initialize the particle filter";
constexpr const char* LOG_TARGET = "tarvelo::estimation::particle_filter";
constexpr const char* PARTICLE_NOT_RUN = "filter has not processed any observation";
constexpr int MAX_SPREAD_PASSES = 32;
// The standard normal upper 0.1 % point: the innovations of an honest cloud pass its chi-squared
// point 999 times in 1000.
constexpr double NORMAL_UPPER_0_1_PERCENT = 3.090232306167813;
// Forty halvings narrow the exponent interval to about 1e-12 of the remaining evidence.
constexpr int TEMPERING_BISECTIONS = 40;
// Every particle is flown numerically across a forecast, so a span of decades would run for
// hours: one forecast covers at most 31 days.
constexpr double MAX_FORECAST_DAYS = 31.0;

// For normalised weights this is 1/Σw²: four weights of 0.25 give 4, and all weight on one
// particle gives 1. An empty or all-zero vector gives 0.
double ess_of(const std::vector<double>& w) {
    double s = 0.0;
    for (const double x : w) s += x * x;
    return s > 0.0 ? 1.0 / s : 0.0;
}

Eigen::MatrixXd lower(const Eigen::MatrixXd& l) { return l.triangularView<Eigen::Lower>(); }

// ȳᵀ(α C_yy + R)⁻¹ȳ; NaN when that matrix cannot be solved.
double inflated_nis(const CloudInnovation& record, double alpha) {
    // LDLT is used so that a semidefinite α·C_yy + R can still be solved; a failed factorisation
    // makes the record unusable.
    const Eigen::LDLT<Eigen::MatrixXd> s(alpha * record.spread + record.noise);
    if (s.info() != Eigen::Success) return std::numeric_limits<double>::quiet_NaN();
    return record.mean.dot(s.solve(record.mean));
}

// The records whose NIS is finite at α = 1, and their channel count.
std::pair<std::vector<const CloudInnovation*>, double> judged(const std::deque<CloudInnovation>& history) {
    std::vector<const CloudInnovation*> kept;
    double channels = 0.0;
    for (const auto& record : history)
        if (record.mean.size() > 0 && std::isfinite(inflated_nis(record, 1.0))) {
            kept.push_back(&record);
            channels += static_cast<double>(record.mean.size());
        }
    return {kept, channels};
}

}  // namespace

// Returns the smallest α, to bisection precision, at which the summed NIS of the judged records no
// longer exceeds their channel count. Example: three 2-channel records with summed NIS 12 at α = 1
// exceed 6, so α grows until the sum is at most 6.
double cloud_covariance_inflation(const std::deque<CloudInnovation>& history) {
    constexpr double MAX_INFLATION = 1e12;
    const auto [records, channels] = judged(history);
    const auto excess = [&](double alpha) {
        double sum = 0.0;
        for (const auto* record : records) sum += inflated_nis(*record, alpha);
        // A non-finite sum counts as consistent, so such a trial α is treated as large enough.
        return std::isfinite(sum) ? sum - channels : 0.0;
    };
    // A cloud already consistent at α = 1 is never shrunk; the factor is at least 1.
    if (records.empty() || !(excess(1.0) > 0.0)) return 1.0;
    // If even the cap leaves excess, the cap itself is returned.
    if (excess(MAX_INFLATION) > 0.0) return MAX_INFLATION;
    // The NIS falls as α grows: bisect ln α, keeping the consistent end.
    double lo = 0.0, hi = std::log(MAX_INFLATION);
    // Sixty halvings of [0, ln 1e12] leave an interval far below double resolution. Returning
    // exp(hi) gives the end known to be consistent.
    for (int k = 0; k < 60; ++k) {
        const double mid = (lo + hi) / 2.0;
        (excess(std::exp(mid)) > 0.0 ? lo : hi) = mid;
    }
    return std::exp(hi);
}

std::vector<double> tempered_weights(const std::vector<double>& prior, const std::vector<double>& log_likelihoods,
                                     std::size_t n, double exponent) {
    // The logs are combined and shifted by their maximum c before exponentiating, so that very
    // negative log-likelihoods do not all underflow to zero. Non-finite terms, including a zero
    // prior weight, become −∞ and get weight 0.
    const std::size_t m = std::min(prior.size(), log_likelihoods.size());
    std::vector<double> lambda(m);
    double c = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < m; ++i) {
        const double v = std::log(prior[i]) + exponent * log_likelihoods[i];
        lambda[i] = std::isfinite(v) ? v : -std::numeric_limits<double>::infinity();
        if (!std::isnan(lambda[i])) c = std::max(c, lambda[i]);
    }
    // If no term is finite, the result falls back to uniform weights over n, which may differ in
    // length from the m-sized result of the normal path.
    if (m == 0 || !std::isfinite(c)) return std::vector<double>(n, 1.0 / static_cast<double>(n));
    double sum = 0.0;
    for (double& v : lambda) sum += (v = std::exp(v - c));
    for (double& v : lambda) v /= sum;
    return lambda;
}

std::vector<double> mask_dead_weights(const std::vector<double>& weights, const std::vector<bool>& live) {
    const std::size_t n = live.size();
    // Mismatched or empty inputs give uniform weights, and all zeros when n is 0.
    if (weights.size() != n || n == 0) return std::vector<double>(n, n ? 1.0 / static_cast<double>(n) : 0.0);
    const auto alive = static_cast<std::size_t>(std::count(live.begin(), live.end(), true));
    if (alive == 0) return std::vector<double>(n, 1.0 / static_cast<double>(n));
    std::vector<double> out(n, 0.0);
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        if (live[i]) sum += (out[i] = weights[i]);
    for (std::size_t i = 0; i < n; ++i)
        if (live[i]) out[i] = std::isfinite(sum) && sum > 0.0 ? out[i] / sum : 1.0 / static_cast<double>(alive);
    return out;
}

std::expected<ParticleFilter, std::string> ParticleFilter::create(std::vector<bodies::Observation> observations,
                                                                  const bodies::Satellite& a_priori) {
    // The a-priori Cartesian state is required because the first forecast samples around it.
    if (!a_priori.cartesian_state) return std::unexpected(PARTICLE_NO_A_PRIORI_STATE);
    ParticleFilter f;
    f.a_priori = a_priori;
    f.observations = std::move(observations);
    return f;
}

std::expected<void, std::string> ParticleFilter::set_num_particles(std::uint64_t n) {
    if (n > MAX_PARTICLES) return std::unexpected(fmt::format("num_particles must be at most {}, got {}", MAX_PARTICLES, n));
    // A request of 0 or 1 is raised to 2, since update rejects clouds of fewer than two particles.
    num_particles = std::max<std::uint64_t>(n, 2);
    return {};
}

// Each call advances draw_counter, so every sampling step gets its own stream from the seed.
std::uint64_t ParticleFilter::open_stream() { return stream_seed(seed, draw_counter++); }

std::vector<Eigen::VectorXd> ParticleFilter::resample(const std::vector<Eigen::VectorXd>& cloud,
                                                      const std::vector<double>& cloud_weights, std::size_t count) {
    // The weighted mean and covariance of the cloud are passed to the resampler together with the
    // particles.
    const Eigen::VectorXd mean = weighted_mean(cloud, cloud_weights);
    const Eigen::MatrixXd c = weighted_covariance(cloud, cloud_weights, mean);
    return resample_particles(resampling_strategy, cloud, cloud_weights, c, count, epoch,
                              [this] { return open_stream(); });
}

std::expected<void, std::string> ParticleFilter::forecast(const time::ModifiedJulianDate& target) {
    if (!epoch && !a_priori.cartesian_state) return std::unexpected(PARTICLE_NO_A_PRIORI_STATE);
    const auto start = epoch ? *epoch : a_priori.cartesian_state->epoch;
    const auto dt = elapsed_seconds(start, target);
    if (!dt) return std::unexpected("forecast to MJD " + mjd_text(target) + ": " + dt.error());
    // The negated comparison also rejects a NaN span.
    if (!(std::abs(*dt) <= MAX_FORECAST_DAYS * 86400.0))
        return std::unexpected(fmt::format("epoch MJD {} is {} days from the filter's epoch MJD {}; the particle filter "
                                           "forecasts at most {} days at a time: advance in shorter steps",
                                           mjd_text(target), text::plain(*dt / 86400.0), mjd_text(start),
                                           text::plain(MAX_FORECAST_DAYS)));
    std::vector<Eigen::VectorXd> cloud;
    // With no cloud yet, particles are drawn around the a-priori state and flown straight to the
    // target. Without an a-priori covariance a fixed diagonal is used: 0.25 on the first three
    // entries and 2.5e-9 on the last three.
    if (!particles) {
        const auto& state = *a_priori.cartesian_state;
        auto x0 = state_vector_from_cartesian(state, false, false, 0.0, 0.0);
        if (!x0) return std::unexpected(x0.error());
        Eigen::MatrixXd p0;
        if (a_priori.covariance) {
            auto teme = a_priori.covariance->to_type(elements::CovarianceType::InertialTeme, state);
            if (!teme) return std::unexpected(teme.error());
            p0 = resize_square_matrix(teme->matrix, 6);
        } else {
            Eigen::VectorXd d(6);
            d << 0.25, 0.25, 0.25, 2.5e-9, 2.5e-9, 2.5e-9;
            p0 = d.asDiagonal();
        }
        const auto l0 = cholesky_with_eigen_floor(p0);
        if (!l0) return std::unexpected("a-priori covariance is not factorable into a Cholesky factor");
        const GaussianSamplingRequest request{*x0, lower(*l0), num_particles, open_stream()};
        auto drawn = propagate_gaussian_samples(a_priori, request, state.epoch, target, state.reference_frame);
        if (!drawn) return std::unexpected(drawn.error().message());
        cloud = std::move(*drawn);
        // A freshly drawn cloud starts with equal weights.
        weights.assign(cloud.size(), 1.0 / static_cast<double>(cloud.size()));
    } else {
        const auto flown = propagate_members(a_priori, *particles, start, target, false, false, "particle");
        std::vector<double> survivor_weights;
        std::optional<std::string> first_failure;
        for (std::size_t i = 0; i < flown.size(); ++i) {
            std::optional<std::string> failure;
            if (!flown[i]) {
                failure = flown[i].error();
            } else if (const double r = flown[i]->head<3>().norm(); !(r <= EARTH_HILL_RADIUS)) {
                failure = fmt::format(
                    "particle {}: geocentric radius {} km is beyond the Earth's Hill radius ({} km), outside the "
                    "regime the measurement model describes",
                    i, text::plain(r), text::plain(EARTH_HILL_RADIUS));
            }
            if (failure) {
                if (!first_failure) first_failure = failure;
                continue;
            }
            cloud.push_back(*flown[i]);
            // Survivors keep their old weight by original index; an index past the weight vector
            // counts as 1.
            survivor_weights.push_back(i < weights.size() ? weights[i] : 1.0);
        }
        if (cloud.empty()) return std::unexpected(first_failure ? *first_failure : "no particle could be propagated");
        // The cloud is restored to its previous size, so the particle count stays constant across
        // forecasts.
        if (cloud.size() < flown.size()) {
            // Lost particles are replaced from the survivors' kernel density.
            const auto count = flown.size();
            weights.assign(count, 1.0 / static_cast<double>(count));
            const auto normalized = normalize_weights(survivor_weights, survivor_weights.size());
            cloud = resample(cloud, normalized, count);
        }
    }
    // No process noise is added for a zero-length step. If Q cannot be factorised, the cloud is
    // kept without noise.
    if (std::abs(*dt) > 1e-9 && !cloud.empty()) {
        const auto d = cloud.front().size();
        const Eigen::MatrixXd q = process_noise.discrete_q(std::abs(*dt));
        if (q.rows() != d)
            return std::unexpected(
                fmt::format("process-noise dimension {} does not match the {}-element filter state", q.rows(), d));
        if (const auto lq = cholesky_with_eigen_floor(q)) {
            const GaussianSamplingRequest request{Eigen::VectorXd::Zero(d), lower(*lq), cloud.size(), open_stream()};
            const auto noise = draw_gaussian_samples(request);
            if (!noise) return std::unexpected(noise.error());
            for (std::size_t i = 0; i < cloud.size(); ++i) cloud[i] += (*noise)[i];
        }
    }
    // The cloud and epoch are only replaced once every step above has succeeded; an early error
    // leaves both as they were.
    particles = std::move(cloud);
    epoch = target;
    return {};
}

std::expected<bool, std::string> ParticleFilter::update(const bodies::Observation& observation) {
    if (!epoch) return std::unexpected("cloud has no epoch; forecast before updating");
    if (!particles || particles->empty()) return std::unexpected("cloud is empty; forecast before updating");
    if (particles->size() < 2) return std::unexpected("particle filter must have at least two particles");
    std::vector<Eigen::VectorXd> cloud = *particles;
    const std::size_t n = cloud.size();
    // Half the cloud size is the effective-sample-size floor for both tempering and the final
    // resampling.
    const double half = static_cast<double>(n) / 2.0;
    const auto measured = bodies::weighted_measurements(observation);
    const auto m = static_cast<Eigen::Index>(measured.values.size());
    Eigen::MatrixXd r = Eigen::MatrixXd::Zero(m, m);
    for (Eigen::Index j = 0; j < m; ++j) {
        const double w = measured.weights[static_cast<std::size_t>(j)];
        // Each channel's noise variance is its inverse weight times the squared noise scale. A
        // weight of 4 with scale 2 gives 1; a non-positive weight counts as variance 1 before
        // scaling.
        r(j, j) = (w > 0.0 ? 1.0 / w : 1.0) * measurement_noise_scale * measurement_noise_scale;
    }

    std::vector<Eigen::VectorXd> innovations;
    std::vector<bool> live;
    const auto innovate = [&]() -> std::expected<void, std::string> {
        // Dead particles keep a zero innovation, but their weight is masked to 0, so they add
        // nothing to the mean or spread.
        innovations.assign(n, Eigen::VectorXd::Zero(m));
        live.assign(n, true);
        std::optional<std::string> first;
        auto results = member_innovations(cloud, *epoch, observation, m, "particle");
        for (std::size_t i = 0; i < n; ++i) {
            if (results[i]) {
                innovations[i] = std::move(*results[i]);
            } else {
                live[i] = false;
                if (!first) first = results[i].error();
            }
        }
        // If every particle fails, the first failure is reported and weights are not touched.
        if (std::none_of(live.begin(), live.end(), [](bool b) { return b; })) return std::unexpected(*first);
        if (first) weights = mask_dead_weights(weights, live);
        return {};
    };
    if (auto ok = innovate(); !ok) return std::unexpected(ok.error());

    const Eigen::LDLT<Eigen::MatrixXd> noise(r);
    CloudInnovation evidence;
    double remaining = 1.0;
    // Each pass weighs part of the evidence; every pass after the first works on a resampled,
    // uniformly weighted cloud.
    for (int pass = 1; pass <= MAX_SPREAD_PASSES; ++pass) {
        const Eigen::VectorXd y_mean = weighted_mean(innovations, weights);
        Eigen::MatrixXd cyy = Eigen::MatrixXd::Zero(m, m);
        for (std::size_t i = 0; i < std::min(weights.size(), n); ++i)
            cyy += weights[i] * (innovations[i] - y_mean) * (innovations[i] - y_mean).transpose();
        cyy = symmetrize_matrix(cyy);
        const Eigen::MatrixXd s = cyy + r;
        const auto ls = cholesky_with_eigen_floor(s);
        if (!ls) {
            // After the first pass, the cloud has already been resampled and is stored, so the
            // observation's partial effect is kept.
            if (pass > 1) particles = cloud;
            return std::unexpected("Cholesky decomposition failed for innovation covariance");
        }
        const auto solve = [&](const Eigen::MatrixXd& b) {
            const Eigen::MatrixXd z = ls->triangularView<Eigen::Lower>().solve(b);
            return Eigen::MatrixXd(ls->transpose().triangularView<Eigen::Upper>().solve(z));
        };
        // Only the first pass's mean and spread enter the consistency history, because later
        // passes already reflect part of this observation.
        if (pass == 1) evidence = CloudInnovation{y_mean, cyy, r};
        if (pass == 1 && innovation_gate_chi_squared) {
            const double nis = y_mean.dot(solve(y_mean).col(0));
            // A rejected observation leaves particles unchanged; only the weights are renormalised
            // and the ID is recorded.
            if (!std::isfinite(nis) || nis > *innovation_gate_chi_squared) {
                weights = normalize_weights(weights, n);
                rejected_observation_ids.push_back(observation.id);
                return false;
            }
        }
        // Each particle is one hypothesis of the state, so its likelihood is that of the
        // measurement noise R alone; S (the cloud's spread plus R) only gates the mean innovation.
        std::vector<double> loglik(n);
        for (std::size_t i = 0; i < n; ++i)
            loglik[i] = live[i] ? -0.5 * innovations[i].dot(noise.solve(innovations[i]))
                                : -std::numeric_limits<double>::infinity();
        // Tempering: the largest part of the remaining evidence that keeps the effective sample
        // size at N/2 is weighed now, the rest after a resampling has refreshed the cloud where
        // the evidence points. The exponents add up to one, so the observation counts once.
        const auto ess_at = [&](double b) { return ess_of(tempered_weights(weights, loglik, weights.size(), b)); };
        double beta = remaining;
        // Bisection happens only when the full remainder would push the ESS below N/2 and the
        // current weights alone do not. The last pass always takes the whole remainder.
        if (pass < MAX_SPREAD_PASSES && ess_at(remaining) < half && !(ess_at(0.0) < half)) {
            double lo = 0.0, hi = remaining;
            for (int k = 0; k < TEMPERING_BISECTIONS; ++k) {
                const double mid = (lo + hi) / 2.0;
                (ess_at(mid) >= half ? lo : hi) = mid;
            }
            // lo is the largest exponent found that keeps ESS ≥ N/2. If no positive exponent
            // qualified, the tiny hi is used so that each pass still makes progress.
            beta = lo > 0.0 ? lo : hi;
        }
        weights = tempered_weights(weights, loglik, n, beta);
        // Example: remaining 1 and β = 0.3 leave 0.7 for the next pass, after a resample.
        remaining = beta < remaining ? remaining - beta : 0.0;
        // With no channels there is nothing to temper, so one pass is enough.
        if (m == 0 || !(remaining > 0.0)) break;
        cloud = resample(cloud, weights, n);
        weights.assign(n, 1.0 / static_cast<double>(n));
        if (auto ok = innovate(); !ok) {
            particles = cloud;
            return std::unexpected(ok.error());
        }
    }
    // A final resample restores a spread of distinct particles when the weights have become too
    // uneven.
    if (ess_of(weights) < half) {
        cloud = resample(cloud, weights, n);
        weights.assign(n, 1.0 / static_cast<double>(n));
    }
    accepted_observation_ids.push_back(observation.id);
    innovation_history.push_back(std::move(evidence));
    // Only the last CLOUD_CONSISTENCY_WINDOW records are kept, so the inflation tracks recent
    // behaviour.
    if (innovation_history.size() > CLOUD_CONSISTENCY_WINDOW) innovation_history.pop_front();
    particles = std::move(cloud);
    return true;
}

std::expected<bool, std::string> ParticleFilter::process_observation(const bodies::Observation& observation) {
    // The observation is converted to TEME first, so its epoch and channels match the TEME cloud.
    auto teme = observation.to_teme();
    if (!teme) return std::unexpected(teme.error().message());
    if (auto ok = forecast(teme->epoch()); !ok) return std::unexpected(ok.error());
    return update(*teme);
}

std::expected<bodies::Satellite, std::string> ParticleFilter::solve() {
    auto normalized = normalize_observations(observations);
    if (!normalized) return std::unexpected(normalized.error());
    if (normalized->empty()) return std::unexpected("no observations to process");
    // All run state is cleared and the draw counter restarted, so each solve opens its streams
    // from the same counter sequence.
    particles.reset();
    weights.clear();
    epoch.reset();
    draw_counter = 0;
    accepted_observation_ids.clear();
    rejected_observation_ids.clear();
    innovation_history.clear();
    for (const auto& o : *normalized) {
        parallel::checkpoint();
        if (auto ok = forecast(o.epoch()); !ok) return std::unexpected(ok.error());
        if (auto ok = update(o); !ok) return std::unexpected(ok.error());
    }
    // The stored observations are replaced with the normalised list only after every observation
    // has been processed.
    observations = std::move(*normalized);
    warn_when_over_confident();
    return current_estimate();
}

void ParticleFilter::warn_when_over_confident() const {
    const auto nis = recent_normalized_nis_mean();
    const double channels = judged(innovation_history).second;
    if (!nis || channels == 0.0) return;
    // The upper 0.1 % point of the mean NIS/m of a cloud whose covariance is right.
    const double bound = math::chi_square_wilson_hilferty(channels, NORMAL_UPPER_0_1_PERCENT) / channels;
    if (*nis > bound)
        TARVELO_WARN(LOG_TARGET,
                     "particle filter: the cloud is over-confident: the mean NIS/m of its last {} innovations is {}, "
                     "beyond {} (the chi-squared upper 0.1 % point); its covariance is returned scaled by {}",
                     innovation_history.size(), text::plain(*nis), text::plain(bound),
                     text::plain(cloud_covariance_inflation(innovation_history)));
}

std::expected<bodies::Satellite, std::string> ParticleFilter::current_estimate() const {
    if (!epoch || !particles) return std::unexpected(PARTICLE_NOT_RUN);
    const Eigen::VectorXd mean = weighted_mean(*particles, weights);
    auto satellite = satellite_with_state_vector(mean, *epoch, a_priori, false, false);
    if (!satellite) return std::unexpected(satellite.error());
    // The returned covariance is already scaled by the inflation factor.
    satellite->covariance = elements::CovarianceMatrix{*covariance(), elements::CovarianceType::InertialTeme};
    return satellite;
}

std::expected<Eigen::MatrixXd, std::string> ParticleFilter::covariance() const {
    if (!particles) return std::unexpected(PARTICLE_NOT_RUN);
    // A cloud that has shrunk onto too few distinct particles claims less spread than its
    // innovations show; its covariance is scaled until they are consistent with it.
    return cloud_covariance_inflation(innovation_history) *
           weighted_covariance(*particles, weights, weighted_mean(*particles, weights));
}

std::optional<double> ParticleFilter::recent_normalized_nis_mean() const {
    // Example: two judged records of 3 channels each with NIS 3 and 9 give 12 / 6 = 2.
    const auto [records, channels] = judged(innovation_history);
    if (records.empty()) return std::nullopt;
    double sum = 0.0;
    for (const auto* record : records) sum += inflated_nis(*record, 1.0);
    return sum / channels;
}

std::optional<double> ParticleFilter::effective_sample_size() const {
    // Before the first forecast, or after a solve reset, there are no weights to measure.
    if (weights.empty()) return std::nullopt;
    return ess_of(weights);
}

}  // namespace tarvelo::estimation
