/*
 * Runs the extended Kalman filter over equinoctial elements. predict converts the prior elements
 * to Cartesian TEME, rebuilds a satellite from the a-priori seed, propagates it with that
 * satellite's propagator and converts back, while the covariance goes through a two-body
 * transition plus mapped process noise. update linearises the measurement in Cartesian
 * coordinates, chains it into elements and hands the algebra to extended_update. That function
 * gates on the NIS and applies the Joseph form. step and solve hand predict and update to
 * KalmanFilterCore, and current_estimate turns a filter state back into a satellite with an
 * inertial TEME covariance.
 */
#include "estimation/filters/extended_kalman_filter.hpp"

#include <cmath>
#include <numbers>

#include <Eigen/Cholesky>
#include <Eigen/LU>

#include "bodies/sensor/measurement_channels.hpp"
#include "bodies/sensor/measurement_partials.hpp"
#include "elements/covariance_matrix.hpp"
#include "elements/equinoctial_jacobian.hpp"
#include "elements/keplerian_type.hpp"
#include "estimation/filters/covariance_repair.hpp"
#include "estimation/filters/filter_state_vector.hpp"

namespace tarvelo::estimation {
namespace {

// Below this the two epochs are one: no propagation, only the interval's process noise.
constexpr double SAME_EPOCH_SECONDS = 1e-6;


}  // namespace

// The only off-diagonal entry couples mean longitude to semi-major axis, so every other element
// and any parameter axis passes through unchanged.
Eigen::MatrixXd equinoctial_two_body_stm(Eigen::Index n, double a, double dt) {
    Eigen::MatrixXd phi = Eigen::MatrixXd::Identity(n, n);
    // sqrt(μ/a³) is the mean motion n, and dn/da = -1.5·n/a. dt is signed here, so a backward
    // prediction flips the sign of this entry; for a fixed a the entry grows linearly with |dt|.
    phi(5, 0) = -1.5 * std::sqrt(elements::EGM96_EARTH_MU / (a * a * a)) / a * dt;
    return phi;
}

std::expected<Eigen::MatrixXd, std::string> extended_process_noise(const KalmanFilterCore& core, const FilterState& at,
                                                                   double step_seconds) {
    Eigen::MatrixXd q = core.process_noise.discrete_q(step_seconds) * core.process_noise_scale;
    // A diagonal model already holds element-space noise and needs no mapping.
    if (core.process_noise.layout == ProcessNoise::Layout::Diagonal) return q;
    // A coupled Cartesian model needs the element Jacobian at the current orbit, so the prior
    // elements are converted to Cartesian first.
    const auto cartesian = equinoctial_vector_to_cartesian(at.state_vector, at.epoch, elements::EGM96_EARTH_MU);
    if (!cartesian) return std::unexpected(cartesian.error());
    const auto j = element_jacobian(cartesian_state_from_vector(*cartesian, at.epoch));
    if (!j) return std::unexpected(j.error());
    // A singular Jacobian returns an error instead of producing a meaningless mapped noise.
    const Eigen::FullPivLU<Eigen::Matrix<double, 6, 6>> lu(*j);
    if (!lu.isInvertible()) return std::unexpected("equinoctial Jacobian is not invertible for process-noise mapping");
    // m is block-diagonal, with the inverse Jacobian over the six orbit axes and identity over the
    // parameter axes. The congruence m q mᵀ keeps the result symmetric.
    Eigen::MatrixXd m = Eigen::MatrixXd::Identity(q.rows(), q.cols());
    m.topLeftCorner<6, 6>() = lu.inverse();
    return m * q * m.transpose();
}

std::expected<ExtendedKalmanFilter, std::string> ExtendedKalmanFilter::create(
    std::vector<bodies::Observation> observations, const bodies::Satellite& a_priori) {
    auto core = KalmanFilterCore::create(std::move(observations), a_priori);
    if (!core) return std::unexpected(core.error());
    ExtendedKalmanFilter filter{std::move(*core)};
    filter.core.guard_inflation = true;
    return filter;
}

std::expected<Prediction, std::string> ExtendedKalmanFilter::predict(const FilterState& prior,
                                                                     const time::ModifiedJulianDate& target) const {
    const auto n = prior.state_vector.size();
    // dt keeps its sign and feeds the transition matrix; its error is prefixed with the target
    // MJD.
    const auto dt = elapsed_seconds(prior.epoch, target);
    if (!dt) return std::unexpected("predict to MJD " + mjd_text(target) + ": " + dt.error());
    if (auto ok = check_process_noise_dimension(core, n); !ok) return std::unexpected(ok.error());
    // Noise is built from |dt|, so a backward step still grows the covariance.
    const auto q = extended_process_noise(core, prior, std::abs(*dt));
    if (!q) return std::unexpected(q.error());
    // Within SAME_EPOCH_SECONDS the state is kept, but the epoch becomes the target and the
    // covariance still gains that interval's q.
    if (std::abs(*dt) < SAME_EPOCH_SECONDS) return Prediction{{target, prior.state_vector, prior.covariance + *q}, {}};
    const auto cartesian = equinoctial_vector_to_cartesian(prior.state_vector, prior.epoch, elements::EGM96_EARTH_MU);
    if (!cartesian) return std::unexpected(cartesian.error());
    auto satellite =
        satellite_with_state_vector(*cartesian, prior.epoch, core.a_priori, core.estimate_drag, core.estimate_srp);
    if (!satellite) return std::unexpected(satellite.error());
    const auto propagated = propagate_state_vector(*satellite, target, core.estimate_drag, core.estimate_srp);
    if (!propagated) return std::unexpected(propagated.error());
    auto x = cartesian_vector_to_equinoctial(*propagated, target, elements::EGM96_EARTH_MU);
    if (!x) return std::unexpected(x.error());
    // The propagated elements are regularised before they become the predicted state.
    regularize_equinoctial_state(*x);
    // The transition matrix uses the prior's semi-major axis, not the propagated one.
    return extended_prediction(prior, target, std::move(*x), equinoctial_two_body_stm(n, prior.state_vector[0], *dt),
                               *q);
}

Prediction extended_prediction(const FilterState& prior, const time::ModifiedJulianDate& target,
                               Eigen::VectorXd propagated, const Eigen::MatrixXd& phi, const Eigen::MatrixXd& q) {
    return Prediction{{target, std::move(propagated), phi * prior.covariance * phi.transpose() + q}, {}};
}

std::expected<LinearisedMeasurement, std::string> linearise_measurement(const bodies::Observation& observation,
                                                                        const Eigen::VectorXd& c,
                                                                        const time::ModifiedJulianDate& epoch,
                                                                        bool analytic, const Eigen::VectorXd& steps) {
    const auto n = c.size();
    const auto base = bodies::measurement_partials(observation, cartesian_state_from_vector(c, epoch), analytic);
    if (!base) return std::unexpected(base.error().message());
    const auto m = static_cast<Eigen::Index>(base->values.size());
    LinearisedMeasurement out{Eigen::Map<const Eigen::VectorXd>(base->values.data(), m), Eigen::MatrixXd::Zero(m, n)};
    const bool ra = has_right_ascension(observation);
    // The measurement is instantaneous: the parameter columns stay zero in the analytic mode.
    if (analytic) {
        out.cartesian_jacobian.leftCols<6>() = *base->jacobian;
        return out;
    }
    // Forward differences perturb every column, parameters included, by steps[j].
    for (Eigen::Index j = 0; j < n; ++j) {
        Eigen::VectorXd shifted = c;
        shifted[j] += steps[j];
        // Only the values are needed here, so the shifted states are evaluated without analytic
        // partials.
        const auto h = bodies::measurement_partials(observation, cartesian_state_from_vector(shifted, epoch), false);
        if (!h) return std::unexpected(h.error().message());
        for (Eigen::Index i = 0; i < m; ++i) {
            double d = h->values[static_cast<std::size_t>(i)] - out.predicted[i];
            // The right-ascension difference is wrapped so that a shift across the 0/2π seam gives
            // a small slope rather than one near ±2π/steps[j].
            if (ra && i == 0) d = wrap_signed_angle(d);
            out.cartesian_jacobian(i, j) = d / steps[j];
        }
    }
    return out;
}

std::expected<FilterStepResult, std::string> ExtendedKalmanFilter::update(const FilterState& predicted,
                                                                          const bodies::Observation& observation) const {
    const auto& x = predicted.state_vector;
    const auto n = x.size();
    const auto c = equinoctial_vector_to_cartesian(x, predicted.epoch, elements::EGM96_EARTH_MU);
    if (!c) return std::unexpected(c.error());
    // The drag parameter sits at index 6 and the SRP parameter at the last index; each is passed
    // only when it is estimated.
    const auto steps = finite_difference_steps(core.estimate_drag, core.estimate_srp,
                                               core.estimate_drag ? std::optional(x[6]) : std::nullopt,
                                               core.estimate_srp ? std::optional(x[n - 1]) : std::nullopt);
    const auto lin = linearise_measurement(observation, *c, predicted.epoch, analytic_jacobian, steps);
    if (!lin) return std::unexpected(lin.error());
    const auto j = element_jacobian(cartesian_state_from_vector(*c, predicted.epoch));
    if (!j) return std::unexpected(j.error());
    Eigen::MatrixXd t = Eigen::MatrixXd::Identity(n, n);
    t.topLeftCorner<6, 6>() = *j;
    // Chain rule: t holds the element Jacobian over the orbit axes, so H_c·t is the measurement
    // Jacobian with respect to the equinoctial state.
    const Eigen::MatrixXd h = lin->cartesian_jacobian * t;

    const auto measured = bodies::weighted_measurements(observation);
    const auto m = static_cast<Eigen::Index>(measured.values.size());
    // With adaptive process noise the measurement noise scale is ignored.
    const double s = core.adaptive_process_noise ? 1.0 : core.measurement_noise_scale;
    Eigen::MatrixXd r = Eigen::MatrixXd::Zero(m, m);
    for (Eigen::Index i = 0; i < m; ++i) {
        const double w = measured.weights[static_cast<std::size_t>(i)];
        // R is diagonal with variance s²/w. For example, w = 4 and s = 2 give 1. A non-positive
        // weight falls back to variance s².
        r(i, i) = (w > 0.0 ? 1.0 / w : 1.0) * s * s;
    }
    Eigen::VectorXd y = Eigen::Map<const Eigen::VectorXd>(measured.values.data(), m) - lin->predicted;
    // Only the first channel, when it is right ascension, is wrapped into a signed angle.
    if (has_right_ascension(observation)) y[0] = wrap_signed_angle(y[0]);
    // The element-space update runs first. A rejection or a state that is not straighter in
    // Cartesian returns its result as it is.
    auto record = extended_update(predicted, h, y, r, core.innovation_gate_chi_squared);
    if (!record) return record;
    // extended_update leaves the id empty, so it is filled in here.
    record->observation_id = observation.id;
    if (!record->accepted ||
        !straighter_in_cartesian(x, predicted.covariance,
                                 position_resolution(observation, *c, predicted.epoch, r)))
        return record;
    // The update moves the state along a straight line. In elements that line is curved in
    // space: a GEO prior of 2 m/s spans tens of km of semi-major axis, where the curvature of the
    // position in the elements reaches tens of metres, more than a radar's range noise, and a
    // precise range update then lands off the measured range. In Cartesian coordinates the
    // measurement is linear to millimetres over such a prior, so there the same update is
    // applied and the updated state converted back exactly; the covariance maps through the
    // element Jacobians before and after.
    const Eigen::MatrixXd pc = t * predicted.covariance * t.transpose();
    // S from the element update is reused. Since Pc = t P tᵀ and H = H_c t, H P Hᵀ equals H_c Pc
    // H_cᵀ, so the innovation covariance is the same in both frames.
    const auto lc = cholesky_with_eigen_floor(record->innovation_covariance);
    if (!lc) return std::unexpected("Cholesky decomposition failed for innovation covariance");
    const Eigen::MatrixXd hp = lin->cartesian_jacobian * pc;
    // Two triangular solves give S⁻¹ H_c Pc; its transpose is the Cartesian gain Pc H_cᵀ S⁻¹,
    // because Pc and S are symmetric.
    const Eigen::MatrixXd gain =
        lc->transpose().triangularView<Eigen::Upper>().solve(Eigen::MatrixXd(lc->triangularView<Eigen::Lower>().solve(hp))).transpose();
    const Eigen::VectorXd updated_cartesian = *c + gain * y;
    const Eigen::MatrixXd a = Eigen::MatrixXd::Identity(n, n) - gain * lin->cartesian_jacobian;
    // This is the Joseph form in Cartesian coordinates. Only the post-fit state is replaced; the
    // NIS, acceptance and element gain stay from the element update.
    const Eigen::MatrixXd updated_pc = a * pc * a.transpose() + gain * r * gain.transpose();
    auto updated = cartesian_update_in_elements(updated_cartesian, updated_pc, predicted.epoch);
    if (!updated) return std::unexpected(updated.error());
    record->post_fit_state = std::move(*updated);
    return record;
}

std::expected<FilterStepResult, std::string> extended_update(const FilterState& predicted, const Eigen::MatrixXd& h,
                                                             const Eigen::VectorXd& y, const Eigen::MatrixXd& r,
                                                             std::optional<double> gate) {
    const auto& x = predicted.state_vector;
    const auto& p = predicted.covariance;
    const auto n = x.size();
    // A NaN measurement would pass an absent gate and turn the estimate into NaN.
    if (auto ok = check_vector_finite("update: innovation", y, predicted.epoch); !ok) return std::unexpected(ok.error());
    // The innovation covariance is factored once with an eigenvalue floor, and that factor serves
    // both the gain and the NIS.
    const Eigen::MatrixXd innovation_covariance = h * p * h.transpose() + r;
    const auto lc = cholesky_with_eigen_floor(innovation_covariance);
    if (!lc) return std::unexpected("Cholesky decomposition failed for innovation covariance");
    // Solves S·X = b by a forward solve with L and a back solve with Lᵀ.
    const auto solve = [&](const Eigen::MatrixXd& b) {
        const Eigen::MatrixXd z = lc->triangularView<Eigen::Lower>().solve(b);
        return Eigen::MatrixXd(lc->transpose().triangularView<Eigen::Upper>().solve(z));
    };
    // Because P and S are symmetric, (S⁻¹ H P)ᵀ equals P Hᵀ S⁻¹.
    const Eigen::MatrixXd gain = solve(h * p).transpose();
    const double nis = y.dot(solve(y).col(0));
    // With no gate every finite update is accepted. With a gate, a NaN or infinite NIS is
    // rejected. For example, a gate of 9.21 with an NIS of 12 rejects the update.
    const bool accepted = !gate || (std::isfinite(nis) && nis <= *gate);

    FilterStepResult record;
    record.pre_fit_state = predicted;
    record.innovation = y;
    record.innovation_covariance = innovation_covariance;
    record.kalman_gain = gain;
    record.innovation_chi_squared = nis;
    record.accepted = accepted;
    if (accepted) {
        Eigen::VectorXd updated = x + gain * y;
        // The updated elements are regularised just as predicted ones are.
        regularize_equinoctial_state(updated);
        const Eigen::MatrixXd a = Eigen::MatrixXd::Identity(n, n) - gain * h;
        // The Joseph form keeps the covariance symmetric and positive semi-definite even for a
        // gain that is not optimal.
        record.post_fit_state = {predicted.epoch, std::move(updated),
                                 a * p * a.transpose() + gain * r * gain.transpose()};
    } else {
        // On rejection the innovation, gain and NIS are still recorded, but the state and
        // covariance stay as predicted.
        record.post_fit_state = predicted;
    }
    return record;
}

std::expected<bool, std::string> ExtendedKalmanFilter::step(const bodies::Observation& observation) {
    // The lambdas capture this, so predict and update read the core's settings at the moment the
    // core invokes them.
    return core.step(
        observation, [this](const FilterState& s, const time::ModifiedJulianDate& t) { return predict(s, t); },
        [this](const FilterState& s, const bodies::Observation& o) { return update(s, o); });
}

std::expected<FilterResult, std::string> ExtendedKalmanFilter::solve() {
    // core.solve calls step once for each observation.
    return core.solve([this](const bodies::Observation& o) { return step(o); });
}

std::expected<bodies::Satellite, std::string> ExtendedKalmanFilter::current_estimate(const FilterState& state) const {
    const auto c = equinoctial_vector_to_cartesian(state.state_vector, state.epoch, elements::EGM96_EARTH_MU);
    if (!c) return std::unexpected(c.error());
    auto satellite = satellite_with_state_vector(*c, state.epoch, core.a_priori, core.estimate_drag, core.estimate_srp);
    if (!satellite) return std::unexpected(satellite.error());
    // The regularised reference orbit is the linearisation point for the covariance conversion.
    const auto reference =
        regularized_reference_state(cartesian_state_from_vector(*c, state.epoch), elements::EGM96_EARTH_MU);
    if (!reference) return std::unexpected(reference.error());
    if (state.covariance.rows() != state.covariance.cols())
        return std::unexpected("covariance matrix must be square, got " + std::to_string(state.covariance.rows()) +
                               "x" + std::to_string(state.covariance.cols()));
    // The state covariance is read as equinoctial and converted to inertial TEME about that
    // reference.
    const elements::CovarianceMatrix equinoctial{state.covariance, elements::CovarianceType::Equinoctial};
    auto inertial = equinoctial.to_type(elements::CovarianceType::InertialTeme, *reference);
    if (!inertial) return std::unexpected(inertial.error());
    satellite->covariance = std::move(*inertial);
    return satellite;
}

}  // namespace tarvelo::estimation
