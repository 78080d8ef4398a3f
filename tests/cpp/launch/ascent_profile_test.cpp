// Ascent integration details the Python surface cannot reach: the last step of a phase lands
// on the phase end at any step, and the injection-only flight ends where the kept one does.
#include "events/launch/ascent_profile/ascent_profile.hpp"

#include <numbers>

#include <gtest/gtest.h>

namespace tarvelo::events {
namespace {

const time::ModifiedJulianDate EPOCH{57750, 0, time::TimeSystem::UTC};

bodies::LaunchSite site() {
    elements::GeodeticPosition pad;
    pad.latitude = 0.5;
    return *bodies::LaunchSite::make(pad, 0.5, 2.0);
}

// Thrust = flow * g0 * Isp gives a mass flow of 2000 kg/s, so the burn lasts 1 s. Steps of 0.3 s
// sample 0, 0.3, 0.6 and 0.9 s, and the last step shrinks to 0.1 s so it lands on 1 s, where only
// the 1000 kg dry mass is left.
TEST(AscentProfile, StepsLandOnThePhaseEnd) {
    // 1 s of burn: 2000 kg of propellant at 2000 kg/s.
    const double isp = 300.0, flow = 2000.0;
    const auto stage = *LaunchStage::make(1000.0, {bodies::Tank{"t", 2000.0}},
                                          bodies::Thruster{"e", {}, flow * 9.80665 * isp, isp});
    const auto vehicle = *LaunchVehicle::make({stage}, 0.0);
    const GravityTurnSteering steering{{KickTrigger::Kind::Time, 0.5}, std::nullopt, 0.1};
    const auto kept = AscentProfile::fly_program(vehicle, site(), EPOCH, {}, 1.0, 0.3, steering, std::nullopt, true);
    ASSERT_TRUE(kept.has_value()) << kept.error().message();
    std::vector<std::int64_t> nanoseconds;
    for (const auto& s : kept->states) nanoseconds.push_back(s.epoch.nanoseconds);
    EXPECT_EQ(nanoseconds, (std::vector<std::int64_t>{0, 300'000'000, 600'000'000, 900'000'000, 1'000'000'000}));
    EXPECT_EQ(kept->masses.back(), 1000.0);
    // Index 2 is the 0.6 s sample, the first one past the 0.5 s kick time.
    EXPECT_EQ(kept->kick_index, std::optional<std::size_t>{2});
    // Flying the same vehicle, steering, azimuth and step straight to injection must end on the
    // same position, velocity and mass, with no separations for a single stage.
    const auto last = AscentProfile::fly_to_injection(vehicle, site(), EPOCH, steering, std::nullopt, 1.0, 0.3);
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->state.position, kept->states.back().position);
    EXPECT_EQ(last->state.velocity, kept->states.back().velocity);
    EXPECT_EQ(last->mass, kept->masses.back());
    EXPECT_EQ(last->separations, 0u);
}

// Zero and negative steps come back as TooManySamples errors instead of a flight.
TEST(AscentProfile, NonPositiveStepsAreRefusedBeforeFlying) {
    const auto stage = *LaunchStage::make(1000.0, {bodies::Tank{"t", 2000.0}}, bodies::Thruster{"e", {}, 1e6, 300.0});
    const auto vehicle = *LaunchVehicle::make({stage}, 0.0);
    const GravityTurnSteering steering{{KickTrigger::Kind::Time, 0.5}, std::nullopt, 0.1};
    for (double step : {0.0, -0.1}) {
        const auto flown = AscentProfile::fly_program(vehicle, site(), EPOCH, {}, 1.0, step, steering, std::nullopt, false);
        ASSERT_FALSE(flown.has_value());
        EXPECT_EQ(flown.error().kind, AscentError::Kind::TooManySamples);
    }
}

}  // namespace
}  // namespace tarvelo::events
