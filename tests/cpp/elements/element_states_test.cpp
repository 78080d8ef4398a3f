/*
 * Checks the derived values of the Keplerian and equinoctial element states on a 7000 km circular
 * orbit with Earth's gravitational parameter. The Keplerian period and mean_motion report a zero
 * or negative axis, or a negative mu, as NaN. The equinoctial mean_motion returns an error
 * instead. to_cartesian yields a TEME state at the element epoch, moving along y at the circular
 * speed sqrt(mu/a).
 */
#include <cmath>

#include <gtest/gtest.h>

#include "elements/equinoctial_state.hpp"
#include "elements/keplerian_state.hpp"

namespace {

using namespace tarvelo::elements;
using tarvelo::time::ModifiedJulianDate;
using tarvelo::time::TimeSystem;
constexpr double MU = 398600.4418;
const ModifiedJulianDate EPOCH{60310, 0, TimeSystem::UTC};

TEST(KeplerianState, DerivedValuesAreNaNRatherThanErrors) {
    KeplerianState s{EPOCH, {7000.0, 0.0, 0.0, 0.0, 0.0, 0.0}, MU, KeplerianType::Osculating};
    EXPECT_NEAR(s.period(), 5828.516637686, 1e-6);
    // 14.8236688 is 86400 divided by the 5828.5166 s period, which is revolutions per day.
    EXPECT_NEAR(s.mean_motion(), 14.8236688, 1e-6);
    for (const double a : {0.0, -7000.0}) {
        s.elements.semi_major_axis = a;
        EXPECT_TRUE(std::isnan(s.period()));
        EXPECT_TRUE(std::isnan(s.mean_motion()));
    }
    s.elements.semi_major_axis = 7000.0;
    s.mu = -MU;
    EXPECT_TRUE(std::isnan(s.mean_motion()));
}

TEST(KeplerianState, ToCartesianIsTaggedTemeAtItsEpoch) {
    const KeplerianState s{EPOCH, {7000.0, 0.0, 0.0, 0.0, 0.0, 0.0}, MU, KeplerianType::MeanKozaiGP};
    const auto state = s.to_cartesian();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->reference_frame, tarvelo::frames::ReferenceFrame::TEME);
    EXPECT_EQ(state->epoch, EPOCH);
    EXPECT_NEAR(state->velocity->y, std::sqrt(MU / 7000.0), 1e-12);
}

TEST(EquinoctialState, MeanMotionRefusesNonPositiveAxis) {
    EquinoctialState s{EPOCH, {7000.0, 0.0, 0.0, 0.0, 0.0, 0.0}, MU};
    ASSERT_TRUE(s.mean_motion());
    EXPECT_NEAR(*s.mean_motion(), 14.8236688, 1e-6);
    s.elements.semi_major_axis = -1.0;
    ASSERT_FALSE(s.mean_motion());
    EXPECT_EQ(s.mean_motion().error().message(), "Semi-major axis must be positive");
}

}  // namespace
