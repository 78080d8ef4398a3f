// Earth models, spherical-harmonic gravity and solid Earth tides.
#include <cmath>
#include <random>

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include "bodies/earth_model.hpp"
#include "bodies/gravity/pines.hpp"
#include "bodies/gravity/solid_earth_tide.hpp"

namespace tarvelo::bodies {
namespace {

using Vec = Eigen::Vector3d;
using Real = long double;

// Potential of the harmonic terms (degrees 2..degree) by the classical geodetic recursion in
// latitude and longitude, in long double.
Real direct_potential(const GravityTable& t, double mu, double radius, int degree, const Eigen::Matrix<Real, 3, 1>& p) {
    // Geocentric latitude sine and cosine and the longitude; the recursion below runs in sin phi
    // and builds fully normalised Legendre functions directly.
    const Real r = p.norm();
    const Real sphi = p.z() / r, cphi = std::sqrt(p.x() * p.x() + p.y() * p.y()) / r;
    const Real lambda = std::atan2(p.y(), p.x());
    // A square table indexed n * (degree + 1) + m; only entries with m <= n are filled.
    std::vector<Real> pl(static_cast<std::size_t>((degree + 1) * (degree + 1)), 0.0L);
    auto at = [&](int n, int m) -> Real& { return pl[static_cast<std::size_t>(n * (degree + 1) + m)]; };
    at(0, 0) = 1.0L;
    for (int m = 1; m <= degree; ++m)
        at(m, m) = (m == 1 ? std::sqrt(3.0L) : std::sqrt((2.0L * m + 1) / (2.0L * m))) * cphi * at(m - 1, m - 1);
    for (int m = 0; m <= degree; ++m) {
        // The first off-diagonal term is P(m+1,m) = sqrt(2m+3) sin phi P(m,m); the three-term
        // recursion in n then fills the rest of the column.
        if (m + 1 <= degree) at(m + 1, m) = std::sqrt(2.0L * m + 3) * sphi * at(m, m);
        for (int n = m + 2; n <= degree; ++n) {
            const Real a = std::sqrt((2.0L * n + 1) * (2.0L * n - 1) / ((n - m) * (Real)(n + m)));
            const Real b = std::sqrt((2.0L * n + 1) * (n + m - 1.0L) * (n - m - 1.0L) / ((2.0L * n - 3) * (n + m) * (Real)(n - m)));
            at(n, m) = a * sphi * at(n - 1, m) - b * at(n - 2, m);
        }
    }
    Real sum = 0.0L;
    // Degrees 0 and 1 are skipped, so the sum is only the harmonic perturbation, without the
    // central mu / r term.
    for (int n = 2; n <= degree; ++n) {
        Real inner = 0.0L;
        for (int m = 0; m <= n; ++m) {
            const auto k = static_cast<std::size_t>(t.index(n, m));
            inner += at(n, m) * (t.c_normalised[k] * std::cos(m * lambda) + t.s_normalised[k] * std::sin(m * lambda));
        }
        sum += std::pow((Real)radius / r, n) * inner;
    }
    return (Real)mu / r * sum;
}

// Fourth-order central-difference gradient of the direct potential.
Vec direct_acceleration(const GravityTable& t, double mu, double radius, int degree, const Vec& r) {
    // A step of 0.01 km; long double keeps differences of nearly equal potentials accurate enough
    // for the 1e-9 relative tolerances used below.
    const Real h = 1e-2L;
    Vec out;
    for (int i = 0; i < 3; ++i) {
        Eigen::Matrix<Real, 3, 1> p = r.cast<Real>();
        auto at = [&](Real step) {
            auto q = p;
            q(i) += step;
            return direct_potential(t, mu, radius, degree, q);
        };
        // Five-point stencil (-f(2h) + 8f(h) - 8f(-h) + f(-2h)) / 12h, whose error is of order
        // h^4.
        out(i) = static_cast<double>((-at(2 * h) + 8 * at(h) - 8 * at(-h) + at(-2 * h)) / (12 * h));
    }
    return out;
}

// Random fully normalised coefficients from degree 2 up, falling off as 1e-6 / n^2; S(n,0) stays
// zero.
GravityTable random_table(int degree, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> noise;
    const auto size = static_cast<std::size_t>((degree + 1) * (degree + 1));
    GravityTable t{398600.4415, 6378.1363, degree, degree + 1, std::vector<double>(size), std::vector<double>(size),
                   std::vector<double>(size), std::vector<double>(size)};
    for (int n = 2; n <= degree; ++n)
        for (int m = 0; m <= n; ++m) {
            const auto k = static_cast<std::size_t>(t.index(n, m));
            t.c_normalised[k] = noise(rng) * 1e-6 / (n * n);
            t.s_normalised[k] = m == 0 ? 0.0 : noise(rng) * 1e-6 / (n * n);
        }
    return t;
}

TEST(EarthModel, RecordsCarryTheirConstantsAndTables) {
    struct Case {
        const EarthModel& model;
        double radius, mu, j2;
        const GravityTable& table;
    };
    // Each model's radius, mu and J2 must match exactly, and its table must be the very object the
    // accessor returns; WGS-84 shares the EGM96 table.
    const Case cases[] = {
        {wgs_72(), 6378.135, 398600.8, 0.001082616, wgs72_table()},
        {wgs_84(), 6378.137, 398600.4418, 0.001082629989052, egm96_table()},
        {egm_96(), 6378.1363, 398600.4415, 0.00108262668355315, egm96_table()},
        {egm_2008(), 6378.136, 398600.4415, 0.0010826358542068, egm2008_table()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.model.equatorial_radius, c.radius);
        EXPECT_EQ(c.model.mu, c.mu);
        EXPECT_EQ(c.model.j2, c.j2);
        EXPECT_EQ(&c.model.table, &c.table);
    }
    EXPECT_EQ(&earth_model(EarthGravityModel::EGM96), &egm_96());
    EXPECT_EQ(&earth_model(EarthGravityModel::EGM2008), &egm_2008());
    EXPECT_EQ(&earth_model(EarthGravityModel::WGS84), &wgs_84());
    // The default field is the EGM2008 table, carrying that table's own mu and radius.
    EXPECT_EQ(&earth_gravity_field(), &egm2008_table());
    EXPECT_EQ(earth_gravity_field().mu, 398600.4415);
    EXPECT_EQ(earth_gravity_field().radius, 6378.136);
    EXPECT_EQ(egm96_table().max_degree, 36);
    EXPECT_EQ(egm2008_table().max_degree, 36);
    // The tables are unnormalised: C(2,0) = -J2 of the same model.
    EXPECT_NEAR(-egm96_table().c[static_cast<std::size_t>(egm96_table().index(2, 0))], egm_96().j2, 1e-17);
    // The same relation holds for the degree-3 and degree-4 zonal terms.
    EXPECT_NEAR(-egm96_table().c[static_cast<std::size_t>(egm96_table().index(3, 0))], egm_96().j3, 1e-17);
    EXPECT_NEAR(-egm96_table().c[static_cast<std::size_t>(egm96_table().index(4, 0))], egm_96().j4, 1e-17);
}

TEST(Pines, AgreesWithDirectEvaluation) {
    const GravityTable deep = random_table(60, 7);
    struct Case {
        const GravityTable& table;
        int degree;
        Vec r;
    };
    // The cases cover both Earth tables at full degree, a point about two metres from the z-axis
    // where longitude is ill-defined, degree 8 at high altitude, and a random degree-60 field that
    // fills the whole workspace.
    const Case cases[] = {
        {egm2008_table(), 36, {6778.0, 120.0, -340.0}},
        {egm96_table(), 36, {-4000.0, 3000.0, 4500.0}},
        {egm96_table(), 36, {1e-3, -2e-3, 7000.0}},  // next to the pole
        {egm2008_table(), 8, {26000.0, -12000.0, 300.0}},
        {deep, 60, {4200.0, -5200.0, 1900.0}},
    };
    // One workspace sized for degree 60 serves every case, so lower-degree evaluations must not
    // pick up leftovers from larger ones.
    PinesWorkspace ws(60);
    for (const auto& c : cases) {
        const Vec got = ws.harmonics(c.r, c.table, c.table.mu, c.table.radius, c.degree);
        const Vec want = direct_acceleration(c.table, c.table.mu, c.table.radius, c.degree, c.r);
        // A relative tolerance of 1e-9, with 1e-15 absolute to cover a near-zero reference.
        EXPECT_LT((got - want).norm(), 1e-9 * want.norm() + 1e-15) << c.r.transpose() << " degree " << c.degree;
    }
}

TEST(Pines, J2OnlyFieldMatchesClosedForm) {
    GravityTable t = random_table(4, 1);
    std::fill(t.c_normalised.begin(), t.c_normalised.end(), 0.0);
    std::fill(t.s_normalised.begin(), t.s_normalised.end(), 0.0);
    const double j2 = 0.00108262668355315;
    // The normalised coefficient is -J2 divided by the degree-2 zonal normalisation factor,
    // leaving J2 as the only term.
    t.c_normalised[static_cast<std::size_t>(t.index(2, 0))] = -j2 / normalisation_factor(2, 0);
    PinesWorkspace ws(4);
    // On the equator, at a general point, and on the negative pole, where z2 is 1 and the x and y
    // components vanish.
    for (const Vec& r : {Vec(7000.0, 0.0, 0.0), Vec(3000.0, -4000.0, 5000.0), Vec(0.0, 0.0, -8000.0)}) {
        const double rn = r.norm(), z2 = r.z() * r.z() / (rn * rn);
        const double k = -1.5 * j2 * t.mu * t.radius * t.radius / std::pow(rn, 5);
        const Vec want = k * Vec(r.x() * (1 - 5 * z2), r.y() * (1 - 5 * z2), r.z() * (3 - 5 * z2));
        const Vec got = ws.harmonics(r, t, t.mu, t.radius, 4);
        EXPECT_LT((got - want).norm(), 1e-14 * want.norm()) << r.transpose();
    }
}

TEST(Pines, TotalAccelerationRotatesAndLimitsDegree) {
    const EarthModel& model = egm_2008();
    // m maps positions into body-fixed axes; the total acceleration must rotate the position in
    // with m and the harmonic result back out with its transpose, as the expected value below
    // rebuilds.
    const Eigen::Matrix3d m = Eigen::AngleAxisd(0.7, Vec::UnitZ()).toRotationMatrix().transpose();
    const Vec r(5000.0, 4000.0, 2500.0);
    PinesWorkspace ws(36), small(10);
    const Vec central = -model.mu / std::pow(r.norm(), 3) * r;  // the same up to rounding
    // Degree 1 has no harmonic terms, so only the point-mass term remains.
    EXPECT_LT((ws.acceleration(r, m, model, 1) - central).norm(), 1e-15 * central.norm());
    // The origin gives zero, not an infinite or NaN value.
    EXPECT_EQ(ws.acceleration(Vec::Zero(), m, model, 36), Vec::Zero());
    // A NaN position gives a NaN acceleration, never a silent zero.
    EXPECT_TRUE(ws.acceleration(Vec(std::nan(""), 0.0, 7000.0), m, model, 36).hasNaN());
    const Vec full = ws.acceleration(r, m, model, 36);
    const Vec expected = central + m.transpose() * ws.harmonics(m * r, model.table, model.mu, model.equatorial_radius, 36);
    EXPECT_LT((full - expected).norm(), 1e-17);
    // Degrees beyond the workspace or the table are cut.
    EXPECT_EQ(small.acceleration(r, m, model, 36), small.acceleration(r, m, model, 10));
    EXPECT_EQ(ws.acceleration(r, m, model, 80), full);
    // The harmonics are a small perturbation of the central term.
    EXPECT_LT((full - central).norm(), 2e-3 * central.norm());
    // Without a degree argument the result equals that for 50, which is itself cut to what the
    // table and workspace allow.
    EXPECT_EQ(acceleration_spherical_harmonics(ws, r, m, model.table, std::nullopt),
              acceleration_spherical_harmonics(ws, r, m, model.table, 50u));
}

// IERS Conventions (2010), eq. 6.6 with the elastic Love numbers of Table 6.3 (k20 0.30190,
// k21 0.29830, k22 0.30102): dCnm - i dSnm = knm / 5 (GM_j / GM) (R / r_j)^3 Pnm(sin phi_j)
// exp(-i m lambda_j), fully normalised Pnm.
TEST(SolidEarthTide, CoefficientsFollowTheIersConventions) {
    // The Moon is at 384400 km, latitude 0.5 rad and longitude 0.7 rad, and the identity rotation
    // makes body-fixed axes equal inertial ones, so only the Moon contributes.
    const double radius = 6378.136, mu = 398600.4415, gm_moon = 4902.80011845755, gm_sun = 132712440041.27942;
    const double phi = 0.5, lambda = 0.7, d = 384400.0;
    const Vec moon = d * Vec(std::cos(phi) * std::cos(lambda), std::cos(phi) * std::sin(lambda), std::sin(phi));
    const Vec sun(0.0, 0.0, 0.0);  // a body at the origin adds nothing
    const auto tide = solid_earth_tide_coefficients(sun, moon, Eigen::Matrix3d::Identity(), radius, mu, gm_sun, gm_moon);
    // c is (GM_moon / GM)(R / d)^3, and p20 to p22 are the fully normalised degree-2 Legendre
    // functions of sin phi.
    const double c = gm_moon / mu * std::pow(radius / d, 3), s = std::sin(phi), co = std::cos(phi);
    const double p20 = std::sqrt(5.0) * 0.5 * (3.0 * s * s - 1.0), p21 = std::sqrt(15.0) * s * co,
                 p22 = std::sqrt(15.0) * 0.5 * co * co;
    const struct {
        const char* name;
        double got, want;
    } rows[] = {{"dC20", tide.dc20, 0.30190 / 5 * c * p20},
                {"dC21", tide.dc21, 0.29830 / 5 * c * p21 * std::cos(lambda)},
                {"dS21", tide.ds21, 0.29830 / 5 * c * p21 * std::sin(lambda)},
                {"dC22", tide.dc22, 0.30102 / 5 * c * p22 * std::cos(2.0 * lambda)},
                {"dS22", tide.ds22, 0.30102 / 5 * c * p22 * std::sin(2.0 * lambda)}};
    // Ratios are compared to 5e-5, so the check does not depend on the coefficients' tiny
    // magnitudes.
    for (const auto& row : rows) EXPECT_NEAR(row.got / row.want, 1.0, 5e-5) << row.name;
}

TEST(SolidEarthTide, AccelerationIsTheGradientOfTheDegreeTwoPotential) {
    const double radius = 6378.136, mu = 398600.4415;
    const Eigen::Matrix3d m = Eigen::AngleAxisd(-1.1, Vec::UnitZ()).toRotationMatrix();
    const auto tide = solid_earth_tide_coefficients(Vec(1.2e8, -8e7, 3e7), Vec(2e5, 3e5, -1e5), m, radius, mu,
                                                    132712440041.27942, 4902.80011845755);
    // Every degree-2 coefficient of the random table is replaced by the tide's, so the direct
    // potential of this table is the tidal one, and its body-fixed gradient is rotated back by m
    // transposed.
    GravityTable t = random_table(2, 3);
    t.c_normalised[static_cast<std::size_t>(t.index(2, 0))] = tide.dc20;
    t.c_normalised[static_cast<std::size_t>(t.index(2, 1))] = tide.dc21;
    t.s_normalised[static_cast<std::size_t>(t.index(2, 1))] = tide.ds21;
    t.c_normalised[static_cast<std::size_t>(t.index(2, 2))] = tide.dc22;
    t.s_normalised[static_cast<std::size_t>(t.index(2, 2))] = tide.ds22;
    const Vec r_bf(3000.0, -5000.0, 3500.0);
    const Vec want = m.transpose() * direct_acceleration(t, mu, radius, 2, r_bf);
    const Vec got = solid_earth_tide_acceleration(r_bf, m, tide, radius, mu);
    EXPECT_LT((got - want).norm(), 1e-9 * want.norm());
    // At the origin the tide gives zero, and a NaN coordinate carries through to the result.
    EXPECT_EQ(solid_earth_tide_acceleration(Vec::Zero(), m, tide, radius, mu), Vec::Zero());
    EXPECT_TRUE(solid_earth_tide_acceleration(Vec(std::nan(""), 1.0, 1.0), m, tide, radius, mu).hasNaN());
}

}  // namespace
}  // namespace tarvelo::bodies
