// Satellite state queries and their source order, the ephemeris cache and the copies.
#include <gtest/gtest.h>

#include "bodies/satellite/satellite.hpp"
#include "parallel/pool.hpp"
#include "satellite_fixture.hpp"

namespace tarvelo::bodies {
namespace {

using frames::ReferenceFrame;
using propagation::IntegratorType;
using propagation::PropagationErrorKind;
using test::at;
using test::T0;

const time::TimeSpan MINUTE{0, 60'000'000'000};

void expect_same(const CartesianState& a, const CartesianState& b) {
    EXPECT_EQ(a.epoch, b.epoch);
    EXPECT_EQ(a.position, b.position);
    EXPECT_EQ(a.velocity, b.velocity);
    EXPECT_EQ(a.reference_frame, b.reference_frame);
}

TEST(SatelliteState, ElementSetAnswersExactlyAsItsPropagator) {
    auto satellite = Satellite::from_tle(test::iss_tle());
    ASSERT_TRUE(satellite.sgp4);
    auto direct = *propagation::SGP4::create(test::iss_tle());
    for (double t : {0.0, 3600.0, -7200.0}) {
        const auto expected = *direct.get_state_at_epoch(at(t));
        expect_same(*satellite.get_state_at_epoch(at(t), ReferenceFrame::TEME), expected);
        expect_same(*satellite.get_state_at_epoch_shared(at(t), ReferenceFrame::TEME), expected);
    }
    // Another frame is the TEME state converted.
    const auto itrf = *satellite.get_state_at_epoch(at(60.0), ReferenceFrame::ITRF);
    const auto teme = *direct.get_state_at_epoch(at(60.0));
    expect_same(itrf, *teme.to_reference_frame(ReferenceFrame::ITRF, PerformancePriority::Balanced));
}

TEST(SatelliteState, CartesianStateAnswersExactlyAsTheIntegratorFromTheNearerStart) {
    const auto initial = test::kepler_state(7000.0, 0.01, 50.0, 10.0, 0.0, T0);
    auto satellite = test::numerical_satellite("num", initial);
    propagation::Integrator direct(satellite.integrator.settings());
    const auto props = satellite.properties();

    const auto far = *satellite.get_state_at_epoch(at(6000.0), ReferenceFrame::TEME);
    expect_same(far, *direct.get_state_at_epoch(at(6000.0), initial, props));
    ASSERT_TRUE(satellite.last_integrated_state);
    // Nearer the initial state (2500 s against 3500 s), then equally near both: the initial state.
    expect_same(*satellite.get_state_at_epoch(at(2500.0), ReferenceFrame::TEME),
                *direct.get_state_at_epoch(at(2500.0), initial, props));
    const auto stored = *satellite.last_integrated_state;
    expect_same(*satellite.get_state_at_epoch(at(1250.0), ReferenceFrame::TEME),
                *direct.get_state_at_epoch(at(1250.0), initial, props));
    // Nearer the stored state: integrated from it (off the initial state's step grid).
    satellite.last_integrated_state = stored;
    const auto from_stored = *satellite.get_state_at_epoch(at(3100.0), ReferenceFrame::TEME);
    expect_same(from_stored, *direct.get_state_at_epoch(at(3100.0), stored, props));
    EXPECT_NE(from_stored.position, direct.get_state_at_epoch(at(3100.0), initial, props)->position);

    // The shared twin always starts from the initial state and writes nothing.
    satellite.last_integrated_state = far;
    expect_same(*satellite.get_state_at_epoch_shared(at(5000.0), ReferenceFrame::TEME),
                *direct.get_state_at_epoch(at(5000.0), initial, props));
    EXPECT_EQ(satellite.last_integrated_state->epoch, far.epoch);
}

TEST(SatelliteState, FailuresAndSourceOrder) {
    Satellite empty;
    empty.id = "ghost";
    const auto missing = empty.get_state_at_epoch(T0, ReferenceFrame::TEME);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "Satellite ghost has neither a TLE nor a Cartesian state");

    // An element set whose propagator cannot be built leaves no source.
    auto decayed_set = test::iss_tle();
    decayed_set.semi_major_axis = -1.0;
    decayed_set.eccentricity = 1.5;
    EXPECT_FALSE(Satellite::from_tle(decayed_set).get_state_at_epoch(T0, ReferenceFrame::TEME));

    // A failed integration keeps the stored state.
    auto numerical = test::numerical_satellite("n", test::kepler_state(7000.0, 0.0, 0.0, 0.0, 0.0, T0));
    (void)numerical.get_state_at_epoch(at(600.0), ReferenceFrame::TEME);
    const auto stored = numerical.last_integrated_state;
    auto settings = numerical.integrator.settings();
    settings.step_size = 0.0;
    numerical.integrator = propagation::Integrator(settings);
    const auto bad = numerical.get_state_at_epoch(at(1200.0), ReferenceFrame::TEME);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "Integrator step size 0 is not valid");
    EXPECT_EQ(numerical.last_integrated_state->epoch, stored->epoch);
}

TEST(SatelliteState, CacheAnswersInsideItsSpanOnly) {
    auto satellite = Satellite::from_tle(test::iss_tle());
    auto direct = *propagation::SGP4::create(test::iss_tle());
    // A cache whose knots are far from the truth shows which source answered.
    std::vector<CartesianState> knots;
    for (double t : {0.0, 60.0, 120.0}) {
        auto s = *direct.get_state_at_epoch(at(t));
        s.position.x += 100.0;
        knots.push_back(s);
    }
    satellite.ephemeris = std::make_shared<const elements::Ephemeris>(*elements::Ephemeris::from_states("c", knots));
    EXPECT_EQ(satellite.get_state_at_epoch(T0, ReferenceFrame::TEME)->position, knots[0].position);
    EXPECT_EQ(satellite.get_state_at_epoch(at(120.0), ReferenceFrame::TEME)->position, knots[2].position);
    expect_same(*satellite.get_state_at_epoch(at(120.0).add_nanoseconds(1), ReferenceFrame::TEME),
                *direct.get_state_at_epoch(at(120.0).add_nanoseconds(1)));
    // Epochs are compared as stored: the last knot's day and nanosecond in TT lies after it.
    auto tt = at(120.0);
    tt.time_system = time::TimeSystem::TT;
    EXPECT_NE(satellite.get_state_at_epoch_shared(tt, ReferenceFrame::TEME)->position.x, knots[2].position.x);
}

TEST(SatelliteCache, PerEpochGridReuseAndRebuild) {
    auto satellite = Satellite::from_tle(test::iss_tle());
    auto direct = *propagation::SGP4::create(test::iss_tle());
    const auto end = at(330.0);
    const auto cache = *satellite.cache_ephemeris(T0, end, MINUTE, ReferenceFrame::TEME);
    ASSERT_EQ(cache->states.size(), 7u);  // 0, 60, ..., 300, then 330
    EXPECT_EQ(cache->states.back().epoch, end);
    expect_same(cache->states[2], *direct.get_state_at_epoch(at(120.0)));
    EXPECT_EQ(cache->norad_id, 25544);
    EXPECT_EQ(cache->satellite_id, "25544");

    // Reused for a covered TEME window at any step (a zero step included), rebuilt in ITRF.
    EXPECT_EQ(*satellite.cache_ephemeris(at(60.0), at(300.0), time::TimeSpan{}, ReferenceFrame::TEME), cache);
    const auto itrf = *satellite.cache_ephemeris(at(60.0), at(300.0), MINUTE, ReferenceFrame::ITRF);
    EXPECT_NE(itrf, cache);
    EXPECT_EQ(itrf->states.front().reference_frame, ReferenceFrame::ITRF);

    const auto zero = satellite.cache_ephemeris(T0, at(900.0), time::TimeSpan{}, ReferenceFrame::TEME);
    ASSERT_FALSE(zero);
    EXPECT_EQ(zero.error().message(), "Integrator step size 0 is not valid");
    EXPECT_EQ(satellite.ephemeris, itrf);  // a failed call keeps the cache
    EXPECT_EQ(satellite.cache_ephemeris(at(60.0), T0, time::TimeSpan{1, 0}, ReferenceFrame::J2000).error().message(),
              "Integrator step size 86400 is not valid");

    // Degenerate windows.
    EXPECT_EQ((*satellite.cache_ephemeris(at(5000.0), at(5000.0), MINUTE, ReferenceFrame::TEME))->states.size(), 1u);
    const auto day = time::TimeSpan{1, 0};
    EXPECT_EQ((*satellite.cache_ephemeris(at(9000.0), at(9000.0).add_nanoseconds(1), day, ReferenceFrame::TEME))
                  ->states.size(), 2u);
}

TEST(SatelliteCache, ReservationIsBoundedForTinyStepsOverLongWindows) {
    Satellite empty;
    empty.id = "ghost";
    // Ten years at one nanosecond would reserve ~3e17 states: the grid is refused before any
    // state is reserved or queried.
    const auto out = empty.cache_ephemeris(T0, at(3.15e8), time::TimeSpan{0, 1}, ReferenceFrame::TEME);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), PropagationError::invalid_step_size(1e-9));
}

TEST(SatelliteCache, GaussJackson8DensePath) {
    const auto initial = test::kepler_state(7000.0, 0.001, 50.0, 0.0, 0.0, T0);
    auto satellite = test::numerical_satellite("gj8", initial, IntegratorType::GaussJackson8);
    // A window wholly before the initial epoch runs back from it; the stored state is the initial one.
    const auto cache = *satellite.cache_ephemeris(at(-900.0), at(-300.0), MINUTE, ReferenceFrame::TEME);
    EXPECT_LE(cache->states.front().epoch, at(-900.0));
    EXPECT_EQ(cache->states.back().epoch, T0);
    EXPECT_EQ(cache->states.back().position, initial.position);
    EXPECT_EQ(satellite.last_integrated_state->epoch, T0);
    EXPECT_TRUE(satellite.integrator.has_run_context());
    for (std::size_t k = 1; k < cache->states.size(); ++k) EXPECT_LT(cache->states[k - 1].epoch, cache->states[k].epoch);
    // Knots agree with a single integration to the same epoch.
    propagation::Integrator direct(satellite.integrator.settings());
    const auto& knot = cache->states[cache->states.size() / 2];
    const auto check = *direct.get_state_at_epoch(knot.epoch, initial, satellite.properties());
    EXPECT_LT((knot.position.to_eigen() - check.position.to_eigen()).norm(), 1e-6);

    // Forward: the stored state lies at the window's end.
    const auto forward = *satellite.cache_ephemeris(T0, at(600.0), MINUTE, ReferenceFrame::TEME);
    EXPECT_EQ(satellite.last_integrated_state->epoch, at(600.0));
    // The cache has knots right after its start too, so it answers there as the integrator does.
    for (double t : {15.0, 100.0, 235.0}) {
        const auto served = *satellite.get_state_at_epoch(at(t), ReferenceFrame::TEME);
        const auto truth = *direct.get_state_at_epoch(at(t), initial, satellite.properties());
        EXPECT_LT((served.position.to_eigen() - truth.position.to_eigen()).norm(), 1e-4) << t;  // interpolation between knots
    }
    EXPECT_LT(forward->states[1].epoch, at(60.0));
}

TEST(SatelliteCopies, ShareCachesButNeverRunState) {
    auto original = Satellite::from_tle(test::iss_tle());
    const auto first = *original.cache_ephemeris(T0, at(600.0), MINUTE, ReferenceFrame::TEME);
    Satellite copy = original.clone();
    EXPECT_EQ(copy.ephemeris, first);
    (void)*original.cache_ephemeris(T0, at(600.0), MINUTE, ReferenceFrame::ITRF);
    EXPECT_EQ(copy.ephemeris, first);  // the copy still answers from the old cache
    EXPECT_EQ(copy.get_state_at_epoch(at(60.0), ReferenceFrame::TEME)->position, first->states[1].position);

    auto numerical = test::numerical_satellite("n", test::kepler_state(7000.0, 0.0, 0.0, 0.0, 0.0, T0));
    (void)numerical.get_state_at_epoch(at(600.0), ReferenceFrame::TEME);
    ASSERT_TRUE(numerical.integrator.has_run_context());
    const Satellite twin = numerical;
    EXPECT_FALSE(twin.integrator.has_run_context());
    EXPECT_TRUE(twin.last_integrated_state);

    struct Case {
        Satellite copy;
        bool tle, sgp4, cache;
    };
    const Case cases[] = {{original.clone(), true, true, true},
                          {original.clone_without_caches(), true, true, false},
                          {original.clone_numerical(), true, false, false},
                          {original.clone_cartesian_only(), false, false, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.copy.tle.has_value(), c.tle);
        EXPECT_EQ(c.copy.sgp4.has_value(), c.sgp4);
        EXPECT_EQ(c.copy.ephemeris != nullptr, c.cache);
    }

    // The window copy drops a numerical cache unless it covers the window in TEME.
    auto gj8 = test::numerical_satellite("g", test::kepler_state(7000.0, 0.0, 0.0, 0.0, 0.0, T0),
                                         IntegratorType::GaussJackson8);
    (void)*gj8.cache_ephemeris(T0, at(600.0), MINUTE, ReferenceFrame::ITRF);
    EXPECT_FALSE(gj8.clone_for_window(T0, at(300.0)).ephemeris);
    (void)*gj8.cache_ephemeris(T0, at(600.0), MINUTE, ReferenceFrame::TEME);
    EXPECT_EQ(gj8.clone_for_window(T0, at(300.0)).ephemeris, gj8.ephemeris);
}

TEST(SatelliteBuilders, ElementSetAndStateInstallation) {
    struct Case {
        std::optional<std::string> name;
        std::string id;
    };
    for (const auto& c : {Case{" A", " A"}, Case{"   ", "25544"}, Case{std::nullopt, "25544"}}) {
        const auto s = Satellite::from_tle(test::iss_tle(" 51.6430", "25544", c.name));
        EXPECT_EQ(s.id, c.id);
        EXPECT_EQ(s.name, c.name);
    }

    auto osculating = test::iss_tle();
    osculating.keplerian_type = elements::KeplerianType::Osculating;
    osculating.eccentricity = 1.2;
    const auto bad = Satellite::from_tle(osculating);
    EXPECT_TRUE(bad.tle);
    EXPECT_FALSE(bad.sgp4 || bad.ppt3 || bad.cartesian_state);
    EXPECT_EQ(bad.mass, 1.0);
    EXPECT_EQ(bad.drag_area, 1.0);

    // A state replaces the element set and the cache; the next query integrates.
    auto satellite = Satellite::from_tle(test::iss_tle());
    (void)*satellite.cache_ephemeris(T0, at(600.0), MINUTE, ReferenceFrame::TEME);
    satellite = std::move(satellite).with_cartesian_state(test::kepler_state(7000.0, 0.0, 0.0, 0.0, 0.0, T0));
    EXPECT_FALSE(satellite.tle || satellite.sgp4 || satellite.ephemeris);

    Satellite destination;
    destination.id = "dest";
    destination.tanks = {{"a", 1.0}, {"b", 2.0}};
    Satellite source = Satellite::from_tle(test::iss_tle());
    source.tanks = {{"x", 10.0}, {"y", 20.0}, {"z", 30.0}};
    destination.assign_state_from(source);
    EXPECT_EQ(destination.id, "dest");
    ASSERT_EQ(destination.tanks.size(), 2u);
    EXPECT_EQ(destination.tanks[1].id, "b");
    EXPECT_EQ(destination.tanks[1].mass, 20.0);
    EXPECT_TRUE(destination.sgp4);
}

}  // namespace
}  // namespace tarvelo::bodies

namespace tarvelo::bodies {
namespace {

TEST(SatelliteCache, EpochsThatCannotBeRelatedAreAnErrorValue) {
    // UT1 in 2019 lies beyond the fixture Earth-orientation table: no difference to UTC exists.
    // (Within four years, so that the window's knots at 30 s stay a grid the cache accepts.)
    const auto far_ut1 = time::ModifiedJulianDate::from_parts(58500, 0, time::TimeSystem::UT1);
    auto satellite = test::numerical_satellite("gj8", test::kepler_state(7000.0, 0.0, 0.0, 0.0, 0.0, T0),
                                               IntegratorType::GaussJackson8);
    const auto out = satellite.cache_ephemeris(T0, far_ut1, MINUTE, ReferenceFrame::TEME);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind(), PropagationErrorKind::EOPUnavailable);
    EXPECT_FALSE(satellite.ephemeris);
    EXPECT_FALSE(satellite.last_integrated_state);
    // The nearer-start test falls back to the initial state; the integrator then reports it.
    (void)*satellite.get_state_at_epoch(at(600.0), ReferenceFrame::TEME);
    EXPECT_FALSE(satellite.get_state_at_epoch(far_ut1, ReferenceFrame::TEME));
    EXPECT_EQ(satellite.last_integrated_state->epoch, at(600.0));
}

}  // namespace
}  // namespace tarvelo::bodies

namespace tarvelo::bodies {
namespace {

TEST(SatelliteState, XpAndPpt3SetsAnswerExactlyAsTheirPropagators) {
    // An SGP4-XP set (ephemeris type 4): the satellite's propagator and its cache path agree
    // with a propagator of its own queried in the same order.
    const auto xp_set = *elements::TLE::parse("1 06251U 62025E   06176.82412014  .00008885  10000-1  16320-2 4  3985",
                                              "2 06251  58.0579  54.0425 0030035 139.1568 221.1854 15.56387291  6774");
    auto xp = Satellite::from_tle(xp_set);
    ASSERT_TRUE(xp.sgp4 && xp.sgp4->is_xp());
    auto direct = *propagation::SGP4::create(xp_set);
    const auto t0 = xp_set.epoch;
    for (double t : {0.0, 600.0, 1200.0})
        expect_same(*xp.get_state_at_epoch(at(t, t0), ReferenceFrame::TEME), *direct.get_state_at_epoch(at(t, t0)));
    auto fresh = *propagation::SGP4::create(xp_set);
    expect_same(*xp.get_state_at_epoch_shared(at(300.0, t0), ReferenceFrame::TEME),
                *fresh.get_state_at_epoch(at(300.0, t0)));
    const auto cache = *xp.clone_without_caches().cache_ephemeris(t0, at(1200.0, t0), MINUTE, ReferenceFrame::TEME);
    auto sweep = *propagation::SGP4::create(xp_set);
    for (const auto& knot : cache->states) expect_same(knot, *sweep.get_state_at_epoch(knot.epoch));

    // A PPT3 set: state queries and the grid path of the cache.
    auto ppt3_set = test::iss_tle();
    ppt3_set.ephemeris_type = 3;
    ppt3_set.keplerian_type = elements::KeplerianType::MeanKozaiPPT3;
    auto ppt3 = Satellite::from_tle(ppt3_set);
    ASSERT_TRUE(ppt3.ppt3 && !ppt3.sgp4);
    const auto theory = *propagation::PPT3::create(ppt3_set);
    expect_same(*ppt3.get_state_at_epoch(at(900.0), ReferenceFrame::TEME), *theory.get_state_at_epoch(at(900.0)));
    const auto grid = *ppt3.cache_ephemeris(T0, at(1800.0), MINUTE, ReferenceFrame::TEME);
    ASSERT_EQ(grid->states.size(), 31u);
    for (const auto& knot : grid->states) expect_same(knot, *theory.get_state_at_epoch(knot.epoch));
}

}  // namespace
}  // namespace tarvelo::bodies

namespace tarvelo::bodies {
namespace {

TEST(SatelliteState, SharedQueriesRunOnManyWorkersAtOnce) {
    const auto numerical = test::numerical_satellite("n", test::kepler_state(7000.0, 0.01, 50.0, 0.0, 0.0, T0));
    const auto sgp4 = Satellite::from_tle(test::iss_tle());
    for (const Satellite* s : {&numerical, &sgp4}) {
        const auto states = parallel::parallel_map<CartesianState>(64, [&](std::size_t i) {
            return *s->get_state_at_epoch_shared(at(60.0 * static_cast<double>(i % 8)), ReferenceFrame::TEME);
        });
        for (std::size_t i = 0; i < states.size(); ++i) expect_same(states[i], states[i % 8]);
        EXPECT_FALSE(s->last_integrated_state);
    }
}

}  // namespace
}  // namespace tarvelo::bodies
