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
    if (width_ > 1) diagonal_[1] = std::sqrt(3.0);
    for (int n = 2; n < width_; ++n) diagonal_[static_cast<std::size_t>(n)] = std::sqrt((2.0 * n + 1.0) / (2.0 * n));
    for (int n = 1; n < width_; ++n) {
        for (int m = 0; m < n; ++m) {
            const double nm = n - m, np = n + m;
            alpha_[at(n, m)] = std::sqrt((2.0 * n + 1.0) * (2.0 * n - 1.0) / (nm * np));
            if (n >= 2) beta_[at(n, m)] = std::sqrt((2.0 * n + 1.0) * (np - 1.0) * (nm - 1.0) / ((2.0 * n - 3.0) * np * nm));
        }
    }
    for (int n = 0; n <= degree_; ++n) {
        for (int m = 0; m <= n; ++m) {
            const double half = m == 0 ? 0.5 : 1.0;
            order_ratio_[at(n, m)] = std::sqrt(half * (n - m) * (n + m + 1.0));
            degree_ratio_[at(n, m)] =
                std::sqrt(half * (2.0 * n + 1.0) / (2.0 * n + 3.0) * (n + m + 1.0) * (n + m + 2.0));
        }
    }
}

Eigen::Vector3d PinesWorkspace::harmonics(const Eigen::Vector3d& r_bf, const GravityTable& table, double mu,
                                          double radius, int degree) {
    degree = std::min({degree, table.max_degree, degree_});
    const double r = r_bf.norm();
    if (degree < 2 || !(r > 0.0)) return Eigen::Vector3d::Zero();
    const double s = r_bf.x() / r, t = r_bf.y() / r, u = r_bf.z() / r;
    const int top = degree + 1;

    legendre_[at(0, 0)] = 1.0;
    for (int n = 1; n <= top; ++n) {
        legendre_[at(n, n)] = diagonal_[static_cast<std::size_t>(n)] * legendre_[at(n - 1, n - 1)];
        for (int m = 0; m < n; ++m) {
            const double two_back = m <= n - 2 ? legendre_[at(n - 2, m)] : 0.0;
            legendre_[at(n, m)] = alpha_[at(n, m)] * u * legendre_[at(n - 1, m)] - beta_[at(n, m)] * two_back;
        }
    }
    re_[0] = 1.0;
    im_[0] = 0.0;
    rho_n_[0] = 1.0;
    const double rho = radius / r;
    for (int m = 1; m <= degree; ++m) {
        re_[static_cast<std::size_t>(m)] = s * re_[static_cast<std::size_t>(m - 1)] - t * im_[static_cast<std::size_t>(m - 1)];
        im_[static_cast<std::size_t>(m)] = s * im_[static_cast<std::size_t>(m - 1)] + t * re_[static_cast<std::size_t>(m - 1)];
        rho_n_[static_cast<std::size_t>(m)] = rho_n_[static_cast<std::size_t>(m - 1)] * rho;
    }

    double a1 = 0.0, a2 = 0.0, a3 = 0.0, a4 = 0.0;
    for (int n = 2; n <= degree; ++n) {
        double s1 = 0.0, s2 = 0.0, s3 = 0.0, s4 = 0.0;
        for (int m = 0; m <= n; ++m) {
            const auto k = static_cast<std::size_t>(table.index(n, m));
            const double c = table.c_normalised[k], sn = table.s_normalised[k];
            const auto um = static_cast<std::size_t>(m);
            const double d = c * re_[um] + sn * im_[um];
            if (m > 0) {
                const double e = c * re_[um - 1] + sn * im_[um - 1];
                const double f = sn * re_[um - 1] - c * im_[um - 1];
                const double a = m * legendre_[at(n, m)];
                s1 += a * e;
                s2 += a * f;
            }
            if (m < n) s3 += order_ratio_[at(n, m)] * legendre_[at(n, m + 1)] * d;
            s4 += degree_ratio_[at(n, m)] * legendre_[at(n + 1, m + 1)] * d;
        }
        const double rn = rho_n_[static_cast<std::size_t>(n)];
        a1 += rn * s1;
        a2 += rn * s2;
        a3 += rn * s3;
        a4 -= rn * s4;
    }
    const double g = mu / (r * r);
    return g * Eigen::Vector3d(a1 + a4 * s, a2 + a4 * t, a3 + a4 * u);
}

Eigen::Vector3d PinesWorkspace::acceleration(const Eigen::Vector3d& r, const Eigen::Matrix3d& m,
                                             const EarthModel& model, int degree) {
    const double r2 = r.squaredNorm();
    if (!(r2 > 0.0)) return Eigen::Vector3d::Zero();
    const Eigen::Vector3d central = -model.mu / (r2 * std::sqrt(r2)) * r;
    if (degree < 2) return central;
    return central + m.transpose() * harmonics(m * r, model.table, model.mu, model.equatorial_radius, degree);
}

Eigen::Vector3d acceleration_spherical_harmonics(PinesWorkspace& workspace, const Eigen::Vector3d& r,
                                                 const Eigen::Matrix3d& m, const GravityTable& table,
                                                 std::optional<unsigned> cap) {
    const double r2 = r.squaredNorm();
    if (!(r2 > 0.0)) return Eigen::Vector3d::Zero();
    const int degree = cap ? static_cast<int>(std::min<unsigned>(*cap, static_cast<unsigned>(table.max_degree)))
                           : table.max_degree;
    const Eigen::Vector3d central = -table.mu / (r2 * std::sqrt(r2)) * r;
    return central + m.transpose() * workspace.harmonics(m * r, table, table.mu, table.radius, degree);
}

}  // namespace tarvelo::bodies
