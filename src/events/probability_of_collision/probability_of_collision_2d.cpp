#include "events/probability_of_collision/probability_of_collision_2d.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <Eigen/Geometry>

namespace tarvelo::events {
namespace {

double normal_cdf(double z) { return 0.5 * (1.0 + pc_erf(z / std::numbers::sqrt2)); }

// Probability mass of N(mean, sigma) in [-h, h].
double interval_mass(double h, double mean, double sigma) {
    return normal_cdf((h - mean) / sigma) - normal_cdf((-h - mean) / sigma);
}

// The disk integral over x = R sin(phi), phi in [-pi/2, pi/2], by adaptive Simpson.
class DiskIntegral {
public:
    DiskIntegral(double radius, double x, double y, double s1, double s2)
        : radius_(radius), x_(x), y_(y), s1_(s1), s2_(s2) {}

    double operator()() const {
        const double a = -std::numbers::pi / 2, b = std::numbers::pi / 2;
        const double fa = f(a), fb = f(b), fc = f(0.0);
        const double whole = (b - a) / 6.0 * (fa + 4.0 * fc + fb);
        return refine(a, b, fa, fb, fc, whole, 1e-12, 50);
    }

private:
    double f(double phi) const {
        const double c = std::cos(phi);
        const double u = (radius_ * std::sin(phi) - x_) / s1_;
        return radius_ * c / (s1_ * std::sqrt(2.0 * std::numbers::pi)) * std::exp(-0.5 * u * u) *
               interval_mass(radius_ * c, y_, s2_);
    }

    double refine(double a, double b, double fa, double fb, double fc, double whole, double eps, int depth) const {
        const double c = 0.5 * (a + b);
        const double fl = f(0.5 * (a + c)), fr = f(0.5 * (c + b));
        const double left = (c - a) / 6.0 * (fa + 4.0 * fl + fc);
        const double right = (b - c) / 6.0 * (fc + 4.0 * fr + fb);
        const double delta = left + right - whole;
        if (depth > 0 && std::abs(delta) > 15.0 * std::max(eps, 1e-300)) {
            return refine(a, c, fa, fc, fl, left, eps / 2, depth - 1) +
                   refine(c, b, fc, fb, fr, right, eps / 2, depth - 1);
        }
        return left + right + delta / 15.0;
    }

    double radius_, x_, y_, s1_, s2_;
};

}  // namespace

double pc_erf(double z) {
    if (std::isnan(z)) return z;
    if (z == 0.0) return 0.0;
    const double sign = z < 0 ? -1.0 : 1.0;
    const double a = std::abs(z);
    if (a >= 6.0) return sign;
    // erf(z) = 2/sqrt(pi) exp(-z²) sum z (2z²)^n / (1·3···(2n+1)): every term positive.
    const double two_z2 = 2.0 * a * a;
    double term = a, sum = a;
    for (int n = 1; n <= 500; ++n) {
        term *= two_z2 / (2.0 * n + 1.0);
        sum += term;
        if (term <= 1e-18 * sum) break;
    }
    return sign * std::min(1.0, 2.0 / std::sqrt(std::numbers::pi) * std::exp(-a * a) * sum);
}

std::expected<PcReport, std::string> probability_of_collision_2d(const Eigen::Vector3d& r, const Eigen::Vector3d& v,
                                                                 const Eigen::Matrix3d& covariance, HBRShape shape,
                                                                 double radius) {
    if (!std::isfinite(radius) || radius <= 0.0) return std::unexpected("hard-body radius must be a positive finite number");
    if (!r.allFinite() || !v.allFinite()) return std::unexpected("relative state contains non-finite components");
    if (!covariance.allFinite()) return std::unexpected("combined covariance contains non-finite components");
    const double speed = v.norm();
    if (speed < 1e-9) return std::unexpected("relative velocity magnitude is zero — encounter plane undefined");

    // Encounter-plane axes: x along the miss vector, y completing the frame with the velocity.
    const Eigen::Vector3d along = v / speed;
    const Eigen::Vector3d miss = r - r.dot(along) * along;
    Eigen::Vector3d x_axis;
    if (miss.norm() > 1e-12) {
        x_axis = miss / miss.norm();
    } else {
        const Eigen::Vector3d e = std::abs(along.x()) < 0.9 ? Eigen::Vector3d::UnitX() : Eigen::Vector3d::UnitY();
        x_axis = (e - e.dot(along) * along).normalized();
    }
    const Eigen::Vector3d y_axis = along.cross(x_axis);
    const double mx = r.dot(x_axis), my = r.dot(y_axis);
    const double cxx = x_axis.dot(covariance * x_axis), cyy = y_axis.dot(covariance * y_axis);
    const double cxy = 0.5 * (x_axis.dot(covariance * y_axis) + y_axis.dot(covariance * x_axis));

    // Principal axes of the projected covariance; a non-positive eigenvalue is floored.
    const double mean = 0.5 * (cxx + cyy);
    const double spread = std::sqrt(0.25 * (cxx - cyy) * (cxx - cyy) + cxy * cxy);
    const double l1 = mean + spread, l2 = mean - spread;
    const double s1 = std::sqrt(std::max(l1, 1e-30)), s2 = std::sqrt(std::max(l2, 1e-30));
    const double theta = 0.5 * std::atan2(2.0 * cxy, cxx - cyy);
    const double x = mx * std::cos(theta) + my * std::sin(theta);
    const double y = my * std::cos(theta) - mx * std::sin(theta);

    double pc = 0.0;
    if (shape == HBRShape::Circle) {
        pc = DiskIntegral(radius, x, y, s1, s2)();
    } else {
        // Square of half-side R, or of the disk's area (half-side R·√π/2).
        const double h = shape == HBRShape::Square ? radius : radius * 1.7724538509055159 / 2.0;
        pc = interval_mass(h, x, s1) * interval_mass(h, y, s2);
    }
    if (!std::isfinite(pc)) return std::unexpected("Pc integral did not converge to a finite value");
    return PcReport{std::clamp(pc, 0.0, 1.0), l1 <= 0.0 || l2 <= 0.0};
}

}  // namespace tarvelo::events
