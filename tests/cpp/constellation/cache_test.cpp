// The constellation's cache record: caching by batch, the frame flip that restores parked
// caches, purging failed members, and states at one epoch.
#include <gtest/gtest.h>

#include "../support/data_dir.hpp"
#include "bodies/constellation/constellation.hpp"

namespace tarvelo {
namespace {

using bodies::Constellation;
using bodies::Satellite;
using frames::ReferenceFrame;
using time::ModifiedJulianDate;
using time::TimeSpan;

// Every test in this file reads its tables from the fixture data directory.
const auto data_dir = test::use_fixture_data_dir(test::ALL_TABLES);

// Inside the fixture Earth-orientation tables, near the element-set epochs below.
const ModifiedJulianDate START = ModifiedJulianDate::from_parts(57768, 0, time::TimeSystem::UTC);
// A one-hour window at 120 s steps gives 31 states, counting both ends.
const ModifiedJulianDate END = START.add_span(TimeSpan::from_seconds(3600.0));
const TimeSpan STEP = TimeSpan::from_seconds(120.0);

// Builds a satellite from one element set with only the catalogue number changed and sets id to
// that number, so members differ by id but share an orbit.
Satellite iss(const char* number) {
    const std::string line1 = std::string("1 ") + number + "U 98067A   17015.00000000  .00002182  00000-0  40768-4 0  9991";
    const std::string line2 = std::string("2 ") + number + "  51.6430 160.4574 0007417  84.8614  51.9837 15.54147489 39052";
    auto satellite = Satellite::from_tle(*elements::TLE::parse(line1, line2));
    satellite.id = number;
    return satellite;
}

// Two members have element sets and "none" has no state source at all.
Constellation two_members_and_one_without_source() {
    Constellation c;
    c.add_satellite("25544", iss("25544"));
    c.add_satellite("25545", iss("25545"));
    Satellite nothing;
    nothing.id = "none";
    c.add_satellite("none", nothing);
    return c;
}

TEST(ConstellationCache, FreshRecordAndIds) {
    const Constellation a, b(std::string("fleet"));
    // Each new constellation gets its own 36-character identifier and starts with an empty cache
    // record.
    EXPECT_EQ(a.id.size(), 36u);
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(b.name, "fleet");
    EXPECT_FALSE(a.cache_start || a.cache_end || a.cache_step || a.cache_frame || a.cache_device);
    EXPECT_FALSE(a.frame_flip_snapshot.has_value());
}

TEST(ConstellationCache, CachesEveryMemberAndPurgesFailuresOnRequest) {
    auto c = two_members_and_one_without_source();
    // With purge false, a member that cannot be propagated keeps its place and simply has no
    // cache.
    EXPECT_TRUE(c.cache_ephemeris(START, END, STEP, ReferenceFrame::TEME, false, parallel::DevicePreference::CPU));
    EXPECT_EQ(c.satellites.size(), 3u);
    for (const auto& key : {"25544", "25545"}) {
        const auto& cache = c.satellites.at(key).ephemeris;
        ASSERT_TRUE(cache);
        // 3600 s / 120 s = 30 steps, plus the starting epoch, gives 31 states.
        EXPECT_EQ(cache->states.size(), 31u);
        EXPECT_EQ(cache->states.front().epoch, START);
        EXPECT_EQ(cache->states.back().epoch, END);
    }
    EXPECT_FALSE(c.satellites.at("none").ephemeris);
    EXPECT_EQ(c.cache_start, START);
    EXPECT_EQ(c.cache_frame, ReferenceFrame::TEME);

    // The same call with purge true removes the sourceless member, leaving two.
    EXPECT_TRUE(c.cache_ephemeris(START, END, STEP, ReferenceFrame::TEME, true, parallel::DevicePreference::CPU));
    EXPECT_EQ(c.satellites.size(), 2u);
    EXPECT_FALSE(c.satellites.contains("none"));
}

TEST(ConstellationCache, FrameFlipRestoresTheParkedCachesWithoutPropagating) {
    Constellation c;
    c.add_satellite("25544", iss("25544"));
    c.add_satellite("25545", iss("25545"));
    const auto cpu = parallel::DevicePreference::CPU;
    EXPECT_TRUE(c.cache_ephemeris(START, END, STEP, ReferenceFrame::TEME, false, cpu));
    const auto teme = c.satellites.at("25544").ephemeris;
    // Caching in another frame keeps the TEME caches in frame_flip_snapshot instead of discarding
    // them.
    EXPECT_TRUE(c.cache_ephemeris(START, END, STEP, ReferenceFrame::J2000, false, cpu));
    const auto j2000 = c.satellites.at("25544").ephemeris;
    ASSERT_NE(teme, j2000);
    EXPECT_EQ(j2000->states.front().reference_frame, ReferenceFrame::J2000);
    ASSERT_TRUE(c.frame_flip_snapshot.has_value());

    // Same window and step, back in TEME: the kept cache objects are swapped back in, so the
    // pointers compare equal.
    EXPECT_TRUE(c.cache_ephemeris(START, END, STEP, ReferenceFrame::TEME, false, cpu));
    EXPECT_EQ(c.satellites.at("25544").ephemeris, teme);  // the very table, not a new one
    EXPECT_TRUE(c.cache_ephemeris(START, END, STEP, ReferenceFrame::J2000, false, cpu));
    EXPECT_EQ(c.satellites.at("25544").ephemeris, j2000);

    // Another step propagates again.
    EXPECT_TRUE(c.cache_ephemeris(START, END, TimeSpan::from_seconds(60.0), ReferenceFrame::TEME, false, cpu));
    // A different step does not match the snapshot, so a new table is built.
    EXPECT_NE(c.satellites.at("25544").ephemeris, teme);
}

TEST(ConstellationCache, EnsureServesTemeWindowsAndRebuildsOthers) {
    Constellation c;
    c.add_satellite("25544", iss("25544"));
    const auto cpu = parallel::DevicePreference::CPU;
    EXPECT_TRUE(c.cache_ephemeris(START, END, STEP, ReferenceFrame::J2000, false, cpu));
    // A J2000 cache over the window counts as non-TEME cover.
    EXPECT_TRUE(c.has_non_teme_covering_cache(START, END));
    // ensure replaces the J2000 cache with a TEME one at a 300 s step.
    ASSERT_TRUE(c.ensure_ephemeris_cache(START, END, cpu));
    EXPECT_EQ(c.cache_frame, ReferenceFrame::TEME);
    EXPECT_EQ(c.cache_step, TimeSpan::from_seconds(300.0));
    EXPECT_FALSE(c.has_non_teme_covering_cache(START, END));
    const auto cached = c.satellites.at("25544").ephemeris;
    // A window inside the cached TEME one is served by the existing cache, so the pointer does not
    // change.
    ASSERT_TRUE(c.ensure_ephemeris_cache(START, START.add_span(TimeSpan::from_seconds(600.0)), cpu));
    EXPECT_EQ(c.satellites.at("25544").ephemeris, cached);
}

TEST(ConstellationCache, SatelliteCoverKeepsTheOldCacheWhenRebuildingFails) {
    Satellite s;
    s.id = "bare";
    // The satellite has a J2000 cache but no element set, so rebuilding in TEME fails and the old
    // cache must remain.
    s.ephemeris = iss("25544").cache_ephemeris(START, END, STEP, ReferenceFrame::J2000).value();
    const auto old = s.ephemeris;
    EXPECT_FALSE(bodies::ensure_satellite_teme_cover(s, START, END).has_value());
    EXPECT_EQ(s.ephemeris, old);
}

TEST(ConstellationStates, AtOneEpochInTemeAndOtherFrames) {
    const auto c = two_members_and_one_without_source();
    const auto epoch = START.add_span(TimeSpan::from_seconds(100.0));
    // Members without a state source are left out, so two states come back.
    const auto teme = c.get_states_at_epoch(epoch);
    ASSERT_EQ(teme.size(), 2u);
    const auto direct = c.satellites.at("25544").get_state_at_epoch_shared(epoch, ReferenceFrame::TEME);
    EXPECT_EQ(teme.at("25544").position, direct->position);

    // Asking for TEME gives the same positions as the default call.
    const auto identity = c.get_states_at_epoch_in_frame(epoch, ReferenceFrame::TEME);
    ASSERT_TRUE(identity.has_value());
    EXPECT_EQ(identity->at("25545").position, teme.at("25545").position);

    const auto j2000 = c.get_states_at_epoch_in_frame(epoch, ReferenceFrame::J2000);
    ASSERT_TRUE(j2000.has_value());
    const auto expected = direct->to_reference_frame(ReferenceFrame::J2000);
    // Each converted state matches converting that member's own state, within 1e-6, and carries no
    // acceleration.
    EXPECT_NEAR((j2000->at("25544").position.to_eigen() - expected->position.to_eigen()).norm(), 0.0, 1e-6);
    EXPECT_EQ(j2000->at("25544").reference_frame, ReferenceFrame::J2000);
    EXPECT_FALSE(j2000->at("25544").acceleration.has_value());

    // RIC is refused as a whole, and the transform's error text comes back instead of a partial
    // map.
    const auto ric = c.get_states_at_epoch_in_frame(epoch, ReferenceFrame::RIC);
    ASSERT_FALSE(ric.has_value());
    EXPECT_EQ(ric.error(), "TEMEFrameTransform does not support target frame RIC");
}

}  // namespace
}  // namespace tarvelo

namespace tarvelo {
namespace {

// Results are labelled by the key in the list, not by Satellite::id, and GP results come first
// whatever the input order.
TEST(ConstellationEphemeris, BatchRoutesByStateSourceAndLabelsByKey) {
    const Satellite gp = iss("25544");
    Satellite bare;
    bare.id = "own id";
    const std::vector<std::pair<std::string, const Satellite*>> members{{"key of bare", &bare}, {"gp", &gp}};
    for (const auto device : {parallel::DevicePreference::CPU, parallel::DevicePreference::Auto}) {
        // CPU and Auto behave alike. The bare member gets an error outcome, and the GP member
        // matches single-satellite propagation within 1e-9.
        const auto out = Constellation::batch_ephemeris(members, START, END, STEP, device);
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0].satellite_id, "gp");  // GP results come first
        const auto& arc = *out[0].outcome;
        const auto direct = iss("25544").cache_ephemeris(START, END, STEP, ReferenceFrame::TEME);
        ASSERT_EQ(arc.states.size(), (*direct)->states.size());
        EXPECT_NEAR((arc.states.back().position.to_eigen() - (*direct)->states.back().position.to_eigen()).norm(), 0.0,
                    1e-9);
        EXPECT_EQ(out[1].satellite_id, "key of bare");
        EXPECT_FALSE(out[1].outcome.has_value());
    }
    // With GPU forced, a member the GPU path cannot handle gets an error rather than a CPU result.
    const auto gpu = Constellation::batch_ephemeris(members, START, END, STEP, parallel::DevicePreference::GPU);
    ASSERT_EQ(gpu.size(), 2u);
    EXPECT_EQ(gpu[1].satellite_id, "key of bare");
    EXPECT_EQ(gpu[1].outcome.error().message(), "explicit GPU propagation did not handle satellite");
}

TEST(ConstellationEphemeris, ReportServesCoveringTemeCachesElseComputesWithoutStoring) {
    Constellation c;
    c.add_satellite("B", iss("25544"));
    c.add_satellite("AB", iss("25545"));
    c.add_satellite("A", iss("25546"));
    // Members are added out of key order, so the ordering of later results can be checked.
    EXPECT_TRUE(c.cache_ephemeris(START, END, STEP, ReferenceFrame::TEME, false, parallel::DevicePreference::CPU));
    const auto inner_end = START.add_span(TimeSpan::from_seconds(600.0));
    // A covering TEME cache is served whole and shared, not cut down to the shorter window.
    for (const auto& entry : c.get_ephemeris(START, inner_end, STEP)) {
        const auto* cached = std::get_if<bodies::ServedEphemeris::Cached>(&entry.outcome);
        ASSERT_NE(cached, nullptr);
        EXPECT_EQ(*cached, c.satellites.at(entry.key).ephemeris);  // full extent, shared
    }
    // collect_ephemerides returns its results in key order: A, AB, B.
    const auto collected = c.collect_ephemerides(START, inner_end, STEP);
    ASSERT_EQ(collected.size(), 3u);
    EXPECT_EQ(collected[0], c.satellites.at("A").ephemeris);
    EXPECT_EQ(collected[1], c.satellites.at("AB").ephemeris);
    EXPECT_EQ(collected[2], c.satellites.at("B").ephemeris);

    const auto kept = c.satellites.at("A").ephemeris;
    // Once B lacks a cache, every entry comes back freshly computed. Nothing is stored: A keeps
    // its old cache and B stays empty.
    c.satellites.at("B").ephemeris.reset();
    for (const auto& entry : c.get_ephemeris(START, inner_end, STEP))
        EXPECT_TRUE(std::holds_alternative<elements::Ephemeris>(entry.outcome)) << entry.key;
    EXPECT_EQ(c.satellites.at("A").ephemeris, kept);
    EXPECT_FALSE(c.satellites.at("B").ephemeris);
}

}  // namespace
}  // namespace tarvelo

namespace tarvelo {
namespace {

TEST(ConstellationMembers, RemovingAMemberForgetsTheWindowAndAnAbsentKeyChangesNothing) {
    auto c = two_members_and_one_without_source();
    EXPECT_TRUE(c.cache_ephemeris(START, END, STEP, ReferenceFrame::TEME, false, parallel::DevicePreference::CPU));
    // Removing an absent key returns nothing and leaves the cache window in place.
    EXPECT_FALSE(c.remove_satellite("absent").has_value());
    EXPECT_TRUE(c.cache_start.has_value());
    // Removing a member clears the window, the frame and the snapshot.
    const auto removed = c.remove_satellite("25544");
    ASSERT_TRUE(removed.has_value());
    EXPECT_EQ(removed->id, "25544");
    EXPECT_TRUE(removed->ephemeris);  // leaves with its cache
    EXPECT_FALSE(c.cache_start || c.cache_frame || c.frame_flip_snapshot);
    EXPECT_TRUE(c.cache_ephemeris(START, END, STEP, ReferenceFrame::TEME, false, parallel::DevicePreference::CPU));
    // Adding a member also clears the window, since the new member has no cache for it.
    c.add_satellite("new", iss("25547"));
    EXPECT_FALSE(c.cache_start.has_value());
}

TEST(ConstellationMembers, PlotDataSkipsMembersWithoutEphemeris) {
    const auto c = two_members_and_one_without_source();
    // 600 s at 120 s steps gives 6 epochs. The sourceless member gets no plot.
    const auto plots = c.get_plot_data(START, START.add_span(TimeSpan::from_seconds(600.0)), STEP);
    ASSERT_TRUE(plots) << plots.error();
    ASSERT_EQ(plots->size(), 2u);
    for (const auto& [key, plot] : *plots) {
        EXPECT_TRUE(c.satellites.contains(key));
        EXPECT_EQ(plot.epochs.size(), 6u);
    }
}

TEST(ConstellationMembers, ManeuverEventsPairMembersByKey) {
    auto now = two_members_and_one_without_source();
    Constellation future;
    future.add_satellite("25544", iss("25544"));
    future.add_satellite("other", iss("25545"));
    // Members are paired by key, so only 25544 is compared; "other" and "none" have no partner.
    const auto events = now.get_maneuver_events(future, START, END, 10.0, 0.1, parallel::DevicePreference::CPU);
    ASSERT_TRUE(events) << events.error().message();
    EXPECT_TRUE(events->empty());  // the same orbit: no burn
}

}  // namespace
}  // namespace tarvelo
