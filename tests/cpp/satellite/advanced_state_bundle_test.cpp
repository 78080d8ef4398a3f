/*
 * Builds advanced state bundles for a Cartesian satellite, an element-set satellite and failing
 * inputs, with a stub in place of the element fit. It checks the bundle's epoch, frame, position,
 * coefficients and recovered osculating elements. It also checks the order in which the fit is
 * asked for its two mean theories, and that the first failure stops the build.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bodies/satellite/advanced_state_bundle.hpp"
#include "propagation/tle_state.hpp"
#include "satellite_fixture.hpp"

namespace {

using namespace tarvelo;
using elements::KeplerianType;

// Records the theories asked for and answers with the satellite's own element set (or a
// placeholder), failing for the theory named in `fail`.
struct RecordingFit {
    // The vector sits behind a shared pointer so that any copy of the stub, even a const one,
    // records into the same list the test reads afterwards.
    std::shared_ptr<std::vector<KeplerianType>> asked = std::make_shared<std::vector<KeplerianType>>();
    std::optional<KeplerianType> fail;
    std::expected<elements::TLE, std::string> operator()(const bodies::Satellite&, KeplerianType type) const {
        asked->push_back(type);
        // The optional compares equal only when `fail` is set to this theory, so an unset `fail`
        // never produces an error.
        if (fail == type) return std::unexpected("BLS did not produce a fitted TLE");
        auto tle = test::iss_tle();
        tle.keplerian_type = type;
        return tle;
    }
};

TEST(AdvancedStateBundle, CartesianSatelliteKeepsItsFrameAndCoefficients) {
    auto state = test::kepler_state(7000.0, 0.01, 51.6, 40.0, 10.0, test::T0);
    state.reference_frame = frames::ReferenceFrame::J2000;
    auto sat = test::numerical_satellite("s", state);
    sat.drag_coefficient = 2.3;
    sat.srp_coefficient = 1.4;
    const RecordingFit fit;
    const auto bundle = bodies::advanced_state_bundle(sat, fit);
    ASSERT_TRUE(bundle) << bundle.error();
    // The Kozai mean theory is requested before the Brouwer one.
    EXPECT_EQ(*fit.asked, (std::vector{KeplerianType::MeanKozaiGP, KeplerianType::MeanBrouwerXP}));
    EXPECT_EQ(bundle->reference_frame, frames::ReferenceFrame::J2000);
    EXPECT_EQ(bundle->epoch, test::T0);
    EXPECT_EQ(bundle->cartesian_state.position, state.position);
    EXPECT_EQ(bundle->mean_kozai_gp.keplerian_type, KeplerianType::MeanKozaiGP);
    EXPECT_EQ(bundle->mean_brouwer_xp.keplerian_type, KeplerianType::MeanBrouwerXP);
    EXPECT_EQ(bundle->drag_coefficient, 2.3);
    EXPECT_EQ(bundle->srp_coefficient, 1.4);
    const auto& k = bundle->osculating_keplerian;
    EXPECT_EQ(k.keplerian_type, KeplerianType::Osculating);
    // The osculating elements carry this exact mu.
    EXPECT_EQ(k.mu, 398600.4415);
    // The fixture built the state from these elements with the same mu.
    EXPECT_NEAR(k.elements.semi_major_axis, 7000.0, 1e-6);
    EXPECT_NEAR(k.elements.eccentricity, 0.01, 1e-12);
    EXPECT_NEAR(k.elements.inclination, 51.6 * M_PI / 180.0, 1e-12);
}

TEST(AdvancedStateBundle, ElementSetSatelliteUsesTheStateAtItsEpoch) {
    auto sat = bodies::Satellite::from_tle(test::iss_tle());
    const auto bundle = bodies::advanced_state_bundle(sat, RecordingFit{});
    ASSERT_TRUE(bundle) << bundle.error();
    // For an element-set satellite, the bundle's position must equal the element set's own
    // Cartesian state at its epoch, in TEME.
    const auto at_epoch = *propagation::tle_cartesian_state(*sat.tle);
    EXPECT_EQ(bundle->epoch, sat.tle->epoch);
    EXPECT_EQ(bundle->cartesian_state.position, at_epoch.position);
    EXPECT_EQ(bundle->reference_frame, frames::ReferenceFrame::TEME);
}

TEST(AdvancedStateBundle, FailuresLeaveNoBundle) {
    bodies::Satellite empty;
    // A default satellite has neither state nor element set, and it yields this error.
    EXPECT_EQ(bodies::advanced_state_bundle(empty, RecordingFit{}).error(),
              "satellite has no state to build advanced state bundle from");
    auto sat = test::numerical_satellite("s", test::kepler_state(7000.0, 0.01, 51.6, 40.0, 10.0, test::T0));
    for (const auto theory : {KeplerianType::MeanKozaiGP, KeplerianType::MeanBrouwerXP}) {
        RecordingFit fit;
        fit.fail = theory;
        EXPECT_EQ(bodies::advanced_state_bundle(sat, fit).error(), "BLS did not produce a fitted TLE");
        // The failing theory is the last one asked, so no fit is requested after it; when the
        // Kozai fit fails, the Brouwer fit is never reached.
        EXPECT_EQ(fit.asked->back(), theory);  // the first failure stops the call
    }
}

}  // namespace
