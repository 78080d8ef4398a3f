// The encounter-plane probability against closed forms and an independent quadrature of
// the projected density, its failures, and the covariance-scale sweep.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include <Eigen/Dense>

#include "events/probability_of_collision/pc_inputs.hpp"
#include "events/probability_of_collision/pc_sensitivity.hpp"
#include "events/probability_of_collision/probability_of_collision_2d.hpp"

namespace tarvelo::events {
namespace {

// Reference: the 2-D normal density of the projected covariance integrated over the disk
// by a midpoint rule in polar coordinates. It shares nothing with the code under test: no
// principal axes, no error function, its own encounter-plane basis.
double disk_quadrature(const Eigen::Vector3d& r, const Eigen::Vector3d& v, const Eigen::Matrix3d& c, double radius) {
    const Eigen::Vector3d e1 = v.unitOrthogonal(), e2 = v.normalized().cross(e1);
    Eigen::Matrix<double, 2, 3> p;
    p << e1.transpose(), e2.transpose();
    const Eigen::Vector2d m = p * r;
    const Eigen::Matrix2d s = p * c * p.transpose();
    const Eigen::Matrix2d inv = s.inverse();
    const double norm = 1.0 / (2.0 * std::numbers::pi * std::sqrt(s.determinant()));
    constexpr int nr = 1500, nt = 1500;
    double sum = 0.0;
    for (int i = 0; i < nr; ++i) {
        const double rho = (i + 0.5) * radius / nr;
        for (int j = 0; j < nt; ++j) {
            const double t = (j + 0.5) * 2.0 * std::numbers::pi / nt;
            const Eigen::Vector2d d = Eigen::Vector2d(rho * std::cos(t), rho * std::sin(t)) - m;
            sum += rho * std::exp(-0.5 * d.dot(inv * d));
        }
    }
    return sum * norm * (radius / nr) * (2.0 * std::numbers::pi / nt);
}

Eigen::Matrix3d covariance(double sx, double sy, double sz, double rxy, double rxz, double ryz) {
    Eigen::Matrix3d c;
    c << sx * sx, rxy * sx * sy, rxz * sx * sz, rxy * sx * sy, sy * sy, ryz * sy * sz, rxz * sx * sz,
        ryz * sy * sz, sz * sz;
    return c;
}

TEST(ProbabilityOfCollision2d, AgreesWithQuadratureOfTheProjectedDensity) {
    struct Case {
        Eigen::Vector3d r, v;
        Eigen::Matrix3d c;
        double radius;
    };
    const Case cases[] = {
        // small radius, round covariance, offset miss
        {{0.2, 0.1, 0.0}, {0.0, 0.0, 14.0}, covariance(0.3, 0.3, 0.5, 0.0, 0.0, 0.0), 0.02},
        // elongated and correlated, oblique relative velocity
        {{0.05, -0.4, 0.3}, {3.0, 10.0, -9.0}, covariance(0.05, 1.2, 0.4, 0.3, -0.2, 0.6), 0.01},
        // radius comparable to the sigmas
        {{1.0, 0.0, 0.5}, {0.0, 7.0, 0.0}, covariance(0.4, 0.9, 0.3, 0.1, 0.5, 0.0), 0.5},
        // slow encounter, near-degenerate covariance (aspect ratio about 1000)
        {{0.0, 0.0, 0.002}, {0.001, 0.0, 0.0005}, covariance(0.001, 1.0, 0.002, 0.0, 0.0, 0.0), 0.003},
    };
    for (const auto& c : cases) {
        const auto pc = probability_of_collision_2d(c.r, c.v, c.c, HBRShape::Circle, c.radius);
        ASSERT_TRUE(pc) << pc.error();
        const double reference = disk_quadrature(c.r, c.v, c.c, c.radius);
        EXPECT_NEAR(pc->probability, reference, 2e-5 * reference + 1e-14) << c.r.transpose();
        EXPECT_FALSE(pc->remediated);
    }
}

TEST(ProbabilityOfCollision2d, ClosedForms) {
    // Zero miss, round covariance: Pc = 1 - exp(-R²/2σ²).
    for (const double ratio : {0.01, 0.3, 1.0, 3.0}) {
        const double sigma = 0.1;
        const auto pc = probability_of_collision_2d({0, 0, 0}, {0, 0, 10}, sigma * sigma * Eigen::Matrix3d::Identity(),
                                                    HBRShape::Circle, ratio * sigma);
        ASSERT_TRUE(pc);
        EXPECT_NEAR(pc->probability, -std::expm1(-0.5 * ratio * ratio), 1e-10) << ratio;
    }
    // Squares: products of normal masses along the principal axes.
    const Eigen::Matrix3d c = covariance(0.2, 0.5, 1.0, 0.0, 0.0, 0.0);
    const Eigen::Vector3d r(0.1, 0.3, 0.0), v(0, 0, 12.0);
    const auto mass = [](double h, double m, double s) {
        return 0.5 * (std::erf((h - m) / (s * std::sqrt(2.0))) - std::erf((-h - m) / (s * std::sqrt(2.0))));
    };
    const double radius = 0.15;
    const auto square = probability_of_collision_2d(r, v, c, HBRShape::Square, radius);
    const auto equal = probability_of_collision_2d(r, v, c, HBRShape::SquareEquivalentArea, radius);
    const auto circle = probability_of_collision_2d(r, v, c, HBRShape::Circle, radius);
    // The principal axes here are y (σ 0.5) and x (σ 0.2).
    EXPECT_NEAR(square->probability, mass(radius, 0.3, 0.5) * mass(radius, 0.1, 0.2), 1e-14);
    const double h = radius * std::sqrt(std::numbers::pi) / 2.0;
    EXPECT_NEAR(equal->probability, mass(h, 0.3, 0.5) * mass(h, 0.1, 0.2), 1e-14);
    EXPECT_GT(square->probability, circle->probability);
    EXPECT_NEAR(equal->probability, circle->probability, 0.05 * circle->probability);
}

TEST(ProbabilityOfCollision2d, ErrorFunctionMatchesTheLibrary) {
    // The series sums large terms against a small exp(-z²): a few ulps near |z| = 6.
    for (double z = -7.0; z <= 7.0; z += 0.0137) EXPECT_NEAR(pc_erf(z), std::erf(z), 2e-15) << z;
    EXPECT_EQ(pc_erf(0.0), 0.0);
    EXPECT_TRUE(std::isnan(pc_erf(NAN)));
}

TEST(ProbabilityOfCollision2d, DegenerateGeometries) {
    const Eigen::Matrix3d c = 0.01 * Eigen::Matrix3d::Identity();
    // Miss along the relative velocity: the fallback axis still gives the zero-miss value.
    const auto parallel = probability_of_collision_2d({0, 0, 5.0}, {0, 0, 10}, c, HBRShape::Circle, 0.05);
    ASSERT_TRUE(parallel);
    EXPECT_NEAR(parallel->probability, -std::expm1(-0.5 * 0.25), 1e-10);
    // A covariance with no spread across the track: floored and flagged, still finite.
    Eigen::Matrix3d flat = Eigen::Matrix3d::Zero();
    flat(2, 2) = 1.0;
    const auto singular = probability_of_collision_2d({0.01, 0, 0}, {0, 0, 10}, flat, HBRShape::Circle, 0.05);
    ASSERT_TRUE(singular);
    EXPECT_TRUE(singular->remediated);
    EXPECT_TRUE(std::isfinite(singular->probability));
    EXPECT_LE(singular->probability, 1.0);
    // Tiny covariance at zero miss is a certain hit, never above 1; a far miss is 0.
    const auto certain =
        probability_of_collision_2d({0, 0, 0}, {0, 0, 10}, 1e-12 * Eigen::Matrix3d::Identity(), HBRShape::Circle, 0.02);
    EXPECT_NEAR(certain->probability, 1.0, 1e-12);
    EXPECT_LE(certain->probability, 1.0);
    const auto far = probability_of_collision_2d({100, 0, 0}, {0, 0, 10}, c, HBRShape::Circle, 0.02);
    EXPECT_EQ(far->probability, 0.0);
}

TEST(ProbabilityOfCollision2d, Failures) {
    const Eigen::Matrix3d c = Eigen::Matrix3d::Identity();
    const Eigen::Vector3d r(1, 0, 0), v(0, 1, 0);
    const auto text = [](const auto& result) { return result ? std::string("ok") : result.error(); };
    EXPECT_EQ(text(probability_of_collision_2d(r, v, c, HBRShape::Circle, 0.0)),
              "hard-body radius must be a positive finite number");
    EXPECT_EQ(text(probability_of_collision_2d({NAN, 0, 0}, v, c, HBRShape::Circle, 1.0)),
              "relative state contains non-finite components");
    Eigen::Matrix3d bad = c;
    bad(1, 2) = INFINITY;
    EXPECT_EQ(text(probability_of_collision_2d(r, v, bad, HBRShape::Circle, 1.0)),
              "combined covariance contains non-finite components");
    EXPECT_EQ(text(probability_of_collision_2d(r, {0, 1e-10, 0}, c, HBRShape::Circle, 1.0)),
              "relative velocity magnitude is zero — encounter plane undefined");
}

TEST(PcInputs, ChecksInOrder) {
    using frames::ReferenceFrame;
    const auto a = [](ReferenceFrame f, std::int64_t ns) {
        elements::CartesianState s;
        s.epoch = time::ModifiedJulianDate::from_parts(60000, ns, time::TimeSystem::UTC);
        s.reference_frame = f;
        return s;
    };
    const auto check = [](const elements::CartesianState& x, const elements::CartesianState& y, Eigen::Index ra,
                          std::uint8_t ta, Eigen::Index rb, double hbr) {
        const auto r = validate_pc_inputs(x, y, ra, ta, rb, 3, hbr, 1.0);
        return r ? std::string("ok") : r.error();
    };
    const auto j = ReferenceFrame::J2000;
    EXPECT_EQ(check(a(ReferenceFrame::TEME, 0), a(j, 0), 6, 3, 6, 1.0),
              "states must share a reference frame; got TEME and J2000");
    EXPECT_EQ(check(a(j, 0), a(j, 2'000'000), 6, 3, 6, 1.0), "states must be at the same epoch; differ by 2e-3 seconds");
    EXPECT_EQ(check(a(j, 0), a(j, 1'000'000), 6, 3, 6, 1.0), "ok");
    EXPECT_EQ(check(a(j, 0), a(j, 0), 3, 3, 6, 1.0), "covariance matrices must be at least 6x6; got 3x3 and 6x6");
    EXPECT_EQ(check(a(j, 0), a(j, 0), 6, 6, 6, 1.0),
              "covariance matrices must be CovarianceType::Inertial; turn a Relative (RTN) or Equinoctial one into "
              "an inertial frame first with to_type(CovarianceType::Inertial(frame), state), state being that "
              "object's own state at TCA");
    EXPECT_EQ(check(a(j, 0), a(j, 0), 6, 3, 6, 0.0), "hard-body radii must be positive finite numbers (meters)");
    EXPECT_EQ(check(a(j, 0), a(j, 0), 8, 0, 7, NAN), "hard-body radii must be positive finite numbers (meters)");
    // A state without velocity passes the checks and fails when the encounter is formed.
    EXPECT_EQ(relative_encounter(a(j, 0), a(j, 0)).error(), "state_a must have a velocity");
}

TEST(PcSensitivity, GridAndNominalPoint) {
    const Eigen::Vector3d r(0.3, 0, 0), v(0, 0, 10);
    const Eigen::Matrix3d c = 0.04 * Eigen::Matrix3d::Identity();
    const auto sweep = probability_of_collision_sensitivity(r, v, c, 0.02, {});
    ASSERT_TRUE(sweep) << sweep.error();
    ASSERT_EQ(sweep->scales.size(), 81u);
    EXPECT_DOUBLE_EQ(sweep->scales[0], 0.1);
    EXPECT_NEAR(sweep->scales[80], 10.0, 1e-12);
    EXPECT_EQ(sweep->scales[40], 1.0);
    EXPECT_EQ(sweep->nominal_probability, probability_of_collision_2d(r, v, c, HBRShape::Circle, 0.02)->probability);
    // Round covariance, miss m: Pc ≈ R²/(2kσ²) exp(-m²/(2kσ²)) peaks at kσ² = m²/2, here k = 1.125.
    EXPECT_NEAR(sweep->max_probability_scale, 1.125, 5e-3);
    EXPECT_FALSE(sweep->dilution);
    EXPECT_GE(sweep->max_probability, *std::max_element(sweep->probabilities.begin(), sweep->probabilities.end()));

    // A covariance much larger than the miss: the peak lies below nominal.
    const auto diluted = probability_of_collision_sensitivity(r, v, 5.0 * c, 0.02, {});
    EXPECT_TRUE(diluted->dilution);
    EXPECT_NEAR(diluted->max_probability_scale, 1.125 / 5.0, 1e-3);

    const auto narrow = probability_of_collision_sensitivity(r, v, c, 0.02, {0.999, 1.001, 4});
    ASSERT_EQ(narrow->scales, (std::vector<double>{0.999, 1.0}));
    const auto from_one = probability_of_collision_sensitivity(r, v, 25.0 * c, 0.02, {1.0, 10.0, 4});
    EXPECT_EQ(from_one->scales[0], 1.0);
    EXPECT_FALSE(from_one->dilution);
}

TEST(PcSensitivity, SettingsFailures) {
    const Eigen::Vector3d r(0.3, 0, 0), v(0, 0, 10);
    const Eigen::Matrix3d c = Eigen::Matrix3d::Identity();
    const auto text = [&](PcSensitivitySettings s) {
        const auto out = probability_of_collision_sensitivity(r, v, c, 0.02, s);
        return out ? std::string("ok") : out.error();
    };
    EXPECT_EQ(text({0.0, 10.0, 40}), "scale_min must be positive; got 0");
    EXPECT_EQ(text({NAN, 10.0, 40}), "scale_min must be positive; got NaN");
    EXPECT_EQ(text({2.0, 2.0, 40}), "scale_max (2) must exceed scale_min (2)");
    EXPECT_EQ(text({0.1, 10.0, 3}), "samples_per_decade must be at least 4; got 3");
    EXPECT_EQ(text({2.0, 10.0, 40}),
              "scale range [2, 10] must include 1.0 (the dilution flag is defined relative to nominal)");
    // Grids with no finite size are refused rather than allocated.
    EXPECT_EQ(text({0.1, INFINITY, 40}).rfind("scale grid over", 0), 0u);
    EXPECT_EQ(text({0.1, 10.0, std::uint64_t{1} << 62}).rfind("scale grid over", 0), 0u);
    EXPECT_EQ(probability_of_collision_sensitivity(r, {0, 0, 0}, c, 0.02, {}).error(),
              "relative velocity magnitude is zero — encounter plane undefined");
}

}  // namespace
}  // namespace tarvelo::events
