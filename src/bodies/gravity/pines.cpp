/*
 * Computes the acceleration of a spherical-harmonic gravity field from the direction cosines of
 * the position. The workspace works out recursion coefficients and normalisation ratios once for a
 * maximum degree. It also owns the buffers that harmonics overwrites on every call, so each call
 * needs the workspace to itself. harmonics returns only the non-central part, in the body-fixed
 * frame. acceleration and acceleration_spherical_harmonics add the point-mass term, pass harmonics
 * m * r, and map its result back with the transpose of m.
 */
#include "bodies/gravity/pines.hpp"

#include <algorithm>
#include <cmath>

namespace tarvelo::bodies {

// With s, t, u the direction cosines of r, the potential is
//   U = mu/r * sum rho^n Abar(n,m)(u) [Cbar(n,m) Re(s+it)^m + Sbar(n,m) Im(s+it)^m],  rho = R/r,
// Abar(n,m) the normalised m-th derivatives of the Legendre polynomials. Its gradient needs
// Abar(n,m+1) and Abar(n+1,m+1), whose normalisations differ from Cbar(n,m)'s by the ratios
// kept in order_ratio_ and degree_ratio_.
PinesWorkspace::PinesWorkspace(int max_degree) : degree_(std::max(max_degree, 0)), width_(degree_ + 2) {
    // Tables are degree_ + 2 wide, because summing degree n reads the Legendre row n + 1.
    const auto size = static_cast<std::size_t>(width_ * width_);
    diagonal_.assign(static_cast<std::size_t>(width_), 0.0);
    alpha_.assign(size, 0.0);
    beta_.assign(size, 0.0);
    order_ratio_.assign(size, 0.0);
    degree_ratio_.assign(size, 0.0);
    legendre_.assign(size, 0.0);
    re_.assign(static_cast<std::size_t>(width_), 0.0);
    im_.assign(static_cast<std::size_t>(width_), 0.0);
    rho_n_.assign(static_cast<std::size_t>(width_), 0.0);
    // Seeds for the diagonal recursion: Abar(1,1) is sqrt(3) times Abar(0,0), and each later
    // diagonal uses sqrt((2n+1)/(2n)).
    if (width_ > 1) diagonal_[1] = std::sqrt(3.0);
    for (int n = 2; n < width_; ++n) diagonal_[static_cast<std::size_t>(n)] = std::sqrt((2.0 * n + 1.0) / (2.0 * n));
    for (int n = 1; n < width_; ++n) {
        for (int m = 0; m < n; ++m) {
            const double nm = n - m, np = n + m;
            alpha_[at(n, m)] = std::sqrt((2.0 * n + 1.0) * (2.0 * n - 1.0) / (nm * np));
            // beta multiplies the row two back, so it is set only from n = 2; for m = n - 1 it
            // comes out zero.
            if (n >= 2) beta_[at(n, m)] = std::sqrt((2.0 * n + 1.0) * (np - 1.0) * (nm - 1.0) / ((2.0 * n - 3.0) * np * nm));
        }
    }
    for (int n = 0; n <= degree_; ++n) {
        for (int m = 0; m <= n; ++m) {
            const double half = m == 0 ? 0.5 : 1.0;
            // Example: n = 2, m = 0 gives an order_ratio of sqrt(0.5 * 2 * 3) = sqrt(3) ≈ 1.73.
            order_ratio_[at(n, m)] = std::sqrt(half * (n - m) * (n + m + 1.0));
            degree_ratio_[at(n, m)] =
                std::sqrt(half * (2.0 * n + 1.0) / (2.0 * n + 3.0) * (n + m + 1.0) * (n + m + 2.0));
        }
    }
}

Eigen::Vector3d PinesWorkspace::harmonics(const Eigen::Vector3d& r_bf, const GravityTable& table, double mu,
                                          double radius, int degree) {
    // The usable degree is the least of the request, the table's degree and the workspace's
    // degree.
    degree = std::min({degree, table.max_degree, degree_});
    const double r = r_bf.norm();
    if (degree < 2 || r == 0.0) return Eigen::Vector3d::Zero();  // NaN propagates
    const double s = r_bf.x() / r, t = r_bf.y() / r, u = r_bf.z() / r;
    const int top = degree + 1;

    double* const legendre = legendre_.data();
    legendre[0] = 1.0;
    // Fills rows up to degree + 1. Each row takes its diagonal from the previous diagonal, the
    // entry below it from one row back, and the rest by the three-term recursion over the two rows
    // before.
    for (int n = 1; n <= top; ++n) {
        double* const row = legendre + at(n, 0);
        const double* const previous = legendre + at(n - 1, 0);
        const double* const alpha = alpha_.data() + at(n, 0);
        const double* const beta = beta_.data() + at(n, 0);
        row[n] = diagonal_[static_cast<std::size_t>(n)] * previous[n - 1];
        row[n - 1] = alpha[n - 1] * u * previous[n - 1];
        if (n >= 2) {
            const double* const before = legendre + at(n - 2, 0);
            for (int m = 0; m < n - 1; ++m) row[m] = alpha[m] * u * previous[m] - beta[m] * before[m];
        }
    }
    double* const re = re_.data();
    double* const im = im_.data();
    double* const rho_n = rho_n_.data();
    re[0] = 1.0;
    im[0] = 0.0;
    rho_n[0] = 1.0;
    const double rho = radius / r;
    // Builds (s + it)^m by complex multiplication, with rho^m alongside; at m = 1 these are s, t
    // and R/r.
    for (int m = 1; m <= degree; ++m) {
        re[m] = s * re[m - 1] - t * im[m - 1];
        im[m] = s * im[m - 1] + t * re[m - 1];
        rho_n[m] = rho_n[m - 1] * rho;
    }

    // a1 to a3 collect the derivative terms along x, y and z; a4 collects the radial term, which
    // is applied along the unit vector (s, t, u) at the end.
    double a1 = 0.0, a2 = 0.0, a3 = 0.0, a4 = 0.0;
    for (int n = 2; n <= degree; ++n) {
        const double* const c = table.c_normalised.data() + table.index(n, 0);
        const double* const sn = table.s_normalised.data() + table.index(n, 0);
        const double* const row = legendre + at(n, 0);
        const double* const next = legendre + at(n + 1, 0);
        const double* const order_ratio = order_ratio_.data() + at(n, 0);
        const double* const degree_ratio = degree_ratio_.data() + at(n, 0);
        // m = 0: no longitude derivative.
        double d = c[0];
        // With re[0] = 1 and im[0] = 0, d at m = 0 is just Cbar(n,0), and s1 and s2 start at zero.
        double s1 = 0.0, s2 = 0.0;
        double s3 = order_ratio[0] * row[1] * d;
        double s4 = degree_ratio[0] * next[1] * d;
        for (int m = 1; m <= n; ++m) {
            d = c[m] * re[m] + sn[m] * im[m];
            const double a = m * row[m];
            s1 += a * (c[m] * re[m - 1] + sn[m] * im[m - 1]);
            s2 += a * (sn[m] * re[m - 1] - c[m] * im[m - 1]);
            s3 += order_ratio[m] * row[m + 1] * d;  // row[n + 1] is zero
            s4 += degree_ratio[m] * next[m + 1] * d;
        }
        a1 += rho_n[n] * s1;
        a2 += rho_n[n] * s2;
        a3 += rho_n[n] * s3;
        a4 -= rho_n[n] * s4;
    }
    // Scaling by mu / r^2 turns the dimensionless sums into an acceleration in km/s^2, given mu in
    // km^3/s^2 and r in km.
    const double g = mu / (r * r);
    return g * Eigen::Vector3d(a1 + a4 * s, a2 + a4 * t, a3 + a4 * u);
}

Eigen::Vector3d PinesWorkspace::acceleration(const Eigen::Vector3d& r, const Eigen::Matrix3d& m,
                                             const EarthModel& model, int degree) {
    const double r2 = r.squaredNorm();
    // At the origin the result is zero instead of a division by zero.
    if (r2 == 0.0) return Eigen::Vector3d::Zero();
    const Eigen::Vector3d central = -model.mu / (r2 * std::sqrt(r2)) * r;
    // Below degree 2 only the point-mass term is returned, and the rotation is skipped.
    if (degree < 2) return central;
    // Uses the model's mu and equatorial radius, not the table's own.
    return central + m.transpose() * harmonics(m * r, model.table, model.mu, model.equatorial_radius, degree);
}

Eigen::Vector3d acceleration_spherical_harmonics(PinesWorkspace& workspace, const Eigen::Vector3d& r,
                                                 const Eigen::Matrix3d& m, const GravityTable& table,
                                                 std::optional<unsigned> cap) {
    const double r2 = r.squaredNorm();
    if (r2 == 0.0) return Eigen::Vector3d::Zero();
    // With no cap the whole table is used; a cap is clamped to the table's degree, and harmonics
    // clamps it again to the workspace's.
    const int degree = cap ? static_cast<int>(std::min<unsigned>(*cap, static_cast<unsigned>(table.max_degree)))
                           : table.max_degree;
    const Eigen::Vector3d central = -table.mu / (r2 * std::sqrt(r2)) * r;
    // Here mu and the radius come from the table itself.
    return central + m.transpose() * workspace.harmonics(m * r, table, table.mu, table.radius, degree);
}

}  // namespace tarvelo::bodies
