/*
 * Implements the bookkeeping the extended and unscented filters share around their own predict and
 * update. KalmanFilterCore::step seeds the estimate with seed_filter_state when there is none,
 * predicts, updates, and hands the record to finish_step. finish_step stores the posterior and the
 * record, then feeds the per-dimension NIS to the adaptive process-noise scale and to the gate
 * escalation. The escalation keeps a window of rejections and, when a full window is mostly
 * rejections, inflates the covariance, with a limited number of rungs per episode. solve clears
 * the run with reset_run. Free helpers check finiteness, format epochs, resize covariances and
 * bring Cartesian-space updates back to elements.
 */
#include "estimation/filters/kalman_common.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <Eigen/LU>
#include <fmt/format.h>

#include "common/float_text.hpp"
#include "elements/covariance_matrix.hpp"
#include "elements/keplerian_type.hpp"
#include "eop/time_conversion.hpp"
#include "estimation/filters/filter_state_vector.hpp"

namespace tarvelo::estimation {
namespace {

// Drops the oldest entries until at most capacity remain.
template <typename T>
void trim_front(std::deque<T>& queue, std::size_t capacity) {
    while (queue.size() > capacity) queue.pop_front();
}

// isfinite excludes NaN and infinity before the range test.
bool in_range(double value, double high) { return std::isfinite(value) && value >= 0.0 && value <= high; }

}  // namespace

FilterStepResult FilterStepResult::skipped(std::string observation_id, const FilterState& predicted,
                                           std::string reason) {
    FilterStepResult r;
    r.observation_id = std::move(observation_id);
    r.pre_fit_state = predicted;
    // The post-fit state equals the prediction, so the filter carries on from the predicted state.
    r.post_fit_state = predicted;
    r.innovation = Eigen::VectorXd(0);
    r.innovation_covariance = Eigen::MatrixXd(0, 0);
    r.kalman_gain = Eigen::MatrixXd(0, 0);
    const auto n = predicted.state_vector.size();
    // step overwrites this cross covariance with the prediction's own or with an n×n zero.
    r.cross_covariance = Eigen::MatrixXd::Zero(n, n);
    // A NaN NIS is ignored by the NIS mean and by the process-noise adaptation.
    r.innovation_chi_squared = std::nan("");
    r.accepted = false;
    r.reason = std::move(reason);
    return r;
}

InnovationGateEscalation InnovationGateEscalation::for_short_arc(std::uint64_t n_observations) {
    InnovationGateEscalation e;
    // Integer quarter of the arc, clamped to [4, 40]: 100 observations give 25, 8 give 4 and 400
    // give 40.
    e.window = std::min(std::max(n_observations / 4, MIN_USEFUL_WINDOW), InnovationGateEscalation{}.window);
    return e;
}

bool inflation_stays_plausible(const Eigen::MatrixXd& p, double factor) {
    if (p.rows() < 6 || p.cols() < 6 || !std::isfinite(factor) || factor < 1.0) return false;
    // Physical ceilings: a sigma of 1e4 km, an eccentricity or inclination-vector sigma of 0.5,
    // and a mean-longitude sigma of π.
    if (!in_range(factor * p(0, 0), 1e8)) return false;
    // Indices 1-4 are af, ag, chi and psi, each capped at a variance of 0.25 (sigma 0.5).
    for (int i = 1; i <= 4; ++i)
        if (!in_range(factor * p(i, i), 0.25)) return false;
    return in_range(factor * p(5, 5), std::numbers::pi * std::numbers::pi);
}

Eigen::MatrixXd resize_square_matrix(const Eigen::MatrixXd& matrix, Eigen::Index k) {
    // For example a 6×6 prior resized to 7×7 gains a zero row and column, which
    // seed_parameter_variances can then fill.
    if (matrix.rows() == k && matrix.cols() == k) return matrix;
    Eigen::MatrixXd out = Eigen::MatrixXd::Zero(k, k);
    const auto r = std::min(k, matrix.rows());
    const auto c = std::min(k, matrix.cols());
    out.topLeftCorner(r, c) = matrix.topLeftCorner(r, c);
    return out;
}

std::string mjd_text(const time::ModifiedJulianDate& epoch) {
    // 8.64e13 is the number of nanoseconds in a day; for example 60000 days and 4.32e13 ns print
    // as 60000.500000.
    return fmt::format("{:.6f}", static_cast<double>(epoch.days) + static_cast<double>(epoch.nanoseconds) / 8.64e13);
}

std::expected<void, std::string> check_vector_finite(const std::string& label, const Eigen::VectorXd& vector,
                                                     const time::ModifiedJulianDate& epoch) {
    if (vector.allFinite()) return {};
    return std::unexpected(label + " is non-finite (NaN or infinity) at MJD " + mjd_text(epoch));
}

std::expected<void, std::string> check_matrix_finite(const std::string& label, const Eigen::MatrixXd& matrix,
                                                     const time::ModifiedJulianDate& epoch) {
    if (matrix.allFinite()) return {};
    return std::unexpected(label + " is non-finite (NaN or infinity) at MJD " + mjd_text(epoch));
}

std::expected<KalmanFilterCore, std::string> KalmanFilterCore::create(std::vector<bodies::Observation> observations,
                                                                      const bodies::Satellite& a_priori) {
    // Checked here so that seeding can rely on a Cartesian state.
    if (!a_priori.cartesian_state)
        return std::unexpected("a_priori must have a cartesian_state to initialize the Kalman filter");
    KalmanFilterCore core;
    core.a_priori = a_priori;
    core.observations = std::move(observations);
    return core;
}

void KalmanFilterCore::set_innovation_gate_escalation(std::optional<InnovationGateEscalation> escalation) {
    if (escalation) {
        auto& e = *escalation;
        // A NaN or non-positive trigger falls back to 0.8, a NaN factor becomes 1, and the window
        // and rung cap are at least 1.
        e.window = std::max<std::uint64_t>(e.window, 1);
        e.trigger_fraction = e.trigger_fraction > 0.0 ? std::min(e.trigger_fraction, 1.0) : 0.8;
        e.inflation_factor = std::isnan(e.inflation_factor) ? 1.0 : std::max(e.inflation_factor, 1.0);
        e.maximum_rungs = std::max<std::uint64_t>(e.maximum_rungs, 1);
    }
    innovation_gate_escalation = escalation;
    // Rejections counted under the previous settings must not trigger the new escalation.
    rejection_window.clear();
    episode_rungs = 0;
}

void KalmanFilterCore::set_consistency_window(std::uint64_t value) {
    consistency_window = std::max<std::uint64_t>(value, 1);
    // A smaller window drops the oldest history at once.
    trim_front(consistency_history, consistency_window);
}

void KalmanFilterCore::set_adaptive_process_noise(bool on) {
    adaptive_process_noise = on;
    // The scale and samples restart whether adaptation is switched on or off; only switching it on
    // resets the measurement-noise scale.
    process_noise_scale = 1.0;
    adaptive_window_samples.clear();
    if (on) measurement_noise_scale = 1.0;
}

std::expected<void, std::string> KalmanFilterCore::set_adaptive_process_noise_parameters(std::uint64_t window_length,
                                                                                         double min_scale,
                                                                                         double max_scale,
                                                                                         double ewma_exponent) {
    // NaN bounds are tested apart because a comparison with NaN is false and would pass the
    // ordering check below.
    if (std::isnan(min_scale)) return std::unexpected("scale_min must not be NaN");
    if (std::isnan(max_scale)) return std::unexpected("scale_max must not be NaN");
    if (min_scale > max_scale)
        return std::unexpected("scale_min must not exceed scale_max, got scale_min " + text::plain(min_scale) +
                               " and scale_max " + text::plain(max_scale));
    window = std::max<std::uint64_t>(window_length, 1);
    scale_min = min_scale;
    scale_max = max_scale;
    ewma = ewma_exponent;
    return {};
}

std::optional<double> KalmanFilterCore::recent_normalized_nis_mean() const {
    double sum = 0.0;
    std::size_t count = 0;
    // Skipped steps carry NaN and are left out of both the sum and the count.
    for (const auto& [x, accepted] : consistency_history)
        if (std::isfinite(x)) {
            sum += x;
            ++count;
        }
    if (count == 0) return std::nullopt;
    return sum / static_cast<double>(count);
}

std::optional<double> KalmanFilterCore::recent_rejection_fraction() const {
    if (consistency_history.empty()) return std::nullopt;
    const auto rejected = std::count_if(consistency_history.begin(), consistency_history.end(),
                                        [](const auto& entry) { return !entry.second; });
    return static_cast<double>(rejected) / static_cast<double>(consistency_history.size());
}

void KalmanFilterCore::adapt_process_noise(double x) {
    // Negative and non-finite samples are dropped before they reach the window.
    if (!adaptive_process_noise || !std::isfinite(x) || x < 0.0) return;
    adaptive_window_samples.push_back(x);
    trim_front(adaptive_window_samples, window);
    // Nothing changes until the window is full; after that every accepted sample moves the scale
    // again.
    if (adaptive_window_samples.size() < window) return;
    double sum = 0.0;
    for (const double s : adaptive_window_samples) sum += s;
    const double mean = sum / static_cast<double>(window);
    if (!std::isfinite(mean) || mean <= 0.0) return;
    // Multiplicative nudge: a mean NIS/m of 4 with ewma 0.1 multiplies the scale by 4^0.1 ≈ 1.149,
    // and a mean below 1 shrinks it, within [scale_min, scale_max].
    process_noise_scale = std::clamp(process_noise_scale * std::pow(mean, ewma), scale_min, scale_max);
}

void KalmanFilterCore::evaluate_gate_escalation(bool accepted, double nis_per_dimension) {
    // The consistency history records every step, even without a gate or escalation.
    consistency_history.emplace_back(nis_per_dimension, accepted);
    trim_front(consistency_history, std::max<std::uint64_t>(consistency_window, 1));
    if (!innovation_gate_escalation || !innovation_gate_chi_squared) return;
    const auto& e = *innovation_gate_escalation;
    const std::uint64_t w = std::max<std::uint64_t>(e.window, 1);
    // The clamps are repeated here because the fields can be assigned directly, bypassing the
    // setter.
    const double trigger = e.trigger_fraction > 0.0 ? std::min(e.trigger_fraction, 1.0) : 0.8;
    const std::uint64_t rungs = std::max<std::uint64_t>(e.maximum_rungs, 1);
    rejection_window.push_back(!accepted);
    trim_front(rejection_window, w);
    if (rejection_window.size() < w) return;
    const auto rejected = std::count(rejection_window.begin(), rejection_window.end(), true);
    // For example 33 rejections in a window of 40 give 0.825, which exceeds the default trigger of
    // 0.8.
    const double ratio = static_cast<double>(rejected) / static_cast<double>(w);
    if (ratio > trigger) {
        const double factor = std::isnan(e.inflation_factor) ? 1.0 : std::max(e.inflation_factor, 1.0);
        // With guard_inflation set, an inflation that would leave a physical range is refused.
        const bool fire = episode_rungs < rungs && state &&
                          (!guard_inflation || inflation_stays_plausible(state->covariance, factor));
        // The window is cleared whether or not inflation happens, so the next decision needs a
        // full fresh window.
        rejection_window.clear();
        if (!fire || !inflate_filter_covariance(factor)) return;
        ++episode_rungs;
        ++escalation_rung_count;
    } else if (ratio < 0.5) {
        episode_rungs = 0;
    }
}

bool KalmanFilterCore::inflate_filter_covariance(double factor) {
    if (!state) return false;
    // A product that overflows is a covariance no later step can factor: keep the current one.
    const Eigen::MatrixXd inflated = state->covariance * factor;
    if (!inflated.allFinite()) return false;
    state->covariance = inflated;
    // The latest step's record mirrors the inflation, so the history shows the covariance the next
    // predict starts from.
    if (!steps.empty()) steps.back().post_fit_state.covariance = state->covariance;
    return true;
}

std::expected<double, std::string> elapsed_seconds(const time::ModifiedJulianDate& from,
                                                   const time::ModifiedJulianDate& to) {
    // eop::elapsed takes the later epoch first, giving to minus from.
    const auto span = eop::elapsed(to, from);
    if (!span) return std::unexpected(span.error().message());
    return span->in_seconds();
}

std::expected<FilterState, std::string> seed_filter_state(const KalmanFilterCore& core) {
    const auto& sat = core.a_priori;
    // Checked again because a_priori is a public member that can change after create.
    if (!sat.cartesian_state) return std::unexpected("a_priori must have a cartesian_state to initialize the Kalman filter");
    const auto epoch = sat.cartesian_state->epoch;
    const double mu = elements::EGM96_EARTH_MU;
    auto cartesian = state_vector_from_cartesian(*sat.cartesian_state, core.estimate_drag, core.estimate_srp,
                                                 sat.drag_coefficient, sat.srp_coefficient);
    if (!cartesian) return std::unexpected(cartesian.error());
    auto x = cartesian_vector_to_equinoctial(*cartesian, epoch, mu);
    if (!x) return std::unexpected("filter initialization: seed state has no equinoctial form: " + x.error());
    elements::CovarianceMatrix prior{};
    if (sat.covariance) {
        prior = *sat.covariance;
    } else {
        Eigen::VectorXd d(6);
        // These variances correspond to 0.5 km and 5e-5 km/s sigmas.
        d << 0.25, 0.25, 0.25, 2.5e-9, 2.5e-9, 2.5e-9;  // 0.5 km and 5e-5 km/s sigmas
        prior = {Eigen::MatrixXd(d.asDiagonal()), elements::CovarianceType::InertialTeme};
    }
    const auto covariance_failure = [](const std::string& text) {
        return std::unexpected("filter initialization: seed covariance has no equinoctial form: " + text);
    };
    // The reference is regularised so that the conversion to equinoctial does not meet a singular
    // Jacobian at circular or equatorial orbits.
    const auto reference = regularized_reference_state(cartesian_state_from_vector(*cartesian, epoch), mu);
    if (!reference) return covariance_failure(reference.error());
    // Whatever type the prior has, it goes through TEME first and then to equinoctial at the same
    // reference orbit.
    const auto inertial = prior.to_type(elements::CovarianceType::InertialTeme, *reference);
    if (!inertial) return covariance_failure(inertial.error());
    const auto equinoctial = inertial->to_type(elements::CovarianceType::Equinoctial, *reference);
    if (!equinoctial) return covariance_failure(equinoctial.error());
    // The overlapping block is kept and any new parameter rows start at zero.
    Eigen::MatrixXd p = resize_square_matrix(equinoctial->matrix, x->size());
    seed_parameter_variances(p, *x, core.estimate_drag, core.estimate_srp);
    // Checked after seeding the parameter variances, so non-finite values from any earlier step
    // are caught.
    if (auto ok = check_vector_finite("filter initialization: seed state", *x, epoch); !ok)
        return std::unexpected(ok.error());
    if (auto ok = check_matrix_finite("filter initialization: seed covariance", p, epoch); !ok)
        return std::unexpected(ok.error());
    return FilterState{epoch, std::move(*x), std::move(p)};
}

std::expected<void, std::string> check_process_noise_dimension(const KalmanFilterCore& core, Eigen::Index n) {
    const auto d = core.process_noise.dimension();
    if (static_cast<Eigen::Index>(d) == n) return {};
    return std::unexpected(fmt::format(
        "process-noise dimension {} does not match the {}-element filter state (estimate_drag={}, estimate_srp={}); "
        "call set_process_noise with a matching ProcessNoise (e.g. ProcessNoise::default_cartesian_with_drag for a "
        "7-element state)",
        d, n, core.estimate_drag, core.estimate_srp));
}

std::vector<std::string> KalmanFilterCore::rejected_observation_ids() const {
    std::vector<std::string> ids;
    for (const auto& s : steps)
        if (!s.accepted) ids.push_back(s.observation_id);
    return ids;
}

bool KalmanFilterCore::finish_step(const bodies::Observation& observation, FilterStepResult record) {
    const auto m = record.innovation.size();
    // Per-dimension NIS: a chi-squared of 6 over 2 channels gives 3; a skipped step with no
    // innovation gives NaN.
    const double x = m == 0 ? std::nan("") : record.innovation_chi_squared / static_cast<double>(m);
    const bool accepted = record.accepted;
    // The state takes the posterior before the bookkeeping, so an inflation triggered below acts
    // on this step's posterior and on the record pushed just before.
    state = record.post_fit_state;
    maneuver_monitor.update(observation, record.innovation, record.innovation_covariance);
    steps.push_back(std::move(record));
    // Only accepted updates feed the process-noise adaptation; every step feeds the escalation.
    if (accepted) adapt_process_noise(x);
    evaluate_gate_escalation(accepted, x);
    return accepted;
}

// Settings, the process-noise scale and the adaptive samples survive a reset.
void KalmanFilterCore::reset_run() {
    steps.clear();
    state.reset();
    rejection_window.clear();
    consistency_history.clear();
    episode_rungs = 0;
    escalation_rung_count = 0;
    maneuver_monitor.reset();
}

std::expected<FilterState, std::string> cartesian_update_in_elements(const Eigen::VectorXd& c,
                                                                   const Eigen::MatrixXd& pc,
                                                                   const time::ModifiedJulianDate& epoch) {
    auto x = cartesian_vector_to_equinoctial(c, epoch, elements::EGM96_EARTH_MU);
    if (!x) return std::unexpected(x.error());
    // The converted state is kept within the valid elliptic range before the covariance is mapped.
    regularize_equinoctial_state(*x);
    // The Jacobian is taken at the regularised reference of the Cartesian state, not at the
    // converted elements.
    const auto j = element_jacobian(cartesian_state_from_vector(c, epoch));
    if (!j) return std::unexpected(j.error());
    // Full-pivot LU detects a rank-deficient Jacobian before inverse is taken.
    const Eigen::FullPivLU<Eigen::Matrix<double, 6, 6>> lu(*j);
    if (!lu.isInvertible()) return std::unexpected("equinoctial Jacobian is not invertible at the updated state");
    // B is the identity except for its top-left 6×6 block, so parameter rows and columns pass
    // through B·Pc·Bᵀ unchanged.
    Eigen::MatrixXd back = Eigen::MatrixXd::Identity(pc.rows(), pc.cols());
    back.topLeftCorner<6, 6>() = lu.inverse();
    return FilterState{epoch, std::move(*x), back * pc * back.transpose()};
}

}  // namespace tarvelo::estimation
