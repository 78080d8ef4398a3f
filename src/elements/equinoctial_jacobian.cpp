/*
 * Computes the 6x6 partials of Cartesian position and velocity with respect to prograde
 * equinoctial elements as a chain-rule product. classical_partials differentiates the perifocal
 * state rotated by Rz(node)Rx(i)Rz(peri). equinoctial_partials differentiates the classical
 * elements with respect to af, ag, chi, psi and mean longitude.
 * cartesian_to_equinoctial_with_jacobian recovers the classical elements from the state and
 * multiplies the two factors. two_body_equinoctial_stm_jacobian evaluates that at the final state
 * and folds in the mean-longitude drift with semi-major axis.
 */
#include "elements/equinoctial_jacobian.hpp"

#include <algorithm>
#include <cmath>

#include <Eigen/Geometry>
#include <fmt/format.h>

#include "common/float_text.hpp"
#include "math/angles.hpp"

namespace tarvelo::elements {
namespace {

using JacobianMatrix = Eigen::Matrix<double, 6, 6>;

// Rotation by t about z; the product rz(node) rx(i) rz(peri) maps perifocal axes to the state's
// axes.
Eigen::Matrix3d rz(double t) {
    Eigen::Matrix3d m;
    m << std::cos(t), -std::sin(t), 0, std::sin(t), std::cos(t), 0, 0, 0, 1;
    return m;
}
Eigen::Matrix3d rx(double t) {
    Eigen::Matrix3d m;
    m << 1, 0, 0, 0, std::cos(t), -std::sin(t), 0, std::sin(t), std::cos(t);
    return m;
}
// Derivatives of the elementary rotations with respect to their angle.
Eigen::Matrix3d drz(double t) {
    Eigen::Matrix3d m;
    m << -std::sin(t), -std::cos(t), 0, std::cos(t), -std::sin(t), 0, 0, 0, 0;
    return m;
}
Eigen::Matrix3d drx(double t) {
    Eigen::Matrix3d m;
    m << 0, 0, 0, 0, -std::sin(t), -std::cos(t), 0, std::cos(t), -std::sin(t);
    return m;
}

struct Classical {
    double a, e, i, node, peri, anomaly_e;  // anomaly_e: eccentric anomaly
};

// A = d[r, v]/d[a, e, i, node, peri, M] at a fixed epoch.
JacobianMatrix classical_partials(const Classical& k, double mu) {
    const double a = k.a, e = k.e, E = k.anomaly_e;
    const double n = std::sqrt(mu / (a * a * a)), beta = std::sqrt(1.0 - e * e);
    // rr is the radius a(1 - e cos E), and kv/rr equals a times dE/dt = n a/rr, which scales the
    // perifocal velocity.
    const double s = std::sin(E), c = std::cos(E), rr = a * (1.0 - e * c), kv = a * a * n;
    const Eigen::Vector3d p(a * (c - e), a * beta * s, 0.0);
    const Eigen::Vector3d v(-kv * s / rr, kv * beta * c / rr, 0.0);
    // With respect to the eccentric anomaly.
    const Eigen::Vector3d dp_de(-a * s, a * beta * c, 0.0);
    const Eigen::Vector3d dv_de(kv * (-c / rr + s * a * e * s / (rr * rr)),
                                kv * (-beta * s / rr - beta * c * a * e * s / (rr * rr)), 0.0);
    // With respect to e at fixed E, then through E at fixed M (dE/de = a sinE / rr).
    const Eigen::Vector3d dp_decc(-a, -a * e / beta * s, 0.0);
    const Eigen::Vector3d dv_decc(-kv * s * a * c / (rr * rr), kv * (-e / beta * c / rr + beta * c * a * c / (rr * rr)),
                                  0.0);
    // Kepler's equation M = E - e sin E gives dE/dM = 1/(1 - e cos E) = a/rr and dE/de = sin E/(1
    // - e cos E) = a sin E/rr.
    const double de_dm = a / rr, de_decc = a * s / rr;

    const Eigen::Matrix3d q = rz(k.node) * rx(k.i) * rz(k.peri);
    const Eigen::Matrix3d q_i = rz(k.node) * drx(k.i) * rz(k.peri);
    const Eigen::Matrix3d q_node = drz(k.node) * rx(k.i) * rz(k.peri);
    const Eigen::Matrix3d q_peri = rz(k.node) * rx(k.i) * drz(k.peri);
    JacobianMatrix out;
    const auto column = [&](int j, const Eigen::Vector3d& dr, const Eigen::Vector3d& dv) {
        out.block<3, 1>(0, j) = dr;
        out.block<3, 1>(3, j) = dv;
    };
    // At fixed E the perifocal position scales with a, so dr/da = r/a; velocity scales as a·n,
    // which goes as a^-1/2, so dv/da = -v/(2a).
    column(0, q * p / a, -q * v / (2.0 * a));
    column(1, q * (dp_decc + dp_de * de_decc), q * (dv_decc + dv_de * de_decc));
    column(2, q_i * p, q_i * v);
    column(3, q_node * p, q_node * v);
    column(4, q_peri * p, q_peri * v);
    column(5, q * dp_de * de_dm, q * dv_de * de_dm);
    return out;
}

// B = d[a, e, i, node, peri, M]/d[a, af, ag, chi, psi, L]; entries whose guard fails stay zero.
JacobianMatrix equinoctial_partials(double e, double t, double node, double peri) {
    const double lp = node + peri, ec = e * std::cos(lp), es = e * std::sin(lp);
    const double tc = t * std::cos(node), ts = t * std::sin(node);
    JacobianMatrix b = JacobianMatrix::Zero();
    // a maps to itself, and M = L - varpi has dM/dL = 1; the varpi part of M fills row 5 below.
    b(0, 0) = 1.0;
    b(5, 5) = 1.0;
    // e = sqrt(af² + ag²), so de/daf = af/e = cos(varpi); at or below 1e-14 these entries stay
    // zero instead of dividing by zero.
    if (e > 1e-14) b(1, 1) = ec / e, b(1, 2) = es / e;
    if (e * e > 1e-28) {
        // varpi = atan2(ag, af) has partials (-ag, af)/e². peri = varpi - node takes them
        // unchanged, and M = L - varpi takes them negated.
        b(4, 1) = -es / (e * e), b(4, 2) = ec / (e * e);
        b(5, 1) = es / (e * e), b(5, 2) = -ec / (e * e);
    }
    if (t > 1e-14) {
        // i = 2 atan(t) with t = sqrt(chi² + psi²), so di/dchi = 2/(1 + t²) · chi/t, which is
        // f·ts.
        const double f = 2.0 / (t * (1.0 + t * t));
        b(2, 3) = f * ts, b(2, 4) = f * tc;
    }
    if (t * t > 1e-28) {
        b(3, 3) = tc / (t * t), b(3, 4) = -ts / (t * t);
        // node = atan2(chi, psi) has partials (psi, -chi)/t², which peri = varpi - node takes
        // negated; when e² is at most 1e-28 the peri row stays zero.
        if (e * e > 1e-28) b(4, 3) = -tc / (t * t), b(4, 4) = ts / (t * t);
    }
    return b;
}

}  // namespace

std::expected<EquinoctialJacobian, std::string> cartesian_to_equinoctial_with_jacobian(
    const elements::CartesianState& state, double mu) {
    if (!state.velocity) return std::unexpected("state is missing velocity");
    const Eigen::Vector3d r = state.position.to_eigen(), v = state.velocity->to_eigen();
    if (r.squaredNorm() == 0.0) return std::unexpected("position magnitude must be positive");
    const Eigen::Vector3d h = r.cross(v);
    if (h.squaredNorm() == 0.0) return std::unexpected("angular momentum magnitude must be positive");
    // The eccentricity vector: its length is e, and it points to periapsis.
    const Eigen::Vector3d ecc = v.cross(h) / mu - r / r.norm();
    const double e = ecc.norm();
    if (e >= 1.0) return std::unexpected("eccentricity must be less than 1");
    const double energy = v.squaredNorm() / 2.0 - mu / r.norm();
    if (energy >= 0.0) return std::unexpected("non-elliptic state is unsupported");
    // Vis-viva gives energy = -mu/(2a); for example, mu = 398600.4418 and energy = -20 give a ≈
    // 9965 km.
    const double a = -mu / (2.0 * energy);
    // z × h, the ascending-node direction; it has zero length when h lies along z, as in an
    // equatorial orbit.
    const Eigen::Vector3d node_vector(-h.y(), h.x(), 0.0);
    const double i = std::acos(std::clamp(h.z() / h.norm(), -1.0, 1.0));
    const Eigen::Vector3d h_hat = h / h.norm();

    double node = 0.0, peri = 0.0, nu = 0.0;
    // Equatorial case: node and peri stay 0, and nu is the angle of r from the x axis.
    if (node_vector.norm() <= 1e-14) {
        nu = math::wrap_angle(std::atan2(r.y(), r.x()));
    } else {
        node = math::wrap_angle(std::atan2(node_vector.y(), node_vector.x()));
        // Circular but inclined case: peri stays 0, and nu is measured from the node, i.e. it is
        // the argument of latitude.
        if (e <= 1e-12) {
            nu = math::wrap_angle(std::atan2(h_hat.dot(node_vector.cross(r)), node_vector.dot(r)));
        } else {
            peri = math::wrap_angle(std::atan2(h_hat.dot(node_vector.cross(ecc)), node_vector.dot(ecc)));
            nu = math::wrap_angle(std::atan2(h_hat.dot(ecc.cross(r)), ecc.dot(r)));
        }
    }
    const double t = std::tan(i / 2.0);
    // tan(i/2) >= 1e6 means i lies within about 2e-6 rad of pi.
    if (t >= 1e6) {
        return std::unexpected(fmt::format(
            "retrograde singularity: tan(i/2) = {} >= {} at inclination {:.6f} rad (i -> pi); the prograde "
            "equinoctial Jacobian is catastrophically ill-conditioned and its inverse is unreliable here",
            text::exponent(t, 3), text::exponent(1e6, 0), i));
    }
    const double denominator = 1.0 + e * std::cos(nu);
    // Eccentric from true anomaly: sin E = sqrt(1 - e²) sin nu/(1 + e cos nu) and cos E = (e + cos
    // nu)/(1 + e cos nu).
    const double anomaly_e =
        std::atan2(std::sqrt(1.0 - e * e) * std::sin(nu) / denominator, (e + std::cos(nu)) / denominator);
    const JacobianMatrix jacobian =
        classical_partials({a, e, i, node, peri, anomaly_e}, mu) * equinoctial_partials(e, t, node, peri);
    return EquinoctialJacobian{jacobian, a};
}

std::optional<JacobianMatrix> two_body_equinoctial_stm_jacobian(const elements::CartesianState& final_state, const JacobianMatrix& m,
                                                         double semi_major_axis, double dt, double mu) {
    auto j = cartesian_to_equinoctial_with_jacobian(final_state, mu);
    if (!j) return std::nullopt;
    // n comes from the semi_major_axis argument, not from the a recovered from final_state.
    const double n = std::sqrt(mu / (semi_major_axis * semi_major_axis * semi_major_axis));
    const double k = 1.5 * n * dt / semi_major_axis;
    // Φ differs from the identity only in dL/da = -k, so J·Φ keeps every column except a, which
    // loses k times the L column.
    j->jacobian.col(0) -= k * j->jacobian.col(5);
    const JacobianMatrix product = j->jacobian * m;
    // A semi_major_axis at or below zero makes n infinite or NaN, and that case is caught here.
    if (!product.allFinite()) return std::nullopt;
    return product;
}

}  // namespace tarvelo::elements
