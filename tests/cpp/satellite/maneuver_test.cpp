// Impulsive and finite manoeuvres, trial flights and separations.
#include <gtest/gtest.h>

#include <cmath>

#include <Eigen/Geometry>

#include "bodies/satellite/maneuver.hpp"
#include "satellite_fixture.hpp"

namespace tarvelo::bodies {
namespace {

using frames::ReferenceFrame;
using test::at;
using test::T0;

// Builds the ISS-like element-set satellite under the given id with a Dormand-Prince point-mass
// integrator, so that after a burn replaces the element set, later states are integrated under
// point-mass gravity alone.
Satellite leo(const std::string& id = "sat") {
    auto s = Satellite::from_tle(test::iss_tle());
    s.id = id;
    s.integrator = propagation::Integrator(test::point_mass(propagation::IntegratorType::DormandPrince54));
    return s;
}

// Dereferences the optional velocity, so every state passed here must carry one.
Eigen::Vector3d velocity(const CartesianState& s) { return s.velocity->to_eigen(); }

TEST(Maneuver, ImpulsiveBurns) {
    // The one-minute cache over 600 s gives the satellite an ephemeris, so the test can show that
    // a rejected burn keeps it and an accepted one drops it.
    auto satellite = leo();
    (void)*satellite.cache_ephemeris(T0, at(600.0), time::TimeSpan{0, 60'000'000'000}, ReferenceFrame::TEME);
    // A zero magnitude is rejected before the satellite is touched, which is why the element set
    // and cache are still present just below.
    EXPECT_EQ(execute_maneuver(satellite, {{1, 0, 0}, 0.0, at(60.0), ReferenceFrame::TEME}, std::nullopt, false)
                  .error().message(),
              "Maneuver is invalid because magnitude must be positive");
    EXPECT_TRUE(satellite.tle && satellite.ephemeris);

    // Taken from a clone so the reference query leaves the satellite itself as it was.
    const auto before = *satellite.clone().get_state_at_epoch(at(60.0), ReferenceFrame::TEME);
    // The direction {2, 0, 0} has length 2, yet x gains exactly 0.01, so only the vector's
    // direction counts and the magnitude field sets the size of the change.
    const auto result = *execute_maneuver(satellite, {{2, 0, 0}, 0.01, at(60.0), ReferenceFrame::TEME}, std::nullopt, false);
    EXPECT_EQ(result.state.velocity->x, before.velocity->x + 0.01);
    EXPECT_EQ(result.state.velocity->y, before.velocity->y);
    EXPECT_EQ(result.state.position, before.position);
    // With the last argument false, one burn state is reported, and no fuel is drawn since no
    // thruster is named; with it true, as in the RIC burn below, the list is empty.
    ASSERT_EQ(result.burn_states.size(), 1u);
    EXPECT_EQ(result.fuel_consumed, 0.0);
    // An applied burn leaves a Cartesian-state satellite at the burn epoch, with the element set,
    // its propagator and the cache all cleared.
    EXPECT_FALSE(satellite.tle || satellite.sgp4 || satellite.ephemeris);
    EXPECT_EQ(satellite.cartesian_state->epoch, at(60.0));

    // RIC: the in-track component lies along C x R of the state before the burn.
    const auto ric = *execute_maneuver(satellite, {{0, 1, 0}, 0.001, at(60.0), ReferenceFrame::RIC}, std::nullopt, true);
    // The TEME burn's result is also what the satellite now holds at 60 s, so the RIC axes are
    // built from it.
    const Eigen::Vector3d r = result.state.position.to_eigen(), v = velocity(result.state);
    // R is r normalised, C is r x v normalised, and I = C x R; on a near-circular orbit this is
    // close to the velocity direction.
    const Eigen::Vector3d in_track = r.cross(v).normalized().cross(r.normalized());
    EXPECT_LT((velocity(ric.state) - v - 0.001 * in_track).norm(), 1e-15);
    EXPECT_TRUE(ric.burn_states.empty());
}

// Installs a single thruster, main, drawing from the named tanks by fraction; the test's
// arithmetic treats 100 as its thrust in newtons and 300 as its specific impulse in seconds.
Satellite with_thruster(double dry_mass, std::vector<Tank> tanks, std::vector<TankConnection> connections) {
    auto s = leo();
    s.dry_mass = dry_mass;
    s.tanks = std::move(tanks);
    s.thrusters = {{"main", std::move(connections), 100.0, 300.0}};
    return s;
}

TEST(Maneuver, FiniteBurnFollowsTheRocketEquation) {
    auto satellite = with_thruster(900.0, {{"a", 60.0}, {"b", 40.0}}, {{"a", 0.5}, {"b", 0.5}});
    // Start mass is 900 dry plus 60 and 40 in tanks, 1000 kg; exhaust speed is about 2.942 km/s,
    // so fuel = 1000(1 - exp(-0.001/2.942)), about 0.3398 kg.
    const double dv = 0.001, m0 = 1000.0, ve = 300.0 * 0.00980665;
    const auto result = *execute_maneuver(satellite, {{0, 1, 0}, dv, at(600.0), ReferenceFrame::RIC}, "main", false);
    const double fuel = m0 * (1.0 - std::exp(-dv / ve));
    EXPECT_NEAR(result.fuel_consumed, fuel, 1e-12);
    // The mass flow 100 / (300 x 9.80665) is about 0.03399 kg/s, so the burn lasts close to 10 s.
    EXPECT_NEAR(result.duration, fuel / (100.0 / (300.0 * 9.80665)), 1e-9);
    // Both connections carry 0.5, so each tank pays half the fuel while the satellite loses the
    // whole amount.
    EXPECT_NEAR(satellite.tanks[0].mass, 60.0 - fuel / 2, 1e-12);
    EXPECT_NEAR(satellite.mass, 900.0 + 100.0 - fuel, 1e-12);
    ASSERT_EQ(result.burn_states.size(), 3u);
    // The middle of the three reported states sits at the nominal epoch.
    EXPECT_EQ(result.burn_states[1].epoch, at(600.0));
    // The velocity gained over the coasting orbit is the burn's (a few seconds of turning aside).
    propagation::Integrator coast(satellite.integrator.settings());
    // Coasting from the first burn state with the same settings and the post-burn properties
    // isolates what the thrust added.
    const auto coasted = *coast.get_state_at_epoch(result.state.epoch, result.burn_states[0], satellite.properties());
    EXPECT_NEAR((velocity(result.state) - velocity(coasted)).norm(), dv, 1e-7);
    EXPECT_FALSE(satellite.tle);
}

TEST(Maneuver, FiniteBurnFailures) {
    const Maneuver burn{{0, 1, 0}, 0.001, at(600.0), ReferenceFrame::RIC};
    // Fractions summing to 1 + 5e-7 lie inside the 1e-6 tolerance; the unknown thruster name is
    // rejected before that check matters.
    auto satellite = with_thruster(900.0, {{"a", 100.0}}, {{"a", 1.0 + 5e-7}});
    EXPECT_EQ(execute_maneuver(satellite, burn, "other", false).error().message(), "Thruster other was not found");
    EXPECT_TRUE(execute_maneuver(satellite, burn, "main", true));  // half the tolerance passes

    // A sum of 1 + 2e-6 exceeds the tolerance, and the message quotes both the sum and the
    // tolerance.
    auto off = with_thruster(900.0, {{"a", 100.0}}, {{"a", 1.0 + 2e-6}});
    EXPECT_EQ(execute_maneuver(off, burn, "main", false).error().message(),
              "Maneuver is invalid because thruster main tank-connection fractions sum to 1.000002, expected 1.0 "
              "within 1e-6");
    // No dry mass and no tanks, while the connection names a tank that is absent, so no fuel can
    // be drawn.
    auto tankless = with_thruster(0.0, {}, {{"a", 1.0}});
    EXPECT_EQ(execute_maneuver(tankless, burn, "main", false).error().message(),
              "Fuel was exhausted before the maneuver completed");
    EXPECT_TRUE(tankless.tle);  // unchanged

    // A tank short of its share is emptied, never below zero; the other pays its share only.
    auto short_tank = with_thruster(900.0, {{"a", 1e-3}, {"a", 50.0}, {"b", 50.0}}, {{"a", 0.5}, {"b", 0.5}});
    const auto drawn = *execute_maneuver(short_tank, burn, "main", true);
    EXPECT_EQ(short_tank.tanks[0].mass, 0.0);
    EXPECT_EQ(short_tank.tanks[1].mass, 50.0);  // the second tank of that id is not drawn from
    EXPECT_NEAR(short_tank.tanks[2].mass, 50.0 - drawn.fuel_consumed / 2, 1e-12);
}

// After any burn the satellite answers as a copy made after it would: nothing integrated
// before the burn (Gauss-Jackson nodes, their thrust) may steer its later states.
TEST(Maneuver, SatelliteAfterABurnAgreesWithItsCopy) {
    // Each pass checks one kind of burn on a fresh Gauss-Jackson 8 satellite: the finite burn
    // through main, then the impulsive one without a thruster.
    for (const bool finite_burn : {true, false}) {
        auto satellite = test::numerical_satellite("sat", test::kepler_state(6778.0, 0.001, 51.6, 10.0, 0.0, T0),
                                                   propagation::IntegratorType::GaussJackson8);
        satellite.dry_mass = 900.0;
        satellite.tanks = {{"a", 100.0}};
        satellite.thrusters = {{"main", {{"a", 1.0}}, 100.0, 300.0}};
        const Maneuver burn{{0, 1, 0}, 0.005, at(600.0), ReferenceFrame::RIC};
        const auto thruster = finite_burn ? std::optional<std::string>("main") : std::nullopt;
        const auto done = *execute_maneuver(satellite, burn, thruster, false);
        auto copy = satellite.clone();
        const auto own = *satellite.get_state_at_epoch(at(3300.0), ReferenceFrame::TEME);
        const auto copied = *copy.get_state_at_epoch(at(3300.0), ReferenceFrame::TEME);
        // Exact equality demands that the satellite and its clone give bit-identical states.
        EXPECT_EQ(own.position, copied.position) << finite_burn;
        EXPECT_EQ(satellite.cartesian_state->epoch, done.state.epoch);
    }
}

TEST(TrialFlight, FliesBurnsInEpochOrderAndReportsInTheCallersOrder) {
    auto satellite = leo();
    // Burns are listed latest first; the flight applies them at 600 s, then 900 s, then 1200 s.
    const std::vector<TrialBurn> burns = {{std::nullopt, at(1200.0), {0.0, 0.001, 0.0}},
                                          {std::nullopt, at(900.0), {0.0, 0.0, 0.0}},
                                          {std::nullopt, at(600.0), {0.001, 0.0, 0.0}}};
    const auto flight = *trial_flight(satellite, burns, at(1800.0), ReferenceFrame::TEME, false);
    ASSERT_EQ(flight.burn_results.size(), 3u);
    // The zero vector at 900 s yields no result and a zero duration, yet it keeps its slot.
    EXPECT_FALSE(flight.burn_results[1]);
    EXPECT_EQ(flight.burn_durations[1], 0.0);
    // Slots follow the caller's list: slot 2 holds the 600 s burn and slot 0 the 1200 s one.
    EXPECT_EQ(flight.burn_results[2]->state.epoch, at(600.0));
    EXPECT_EQ(flight.burn_results[0]->state.epoch, at(1200.0));
    EXPECT_EQ(flight.arrival_state.epoch, at(1800.0));
    EXPECT_EQ(satellite.cartesian_state->epoch, at(1200.0));  // the last burn defines the orbit
}

TEST(Separation, ConservesMomentumAndSplitsTheMass) {
    auto parent = leo("parent");
    const auto before = *parent.clone().get_state_at_epoch(at(300.0), ReferenceFrame::TEME);
    const std::array<double, 3> dv{0.0, 0.009, 0.0};
    // The id with a leading space is accepted as distinct from parent, although an all-blank id
    // counts as empty below.
    const auto event = *separate(parent, at(300.0), dv, " parent", 100.0);
    // The test takes the parent's mass before separation as 1000 kg, the bound the rejection
    // message quotes.
    const Eigen::Vector3d momentum_before = 1000.0 * velocity(before);
    const Eigen::Vector3d momentum_after =
        900.0 * velocity(event.parent_state_at_separation) + 100.0 * velocity(event.child_state_at_separation);
    EXPECT_LT((momentum_after - momentum_before).norm() / momentum_before.norm(), 1e-12);
    // The child gains 0.009 km/s on the pre-separation velocity, so 900 dv_p + 100 x 0.009 = 0
    // gives dv_p = -0.001 km/s in y.
    EXPECT_NEAR((velocity(event.parent_state_at_separation) - velocity(before)).y(), -0.001, 1e-15);
    EXPECT_EQ(parent.mass, 900.0);
    EXPECT_FALSE(parent.tle || parent.ephemeris);
    EXPECT_EQ(event.child.id, " parent");
    EXPECT_EQ(event.child.mass, 100.0);
    EXPECT_EQ(event.child.dry_mass, 0.0);
    EXPECT_TRUE(event.child.tanks.empty());
    EXPECT_EQ(event.child.cartesian_state->position, before.position);

    struct Case {
        double dry, child, dry_after, tanks_after;
    };
    // Mass leaves dry mass first, then the tanks in proportion. Taking 200 from 500 dry leaves 300
    // dry and 100 in tanks. Taking 100 from 50 dry empties the dry mass and takes 50 from the
    // tanks, leaving 37.5 and 12.5, still 3 to 1.
    for (const auto& c : {Case{500.0, 200.0, 300.0, 100.0}, Case{50.0, 100.0, 0.0, 50.0}}) {
        auto s = leo();
        s.dry_mass = c.dry;
        s.tanks = {{"a", 75.0}, {"b", 25.0}};
        ASSERT_TRUE(separate(s, at(300.0), dv, "child", c.child));
        EXPECT_EQ(s.dry_mass, c.dry_after);
        EXPECT_NEAR(s.tanks[0].mass + s.tanks[1].mass, c.tanks_after, 1e-12);
        EXPECT_NEAR(s.tanks[0].mass / s.tanks[1].mass, 3.0, 1e-12);
        EXPECT_NEAR(s.mass, c.dry_after + c.tanks_after, 1e-12);
    }
}

TEST(Separation, RejectsBadMassesAndIds) {
    // 1000 equals the parent's whole mass, so the open interval excludes it along with zero,
    // negatives, infinity and NaN.
    for (double mass : {1000.0, 0.0, -1.0, HUGE_VAL, std::nan("")}) {
        auto s = leo();
        EXPECT_EQ(separate(s, T0, {0, 0, 0}, "child", mass).error().message(),
                  "Maneuver is invalid because child mass must be finite and in (0, 1000) kg");
    }
    auto s = leo("p");
    for (const char* id : {"   ", "p"})
        EXPECT_EQ(separate(s, T0, {0, 0, 0}, id, 1.0).error().message(),
                  "Maneuver is invalid because child id must be non-empty and different from parent id");
    // The rejected calls leave the element set in place.
    EXPECT_TRUE(s.tle);
}

}  // namespace
}  // namespace tarvelo::bodies
