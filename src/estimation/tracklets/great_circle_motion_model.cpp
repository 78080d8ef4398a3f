/*
 * Fits a short run of sky directions to a great circle plus a polynomial along-track angle, and
 * uses that fit to predict where another tracklet should appear. fit takes the pole from summed
 * cross products of consecutive directions and anchors a frame on the newest sample. It then
 * solves the least-squares polynomial through a hand-built Cholesky factor kept in basis. along,
 * leverage and residuals all read that factor and the coefficients, so they need a model returned
 * by fit. tracklet_motion_model builds the MotionContext from observations and adds the rate and
 * its variance at the fit epoch; predict combines two such results into residuals with the
 * variances that studentize them.
 */
#include "estimation/tracklets/great_circle_motion_model.hpp"

#include <algorithm>
#include <cmath>

#include <Eigen/Geometry>

#include "math/angles.hpp"

namespace tarvelo::estimation {
namespace {

// 1.4826 x median absolute value estimates a Gaussian sigma; the median of m values is the
// element at floor(m / 2) after sorting (the upper median for even m).
double robust_sigma(std::vector<double>& magnitudes) {
    // nth_element reorders the caller's vector in place, so its order is lost afterwards; fit
    // always passes n >= 2 values here.
    const auto middle = magnitudes.begin() + static_cast<std::ptrdiff_t>(magnitudes.size() / 2);
    std::nth_element(magnitudes.begin(), middle, magnitudes.end());
    return 1.4826 * *middle;
}

}  // namespace

double angular_noise_of(const bodies::Observation& observation) {
    const auto& noise = observation.sensor.angular_noise;
    // isfinite rejects NaN and infinity; a zero or negative value also falls back, so the noise
    // floors used in fit stay positive.
    return noise && std::isfinite(*noise) && *noise > 0.0 ? *noise : DEFAULT_ANGULAR_NOISE;
}

Eigen::Vector3d line_of_sight(double right_ascension, double declination) {
    return {std::cos(declination) * std::cos(right_ascension), std::cos(declination) * std::sin(right_ascension),
            std::sin(declination)};
}

std::optional<GreatCircleMotionModel> GreatCircleMotionModel::fit(const MotionContext& context,
                                                                const std::vector<std::size_t>& indices) {
    const std::size_t n = indices.size();
    if (n < 2) return std::nullopt;
    const auto& u = context.directions;
    Eigen::Vector3d pole = Eigen::Vector3d::Zero();
    // Every consecutive step adds to the pole, not just the first and last samples; steps of
    // opposite sense cancel, and directions that are all parallel give a zero sum.
    for (std::size_t k = 0; k + 1 < n; ++k) pole += u[indices[k]].cross(u[indices[k + 1]]);
    if (pole.norm() < 1e-15) return std::nullopt;
    pole.normalize();
    const std::size_t newest = indices.back();
    // Projecting the newest direction into the circle's plane gives it a raw along-track angle of
    // exactly zero.
    Eigen::Vector3d e1 = u[newest] - u[newest].dot(pole) * pole;
    if (e1.norm() < 1e-12) return std::nullopt;
    e1.normalize();

    GreatCircleMotionModel model;
    model.pole = pole;
    model.e1 = e1;
    model.e2 = pole.cross(e1);
    const double t_newest = context.times[newest];
    std::vector<double> x(n), a(n), cross(n);
    double previous_raw = 0.0;
    std::size_t distinct = 1;
    for (std::size_t k = 0; k < n; ++k) {
        const Eigen::Vector3d& v = u[indices[k]];
        // x is in minutes from the newest sample, so the newest lies at x = 0 and a sample 90 s
        // earlier at x = -1.5.
        x[k] = (context.times[indices[k]] - t_newest) / 60.0;
        const double raw = std::atan2(v.dot(model.e2), v.dot(model.e1));
        // Each step adds the wrapped difference to the running angle, so a track crossing the
        // atan2 branch cut stays continuous.
        a[k] = k == 0 ? raw : a[k - 1] + math::wrap_delta_angle(raw - previous_raw);
        previous_raw = raw;
        cross[k] = std::asin(std::clamp(v.dot(pole), -1.0, 1.0));
        // Counting changes between neighbours relies on the indices being in time order.
        if (k > 0 && context.times[indices[k]] != context.times[indices[k - 1]]) ++distinct;
    }
    if (distinct < 2) return std::nullopt;
    // A quadratic needs four distinct times to keep a residual degree of freedom; two or three
    // give a line.
    std::size_t count = distinct >= 4 ? 3 : 2;

    // These are the power sums of the normal equations for 1, x, x^2: Gram matrix [[n, s1, s2],
    // [s1, s2, s3], [s2, s3, s4]] and right side (r0, r1, r2).
    double s1 = 0, s2 = 0, s3 = 0, s4 = 0, r0 = 0, r1 = 0, r2 = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const double xx = x[k] * x[k];
        s1 += x[k];
        s2 += xx;
        s3 += xx * x[k];
        s4 += xx * xx;
        r0 += a[k];
        r1 += a[k] * x[k];
        r2 += a[k] * xx;
    }
    auto& L = model.basis;
    L[0] = std::sqrt(static_cast<double>(n));
    L[3] = s1 / L[0];
    // For x = -2, -1, 0: L[0] = sqrt 3, L[3] = -3 / sqrt 3, and l11^2 = 5 - 3 = 2, which is n
    // times the variance of x. The guard catches rounding even after the distinct-time check.
    const double l11_squared = s2 - L[3] * L[3];
    if (!(l11_squared > 0.0)) return std::nullopt;
    L[4] = std::sqrt(l11_squared);
    if (count == 3) {
        L[6] = s2 / L[0];
        L[7] = (s3 - L[6] * L[3]) / L[4];
        const double l22_squared = s4 - L[6] * L[6] - L[7] * L[7];
        // A non-positive third pivot means x^2 is numerically dependent on 1 and x. The fit drops
        // to a line and clears that row; L[8] stays zero, and leverage never reads it when K = 2.
        if (l22_squared > 0.0) {
            L[8] = std::sqrt(l22_squared);
        } else {
            count = 2;
            L[6] = L[7] = 0.0;
        }
    }
    model.coefficient_count = count;
    // Forward substitution L y = r, then back substitution L^T c = y.
    const double rhs[3] = {r0, r1, r2};
    double y[3] = {0, 0, 0};
    for (std::size_t i = 0; i < count; ++i) {
        double s = rhs[i];
        for (std::size_t j = 0; j < i; ++j) s -= L[3 * i + j] * y[j];
        y[i] = s / L[3 * i + i];
    }
    // Back substitution reads L transposed, whose (i, j) entry is L[3 j + i].
    for (std::size_t i = count; i-- > 0;) {
        double s = y[i];
        for (std::size_t j = i + 1; j < count; ++j) s -= L[3 * j + i] * model.coefficients[j];
        model.coefficients[i] = s / L[3 * i + i];
    }

    // The newest sample's sensor noise floors both sigmas. For example, a two-sample line has zero
    // residuals, and the floor keeps its sigmas above zero.
    const double floor = context.noise[newest];
    std::vector<double> spread(n);
    for (std::size_t k = 0; k < n; ++k) spread[k] = std::abs(a[k] - model.along(x[k]));
    model.along_sigma = std::max(floor, robust_sigma(spread));
    // The cross-track residual is the latitude off the fitted circle itself, with no polynomial
    // fitted to it.
    for (std::size_t k = 0; k < n; ++k) spread[k] = std::abs(cross[k]);
    model.cross_sigma = std::max(floor, robust_sigma(spread));
    // along_extent is the farthest any sample lies from the newest along the track; residuals
    // divides by it to form the lever.
    model.anchor_along = a[n - 1];
    for (std::size_t k = 0; k < n; ++k) {
        model.along_extent = std::max(model.along_extent, std::abs(a[k] - model.anchor_along));
    }
    model.reference_time = t_newest;
    model.sample_count = n;
    return model;
}

double GreatCircleMotionModel::along(double x) const {
    const auto& c = coefficients;
    double p = 0.0;
    if (coefficient_count > 0) p += c[0];
    if (coefficient_count > 1) p += c[1] * x;
    if (coefficient_count > 2) p += c[2] * x * x;
    return p;
}

double GreatCircleMotionModel::leverage(double x) const {
    const auto& L = basis;
    const double phi0 = 1.0 / L[0];
    // The phi are the orthonormal basis functions L^-1 (1, x, x^2), so their squared sum is the
    // variance of the fitted mean. For x = -2, -1, 0 and a line at x = 0: phi0^2 + phi1^2 = 1/3 +
    // 1/2 = 0.833.
    const double phi1 = (x - L[3] * phi0) / L[4];
    double j = 0.0;
    if (coefficient_count > 0) j += phi0 * phi0;
    if (coefficient_count > 1) j += phi1 * phi1;
    if (coefficient_count > 2) {
        const double phi2 = (x * x - L[6] * phi0 - L[7] * phi1) / L[8];
        j += phi2 * phi2;
    }
    return j;
}

GreatCircleMotionModel::Residuals GreatCircleMotionModel::residuals(const Eigen::Vector3d& direction,
                                                                    double x) const {
    const double p = along(x);
    const double beta = std::atan2(direction.dot(e2), direction.dot(e1));
    // The lever is 1 inside the anchor itself and grows with distance along the track. With an
    // extent of 0.01 rad, a direction 0.03 rad from the anchor gets a lever of 4. The 1e-9 floor
    // covers samples that share one along-track angle.
    const double w = math::wrap_delta_angle(beta - p);
    const double lever = 1.0 + std::abs(p + w - anchor_along) / std::max(along_extent, 1e-9);
    return {w, std::asin(std::clamp(direction.dot(pole), -1.0, 1.0)), lever};
}

std::optional<TrackletMotionModel> tracklet_motion_model(const std::vector<bodies::Observation>& observations,
                                                        const time::ModifiedJulianDate& fit_epoch,
                                                        double fit_right_ascension, double fit_declination) {
    if (observations.empty()) return std::nullopt;
    MotionContext context;
    std::vector<std::size_t> indices;
    const time::ModifiedJulianDate& first = observations.front().epoch();
    for (const auto& o : observations) {
        const auto& e = o.topocentric_state.elements;
        const auto offset = o.epoch().sub(first);
        // A single observation missing an angle, or with an epoch offset that cannot be formed,
        // drops the whole tracklet.
        if (!e.right_ascension || !e.declination || !offset) return std::nullopt;
        indices.push_back(context.times.size());
        context.times.push_back(offset->in_seconds());
        context.directions.push_back(line_of_sight(*e.right_ascension, *e.declination));
        context.noise.push_back(angular_noise_of(o));
    }
    const auto fit_offset = fit_epoch.sub(first);
    if (!fit_offset) return std::nullopt;
    auto model = GreatCircleMotionModel::fit(context, indices);
    if (!model) return std::nullopt;
    TrackletMotionModel out;
    out.fit_offset = fit_offset->in_seconds();
    out.fit_direction = line_of_sight(fit_right_ascension, fit_declination);
    const double x = (out.fit_offset - model->reference_time) / 60.0;
    const auto& c = model->coefficients;
    const auto& L = model->basis;
    // The variance of the along-track rate at x, from the derivative of the orthonormal basis.
    double derivative_factor = 0.0;
    if (model->coefficient_count == 3) {
        // The rate is the derivative of the quadratic in minutes; dividing by 60 gives rad/s.
        out.rate = std::abs((c[1] + 2.0 * c[2] * x) / 60.0);
        // psi1 and psi2 are the time derivatives of phi1 and phi2 per second; phi0 is constant, so
        // it contributes nothing.
        const double psi1 = (1.0 / 60.0) / L[4];
        const double psi2 = (2.0 * x / 60.0 - L[7] * psi1) / L[8];
        derivative_factor = psi1 * psi1 + psi2 * psi2;
    } else {
        out.rate = std::abs(c[1] / 60.0);
        if (model->coefficient_count == 2) derivative_factor = std::pow((1.0 / 60.0) / L[4], 2);
    }
    out.rate_variance = model->along_sigma * model->along_sigma * derivative_factor;
    out.model = std::move(*model);
    return out;
}

GreatCircleMotionModel::PairPrediction GreatCircleMotionModel::predict(const TrackletMotion& a, const TrackletMotion& b,
                                                                       double offset) {
    const GreatCircleMotionModel& m = a.model;
    // This is a's model time of the moment `offset` seconds after a's fit epoch.
    const double x = (offset + a.fit_offset - m.reference_time) / 60.0;
    const auto r = m.residuals(b.fit_direction, x);
    // The new measurement's own scatter is added to the variance of the fitted mean.
    const double factor = m.coefficient_count == 0 ? 1.0 : m.leverage(x) + 1.0;
    // b's fit direction is treated as a mean over its samples, so its scatter is divided by the
    // sample count; the max keeps a zero count from dividing by zero.
    const double b_count = static_cast<double>(std::max<std::size_t>(b.model.sample_count, 1));
    PairPrediction out;
    out.along_residual = std::abs(r.along);
    out.cross_residual = std::abs(r.cross);
    out.rate_a = a.rate;
    out.rate_b = b.rate;
    out.along_variance = factor * m.along_sigma * m.along_sigma + b.model.along_sigma * b.model.along_sigma / b_count;
    // The cross-track variance grows with the lever squared, because a pole error displaces the
    // circle more the farther the direction lies from the fitted arc.
    out.cross_variance =
        r.lever * r.lever * m.cross_sigma * m.cross_sigma + b.model.cross_sigma * b.model.cross_sigma / b_count;
    out.rate_variance_sum = a.rate_variance + b.rate_variance;
    return out;
}

}  // namespace tarvelo::estimation
