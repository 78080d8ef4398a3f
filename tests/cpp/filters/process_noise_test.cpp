/*
 * Checks the ProcessNoise factories and their discrete noise matrices for Cartesian and
 * equinoctial states. For each Cartesian axis pair, a white acceleration density q over a step dt
 * gives the block q·dt³/3 on position, q·dt²/2 coupling position with velocity, and q·dt on
 * velocity. Extra densities such as drag and SRP sit on their own diagonal entries as density·dt.
 * The equinoctial image of an acceleration density is built at one orbit and is refused for bad
 * densities or an ITRF state.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "../satellite/satellite_fixture.hpp"
#include "elements/keplerian_elements.hpp"
#include "elements/keplerian_type.hpp"
#include "estimation/filters/process_noise.hpp"

namespace {

using tarvelo::estimation::ProcessNoise;
using namespace tarvelo;

TEST(ProcessNoise, CoupledCartesianPairsEachPositionWithItsVelocity) {
    const Eigen::MatrixXd q = ProcessNoise::default_cartesian().discrete_q(60.0);
    ASSERT_EQ(q.rows(), 6);
    Eigen::MatrixXd expected = Eigen::MatrixXd::Zero(6, 6);
    for (int i = 0; i < 3; ++i) {
        // With q = 1e-15 and dt = 60 s this is 1e-15·216000/3 = 7.2e-11; the coupling below is
        // 1e-15·3600/2 = 1.8e-12 and the velocity term is 6e-14.
        expected(i, i) = 1e-15 * 60 * 60 * 60 / 3;
        expected(i, i + 3) = expected(i + 3, i) = 1e-15 * 60 * 60 / 2;
        expected(i + 3, i + 3) = 1e-15 * 60;
    }
    EXPECT_TRUE(q.isApprox(expected, 1e-15));
    // A negative interval gives the same matrix, so only the length of the step counts.
    EXPECT_EQ(ProcessNoise::default_cartesian().discrete_q(-60.0), q);

    // Two axes with densities 1 and 2 give a 4-state layout: positions 0 and 1, velocities 2 and
    // 3.
    const ProcessNoise two_axes = ProcessNoise::cartesian({1.0, 2.0}, {});
    EXPECT_EQ(two_axes.dimension(), 4u);
    const Eigen::MatrixXd q2 = two_axes.discrete_q(2.0);
    // The coupling term is q·dt²/2: 1·4/2 = 2 for the first axis and 2·4/2 = 4 for the second,
    // with no coupling across axes.
    EXPECT_EQ(q2(0, 2), 2.0);
    EXPECT_EQ(q2(1, 3), 4.0);
    EXPECT_EQ(q2(0, 3), 0.0);
}

TEST(ProcessNoise, FactoriesAndDimensions) {
    const ProcessNoise drag_srp = ProcessNoise::default_cartesian_with_drag_srp();
    EXPECT_EQ(drag_srp.dimension(), 8u);
    const Eigen::MatrixXd q = drag_srp.discrete_q(10.0);
    // The drag and SRP densities of 1e-8 enter only as density·dt on indices 6 and 7, uncoupled
    // from each other.
    EXPECT_EQ(q(6, 6), 1e-8 * 10.0);
    EXPECT_EQ(q(7, 7), 1e-8 * 10.0);
    EXPECT_EQ(q(6, 7), 0.0);
    EXPECT_EQ(ProcessNoise::default_cartesian_with_drag().dimension(), 7u);

    const Eigen::MatrixXd e = ProcessNoise::default_equinoctial().discrete_q(10.0);
    const double densities[] = {3.2e-9, 4.2e-17, 4.2e-17, 3.2e-18, 3.2e-18, 7e-17};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(e(i, i), densities[i] * 10.0);
    // Off-diagonal entries sum to exactly zero, so the default equinoctial matrix is purely
    // diagonal.
    EXPECT_EQ(e.sum() - e.diagonal().sum(), 0.0);
    EXPECT_EQ(ProcessNoise::default_equinoctial_with_drag_srp().spectral_densities.back(), 1e-8);

    // An empty density list gives a zero-dimension model and an empty matrix rather than an error.
    const ProcessNoise empty = ProcessNoise::diagonal({});
    EXPECT_EQ(empty.dimension(), 0u);
    EXPECT_EQ(empty.discrete_q(5.0).size(), 0);

    for (const double sign : {1.0, -1.0}) {
        // Both signs give a density of 1e-18·100, so the test expects the sigma to be squared and
        // the span's magnitude to be used.
        const auto m = ProcessNoise::from_unmodeled_acceleration(sign * 1e-9, time::TimeSpan::from_seconds(sign * 100.0));
        EXPECT_EQ(m.acceleration_psd, std::vector<double>(3, 1e-18 * 100.0));
        EXPECT_TRUE(m.extra_psd.empty());
    }
}

// Builds a near-circular orbit of semi-major axis 6815 km whose last element is the phase, so
// callers can place the state at different points of the same orbit.
elements::CartesianState leo(double phase, frames::ReferenceFrame frame = frames::ReferenceFrame::TEME) {
    elements::KeplerianElements k{6815.0, 1e-3, 0.9006, 0.4, 1.1, phase};
    return *k.to_cartesian(test::at(0), frame, elements::EGM96_EARTH_MU);
}

TEST(ProcessNoise, EquinoctialImageAveragesOverOneRevolution) {
    // Two phases of one orbit are compared, so the image must not depend on where on the
    // revolution it is built.
    const auto a = ProcessNoise::equinoctial_from_acceleration_psd(1e-15, leo(0.2), {1e-8});
    const auto b = ProcessNoise::equinoctial_from_acceleration_psd(1e-15, leo(2.9), {1e-8});
    ASSERT_TRUE(a && b) << (a ? b.error() : a.error());
    ASSERT_EQ(a->dimension(), 7u);
    // Indices 1 and 2 share a density, as do 3 and 4, while the trailing extra density 1e-8 is
    // passed through unchanged.
    EXPECT_EQ(a->spectral_densities[1], a->spectral_densities[2]);
    EXPECT_EQ(a->spectral_densities[3], a->spectral_densities[4]);
    EXPECT_EQ(a->spectral_densities[6], 1e-8);
    for (int i = 0; i < 6; ++i) {
        EXPECT_GT(a->spectral_densities[i], 0.0);
        EXPECT_NEAR(a->spectral_densities[i], b->spectral_densities[i], 1e-9 * a->spectral_densities[i]);
    }
    // Negative zero counts as non-negative and gives an all-zero image.
    const auto zero = ProcessNoise::equinoctial_from_acceleration_psd(-0.0, leo(0.2), {});
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->spectral_densities, std::vector<double>(6, 0.0));
}

TEST(ProcessNoise, EquinoctialImageRefusals) {
    for (const auto& [psd, text] : std::vector<std::pair<double, std::string>>{
             {-1e-20, "-0.00000000000000000001"}, {std::nan(""), "NaN"}, {INFINITY, "inf"}}) {
        const auto r = ProcessNoise::equinoctial_from_acceleration_psd(psd, leo(0.2), {});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "acceleration spectral density must be finite and non-negative, got " + text);
    }
    // The same orbit expressed in ITRF has no equinoctial image and is refused.
    const auto itrf = ProcessNoise::equinoctial_from_acceleration_psd(1e-15, leo(0.2, frames::ReferenceFrame::ITRF), {});
    ASSERT_FALSE(itrf);
    EXPECT_TRUE(itrf.error().starts_with("acceleration PSD has no equinoctial image at this orbit: ")) << itrf.error();
}

}  // namespace
