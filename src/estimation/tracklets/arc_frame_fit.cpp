#include "estimation/tracklets/arc_frame_fit.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <Eigen/QR>

#include "estimation/tracklets/great_circle_motion_model.hpp"
#include "math/angles.hpp"

namespace tarvelo::estimation {
namespace {

using Vector6 = Eigen::Matrix<double, 6, 1>;
using Matrix6 = Eigen::Matrix<double, 6, 6>;

// The highest degree of an arc-frame series: enough for a pass over the zenith sweeping a hundred
// degrees or more, few enough to leave thirty detections their freedom.
constexpr Eigen::Index MAX_SERIES_DEGREE = 8;

double value_at(const PolynomialFit& fit, double u) {
    const auto& c = fit.coefficients;
    return c[0] + c[1] * u + c[2] * u * u;
}

// Takes (c0, c1, c2) in normalised time to value, rate and acceleration at the origin.
Eigen::DiagonalMatrix<double, 3> to_physical(double h) { return {1.0, 1.0 / h, 2.0 / (h * h)}; }

// (along, its rate and acceleration, cross, its rate and acceleration) in the frame whose columns
// are the arc's x, y and pole, to the same six of right ascension and declination. Nothing where
// the direction lies on a celestial pole, where right ascension has no rate.
std::optional<Vector6> to_equatorial(const Eigen::Matrix3d& frame, const Vector6& p) {
    const double l1 = p(1), l2 = p(2), b1 = p(4), b2 = p(5);
    const double cl = std::cos(p(0)), sl = std::sin(p(0)), cb = std::cos(p(3)), sb = std::sin(p(3));
    const Eigen::Vector3d q(cb * cl, cb * sl, sb);
    const Eigen::Vector3d d_l(-cb * sl, cb * cl, 0.0), d_b(-sb * cl, -sb * sl, cb);
    const Eigen::Vector3d d_ll(-cb * cl, -cb * sl, 0.0), d_lb(sb * sl, -sb * cl, 0.0);  // d_bb = -q
    const Eigen::Vector3d v = frame * q;
    const Eigen::Vector3d v1 = frame * (l1 * d_l + b1 * d_b);
    const Eigen::Vector3d v2 = frame * (l2 * d_l + b2 * d_b + l1 * l1 * d_ll + 2.0 * l1 * b1 * d_lb - b1 * b1 * q);
    const double rho2 = v.x() * v.x() + v.y() * v.y();
    if (!(rho2 > 1e-12)) return std::nullopt;
    const double rho = std::sqrt(rho2);
    const double turn = v.x() * v1.y() - v.y() * v1.x();    // rho^2 times the right-ascension rate
    const double spread = v.x() * v1.x() + v.y() * v1.y();  // rho times the rate of rho
    Vector6 out;
    out << std::atan2(v.y(), v.x()), turn / rho2,
        (v.x() * v2.y() - v.y() * v2.x()) / rho2 - 2.0 * turn * spread / (rho2 * rho2), std::atan2(v.z(), rho),
        v1.z() / rho, v2.z() / rho - v1.z() * spread / (rho2 * rho);
    return out;
}

// The first three coefficients of a series in normalised time and their covariance.
struct SeriesFit {
    Eigen::Vector3d coefficients;
    Eigen::Matrix3d covariance;
};

// The lowest-degree weighted series (2 to MAX_SERIES_DEGREE, leaving a residual degree of freedom)
// whose residuals the noise explains, reduced chi-squared at most 4, else the highest: a pass of
// minutes sweeps a long arc whose along-track angle speeds up and slows down, and a quadratic
// stopped short of it is off at mid-arc by many times the spread its residuals suggest. The
// covariance is scaled by the reduced chi-squared where that exceeds 1. Nothing for fewer than
// four samples or a rank-deficient design.
std::optional<SeriesFit> series_fit(const std::vector<PolynomialSample>& samples, double origin, double scale) {
    const auto n = static_cast<Eigen::Index>(samples.size());
    const Eigen::Index top = std::min<Eigen::Index>(MAX_SERIES_DEGREE, n - 2);
    std::optional<SeriesFit> out;
    for (Eigen::Index degree = 2; degree <= top; ++degree) {
        Eigen::MatrixXd design(n, degree + 1);
        Eigen::VectorXd target(n);
        for (Eigen::Index i = 0; i < n; ++i) {
            const auto& s = samples[static_cast<std::size_t>(i)];
            const double u = (s.t - origin) / scale;
            double power = 1.0 / s.sigma;
            for (Eigen::Index k = 0; k <= degree; ++k, power *= u) design(i, k) = power;
            target(i) = s.y / s.sigma;
        }
        const Eigen::HouseholderQR<Eigen::MatrixXd> qr(design);
        const auto upper = qr.matrixQR().topRows(degree + 1).triangularView<Eigen::Upper>();
        const Eigen::VectorXd diagonal = qr.matrixQR().diagonal().cwiseAbs();
        if (!(diagonal.minCoeff() > 1e-12 * diagonal.maxCoeff())) return out;
        const Eigen::VectorXd coefficients = qr.solve(target);
        const double chi2 = (design * coefficients - target).squaredNorm();
        const Eigen::MatrixXd root = upper.solve(Eigen::MatrixXd::Identity(degree + 1, degree + 1));
        const double reduced = chi2 / static_cast<double>(n - degree - 1);
        const Eigen::MatrixXd covariance = root * root.transpose() * std::max(reduced, 1.0);
        out = SeriesFit{coefficients.head<3>(), covariance.topLeftCorner<3, 3>()};
        if (reduced <= 4.0) break;
    }
    return out;
}

PolynomialFit equatorial_fit(const Eigen::Vector3d& physical, const Eigen::Matrix3d& covariance, double h) {
    const Eigen::DiagonalMatrix<double, 3> back(1.0, h, h * h / 2.0);
    PolynomialFit fit;
    fit.status = PolynomialFitStatus::Validated;
    fit.coefficient_count = 3;
    fit.scale = h;
    const Eigen::Vector3d c = back * physical;
    fit.coefficients = {c(0), c(1), c(2)};
    fit.covariance = back * covariance * back;
    return fit;
}

}  // namespace

double cos_floor(double latitude) { return std::max(std::abs(std::cos(latitude)), 1e-6); }

double angle_fit_chi_squared(const std::vector<AngleSample>& samples, const PolynomialFit& right_ascension,
                             const PolynomialFit& declination, double origin) {
    double chi2 = 0.0;
    for (const auto& s : samples) {
        const double a = (s.right_ascension - value_at(right_ascension, (s.t - origin) / right_ascension.scale)) *
                         cos_floor(s.declination) / s.sigma;
        const double d = (s.declination - value_at(declination, (s.t - origin) / declination.scale)) / s.sigma;
        chi2 += a * a + d * d;
    }
    return chi2;
}

std::optional<ArcFrameFit> arc_frame_fit(const std::vector<AngleSample>& samples, double origin, double scale) {
    if (samples.size() < 4) return std::nullopt;
    std::vector<Eigen::Vector3d> lines;
    lines.reserve(samples.size());
    for (const auto& s : samples) lines.push_back(line_of_sight(s.right_ascension, s.declination));
    Eigen::Vector3d pole = lines.front().cross(lines.back());
    if (!(pole.norm() > 1e-9)) return std::nullopt;
    pole.normalize();
    const auto nearest = std::ranges::min_element(
        samples, {}, [origin](const AngleSample& s) { return std::abs(s.t - origin); });
    const Eigen::Vector3d& middle = lines[static_cast<std::size_t>(nearest - samples.begin())];
    Eigen::Vector3d x = middle - pole * pole.dot(middle);
    if (!(x.norm() > 1e-9)) return std::nullopt;
    x.normalize();
    Eigen::Matrix3d frame;
    frame << x, pole.cross(x), pole;

    std::vector<PolynomialSample> along, cross;
    double previous = 0.0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const Eigen::Vector3d local = frame.transpose() * lines[i];
        double angle = std::atan2(local.y(), local.x());
        if (i > 0) angle = previous + math::wrap_delta_angle(angle - previous);
        previous = angle;
        const double latitude = std::asin(std::clamp(local.z(), -1.0, 1.0));
        along.push_back({samples[i].t, angle, samples[i].sigma / cos_floor(latitude)});
        cross.push_back({samples[i].t, latitude, samples[i].sigma});
    }
    const auto along_fit = series_fit(along, origin, scale);
    const auto cross_fit = series_fit(cross, origin, scale);
    if (!along_fit || !cross_fit) return std::nullopt;

    const auto physical = to_physical(scale);
    Vector6 p;
    p << physical * along_fit->coefficients, physical * cross_fit->coefficients;
    Matrix6 covariance = Matrix6::Zero();
    covariance.topLeftCorner<3, 3>() = physical * along_fit->covariance * physical;
    covariance.bottomRightCorner<3, 3>() = physical * cross_fit->covariance * physical;
    const auto centre = to_equatorial(frame, p);
    if (!centre) return std::nullopt;

    // Central differences at a millionth of each term's size or spread: the map is smooth there.
    Matrix6 jacobian;
    for (int k = 0; k < 6; ++k) {
        const double step = 1e-6 * (std::abs(p(k)) + std::sqrt(covariance(k, k)));
        if (!(step > 0.0)) return std::nullopt;
        Vector6 plus = p, minus = p;
        plus(k) += step;
        minus(k) -= step;
        const auto high = to_equatorial(frame, plus), low = to_equatorial(frame, minus);
        if (!high || !low) return std::nullopt;
        Vector6 delta = *high - *low;
        delta(0) = math::wrap_delta_angle(delta(0));
        jacobian.col(k) = delta / (2.0 * step);
    }
    const Matrix6 equatorial = jacobian * covariance * jacobian.transpose();
    if (!centre->allFinite() || !equatorial.allFinite()) return std::nullopt;
    return ArcFrameFit{equatorial_fit(centre->head<3>(), equatorial.topLeftCorner<3, 3>(), scale),
                       equatorial_fit(centre->tail<3>(), equatorial.bottomRightCorner<3, 3>(), scale)};
}

}  // namespace tarvelo::estimation
