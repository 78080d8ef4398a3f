/*
 * Runs an unscented Kalman filter over an equinoctial state, with drag and SRP parameters after
 * the six elements. predict draws sigma points and propagates each through the force model, or
 * maps them with a two-body linearisation about the propagated mean. It then forms circular-mean
 * moments, adds process noise mapped into elements and checks the result. update maps the points
 * to Cartesian and measurement space and forms the gain with optional gating and Huber weighting.
 * It checks the posterior and may redo the update in Cartesian coordinates. Step records feed an
 * RTS smoother behind a fixed-lag estimate held in smoothing_cache.
 */
#include "estimation/filters/unscented_kalman_filter.hpp"

#include <algorithm>
#include <cmath>

#include <Eigen/Cholesky>
#include <fmt/format.h>

#include "bodies/sensor/measurement_channels.hpp"
#include "bodies/sensor/measurement_partials.hpp"
#include "common/constants.hpp"
#include "elements/covariance_matrix.hpp"
#include "elements/keplerian_type.hpp"
#include "estimation/filters/covariance_repair.hpp"
#include "estimation/filters/filter_state_vector.hpp"
#include "estimation/filters/rts_smoother.hpp"
#include "estimation/parallel_collect.hpp"

namespace tarvelo::estimation {
namespace {

// Steps shorter than this many seconds skip the sigma points: predict keeps the mean and only adds
// process noise.
constexpr double UKF_SAME_EPOCH_SECONDS = 1e-6;

// Formats "<stage> at MJD <epoch>: <text>" for error messages.
std::string at_mjd(const char* stage, const time::ModifiedJulianDate& t, const std::string& text) {
    return std::string(stage) + " at MJD " + mjd_text(t) + ": " + text;
}

std::expected<void, std::string> all_finite(const std::vector<Eigen::VectorXd>& points, const std::string& label,
                                            const time::ModifiedJulianDate& t) {
    // Stops at the first non-finite vector and returns check_vector_finite's error.
    for (const auto& p : points)
        if (auto ok = check_vector_finite(label, p, t); !ok) return ok;
    return {};
}

// Solves X·S = B for X through the lower factor L of S (S = L·Lᵀ): Xᵀ = S⁻¹·Bᵀ.
Eigen::MatrixXd ukf_right_solve(const Eigen::MatrixXd& l, const Eigen::MatrixXd& b) {
    const Eigen::MatrixXd z = l.triangularView<Eigen::Lower>().solve(b.transpose());
    return l.transpose().triangularView<Eigen::Upper>().solve(z).transpose();
}

// Σ Wm·Y summed about Y0 for the reason the predicted mean is. The right ascension is the
// circular mean atan2(Σ Wm·sin, Σ Wm·cos), taken with every angle turned by -Y0 so that the sines
// are small and keep their digits, then turned back.
Eigen::VectorXd unscented_image_mean(const std::vector<Eigen::VectorXd>& images, const std::vector<double>& wm,
                                     bool angle_first) {
    // Starts from image 0 and adds weighted differences; because the weights sum to one, this
    // equals Σ Wm·Y. j starts at 1 because image 0 differs from itself by zero.
    Eigen::VectorXd mean = images[0];
    for (std::size_t j = 1; j < images.size(); ++j) mean += wm[j] * (images[j] - images[0]);
    if (angle_first) {
        double s = 0.0, c = 0.0;
        for (std::size_t j = 0; j < images.size(); ++j) {
            s += wm[j] * std::sin(images[j][0] - images[0][0]);
            c += wm[j] * std::cos(images[j][0] - images[0][0]);
        }
        // Suppose Y0 = 0.1 rad and another image is 6.2 rad. It enters as a turn of 6.1 rad, whose
        // sine and cosine match −0.18 rad, so the mean stays near 0 instead of moving toward π.
        mean[0] = wrap_signed_angle(images[0][0] + std::atan2(s, c));
    }
    return mean;
}

const char* cartesian_axis_label(Eigen::Index index) {
    static const char* labels[] = {"Cartesian x", "Cartesian y", "Cartesian z", "Cartesian vx", "Cartesian vy",
                                   "Cartesian vz"};
    // Indices 6 and above share one label for the appended parameters.
    return index < 6 ? labels[index] : "drag / SRP parameter";
}

// A posterior variance below zero or above its prior is no conditioning on a measurement.
std::expected<void, std::string> certify_posterior(const Eigen::MatrixXd& p, const Eigen::MatrixXd& posterior,
                                                   const time::ModifiedJulianDate& t,
                                                   const char* (*label)(Eigen::Index)) {
    // Only the leading block that both matrices share is compared.
    const auto k_max = std::min(p.rows(), posterior.rows());
    for (Eigen::Index k = 0; k < k_max; ++k) {
        // The tolerance is relative to the prior. With a prior variance of 4.0, tol = 4e-9, so a
        // posterior of −3e-9 passes and −5e-9 fails.
        const double prior_variance = p(k, k), q = posterior(k, k), tol = 1e-9 * std::abs(prior_variance);
        if (q < -tol)
            return std::unexpected(fmt::format(
                "update at MJD {}: posterior variance for the {} (state index {}) is negative, {:.6f} against a prior "
                "of {:.6f}; the unscented moments are inconsistent and the posterior is not a covariance",
                mjd_text(t), label(k), k, q, prior_variance));
        if (q > prior_variance + tol)
            return std::unexpected(fmt::format(
                "update at MJD {}: posterior variance for the {} (state index {}) inflated from {:.6f} to {:.6f}; "
                "conditioning on a measurement cannot make a channel less certain",
                mjd_text(t), label(k), k, prior_variance, q));
    }
    return {};
}

// The gain in use and the posterior covariance Σ Wc (dx − K dy)(dx − K dy)ᵀ + K R Kᵀ of an
// accepted update, from the deviations of the points (dx) and of their images (dy), the cross
// covariance and the plain gain. Huber weighting: an outlier's noise is inflated by √NIS / c
// instead of being trusted, when S + (f − 1) R factors.
struct WeightedPosterior {
    Eigen::MatrixXd gain;
    Eigen::MatrixXd covariance;
};
WeightedPosterior weighted_posterior(const Eigen::MatrixXd& gain, const Eigen::MatrixXd& s, const Eigen::MatrixXd& r,
                                     const Eigen::MatrixXd& cross, const std::vector<Eigen::VectorXd>& dx,
                                     const std::vector<Eigen::VectorXd>& dy, const std::vector<double>& wc, double nis,
                                     std::optional<double> huber) {
    WeightedPosterior out{gain, {}};
    Eigen::MatrixXd r_used = r;
    // Huber weighting applies only when a positive threshold c is set and NIS is finite and above
    // c². For c = 3 and NIS = 36, f = 6/3 = 2, so R is doubled.
    if (huber && std::isfinite(nis) && *huber > 0.0 && nis > *huber * *huber) {
        const double f = std::sqrt(nis) / *huber;
        // S + (f − 1)R equals Pyy + f·R, the innovation covariance with inflated noise. If it does
        // not factor, the plain gain and R are kept.
        const Eigen::LLT<Eigen::MatrixXd> llt(s + (f - 1.0) * r);
        if (llt.info() == Eigen::Success) {
            out.gain = ukf_right_solve(llt.matrixL(), cross);
            r_used = f * r;
        }
    }
    // The covariance is built from the gain actually used, plain or Huber. It does not assume that
    // gain is the one S alone would give.
    out.covariance = out.gain * r_used * out.gain.transpose();
    for (std::size_t j = 0; j < dx.size(); ++j) {
        const Eigen::VectorXd e = dx[j] - out.gain * dy[j];
        out.covariance += wc[j] * e * e.transpose();
    }
    // Symmetrising removes the asymmetry that summing the outer products can leave.
    out.covariance = symmetrize_matrix(out.covariance);
    return out;
}

// The accepted update made in Cartesian coordinates over the sigma points' Cartesian images
// (see straighter_in_cartesian): the same S and Huber weighting as in elements, the gain from the
// Cartesian cross-covariance, the posterior checked there and then converted. The step starts
// from the predicted state's own image and measurement (point 0): the transform's mean carries
// the second-order shift of a cloud that is Gaussian in elements, which is the bend this update
// avoids.
std::expected<FilterState, std::string> cartesian_unscented_posterior(
    const SigmaPointSet& sigma, const std::vector<Eigen::VectorXd>& cartesian, const std::vector<Eigen::VectorXd>& images,
    const Eigen::VectorXd& innovation, const Eigen::MatrixXd& r, bool angle_first, std::optional<double> huber,
    const time::ModifiedJulianDate& t) {
    const auto& wm = sigma.mean_weights;
    const auto& wc = sigma.covariance_weights;
    const std::size_t count = cartesian.size();
    // Deviations are taken about point 0's Cartesian state and image, not about the weighted
    // means.
    const Eigen::VectorXd& c_mean = cartesian[0];
    const Eigen::VectorXd& y_mean = images[0];
    // Moves the innovation's origin from the weighted mean image to point 0's image. For example,
    // with innovation 5, ȳ = 100 and y0 = 99.5, nu_centre = 5.5, which is the measurement 105
    // minus 99.5.
    Eigen::VectorXd nu_centre = innovation + unscented_image_mean(images, wm, angle_first) - y_mean;
    if (angle_first) nu_centre[0] = wrap_signed_angle(nu_centre[0]);
    const auto n = c_mean.size();
    const auto m = y_mean.size();
    std::vector<Eigen::VectorXd> dc(count), dy(count);
    Eigen::MatrixXd pcc = Eigen::MatrixXd::Zero(n, n), pcy = Eigen::MatrixXd::Zero(n, m), pyy = Eigen::MatrixXd::Zero(m, m);
    for (std::size_t j = 0; j < count; ++j) {
        dc[j] = cartesian[j] - c_mean;
        dy[j] = images[j] - y_mean;
        if (angle_first) dy[j][0] = wrap_signed_angle(dy[j][0]);
        pcc += wc[j] * dc[j] * dc[j].transpose();
        pcy += wc[j] * dc[j] * dy[j].transpose();
        pyy += wc[j] * dy[j] * dy[j].transpose();
    }
    const Eigen::MatrixXd s = pyy + r;
    const auto l = cholesky_with_eigen_floor(s);
    if (!l) return std::unexpected(at_mjd("update", t, "Cholesky decomposition failed for innovation covariance"));
    // NIS is recomputed against this Cartesian-side S, so the Huber decision here can differ from
    // the one in the elements pass.
    const Eigen::VectorXd solved = l->transpose().triangularView<Eigen::Upper>().solve(
        Eigen::VectorXd(l->triangularView<Eigen::Lower>().solve(innovation)));
    const auto posterior =
        weighted_posterior(ukf_right_solve(*l, pcy), s, r, pcy, dc, dy, wc, innovation.dot(solved), huber);
    // Posterior Cartesian variances are checked against the points' Cartesian spread about point
    // 0, with axis labels.
    if (auto ok = certify_posterior(pcc, posterior.covariance, t, cartesian_axis_label); !ok)
        return std::unexpected(ok.error());
    // The Cartesian posterior about point 0 is converted back to elements through
    // cartesian_update_in_elements.
    return cartesian_update_in_elements(c_mean + posterior.gain * nu_centre, posterior.covariance, t);
}

}  // namespace

const char* equinoctial_element_label(Eigen::Index index) {
    static const char* labels[] = {"semi-major axis `a`", "eccentricity vector `af`", "eccentricity vector `ag`",
                                   "node vector `chi`",   "node vector `psi`",        "mean longitude `L`"};
    return index < 6 ? labels[index] : "drag / SRP parameter";
}

// Converts to Cartesian, builds a satellite with the a priori settings and estimation flags,
// propagates it and converts back to elements. The first failing stage's error is returned.
std::expected<Eigen::VectorXd, std::string> propagate_equinoctial_state(const KalmanFilterCore& core,
                                                                       const Eigen::VectorXd& x,
                                                                       const time::ModifiedJulianDate& t0,
                                                                       const time::ModifiedJulianDate& t1) {
    const auto c = equinoctial_vector_to_cartesian(x, t0, elements::EGM96_EARTH_MU);
    if (!c) return std::unexpected(c.error());
    auto satellite = satellite_with_state_vector(*c, t0, core.a_priori, core.estimate_drag, core.estimate_srp);
    if (!satellite) return std::unexpected(satellite.error());
    const auto propagated = propagate_state_vector(*satellite, t1, core.estimate_drag, core.estimate_srp);
    if (!propagated) return std::unexpected(propagated.error());
    return cartesian_vector_to_equinoctial(*propagated, t1, elements::EGM96_EARTH_MU);
}

std::expected<Eigen::MatrixXd, std::string> equinoctial_process_noise(const KalmanFilterCore& core,
                                                                     const Eigen::VectorXd& mean,
                                                                     const time::ModifiedJulianDate& t1, double dt) {
    // The discrete Q is scaled by core.process_noise_scale in both layouts.
    Eigen::MatrixXd q = core.process_noise.discrete_q(dt) * core.process_noise_scale;
    // A diagonal model is already in element space and needs no mapping.
    if (core.process_noise.layout == ProcessNoise::Layout::Diagonal) return q;
    // An all-zero Q, such as from dt = 0 or zero densities, needs no mapping.
    if (!q.hasNaN() && (q.array() == 0.0).all()) return q;
    const auto c = equinoctial_vector_to_cartesian(mean, t1, elements::EGM96_EARTH_MU);
    if (!c) return std::unexpected(c.error());
    // The Cartesian Q is mapped into equinoctial space at the regularised Cartesian image of
    // `mean`. predict passes the predicted mean here.
    const auto reference = regularized_reference_state(cartesian_state_from_vector(*c, t1), elements::EGM96_EARTH_MU);
    if (!reference) return std::unexpected(reference.error());
    const elements::CovarianceMatrix cartesian{q, elements::CovarianceType::InertialTeme};
    const auto mapped = cartesian.to_type(elements::CovarianceType::Equinoctial, *reference);
    if (!mapped) return std::unexpected("process noise cannot be expressed in equinoctial space: " + mapped.error());
    return mapped->matrix;
}

std::vector<Eigen::VectorXd> map_sigma_points_two_body(const std::vector<Eigen::VectorXd>& prior_points,
                                                       const Eigen::VectorXd& prior_mean,
                                                       const Eigen::VectorXd& propagated_mean, double dt) {
    const double a = prior_mean[0];
    // k = ∂L/∂a·dt: the mean motion n = √(μ/a³) has dn/da = −1.5n/a. At a ≈ 6815 km, n ≈ 1.12e-3
    // rad/s, so for dt = 60 s, 1 km of δa shifts L by about −1.5e-5 rad.
    const double k = -1.5 * std::sqrt(elements::EGM96_EARTH_MU / (a * a * a)) * dt / a;
    std::vector<Eigen::VectorXd> out;
    out.reserve(prior_points.size());
    for (const auto& chi : prior_points) {
        Eigen::VectorXd delta = chi - prior_mean;
        // Each prior deviation is kept and added to the propagated mean. Only L also gets the
        // drift from the deviation in a.
        delta[5] = wrap_signed_angle(delta[5]) + k * delta[0];
        out.push_back(equinoctial_add_delta(propagated_mean, delta));
    }
    return out;
}

std::expected<void, std::string> certify_predicted_covariance(const Eigen::MatrixXd& p, const Eigen::VectorXd& scale,
                                                              const time::ModifiedJulianDate& epoch) {
    for (Eigen::Index k = 0; k < p.rows(); ++k)
        if (p(k, k) < -1e-9 * scale[k])
            return std::unexpected(fmt::format(
                "predict: predicted variance for the {} (state index {}) is negative, {:.6f} against an accumulation "
                "scale of {:.6f}, at MJD {}; the predicted covariance is not a covariance",
                equinoctial_element_label(k), k, p(k, k), scale[k], mjd_text(epoch)));
    // The ceiling is on the variance, π², which means a 1-sigma of π rad.
    if (p.rows() >= 6 && p(5, 5) > constants::PI * constants::PI)
        return std::unexpected(fmt::format(
            "predict: predicted mean-longitude 1-sigma is {:.6f} rad at MJD {}, past the {:.6f} rad ceiling; the "
            "along-track distribution has wrapped the orbit, so this covariance describes no phase at all and every "
            "moment built on it is meaningless",
            std::sqrt(p(5, 5)), mjd_text(epoch), constants::PI));
    return {};
}

CloudMoments unscented_moments(const SigmaPointSet& prior, const Eigen::VectorXd& prior_mean,
                               const std::vector<Eigen::VectorXd>& points) {
    const auto n = prior_mean.size();
    const auto& wm = prior.mean_weights;
    const auto& wc = prior.covariance_weights;
    // Σ Wm·χ summed as χ0 + Σ Wm·(χ - χ0) (the weights sum to 1): at the default α the weights
    // reach ±1/α², and summing whole states would lose six digits of a (centimetres along
    // track). The mean longitude is a circular mean about point 0, so that a cloud straddling
    // L = 0 averages near 0, not near π.
    CloudMoments out{points[0], Eigen::MatrixXd::Zero(n, n), Eigen::MatrixXd::Zero(n, n), Eigen::VectorXd::Zero(n)};
    for (std::size_t j = 1; j < points.size(); ++j) {
        Eigen::VectorXd d = points[j] - points[0];
        d[5] = wrap_signed_angle(d[5]);
        out.mean += wm[j] * d;
    }
    // After the circular sum, the mean longitude is brought back to the positive range before
    // regularisation.
    out.mean[5] = wrap_positive_angle(out.mean[5]);
    regularize_equinoctial_state(out.mean);
    for (std::size_t j = 0; j < points.size(); ++j) {
        // The covariance is taken about the new mean, with L deviations wrapped.
        Eigen::VectorXd d = points[j] - out.mean;
        d[5] = wrap_signed_angle(d[5]);
        Eigen::VectorXd e = prior.points[j] - prior_mean;
        e[5] = wrap_signed_angle(e[5]);
        out.covariance += wc[j] * d * d.transpose();
        // scale sums |Wc|·d², the size of the terms before negative weights cancel.
        // certify_predicted_covariance measures its tolerance against this.
        out.scale += std::abs(wc[j]) * d.cwiseAbs2();
        // The prior-to-predicted cross-covariance becomes C in the RTS smoother's gain.
        out.cross_covariance += wc[j] * e * d.transpose();
    }
    return out;
}

std::expected<UnscentedKalmanFilter, std::string> UnscentedKalmanFilter::create(
    std::vector<bodies::Observation> observations, const bodies::Satellite& a_priori) {
    auto core = KalmanFilterCore::create(std::move(observations), a_priori);
    if (!core) return std::unexpected(core.error());
    UnscentedKalmanFilter filter{std::move(*core), {}, {}};
    // The default fixed lag is 5 days (432000 s).
    filter.core.smoothing_lag = time::TimeSpan::from_seconds(5 * 86400.0);
    filter.core.guard_inflation = true;
    return filter;
}

std::expected<std::vector<Eigen::VectorXd>, std::string> UnscentedKalmanFilter::propagate_sigma_points(
    const std::vector<Eigen::VectorXd>& points, const time::ModifiedJulianDate& t0,
    const time::ModifiedJulianDate& t1) const {
    // Each point is propagated on its own through parallel_collect; the first failure makes the
    // whole result an error.
    return parallel_collect<Eigen::VectorXd>(
        points.size(), [&](std::size_t i) { return propagate_equinoctial_state(core, points[i], t0, t1); });
}

std::expected<Prediction, std::string> UnscentedKalmanFilter::predict(const FilterState& prior,
                                                                      const time::ModifiedJulianDate& t1) const {
    const auto& x = prior.state_vector;
    const auto& p = prior.covariance;
    const auto n = x.size();
    const auto dt = elapsed_seconds(prior.epoch, t1);
    if (!dt) return std::unexpected(at_mjd("predict", t1, dt.error()));
    // A dimension mismatch is rejected before any sigma point is drawn.
    if (core.process_noise.dimension() != static_cast<std::size_t>(n))
        return std::unexpected(fmt::format(
            "process-noise dimension {} does not match the {}-element filter state (estimate_drag={}, "
            "estimate_srp={}); call set_process_noise with a matching ProcessNoise (e.g. "
            "ProcessNoise::default_equinoctial_with_drag for a 7-element state)",
            core.process_noise.dimension(), n, core.estimate_drag, core.estimate_srp));
    if (std::abs(*dt) < UKF_SAME_EPOCH_SECONDS) {
        const auto q = equinoctial_process_noise(core, x, t1, *dt);
        if (!q) return std::unexpected(q.error());
        Eigen::MatrixXd predicted = p + *q;
        const Eigen::VectorXd scale = p.diagonal().cwiseAbs() + q->diagonal().cwiseAbs();
        if (auto ok = certify_predicted_covariance(predicted, scale, t1); !ok) return std::unexpected(ok.error());
        // The map over a near-zero step is the identity, so the cross-covariance handed to the
        // smoother is the prior covariance p itself.
        return Prediction{{t1, x, std::move(predicted)}, p};
    }
    const auto sigma = generate_sigma_points(x, p, sigma_point_parameters);
    if (!sigma) return std::unexpected(at_mjd("predict", t1, sigma.error()));

    std::vector<Eigen::VectorXd> points;
    // Propagates only the mean through the force model and maps every prior sigma point about it
    // with the two-body drift. A null mean_label skips the finiteness check on the mean.
    const auto mapped = [&](const char* mean_label, const char* point_label)
        -> std::expected<std::vector<Eigen::VectorXd>, std::string> {
        const auto mean = propagate_equinoctial_state(core, x, prior.epoch, t1);
        if (!mean)
            return std::unexpected("predict: mean-state propagation failed at MJD " + mjd_text(t1) + ": " +
                                   mean.error());
        if (mean_label)
            if (auto ok = check_vector_finite(mean_label, *mean, t1); !ok) return std::unexpected(ok.error());
        auto cloud = map_sigma_points_two_body(sigma->points, x, *mean, *dt);
        if (auto ok = all_finite(cloud, point_label, t1); !ok) return std::unexpected(ok.error());
        return cloud;
    };
    // Short steps use the two-body mapping instead of 2n + 1 full propagations.
    if (std::abs(*dt) < SIGMA_POINT_PROPAGATION_STEP) {
        auto cloud = mapped(nullptr, "predict: propagated sigma-point state");
        if (!cloud) return std::unexpected(cloud.error());
        points = std::move(*cloud);
    } else {
        auto propagated = propagate_sigma_points(sigma->points, prior.epoch, t1);
        // The fully propagated cloud is used only if every propagation succeeded and every point
        // is finite. Otherwise predict falls back to the two-body mapping about a propagated mean.
        if (propagated && all_finite(*propagated, "", t1)) {
            points = std::move(*propagated);
        } else {
            auto cloud = mapped("predict: propagated mean state", "predict: two-body STM fallback sigma-point state");
            if (!cloud) return std::unexpected(cloud.error());
            points = std::move(*cloud);
        }
    }

    auto moments = unscented_moments(*sigma, x, points);
    auto& mean = moments.mean;
    auto& predicted = moments.covariance;
    // Process noise is mapped at the predicted mean, not at the prior state.
    const auto q = equinoctial_process_noise(core, mean, t1, *dt);
    if (!q) return std::unexpected(q.error());
    predicted += *q;
    if (auto ok = check_vector_finite("predict: predicted mean state", mean, t1); !ok) return std::unexpected(ok.error());
    if (auto ok = check_matrix_finite("predict: predicted covariance", predicted, t1); !ok)
        return std::unexpected(ok.error());
    if (auto ok = certify_predicted_covariance(predicted, moments.scale, t1); !ok) return std::unexpected(ok.error());
    // The prior-to-predicted cross-covariance is handed on in the Prediction.
    return Prediction{{t1, std::move(mean), std::move(predicted)}, std::move(moments.cross_covariance)};
}

std::expected<FilterStepResult, std::string> UnscentedKalmanFilter::update(
    const FilterState& predicted, const bodies::Observation& observation) const {
    const auto& x = predicted.state_vector;
    const auto& p = predicted.covariance;
    const auto& t = predicted.epoch;
    const auto sigma = generate_sigma_points(x, p, sigma_point_parameters);
    if (!sigma) return std::unexpected(at_mjd("update", t, sigma.error()));
    const auto measured = bodies::weighted_measurements(observation);
    const auto m = static_cast<Eigen::Index>(measured.values.size());
    const std::size_t count = sigma->points.size();

    std::vector<Eigen::VectorXd> y(count), cartesian(count);
    for (std::size_t j = 0; j < count; ++j) {
        auto c = equinoctial_vector_to_cartesian(sigma->points[j], t, elements::EGM96_EARTH_MU);
        if (!c) return std::unexpected(c.error());
        // Each sigma point is converted to Cartesian and given its modelled measurement values.
        // Its Cartesian state is kept for a possible Cartesian update.
        const auto h = bodies::measurement_partials(observation, cartesian_state_from_vector(*c, t), false);
        if (!h) return std::unexpected(h.error().message());
        y[j] = Eigen::Map<const Eigen::VectorXd>(h->values.data(), static_cast<Eigen::Index>(h->values.size()));
        if (y[j].size() != m) return std::unexpected("observation residual vector length mismatch");
        cartesian[j] = std::move(*c);
    }
    // When adaptive process noise is on, measurement_noise_scale is ignored.
    const double noise_scale = core.adaptive_process_noise ? 1.0 : core.measurement_noise_scale;
    Eigen::MatrixXd r = Eigen::MatrixXd::Zero(m, m);
    for (Eigen::Index k = 0; k < m; ++k) {
        const double w = measured.weights[static_cast<std::size_t>(k)];
        // R is diagonal with variance scale²/w; a non-positive weight gives variance scale². For
        // example, w = 4 and scale 2 give 0.25·4 = 1.
        r(k, k) = (w > 0.0 ? 1.0 / w : 1.0) * noise_scale * noise_scale;
    }
    // Only then is component 0 treated as an angle and wrapped in differences and innovations.
    const bool angle = has_right_ascension(observation) && m > 0;
    auto record = unscented_update(predicted, *sigma, y, Eigen::Map<const Eigen::VectorXd>(measured.values.data(), m),
                                   r, angle, core.innovation_gate_chi_squared, core.robust_huber_threshold);
    if (!record) return record;
    record->observation_id = observation.id;
    // The elements result stands for rejected records and for cases where straighter_in_cartesian
    // declines at this observation's position resolution.
    if (!record->accepted ||
        !straighter_in_cartesian(x, p, position_resolution(observation, cartesian[0], t, r)))
        return record;
    // The innovation from the elements pass (measured − ȳ) is reused; only the gain and posterior
    // are recomputed in Cartesian coordinates.
    auto posterior = cartesian_unscented_posterior(*sigma, cartesian, y, record->innovation, r, angle,
                                                   core.robust_huber_threshold, t);
    if (!posterior) return std::unexpected(posterior.error());
    // Only the post-fit state is replaced; NIS, gain and innovation stay those of the elements
    // pass.
    record->post_fit_state = std::move(*posterior);
    return record;
}

std::expected<FilterStepResult, std::string> unscented_update(const FilterState& predicted, const SigmaPointSet& sigma,
                                                              const std::vector<Eigen::VectorXd>& images,
                                                              const Eigen::VectorXd& measured, const Eigen::MatrixXd& r,
                                                              bool angle_first, std::optional<double> gate,
                                                              std::optional<double> huber) {
    const auto& x = predicted.state_vector;
    const auto& p = predicted.covariance;
    const auto& t = predicted.epoch;
    const auto n = x.size();
    const auto m = measured.size();
    const auto& wm = sigma.mean_weights;
    const auto& wc = sigma.covariance_weights;
    const std::size_t count = sigma.points.size();
    // State deviations below are taken about the predicted state x, while image deviations are
    // taken about the weighted mean image.
    const Eigen::VectorXd y_mean = unscented_image_mean(images, wm, angle_first);
    std::vector<Eigen::VectorXd> dx(count), dy(count);
    Eigen::MatrixXd pyy = Eigen::MatrixXd::Zero(m, m);
    Eigen::MatrixXd pxy = Eigen::MatrixXd::Zero(n, m);
    for (std::size_t j = 0; j < count; ++j) {
        dy[j] = images[j] - y_mean;
        if (angle_first) dy[j][0] = wrap_signed_angle(dy[j][0]);
        dx[j] = sigma.points[j] - x;
        dx[j][5] = wrap_signed_angle(dx[j][5]);
        pyy += wc[j] * dy[j] * dy[j].transpose();
        pxy += wc[j] * dx[j] * dy[j].transpose();
    }
    const Eigen::MatrixXd s = pyy + r;
    const auto l = cholesky_with_eigen_floor(s);
    if (!l) return std::unexpected(at_mjd("update", t, "Cholesky decomposition failed for innovation covariance"));
    // K = Pxy·S⁻¹ by the same two triangular solves.
    const Eigen::MatrixXd gain = ukf_right_solve(*l, pxy);
    Eigen::VectorXd nu = measured - y_mean;
    if (angle_first) nu[0] = wrap_signed_angle(nu[0]);
    const Eigen::VectorXd solved = l->transpose().triangularView<Eigen::Upper>().solve(
        Eigen::VectorXd(l->triangularView<Eigen::Lower>().solve(nu)));
    const double nis = nu.dot(solved);
    // Without a gate every update is accepted. With one, a NaN NIS is rejected; for example, a
    // gate of 9.21 rejects an NIS of 12.
    const bool accepted = !gate || (std::isfinite(nis) && nis <= *gate);

    FilterStepResult record;
    record.pre_fit_state = predicted;
    record.innovation = nu;
    record.innovation_covariance = s;
    record.kalman_gain = gain;
    record.innovation_chi_squared = nis;
    record.accepted = accepted;
    record.cross_covariance = Eigen::MatrixXd::Zero(n, n);
    if (!accepted) {
        // A rejected observation leaves the state unchanged; the covariance goes through
        // resize_square_matrix to n×n.
        record.post_fit_state = {t, x, resize_square_matrix(p, n)};
        return record;
    }
    auto posterior = weighted_posterior(gain, s, r, pxy, dx, dy, wc, nis, huber);
    if (auto ok = certify_posterior(p, posterior.covariance, t, equinoctial_element_label); !ok)
        return std::unexpected(ok.error());
    // The correction gain·nu is added through equinoctial_add_delta, using the Huber gain when one
    // was chosen.
    record.post_fit_state = {t, equinoctial_add_delta(x, posterior.gain * nu), std::move(posterior.covariance)};
    return record;
}

std::expected<bool, std::string> UnscentedKalmanFilter::step(const bodies::Observation& observation) {
    // core.step drives the cycle and calls predict and then update through these callbacks.
    return core.step(
        observation, [this](const FilterState& s, const time::ModifiedJulianDate& t) { return predict(s, t); },
        [this](const FilterState& s, const bodies::Observation& o) { return update(s, o); });
}

std::expected<bool, std::string> UnscentedKalmanFilter::process_observation(const bodies::Observation& observation) {
    // Any new observation makes a cached fixed-lag entry stale.
    invalidate_smoothing_cache();
    auto teme = observation.to_teme();
    if (!teme) return std::unexpected(teme.error().message());
    auto accepted = step(*teme);
    // The observation is stored whenever step returned a value, so a gated rejection is kept as
    // well; only errors are not stored.
    if (accepted) core.observations.push_back(std::move(*teme));
    return accepted;
}

// Converts the state to a satellite and maps the equinoctial covariance to inertial TEME at that
// state's Cartesian image.
std::expected<bodies::Satellite, std::string> UnscentedKalmanFilter::filtered_estimate(const FilterState& state) const {
    const auto c = equinoctial_vector_to_cartesian(state.state_vector, state.epoch, elements::EGM96_EARTH_MU);
    if (!c) return std::unexpected(c.error());
    auto satellite = satellite_with_state_vector(*c, state.epoch, core.a_priori, core.estimate_drag, core.estimate_srp);
    if (!satellite) return std::unexpected(satellite.error());
    if (state.covariance.rows() != state.covariance.cols())
        return std::unexpected(fmt::format("covariance matrix must be square, got {}x{}", state.covariance.rows(),
                                           state.covariance.cols()));
    const elements::CovarianceMatrix equinoctial{state.covariance, elements::CovarianceType::Equinoctial};
    auto inertial = equinoctial.to_type(elements::CovarianceType::InertialTeme, cartesian_state_from_vector(*c, state.epoch));
    if (!inertial) return std::unexpected(inertial.error());
    satellite->covariance = std::move(*inertial);
    return satellite;
}

std::expected<std::vector<FilterState>, std::string> UnscentedKalmanFilter::smooth() const {
    if (core.steps.empty()) return std::unexpected("cannot smooth: the filter has processed no observations");
    // Smooths every record, starting from the first.
    auto smoothed = rts_smooth(core.steps, 0);
    if (!smoothed) return std::unexpected("singular predicted covariance in RTS smoother");
    return std::move(*smoothed);
}

std::expected<FixedLagCache::Entry, std::string> UnscentedKalmanFilter::fixed_lag_estimate() const {
    const auto forward = [&]() -> std::expected<FixedLagCache::Entry, std::string> {
        if (!core.state) return std::unexpected("filter has not been run");
        auto estimate = filtered_estimate(*core.state);
        if (!estimate) return std::unexpected(estimate.error());
        // A forward entry records a lag of 0.0; these entries are never stored in the cache.
        return FixedLagCache::Entry{std::move(*estimate), *core.state, core.steps.size(), 0.0};
    };
    const double lag = core.smoothing_lag.in_seconds();
    const std::size_t n = core.steps.size();
    // A lag that is not positive (NaN included), or the absence of records, gives the plain
    // filtered estimate.
    if (!(lag > 0.0) || n == 0) return forward();
    // A cached entry is reused only if it was made for the same record count and the same lag.
    if (auto cached = smoothing_cache.get(); cached && cached->step_count == n && cached->lag_seconds == lag)
        return std::move(*cached);
    const auto& last_epoch = core.steps.back().post_fit_state.epoch;
    std::size_t anchor = 0;
    // Finds the newest record at least `lag` older than the newest one. For epochs 0, 2, 4 and 6
    // days with a 5-day lag, this is k = 0. If no record qualifies, anchor stays 0.
    for (std::size_t k = n; k-- > 0;) {
        const auto elapsed = elapsed_seconds(core.steps[k].post_fit_state.epoch, last_epoch);
        if (!elapsed) return std::unexpected("fixed-lag estimate: " + elapsed.error());
        if (*elapsed >= lag) {
            anchor = k;
            break;
        }
    }
    // With a single record, anchor is also the newest record, and the forward estimate is
    // returned.
    if (anchor == n - 1) return forward();
    const auto smoothed = rts_smooth(core.steps, anchor);
    // A smoother failure falls back silently to the forward estimate.
    if (!smoothed) return forward();
    // The smoothed anchor state is predicted forward to the newest epoch.
    const auto carried = predict(smoothed->front(), last_epoch);
    if (!carried) return std::unexpected(carried.error());
    auto estimate = filtered_estimate(carried->state);
    if (!estimate) return std::unexpected(estimate.error());
    FixedLagCache::Entry entry{std::move(*estimate), carried->state, n, lag};
    smoothing_cache.set(entry);
    return entry;
}

std::expected<bodies::Satellite, std::string> UnscentedKalmanFilter::current_estimate() const {
    auto entry = fixed_lag_estimate();
    if (!entry) return std::unexpected(entry.error());
    return std::move(entry->estimate);
}

std::expected<std::vector<bodies::ObservationResidual>, std::string> UnscentedKalmanFilter::smoothed_residuals() const {
    const auto smoothed = smooth();
    if (!smoothed) return std::unexpected(smoothed.error());
    // Residuals need exactly one smoothed state for each stored observation, matched by index.
    if (smoothed->size() != core.observations.size())
        return std::unexpected(fmt::format("smoothed-state count {} does not match observation count {}",
                                           smoothed->size(), core.observations.size()));
    return parallel_collect<bodies::ObservationResidual>(
        smoothed->size(), [&](std::size_t i) -> std::expected<bodies::ObservationResidual, std::string> {
            const auto& s = (*smoothed)[i];
            const auto c = equinoctial_vector_to_cartesian(s.state_vector, s.epoch, elements::EGM96_EARTH_MU);
            if (!c) return std::unexpected(c.error());
            auto r = bodies::ObservationResidual::from_expected_state(core.observations[i],
                                                                     cartesian_state_from_vector(*c, s.epoch));
            if (!r) return std::unexpected(r.error().message());
            return std::move(*r);
        });
}

UnscentedKalmanFilter UnscentedKalmanFilter::with_a_priori_observations(
    const std::vector<bodies::Observation>& past) const {
    UnscentedKalmanFilter copy = *this;
    copy.invalidate_smoothing_cache();
    // Without a positive lag or an a priori Cartesian state, the copy is returned unprimed.
    if (!(core.smoothing_lag.in_seconds() > 0.0) || !core.a_priori.cartesian_state) return copy;
    const auto seed = core.a_priori.cartesian_state->epoch;
    const auto start = seed.sub_span(core.smoothing_lag);
    std::vector<bodies::Observation> kept;
    for (const auto& o : past)
        if (start <= o.epoch() && o.epoch() <= seed) kept.push_back(o);
    // A stable sort orders the kept observations by epoch while equal epochs keep their input
    // order.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.epoch() < b.epoch(); });
    // A past observation that cannot be processed only leaves the priming shorter.
    for (const auto& o : kept) (void)copy.process_observation(o);
    return copy;
}

std::expected<FilterResult, std::string> UnscentedKalmanFilter::solve() {
    // A new solve makes any cached fixed-lag entry stale.
    invalidate_smoothing_cache();
    return core.solve([this](const bodies::Observation& o) { return step(o); });
}

}  // namespace tarvelo::estimation
