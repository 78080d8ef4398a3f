/*
 * Checks that pooled observations of a union of optical tracklets fit one smooth angular motion.
 * The union rows take times folded by the sidereal day, with right ascension unwrapped across 2π.
 * fit_check_union fits a quadratic in normalised time to each axis. It returns an RMS normalised
 * residual for the union and for each member. Per-tracklet (floor, rate) pairs, of the kind
 * tracklet_angular_noise_floor returns, set each row's variance.
 */
#include "estimation/uct/grouping/angular_fit_check.hpp"

#include <cmath>
#include <vector>

#include <Eigen/LU>
#include <Eigen/QR>
#include <gtest/gtest.h>

#include "../tracklets/tracklet_fixture.hpp"
#include "estimation/tracklets/tracklet.hpp"

namespace {

using namespace tarvelo::estimation;
using tracklet_fixture::observation;
using tracklet_fixture::track;

// ARCSEC is one arcsecond in radians, and SIDEREAL_DAY is the period in seconds by which row times
// fold.
constexpr double ARCSEC = 4.848136811095359e-6;
constexpr double SIDEREAL_DAY = 86164.0905;

Tracklet make(const std::string& sensor, std::vector<tarvelo::bodies::Observation> observations) {
    return Tracklet::make(sensor, std::move(observations), TrackletModality::OpticalAngles);
}

// The third observation comes one sidereal day plus 120 after the first, so its folded time is
// 120. Its right ascension 0.01 is unwrapped by 2π to about 6.2932, 0.0232 from the first row's
// 6.27 rather than about 6.26.
TEST(AngularFitCheck, RowsFoldBySiderealDayAndUnwrapRightAscension) {
    std::vector<Tracklet> pool{
        make("S", {observation("a0", "S", 0.0, 6.27, 0.1), observation("a1", "S", 30.0, 6.275, 0.1)}),
        make("S", {observation("b0", "S", SIDEREAL_DAY + 120.0, 0.01, 0.1)}),
    };
    const std::vector<std::size_t> members{0, 1};
    const auto rows = collect_union_rows(pool, members);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 3u);
    EXPECT_NEAR(rows->back().t, 120.0, 1e-6);
    EXPECT_EQ(rows->back().tracklet, 1u);
    EXPECT_NEAR(std::abs(rows->back().right_ascension - rows->front().right_ascension), 0.0232, 1e-3);
}

TEST(AngularFitCheck, AbsentResults) {
    std::vector<Tracklet> pool{
        make("S", {observation("a0", "S", 10.0, 1.0, 0.1), observation("a1", "S", 10.0, 1.1, 0.1),
                   observation("a2", "S", 10.0, 1.2, 0.1)}),
        make("S", track("b", "S", 0.0, 10.0, 4, 1.0, 0.1, 1e-4, 0.0)),
        make("S", {observation("c0", "S", 0.0, 1.0, 0.1), observation("c1", "S", 10.0, 1.0, std::nullopt)}),
        make("S", {}),
    };
    // Every member gets the pair (one arcsecond floor, rate 1e-4).
    const std::vector<std::pair<double, double>> floors(pool.size(), {ARCSEC, 1e-4});
    struct Case {
        const char* what;
        std::vector<std::size_t> members;
    } cases[] = {
        {"identical times leave no time spread", {0}},
        {"a missing declination spoils every union holding it", {1, 2}},
        {"no member with observations", {3}},
    };
    for (const auto& c : cases) EXPECT_FALSE(fit_check_union(pool, floors, c.members, 5.0)) << c.what;
    // Two default rows are refused by the motion fit as well.
    const std::vector<UnionRow> two(2);
    EXPECT_FALSE(fit_union_motion(two));
}

// The statistic restated from an independent solve of the same least squares (QR of the design).
TEST(AngularFitCheck, StatisticMatchesIndependentLeastSquares) {
    // Tracklet b continues a's linear motion but starts 3e-5 off in right ascension, so the
    // residuals are not zero.
    std::vector<Tracklet> pool{
        make("S", track("a", "S", 0.0, 20.0, 5, 2.0, 0.3, 5e-5, -2e-5)),
        make("S", track("b", "S", 600.0, 20.0, 4, 2.0 + 5e-5 * 600.0 + 3e-5, 0.3 - 2e-5 * 600.0, 5e-5, -2e-5)),
    };
    const std::vector<std::pair<double, double>> floors{{2 * ARCSEC, 1e-7}, {ARCSEC, 1e-7}};
    // Members are passed out of order and must come back sorted by tracklet index.
    const std::vector<std::size_t> members{1, 0};
    const double k = 5.0;
    const auto result = fit_check_union(pool, floors, members, k);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->members.size(), 2u);
    EXPECT_EQ(result->members[0].first, 0u);
    EXPECT_EQ(result->members[1].first, 1u);

    std::vector<double> t, ra, dec;
    std::vector<std::size_t> owner;
    for (std::size_t m = 0; m < 2; ++m)
        for (const auto& o : pool[m].observations) {
            t.push_back(o.epoch().sub(pool[0].observations[0].epoch())->in_seconds());
            ra.push_back(*o.topocentric_state.elements.right_ascension);
            dec.push_back(*o.topocentric_state.elements.declination);
            owner.push_back(m);
        }
    const auto n = static_cast<Eigen::Index>(t.size());
    // The normalised time u = (t - tc) / h runs from -1 at the first row to 1 at the last.
    const double tc = (t.front() + t.back()) / 2.0, h = (t.back() - t.front()) / 2.0;
    Eigen::MatrixXd design(n, 3);
    Eigen::VectorXd yr(n), yd(n);
    for (Eigen::Index i = 0; i < n; ++i) {
        const double u = (t[i] - tc) / h;
        design.row(i) << 1.0, u, u * u;
        yr(i) = ra[i];
        yd(i) = dec[i];
    }
    const Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(design);
    const Eigen::VectorXd cr = qr.solve(yr), cd = qr.solve(yd);
    const Eigen::MatrixXd hat_inverse = (design.transpose() * design).inverse();
    double total = 0.0;
    std::vector<double> sums(2, 0.0), counts(2, 0.0);
    for (Eigen::Index i = 0; i < n; ++i) {
        const auto [floor, rate] = floors[owner[i]];
        const double lever = std::abs(t[i] - tc);
        // The curvature allowance is min(rate·lever, 7.5·rate²·lever²) / k. For rate 1e-7 and
        // lever 330, 3.3e-5 exceeds 7.5e-14 · 108900 ≈ 8.2e-9, so c ≈ 1.6e-9 for k = 5.
        const double c = std::min(rate * lever, 7.5 * rate * rate * lever * lever) / k;
        const Eigen::Vector3d x = design.row(i).transpose();
        const double leverage = x.dot(hat_inverse * x);
        // The variance adds the allowance, one arcsecond and the floor inflated by the row's
        // leverage x·(XᵀX)⁻¹x. The residual combines the cos(dec)-scaled right-ascension error
        // with the declination error.
        const double v = c * c + ARCSEC * ARCSEC + floor * floor * (1.0 + leverage);
        const double e = std::hypot(std::cos(dec[i]) * (ra[i] - x.dot(cr)), dec[i] - x.dot(cd));
        total += e * e / v;
        sums[owner[i]] += e * e / v;
        counts[owner[i]] += 1.0;
    }
    // The union value is the root of the mean normalised square over all rows, and each member's
    // value is the same over that member's rows.
    EXPECT_NEAR(result->union_statistic, std::sqrt(total / static_cast<double>(n)), 1e-6);
    for (std::size_t m = 0; m < 2; ++m)
        EXPECT_NEAR(result->members[m].second, std::sqrt(sums[m] / counts[m]), 1e-6);
}

TEST(AngularFitCheck, OneObjectPassesAndSlowObjectGetsNoCurvatureAllowance) {
    std::vector<Tracklet> pool{
        make("S", track("a", "S", 0.0, 20.0, 5, 2.0, 0.3, 5e-5, -2e-5)),
        make("S", track("b", "S", 600.0, 20.0, 4, 2.0 + 5e-5 * 600.0, 0.3 - 2e-5 * 600.0, 5e-5, -2e-5)),
    };
    const std::vector<std::size_t> members{0, 1};
    // A rate of zero removes the curvature allowance, so only floors and the arcsecond term
    // remain.
    const std::vector<std::pair<double, double>> slow{{ARCSEC, 0.0}, {ARCSEC, 0.0}};
    const auto result = fit_check_union(pool, slow, members, 5.0);
    ASSERT_TRUE(result);
    EXPECT_LT(result->union_statistic, 1e-3);  // exactly linear motion: residuals at rounding level
}

}  // namespace

namespace {

TEST(AngularFitCheck, NoiseFloor) {
    using tarvelo::estimation::tracklet_angular_noise_floor;
    auto straight = track("a", "S", 0.0, 20.0, 5, 2.0, 0.3, 5e-5, -2e-5);
    straight[1].sensor.angular_noise = 3 * ARCSEC;
    straight[2].sensor.angular_noise = 2 * ARCSEC;
    const auto t = make("S", straight);
    // Noises 1, 3, 2, 1, 1 arcsec: the upper median is 1; exact motion adds no scatter.
    EXPECT_DOUBLE_EQ(tracklet_angular_noise_floor(t, 2e-4).first, ARCSEC);
    EXPECT_DOUBLE_EQ(tracklet_angular_noise_floor(t, 2e-4).second, 2e-4);
    // The second component passes the rate through, with negative and NaN rates turned into zero.
    EXPECT_EQ(tracklet_angular_noise_floor(t, -1.0).second, 0.0);
    EXPECT_EQ(tracklet_angular_noise_floor(t, NAN).second, 0.0);
    // A tracklet with no observations falls back to a floor of one arcsecond.
    EXPECT_DOUBLE_EQ(tracklet_angular_noise_floor(make("S", {}), 1e-4).first, ARCSEC);
    // A scattered arc: the robust residual scale exceeds the sensor noise.
    auto noisy = straight;
    for (std::size_t i = 0; i < noisy.size(); ++i)
        *noisy[i].topocentric_state.elements.declination += (i % 2 == 0 ? 1.0 : -1.0) * 20 * ARCSEC;
    EXPECT_GT(tracklet_angular_noise_floor(make("S", noisy), 0.0).first, 5 * ARCSEC);
}

}  // namespace
