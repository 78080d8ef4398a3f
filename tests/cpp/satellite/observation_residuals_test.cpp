/*
 * Checks observation residuals against a satellite's predicted states, and the numerical-cache
 * helpers that feed them. prepare_residual_inputs records the epoch range and the permutation from
 * epoch order back to caller order. get_residuals returns residuals in caller order and fails the
 * whole list on any error, while get_residuals_per_observation returns a residual or a message for
 * each entry. numerical_cache_step picks a cache step from the orbit, capped by the integrator
 * step. It returns none for an element-set satellite, for one without velocity, or for a window
 * already cached by ensure_numerical_ephemeris.
 */
#include <gtest/gtest.h>

#include "bodies/satellite/numerical_cache.hpp"
#include "bodies/satellite/observation_residuals.hpp"
#include "satellite_fixture.hpp"

namespace {

using namespace tarvelo;
using bodies::Observation;
using bodies::Satellite;
using elements::CartesianState;
using elements::CartesianVector;
using frames::ReferenceFrame;
using test::at;

// A range-only observation from the geocentre whose measured range is the satellite's own range
// plus `offset`: its residual's range delta is `offset`.
Observation range_observation(Satellite sat, const time::ModifiedJulianDate& epoch, double offset) {
    // Taken by value so the query, which may store integration state, runs on a copy; this also
    // lets callers pass a const satellite.
    const auto state = *sat.get_state_at_epoch(epoch, ReferenceFrame::TEME);
    elements::TopocentricElements el;
    el.range = state.position.magnitude() + offset;
    // The origin sits at the geocentre at the observation epoch, so the expected range is the
    // position's magnitude.
    const CartesianState origin{epoch, {}, CartesianVector{}, std::nullopt, ReferenceFrame::TEME};
    return Observation::make(bodies::Sensor::make(), {epoch, el, ReferenceFrame::TEME, origin});
}

TEST(SatelliteResiduals, CallerOrderIsRestoredAfterEpochOrder) {
    const Satellite sat = Satellite::from_tle(test::iss_tle());
    const std::vector<Observation> observations = {range_observation(sat, at(600), 1.0),
                                                   range_observation(sat, at(60), 2.0),
                                                   range_observation(sat, at(300), 3.0)};
    const auto inputs = bodies::prepare_residual_inputs(observations);
    ASSERT_TRUE(inputs);
    EXPECT_FALSE(inputs->in_order);
    // The epochs are 600, 60 and 300 s, so ascending order visits indices 1, 2, 0.
    EXPECT_EQ(inputs->order, (std::vector<std::uint64_t>{1, 2, 0}));
    EXPECT_EQ(*inputs->first_epoch, at(60));
    EXPECT_EQ(*inputs->last_epoch, at(600));
    const auto residuals = bodies::get_residuals(sat, observations);
    ASSERT_TRUE(residuals) << residuals.error();
    ASSERT_EQ(residuals->size(), 3U);
    // Despite the sorting, residual i carries offset 1 + i, in the order the observations were
    // given.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(*(*residuals)[i].range, 1.0 + static_cast<double>(i), 1e-6);
    // An empty list succeeds with no residuals.
    EXPECT_TRUE(bodies::get_residuals(sat, {})->empty());
}

TEST(SatelliteResiduals, FailuresWholeListAndPerObservation) {
    const Satellite sat = Satellite::from_tle(test::iss_tle());
    auto bad_epoch = range_observation(sat, at(120), 0.0);
    // An observer held at another epoch than its topocentric state: the residual refuses it.
    bad_epoch.topocentric_state.origin_state.epoch = at(121);
    const std::vector<Observation> observations = {range_observation(sat, at(60), 0.5), bad_epoch};
    const auto whole = bodies::get_residuals(sat, observations);
    // A single bad observation fails the whole call with its own message.
    ASSERT_FALSE(whole);
    EXPECT_EQ(whole.error(), "observation and expected state epochs must match");
    const auto each = bodies::get_residuals_per_observation(sat, observations);
    ASSERT_EQ(each.size(), 2U);
    EXPECT_NEAR(*std::get<bodies::ObservationResidual>(each[0]).range, 0.5, 1e-6);
    EXPECT_EQ(std::get<std::string>(each[1]), "observation and expected state epochs must match");

    // A propagation failure is reported in preference to a residual failure.
    const auto no_source = bodies::get_residuals(Satellite{}, observations);
    ASSERT_FALSE(no_source);
    EXPECT_NE(no_source.error(), "observation and expected state epochs must match");
}

// The Gauss-Jackson 8 orbit-class step, capped by the integrator's step size.
TEST(NumericalCacheStep, FollowsTheOrbitClass) {
    // An element-set satellite needs no numerical cache, so no step is returned.
    EXPECT_FALSE(bodies::numerical_cache_step(Satellite::from_tle(test::iss_tle()), at(0), at(600)));
    const auto step_of = [](double a, double e, double cap) {
        Satellite s = test::numerical_satellite("n", test::kepler_state(a, e, 50.0, 10.0, 0.0, test::T0));
        auto settings = s.integrator.settings();
        settings.step_size = cap;
        s.integrator = propagation::Integrator(settings);
        const auto step = bodies::numerical_cache_step(s, at(0), at(600));
        return step ? step->in_seconds() : -1.0;
    };
    // The eccentric 9000 km orbit gets 15 s and the near-circular 7000 km orbit 30 s, both below
    // the 240 s cap. At 42164 km the result equals the cap each time, 240 then 60, so that orbit's
    // own step is at least 240 s.
    EXPECT_DOUBLE_EQ(step_of(9000.0, 0.2, 240.0), 15.0);
    EXPECT_DOUBLE_EQ(step_of(7000.0, 0.001, 240.0), 30.0);
    EXPECT_DOUBLE_EQ(step_of(42164.0, 0.001, 240.0), 240.0);
    EXPECT_DOUBLE_EQ(step_of(42164.0, 0.001, 60.0), 60.0);

    Satellite no_velocity = test::numerical_satellite("n", test::kepler_state(7000.0, 0.001, 50.0, 0.0, 0.0, test::T0));
    no_velocity.cartesian_state->velocity.reset();
    // With the velocity removed, no step is returned.
    EXPECT_FALSE(bodies::numerical_cache_step(no_velocity, at(0), at(600)));
}

TEST(NumericalCacheStep, EnsureCachesTheWindowOnce) {
    Satellite s = test::numerical_satellite("n", test::kepler_state(7000.0, 0.001, 50.0, 0.0, 0.0, test::T0));
    ASSERT_TRUE(bodies::ensure_numerical_ephemeris(s, at(0), at(600)));
    ASSERT_TRUE(s.cache_covers(at(0), at(600)));
    // Once the window is covered, no further cache step is asked for.
    EXPECT_FALSE(bodies::numerical_cache_step(s, at(0), at(600)));
    const auto arc = bodies::coverage_ephemeris(s, at(0), at(600), time::TimeSpan::from_seconds(30.0));
    ASSERT_TRUE(arc);
    // The first arc holds exactly the cache's states, not a fresh 30 s grid over the 600 s window.
    EXPECT_EQ(arc->front().states.size(), s.ephemeris->states.size());
}

}  // namespace
