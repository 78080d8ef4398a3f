#include "events/probability_of_collision/probability_of_collision_2d.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include <Eigen/Geometry>

namespace tarvelo::events {
namespace {

// erfc(c - d) - erfc(c + d) for 0 <= d <= c, the band taken by its midpoint and half-width
// (its ends, rounded apart, would lose the width of a narrow band). Where the band is narrow
// beside the tail's scale 1 / max(c, 1), the two tails nearly cancel; there the integral of
// e^-t² is expanded about the midpoint instead:
//   erfc(c - d) - erfc(c + d) = (4/√π) e^-c² Σ_k H_2k(c) d^(2k+1) / (2k+1)!
// (H_n the physicists' Hermite polynomials), whose terms fall by (2cd)² / ((2k)(2k+1)) or faster.
double erfc_difference(double c, double d) {
    if (d * std::max(c, 1.0) > 0.125) return std::erfc(c - d) - std::erfc(c + d);
    double sum = d, scale = d;         // k = 0: H_0 d / 1!
    double h_prev = 1.0, h = 2.0 * c;  // H_0, H_1
    for (int n = 1; n < 40; ++n) {
        const double next = 2.0 * c * h - 2.0 * n * h_prev;  // H_(n+1)
        h_prev = h, h = next;
        if (n % 2 == 0) continue;
        scale *= d * d / ((n + 1.0) * (n + 2.0));  // d^(n+2) / (n+2)!
        const double term = h * scale;
        sum += term;
        if (std::abs(term) <= 1e-17 * std::abs(sum)) break;
    }
    return 4.0 / std::sqrt(std::numbers::pi) * std::exp(-c * c) * sum;
}

// Probability mass of N(mean, sigma) in [-h, h], the same for mean and -mean. A band wholly
// on one side of the mean is a difference of upper tails from erfc of positive arguments:
// 1 - Φ would round to 0 beyond 8.3 sigma, while erfc keeps its relative precision down to
// 1e-308. A band across the mean is the sum of two positive error functions.
double interval_mass(double h, double mean, double sigma) {
    const double scale = std::numbers::sqrt2 / 2 / sigma;
    const double centre = std::abs(mean) * scale, half = h * scale;
    if (half <= centre) return 0.5 * erfc_difference(centre, half);
    return 0.5 * (pc_erf(half - centre) + pc_erf(half + centre));
}

// a · b for 3-vectors with each product's and each sum's rounding error carried along (Ogita,
// Rump & Oishi's Dot2, "Accurate sum and dot product", SIAM J. Sci. Comput. 26, 2005): as
// precise as if computed in twice the working precision, then rounded.
long double compensated_dot(const Eigen::Matrix<long double, 3, 1>& a, const Eigen::Matrix<long double, 3, 1>& b) {
    long double sum = a[0] * b[0];
    long double error = std::fma(a[0], b[0], -sum);
    for (int i = 1; i < 3; ++i) {
        const long double product = a[i] * b[i];
        const long double product_error = std::fma(a[i], b[i], -product);
        const long double previous = sum;
        sum = previous + product;
        const long double z = sum - previous;
        error += (previous - (sum - z)) + (product - z) + product_error;
    }
    return sum + error;
}

// Gauss-Kronrod 10/21-point rule (QUADPACK qk21): Kronrod abscissae on [-1, 1] from the outside
// in (odd indices are the Gauss nodes), their weights, and the Gauss weights of nodes 1, 3, ..., 9.
constexpr double kronrod_nodes[11] = {0.995657163025808080735527280689003, 0.973906528517171720077964012084452,
                                      0.930157491355708226001207180059508, 0.865063366688984510732096688423493,
                                      0.780817726586416897063717578345042, 0.679409568299024406234327365114874,
                                      0.562757134668604683339000099272694, 0.433395394129247190799265943165784,
                                      0.294392862701460198131126603103866, 0.148874338981631210884826001129720,
                                      0.0};
constexpr double kronrod_weights[11] = {0.011694638867371874278064396062192, 0.032558162307964727478818972459390,
                                        0.054755896574351996031381300244580, 0.075039674810919952767043140916190,
                                        0.093125454583697605535065465083366, 0.109387158802297641899210590325805,
                                        0.123491976262065851077208980216275, 0.134709217311473325928054001771707,
                                        0.142775938577060080797094273138717, 0.147739104901338491374841515972068,
                                        0.149445554002916905664936468389821};
constexpr double gauss_weights[5] = {0.066671344308688137593568809893332, 0.149451349150580593145776339657697,
                                     0.219086362515982043995534934228163, 0.269266719309996355091226921569469,
                                     0.295524224714752870173892994651338};

// The integral is wanted to this fraction of itself, whatever its size: a Pc of 1e-250 is as
// precise as one of 0.1. The Kronrod-Gauss difference overstates the error of a resolved piece
// by orders of magnitude, so the result is good to well under 1e-10.
constexpr double relative_tolerance = 1e-10;
// Bisections at most; a geometry the cuts resolve needs a few dozen.
constexpr int max_bisections = 2000;
// Narrower features are below the resolution of φ near ±π/2 (about 1e-16).
constexpr double finest_width = 1e-15;

struct Piece {
    double a, b, value, error;
    friend bool operator<(const Piece& p, const Piece& q) { return p.error < q.error; }
};

// The disk integral over x = R sin φ, φ in [-π/2, π/2]: the normal density along x times the
// band mass along y of the chord at x.
class DiskIntegral {
public:
    DiskIntegral(double radius, double x, double y, double s1, double s2)
        : radius_(radius), x_(x), y_(y), s1_(s1), s2_(s2) {}

    double operator()() const {
        const std::vector<double> cuts = this->cuts();
        std::vector<Piece> pieces;
        for (std::size_t i = 0; i + 1 < cuts.size(); ++i) pieces.push_back(piece(cuts[i], cuts[i + 1]));
        std::make_heap(pieces.begin(), pieces.end());
        for (int n = 0; n < max_bisections; ++n) {
            double total = 0.0, error = 0.0;
            for (const Piece& p : pieces) total += p.value, error += p.error;
            if (!(error > relative_tolerance * std::abs(total))) break;
            // Bisect the piece with the largest error estimate.
            std::pop_heap(pieces.begin(), pieces.end());
            const Piece worst = pieces.back();
            const double c = 0.5 * (worst.a + worst.b);
            if (worst.a < c && c < worst.b) {
                pieces.back() = piece(worst.a, c);
                std::push_heap(pieces.begin(), pieces.end());
                pieces.push_back(piece(c, worst.b));
            } else {
                pieces.back().error = 0.0;  // too narrow to split in doubles: its estimate is the best there is
            }
            std::push_heap(pieces.begin(), pieces.end());
        }
        double total = 0.0;
        for (const Piece& p : pieces) total += p.value;
        return total;
    }

private:
    double f(double phi) const {
        const double c = std::cos(phi);
        const double u = (radius_ * std::sin(phi) - x_) / s1_;
        return radius_ * c / (s1_ * std::sqrt(2.0 * std::numbers::pi)) * std::exp(-0.5 * u * u) *
               interval_mass(radius_ * c, y_, s2_);
    }

    Piece piece(double a, double b) const {
        const double centre = 0.5 * (a + b), half = 0.5 * (b - a);
        const double fc = f(centre);
        double kronrod = kronrod_weights[10] * fc, gauss = 0.0;
        for (int i = 0; i < 10; ++i) {
            const double sum = f(centre - half * kronrod_nodes[i]) + f(centre + half * kronrod_nodes[i]);
            kronrod += kronrod_weights[i] * sum;
            if (i % 2 == 1) gauss += gauss_weights[i / 2] * sum;
        }
        return {a, b, kronrod * half, std::abs(kronrod - gauss) * half};
    }

    // The width in φ of a feature of width w [km] along x = R sin φ at φc, or along
    // h = R cos φ when `along_chord`; where the axis turns (|x| or h near R) the width is
    // that of R (1 - ψ²/2).
    double phi_width(double w, double phic, bool along_chord) const {
        const double slope = radius_ * std::abs(along_chord ? std::sin(phic) : std::cos(phic));
        return std::max(std::min(w / slope, std::sqrt(2.0 * w / radius_)), finest_width);
    }

    // A feature's width: sigma where its peak (or step) lies inside [-R, R]; from outside,
    // at distance d beyond R, the density falls e-fold within sigma² / d of the rim.
    static double width(double sigma, double centre, double radius) {
        const double beyond = std::abs(centre) - radius;
        return beyond > 0.0 ? std::min(sigma, sigma * sigma / beyond) : sigma;
    }

    // Cuts that place quadrature nodes on every feature: the peak of the density along x (or
    // the rim point nearest it) and the step of the band mass along y (at chord half-length
    // |y'|, or the widest chord when |y'| > R), each with cuts at 1, 2, 4, ... times its width
    // on either side. The integrand is log-concave in x, so its one peak lies within some 37
    // widths of the narrower feature whenever the integral is above 1e-300 (a fall of more than
    // e^-700 would take it below): the piece holding the peak is never wider than the peak
    // is far from its cut, and its 21 nodes fall within about 2 widths of it.
    std::vector<double> cuts() const {
        constexpr double half_pi = std::numbers::pi / 2;
        std::vector<double> out{-half_pi, half_pi};
        const auto around = [&](double centre, double w) {
            out.push_back(centre);
            for (double d = w; d < std::numbers::pi; d *= 2.0) {
                if (centre - d > -half_pi) out.push_back(centre - d);
                if (centre + d < half_pi) out.push_back(centre + d);
            }
        };
        const double peak = std::asin(std::clamp(x_ / radius_, -1.0, 1.0));
        around(peak, phi_width(width(s1_, x_, radius_), peak, false));
        const double step = std::acos(std::min(std::abs(y_) / radius_, 1.0));
        const double step_width = phi_width(width(s2_, y_, radius_), step, true);
        around(step, step_width);
        around(-step, step_width);
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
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

    // The projection runs in extended precision. An elongated covariance's small eigenvalue is
    // a difference of large terms (λ2 = U - W), so its relative error is about eps·λ1/λ2, the
    // aspect ratio squared times eps, and a far-tail Pc inherits it times the squared
    // Mahalanobis distance: in doubles a 1000:1 covariance at Pc 1e-25 would keep barely 1e-8.
    using Real = long double;
    using Vector = Eigen::Matrix<Real, 3, 1>;
    const Vector rr = r.cast<Real>(), vv = v.cast<Real>();
    const Eigen::Matrix<Real, 3, 3> cc = covariance.cast<Real>();

    // Encounter-plane axes: x along the miss vector, y completing the frame with the velocity.
    const Vector along = vv / vv.norm();
    const Vector miss = rr - rr.dot(along) * along;
    Vector x_axis;
    if (miss.norm() > 1e-12L) {
        x_axis = miss / miss.norm();
    } else {
        const Vector e = std::abs(along.x()) < 0.9L ? Vector::UnitX() : Vector::UnitY();
        x_axis = (e - e.dot(along) * along).normalized();
    }
    const Vector y_axis = along.cross(x_axis);
    const Real mx = rr.dot(x_axis), my = rr.dot(y_axis);
    // C x and C y carry the along-track variance only through rounding; summed compensated,
    // they keep the in-plane part whatever the along-track variance (which may exceed the
    // smallest in-plane one by 1e10).
    const auto times_covariance = [&](const Vector& u) {
        Vector out;
        for (int i = 0; i < 3; ++i) out[i] = compensated_dot(cc.row(i).transpose(), u);
        return out;
    };
    const Vector cx = times_covariance(x_axis), cy = times_covariance(y_axis);
    const Real cxx = compensated_dot(x_axis, cx), cyy = compensated_dot(y_axis, cy);
    const Real cxy = 0.5L * (compensated_dot(x_axis, cy) + compensated_dot(y_axis, cx));

    // Principal axes of the projected covariance; a non-positive eigenvalue is floored.
    const Real mean = 0.5L * (cxx + cyy);
    const Real spread = std::sqrt(0.25L * (cxx - cyy) * (cxx - cyy) + cxy * cxy);
    const Real l1 = mean + spread, l2 = mean - spread;
    const double s1 = static_cast<double>(std::sqrt(std::max(l1, 1e-30L)));
    const double s2 = static_cast<double>(std::sqrt(std::max(l2, 1e-30L)));
    const Real theta = 0.5L * std::atan2(2.0L * cxy, cxx - cyy);
    const double x = static_cast<double>(mx * std::cos(theta) + my * std::sin(theta));
    const double y = static_cast<double>(my * std::cos(theta) - mx * std::sin(theta));

    double pc = 0.0;
    if (shape == HBRShape::Circle) {
        pc = DiskIntegral(radius, x, y, s1, s2)();
    } else {
        // Square of half-side R, or of the disk's area (half-side R·√π/2).
        const double h = shape == HBRShape::Square ? radius : radius * 1.7724538509055159 / 2.0;
        pc = interval_mass(h, x, s1) * interval_mass(h, y, s2);
    }
    if (!std::isfinite(pc)) return std::unexpected("Pc integral did not converge to a finite value");
    return PcReport{std::clamp(pc, 0.0, 1.0), l1 <= 0.0L || l2 <= 0.0L};
}

}  // namespace tarvelo::events
