// Constellation screening against brute force on fifty real element sets: a Starlink launch
// group in its train (many close pairs), three other LEO objects and three higher orbits.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>

#include "../support/data_dir.hpp"
#include "bodies/constellation/interval_screen.hpp"
#include "bodies/constellation/pair_screening.hpp"

namespace tarvelo {
namespace screening_test {

using bodies::Constellation;
using bodies::Satellite;
using time::ModifiedJulianDate;
using time::TimeSpan;

// As a namespace-scope constant, the call runs during static initialization, before any test in
// this file, and the returned value is kept for the whole run.
const auto data_dir = test::use_fixture_data_dir(test::ALL_TABLES);

// 2021-05-29T12:00 UTC, within hours of the element-set epochs.
const ModifiedJulianDate START = ModifiedJulianDate::from_parts(59363, 43'200'000'000'000, time::TimeSystem::UTC);
// Three hours is 10800 s: 180 steps of the 60 s cache, and 1081 samples of the 10 s tracks
// counting both ends.
constexpr double WINDOW_SECONDS = 3 * 3600.0;
const ModifiedJulianDate END = START.add_span(TimeSpan::from_seconds(WINDOW_SECONDS));
// Pairs whose minimum distance falls below this count as close approaches in the report tests. The
// brute-force checks treat distances within 0.05 km of it as undecided.
constexpr double THRESHOLD = 100.0;  // km

// Reads the file as groups of three lines: a name, then the two element lines. It stops at the
// first group that cannot be read whole, so an unreadable file gives an empty constellation.
Constellation load_subset() {
    std::ifstream in(std::string(TARVELO_TEST_DATA) + "/constellation/screening_subset.txt");
    Constellation constellation;
    std::string name, line1, line2;
    while (std::getline(in, name) && std::getline(in, line1) && std::getline(in, line2)) {
        // The name passed to the parser drops the first two characters of the name line.
        auto tle = elements::TLE::parse(line1, line2, name.substr(2));
        EXPECT_TRUE(tle.has_value()) << line1;
        auto satellite = Satellite::from_tle(*tle);
        const std::string key = line1.substr(2, 5);
        satellite.id = key;
        constellation.add_satellite(key, std::move(satellite));
    }
    return constellation;
}

// Fine cache: the interpolation error at 60 s is far below the comparison tolerance.
Constellation cached_subset() {
    // Caches every member over exactly START to END in TEME on the CPU, so all members share one
    // 60 s grid.
    auto constellation = load_subset();
    EXPECT_TRUE(constellation.cache_ephemeris(START, END, TimeSpan::from_seconds(60.0), frames::ReferenceFrame::TEME, false,
                                  parallel::DevicePreference::CPU));
    return constellation;
}

// Clones without caches so the state comes from the propagator rather than from any cached
// ephemeris. Each call clones again, and brute_force_minimum pays for that on every distance
// evaluation.
Eigen::Vector3d position(const Satellite& s, const ModifiedJulianDate& t) {
    auto plain = s.clone_without_caches();
    return plain.get_state_at_epoch_shared(t, frames::ReferenceFrame::TEME)->position.to_eigen();
}

// Positions straight from the propagator every `step` seconds over the window.
std::vector<Eigen::Vector3d> track(const Satellite& s, double step) {
    // One uncached clone serves every sample. Sample k falls k * step seconds after START; with a
    // step of 10 that gives 1081 samples, and brute_force_minimum relies on this 10 s spacing.
    const auto plain = s.clone_without_caches();
    std::vector<Eigen::Vector3d> out;
    for (double t = 0.0; t <= WINDOW_SECONDS; t += step)
        out.push_back(plain.get_state_at_epoch_shared(START.add_span(TimeSpan::from_seconds(t)),
                                                      frames::ReferenceFrame::TEME)
                          ->position.to_eigen());
    return out;
}

// The pair's smallest distance: a 10 s scan, then golden-section search on the propagator
// around the best sample.
double brute_force_minimum(const Satellite& a, const Satellite& b, const std::vector<Eigen::Vector3d>& ta,
                           const std::vector<Eigen::Vector3d>& tb) {
    // Strict less-than keeps the earliest sample on ties. ta and tb must have equal length and the
    // same 10 s spacing.
    std::size_t best = 0;
    for (std::size_t k = 0; k < ta.size(); ++k)
        if ((ta[k] - tb[k]).norm() < (ta[best] - tb[best]).norm()) best = k;
    const auto distance = [&](double t) {
        const auto epoch = START.add_span(TimeSpan::from_seconds(t));
        return (position(a, epoch) - position(b, epoch)).norm();
    };
    // Brackets the best sample by one scan step on each side, clamped to the window: best 0 gives
    // [0, 10] and best 1080 gives [10790, 10800]. The search assumes a single minimum inside this
    // bracket of at most 20 s.
    double lo = std::max(0.0, best * 10.0 - 10.0), hi = std::min(WINDOW_SECONDS, best * 10.0 + 10.0);
    // g is about 0.618, so x1 and x2 sit at 0.382 and 0.618 of the bracket.
    const double g = (std::sqrt(5.0) - 1.0) / 2.0;
    // Each pass keeps the side holding the smaller value. If distance(x1) is smaller, the minimum
    // lies in [lo, x2] and hi moves to x2; otherwise lo moves to x1. Forty passes shrink 20 s by
    // 0.618^40, about 4e-9, to under 1e-7 s, and each pass calls distance four times.
    for (int i = 0; i < 40; ++i) {
        const double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
        (distance(x1) < distance(x2) ? hi : lo) = distance(x1) < distance(x2) ? x2 : x1;
    }
    // Taking the smaller of the refined midpoint and the best sample means the result never
    // exceeds the scan's minimum, even when the bracket holds no interior minimum.
    return std::min({distance(0.5 * (lo + hi)), (ta[best] - tb[best]).norm()});
}

using PairKey = std::pair<std::string, std::string>;
// Puts the lexicographically smaller id first, so rows reported in either orientation land on the
// same map entry.
PairKey ordered(std::string a, std::string b) { return a < b ? PairKey{a, b} : PairKey{b, a}; }

TEST(ConstellationScreening, AllPairsMatchBruteForce) {
    auto constellation = cached_subset();
    // Fifty members give 1225 pairs, each checked below.
    ASSERT_EQ(constellation.satellites.size(), 50u);
    // A null other constellation screens the members against one another.
    const auto report = constellation.get_ca_report_vs_many(nullptr, START, END, THRESHOLD,
                                                            parallel::DevicePreference::CPU);
    ASSERT_TRUE(report.has_value());
    std::map<PairKey, double> screened;
    for (const auto& row : report->close_approaches) {
        EXPECT_LT(row.primary_id, row.secondary_id);  // rows ordered by index, lower index first
        screened[ordered(row.primary_id, row.secondary_id)] = row.distance;
    }

    // The lookups below use (keys[i], keys[j]) as they stand. These match the ordered() keys only
    // when sorted_keys returns ascending order.
    const auto keys = constellation.sorted_keys();
    std::vector<std::vector<Eigen::Vector3d>> tracks;
    for (const auto& key : keys) tracks.push_back(track(constellation.satellites.at(key), 10.0));
    std::size_t expected = 0, undecided = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        for (std::size_t j = i + 1; j < keys.size(); ++j) {
            // Far-apart pairs need no refinement: the 10 s scan moves by under 80 km per sample.
            double coarse = INFINITY;
            for (std::size_t k = 0; k < tracks[i].size(); ++k) coarse = std::min(coarse, (tracks[i][k] - tracks[j][k]).norm());
            if (coarse > THRESHOLD + 100.0) {
                EXPECT_FALSE(screened.contains({keys[i], keys[j]})) << keys[i] << " " << keys[j];
                continue;
            }
            // For pairs that pass the coarse scan, the refined minimum decides whether the screen
            // must report the pair.
            const double d = brute_force_minimum(constellation.satellites.at(keys[i]), constellation.satellites.at(keys[j]),
                                                 tracks[i], tracks[j]);
            const auto found = screened.find({keys[i], keys[j]});
            // A pair this close to the threshold may or may not be reported. It counts as
            // undecided only when a row exists, so the final size check accepts either outcome.
            if (std::abs(d - THRESHOLD) < 0.05) {  // too close to the threshold to call
                undecided += found != screened.end();
                continue;
            }
            if (d < THRESHOLD) {
                ++expected;
                ASSERT_NE(found, screened.end()) << keys[i] << " " << keys[j] << " at " << d << " km";
                // The screened distance must agree with the refined minimum to 20 m.
                EXPECT_NEAR(found->second, d, 0.02) << keys[i] << " " << keys[j];
            } else {
                EXPECT_EQ(found, screened.end()) << keys[i] << " " << keys[j] << " at " << d << " km";
            }
        }
    }
    // More than 30 pairs below the threshold makes sure the close pairs of the subset actually
    // exercise the screen.
    EXPECT_GT(expected, 30u);
    // Every screened row must be a pair counted above, so the screen reports neither a pair the
    // brute force puts above the threshold nor a pair under keys outside the list.
    EXPECT_EQ(expected + undecided, screened.size());
}

TEST(ConstellationScreening, VsOneRowsAreTheVsManyRowsOfThatSatellite) {
    auto constellation = cached_subset();
    const auto many = constellation.get_ca_report_vs_many(nullptr, START, END, THRESHOLD, parallel::DevicePreference::CPU);
    ASSERT_TRUE(many.has_value());
    // The space-padded key must be used exactly as stored.
    for (const auto& key : {std::string("48428"), std::string("48440"), std::string("    5")}) {
        ASSERT_TRUE(constellation.satellites.contains(key));
        // This is a copy of the member itself, with the same id as its entry. Because expected
        // never holds the key, the vs-one report must not pair the copy with its own entry.
        Satellite external = constellation.satellites.at(key);
        // This asks for the GPU while vs-many ran on the CPU, and the rows must still match to
        // 1e-6 km and 1e-3 s.
        const auto one = constellation.get_ca_report_vs_one(external, START, END, parallel::DevicePreference::GPU,
                                                            THRESHOLD);
        ASSERT_TRUE(one.has_value());
        std::map<std::string, bodies::CloseApproach> expected;
        // Every vs-many row naming the key from either side is stored under the other member,
        // which is the member vs-one reports as primary.
        for (const auto& row : many->close_approaches) {
            if (row.primary_id == key) expected[row.secondary_id] = row;
            if (row.secondary_id == key) expected[row.primary_id] = row;
        }
        ASSERT_EQ(one->close_approaches.size(), expected.size()) << key;
        for (const auto& row : one->close_approaches) {
            EXPECT_EQ(row.secondary_id, key);
            ASSERT_TRUE(expected.contains(row.primary_id)) << row.primary_id;
            EXPECT_NEAR(row.distance, expected[row.primary_id].distance, 1e-6);
            EXPECT_NEAR(row.epoch.sub(expected[row.primary_id].epoch)->in_seconds(), 0.0, 1e-3);
        }
        // Rows come sorted by the other member's id.
        EXPECT_TRUE(std::ranges::is_sorted(one->close_approaches, {}, &bodies::CloseApproach::primary_id));
    }
}

TEST(ConstellationScreening, CrossScreeningNeverPairsASatelliteWithItself) {
    auto constellation = cached_subset();
    Constellation other;
    // Three members are copied into a second constellation. Two of them, 48428 and 48429, sit in
    // it together, so their pair can be reported from either side.
    for (const auto& key : {"48428", "48429", "    5"}) other.add_satellite(key, constellation.satellites.at(key));
    const auto many = constellation.get_ca_report_vs_many(nullptr, START, END, THRESHOLD, parallel::DevicePreference::CPU);
    // Screens every member of the constellation against every member of other.
    const auto cross = constellation.get_ca_report_vs_many(&other, START, END, THRESHOLD, parallel::DevicePreference::CPU);
    ASSERT_TRUE(cross.has_value());
    std::set<PairKey> expected, got;
    // expected holds the vs-many rows touching any member of other, already with the smaller id
    // first. got orders each cross row the same way, so a pair seen from both sides collapses to
    // one entry.
    for (const auto& row : many->close_approaches)
        if (other.satellites.contains(row.primary_id) || other.satellites.contains(row.secondary_id))
            expected.insert({row.primary_id, row.secondary_id});
    for (const auto& row : cross->close_approaches) {
        // A member present in both constellations must not be screened against its own copy,
        // although their distance would be zero.
        EXPECT_NE(row.primary_id, row.secondary_id);
        got.insert(ordered(row.primary_id, row.secondary_id));
    }
    EXPECT_EQ(got, expected);  // pairs inside `other` appear from both sides, once each here
}

// Members whose caches lie on another grid are solved pair by pair, and agree with the same
// members on the common grid.
TEST(ConstellationScreening, MembersOffTheCommonGridAgreeWithThoseOnIt) {
    auto constellation = cached_subset();
    // Recaches copies of three members at step seconds over the same window, then screens the
    // whole constellation against them.
    const auto cross_with = [&](double step) {
        Constellation other;
        for (const auto& key : {"48428", "48429", "48430"}) other.add_satellite(key, constellation.satellites.at(key));
        EXPECT_TRUE(other.cache_ephemeris(START, END, TimeSpan::from_seconds(step), frames::ReferenceFrame::TEME, false,
                              parallel::DevicePreference::CPU));
        const auto report =
            constellation.get_ca_report_vs_many(&other, START, END, THRESHOLD, parallel::DevicePreference::CPU);
        EXPECT_TRUE(report.has_value());
        std::map<PairKey, double> rows;
        // Rows are keyed by the reported orientation rather than ordered(), so both runs must also
        // report each pair the same way round.
        for (const auto& row : report->close_approaches) rows[{row.primary_id, row.secondary_id}] = row.distance;
        return rows;
    };
    // 60 s matches the constellation's grid, while 30 s puts the copies on another grid.
    const auto on_grid = cross_with(60.0), off_grid = cross_with(30.0);
    EXPECT_GT(on_grid.size(), 3u);
    ASSERT_EQ(on_grid.size(), off_grid.size());
    for (const auto& [pair, distance] : on_grid) {
        ASSERT_TRUE(off_grid.contains(pair)) << pair.first << " " << pair.second;
        // The two runs must agree to 20 m.
        EXPECT_NEAR(off_grid.at(pair), distance, 0.02) << pair.first << " " << pair.second;
    }
}

// A grid's knots as cache states (TEME, on the grid's epochs), and the window over them that
// the broad phase reads.
struct CachedKnots {
    std::vector<elements::CartesianState> states;
    bodies::KnotWindow window;

    explicit CachedKnots(const bodies::KnotGrid& g) {
        for (std::size_t k = 0; k < g.positions.size(); ++k) {
            // Knot k sits at k * step_seconds, except the last knot of a multi-knot grid, which
            // sits final_step() after the one before it. With 14 knots, a 300 s step and a 100 s
            // final step, the last knot lands at 12 * 300 + 100 = 3700 s.
            const double t = k > 0 && k + 1 == g.positions.size()
                                 ? static_cast<double>(k - 1) * g.step_seconds + g.final_step()
                                 : static_cast<double>(k) * g.step_seconds;
            const auto& r = g.positions[k];
            const auto& v = g.velocities[k];
            states.push_back({g.origin.add_span(TimeSpan::from_seconds(t)),
                              {r[0], r[1], r[2]},
                              elements::CartesianVector{v[0], v[1], v[2]},
                              std::nullopt,
                              frames::ReferenceFrame::TEME});
        }
        // The window takes the states together with the regular step and the optional last step.
        window = {states, g.step_seconds, g.last_step_seconds};
    }
    // Deleting the copy constructor also removes the implicit move, so a CachedKnots stays where
    // it was built and pointers to its window remain valid.
    CachedKnots(const CachedKnots&) = delete;
};

// The broad phase over members on `grids`, in order, keyed by `keys`.
std::vector<bodies::IndexedApproach> broad_phase(const std::vector<bodies::KnotGrid>& grids,
                                                 const std::vector<std::string>& keys, double threshold) {
    // Each CachedKnots lives behind a unique_ptr, so growing the vector never moves the windows
    // that members point at.
    std::vector<std::unique_ptr<CachedKnots>> cached;
    std::vector<bodies::GriddedMember> members;
    for (std::uint32_t i = 0; i < grids.size(); ++i) {
        cached.push_back(std::make_unique<CachedKnots>(grids[i]));
        // Member i refers to window i and carries index i and key keys[i], so keys must be at
        // least as long as grids.
        members.push_back({&cached.back()->window, keys[i], nullptr, 0, i});
    }
    // The screening interval comes from the first grid alone, running from its first knot epoch to
    // its last. grids must therefore be non-empty.
    const auto& knots = cached.front()->window.knots;
    return bodies::screen_common_grid(members, false, threshold, {knots.front().epoch, knots.back().epoch});
}

// The interval broad phase must find exactly what the knot kernel finds over the whole grid;
// returns how many approaches there are.
std::size_t expect_broad_phase_equals_whole_grid_kernel(const std::vector<bodies::KnotGrid>& grids,
                                                 const std::vector<std::string>& keys, double threshold) {
    std::map<PairKey, double> broad;
    // Broad rows are keyed by the ids as reported, and each must carry i < j.
    for (const auto& found : broad_phase(grids, keys, threshold)) {
        EXPECT_LT(found.i, found.j);
        broad[{found.approach.primary_id, found.approach.secondary_id}] = found.approach.distance;
    }
    std::size_t expected = 0;
    for (std::size_t i = 0; i < grids.size(); ++i) {
        for (std::size_t j = i + 1; j < grids.size(); ++j) {
            // The reference is the knot kernel run on the pair over the whole grid, with grid i's
            // origin and step.
            const auto whole = bodies::pair_close_approach_on_knots(grids[i].view(keys[i]), grids[j].view(keys[j]),
                                                                    grids[i].origin, grids[i].step_seconds, threshold);
            const auto it = broad.find({keys[i], keys[j]});
            // Presence must agree. On a mismatch the pair is skipped, so the distance check never
            // reads a missing result.
            EXPECT_EQ(whole.has_value(), it != broad.end()) << threshold << " " << keys[i] << " " << keys[j];
            if (whole.has_value() != (it != broad.end())) continue;
            if (!whole) continue;
            ++expected;
            // A tolerance of 1e-9 km leaves room only for rounding.
            EXPECT_NEAR(whole->distance, it->second, 1e-9);
        }
    }
    // A broad row whose keys match no pair in grid order, such as one reported the other way
    // round, leaves broad larger than expected.
    EXPECT_EQ(expected, broad.size());
    // Returns the count so callers can demand a minimum number of approaches.
    return expected;
}

// Thresholds from below the cell size to far above it.
TEST(ConstellationScreening, IntervalBroadPhaseEqualsTheWholeGridKernel) {
    auto constellation = cached_subset();
    // The member list gives members and keys in one order. every holds a 1 for each member, so a
    // grid is requested for all of them.
    const auto list = bodies::MemberList::of(constellation, START, END);
    std::vector<bodies::KnotGrid> grids;
    const std::vector<char> every(list.size(), 1);
    // Each returned grid is dereferenced and moved out, so the test needs one for every member.
    for (auto& grid : bodies::member_knot_grids(list.members, START, END, every)) grids.push_back(std::move(*grid));
    for (double threshold : {5.0, 100.0, 3000.0}) expect_broad_phase_equals_whole_grid_kernel(grids, list.keys, threshold);
}

// Straight-line motion, which the Hermite arcs reproduce exactly: two members in formation, one
// diverging element set sweeping through them with a box far larger than the cells, and one
// whose knots are not numbers.
TEST(ConstellationScreening, IntervalBroadPhaseHandlesHugeAndNonFiniteBoxes) {
    // Each line grid has 13 knots 300 s apart over 3600 s, with a constant velocity.
    const auto line = [](std::array<double, 3> r0, std::array<double, 3> v) {
        bodies::KnotGrid g;
        g.origin = START;
        g.step_seconds = 300.0;
        for (int k = 0; k <= 12; ++k) {
            g.positions.push_back({r0[0] + v[0] * 300.0 * k, r0[1] + v[1] * 300.0 * k, r0[2] + v[2] * 300.0 * k});
            g.velocities.push_back(v);
        }
        return g;
    };
    // a and b stay 3 km apart throughout, so they pair at 5 and 50 km but not at 1 km. The
    // diverging member starts 500000 km back on x at 500 km/s and reaches x = 7000 at t = 1000 s.
    // There it is about 10 km from both, since its z is 0.01 * 1000, so it pairs with them only at
    // 50 km; across one 300 s cell it covers 150000 km.
    std::vector<bodies::KnotGrid> grids{line({7000, 0, 0}, {0, 7, 0}), line({7003, 0, 0}, {0, 7, 0}),
                                        line({7000 - 500.0 * 1000, 0, 0}, {500, 7, 0.01}),
                                        line({NAN, 0, 0}, {0, 7, 0})};
    const std::vector<std::string> keys{"a", "b", "diverging", "nan"};
    for (double threshold : {1.0, 5.0, 50.0}) expect_broad_phase_equals_whole_grid_kernel(grids, keys, threshold);
}

// Straight-line members of every scale: a cluster of ordinary ones, and fast ones crossing it
// whose boxes are tens to 10^20 times larger (they are halved into pieces or sit on coarse levels).
TEST(ConstellationScreening, IntervalBroadPhaseOnMembersOfEveryScale) {
    // The fixed seed gives the same members, and so the same approach counts, on each run.
    std::mt19937_64 random(20);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const auto line = [&](double offset, double speed) {
        bodies::KnotGrid g;
        g.origin = START;
        g.step_seconds = 300.0;
        // Each velocity component spreads by up to speed either way, plus 7 km/s along z.
        const std::array<double, 3> v{speed * unit(random), speed * unit(random), 7.0 + speed * unit(random)};
        // Positioned so that every member passes near the cluster in the middle of the window.
        const std::array<double, 3> mid{7000.0 + offset * unit(random), offset * unit(random), offset * unit(random)};
        for (int k = 0; k <= 12; ++k) {
            // Knot 6 is t = 0, so every member is at its mid point 1800 s after START, within 60
            // km per axis of (7000, 0, 0).
            const double t = 300.0 * (k - 6);
            g.positions.push_back({mid[0] + v[0] * t, mid[1] + v[1] * t, mid[2] + v[2] * t});
            g.velocities.push_back(v);
        }
        return g;
    };
    std::vector<bodies::KnotGrid> grids;
    std::vector<std::string> keys;
    // Forty slow members differ in velocity by at most 0.5 km/s per component from the common 7
    // km/s in z.
    for (int i = 0; i < 40; ++i) grids.push_back(line(60.0, 0.5)), keys.push_back(fmt::format("slow{:02}", i));
    // Three fast members at each of seven speeds give 61 members in all. At 3e20 km/s a member
    // moves about 9e22 km in one 300 s cell.
    for (double speed : {30.0, 300.0, 3e3, 3e4, 3e6, 3e9, 3e20})
        for (int i = 0; i < 3; ++i) grids.push_back(line(60.0, speed)), keys.push_back(fmt::format("fast{:g}_{}", speed, i));
    // Both thresholds must produce more than three approaches, so the cluster is actually
    // screened.
    for (double threshold : {5.0, 40.0}) EXPECT_GT(expect_broad_phase_equals_whole_grid_kernel(grids, keys, threshold), 3u);
}

// A window that is not a whole number of cache steps ends on a short step, which the knot path
// takes as it is: the screen equals the pair-by-pair search on the propagators.
TEST(ConstellationScreening, ShortLastStepScreensLikeThePropagators) {
    // A window of 10670 s: 177 steps of 60 s reach 10620 s, leaving a last step of 50 s.
    const auto end = START.add_span(TimeSpan::from_seconds(WINDOW_SECONDS - 130.0));  // last step 50 s
    auto constellation = load_subset();
    EXPECT_TRUE(constellation.cache_ephemeris(START, end, TimeSpan::from_seconds(60.0), frames::ReferenceFrame::TEME, false,
                                  parallel::DevicePreference::CPU));
    const auto list = bodies::MemberList::of(constellation, START, end);
    // The first member's cache is turned into a knot grid to confirm that the cache really ends on
    // the short step.
    const auto grid = bodies::ephemeris_knot_grid(*list.members.front()->ephemeris, START, end);
    ASSERT_TRUE(grid && grid->last_step_seconds);
    EXPECT_NEAR(*grid->last_step_seconds, 50.0, 1e-6);

    const auto report = constellation.get_ca_report_vs_many(nullptr, START, end, THRESHOLD, parallel::DevicePreference::CPU);
    ASSERT_TRUE(report.has_value());
    std::map<PairKey, double> screened;
    for (const auto& row : report->close_approaches) screened[{row.primary_id, row.secondary_id}] = row.distance;
    std::size_t expected = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        for (std::size_t j = i + 1; j < list.size(); ++j) {
            // Fresh uncached clones make the reference search run on the propagators.
            const auto a = list.members[i]->clone_without_caches(), b = list.members[j]->clone_without_caches();
            // The outer value must exist; the inner optional says whether the pair comes within
            // the threshold.
            const auto propagated = bodies::get_close_approach(a, b, START, end, THRESHOLD);
            ASSERT_TRUE(propagated.has_value());
            // The lookup uses list order, so the report must name each pair in that order.
            const auto found = screened.find({list.keys[i], list.keys[j]});
            if (*propagated && std::abs((*propagated)->distance - THRESHOLD) < 0.05) continue;  // too close to call
            ASSERT_EQ(propagated->has_value(), found != screened.end()) << list.keys[i] << " " << list.keys[j];
            if (!*propagated) continue;
            ++expected;
            EXPECT_NEAR(found->second, (*propagated)->distance, 0.02) << list.keys[i] << " " << list.keys[j];
        }
    }
    EXPECT_GT(expected, 30u);
}

// Relative motion along a straight line, closest (2 km) inside the short last interval: the
// Hermite arc there reproduces the line only with the interval's true length.
TEST(ConstellationScreening, ShortLastIntervalKeepsItsLength) {
    constexpr double closest = 3650.0;  // s; knots every 300 s to 3600 s, then 3700 s
    // The relative motion is 2 km in x and 0.01 km/s in y, with y zero at 3650 s. The pair stays
    // within 5 km while 0.01 * |t - 3650| < sqrt(21), about 4.58, that is from about 3192 s to the
    // window's end, so there is exactly one approach.
    const auto line = [](double x, double vy, double y_at_closest) {
        bodies::KnotGrid g;
        g.origin = START;
        g.step_seconds = 300.0;
        // The 100 s last step matches the final knot at 3700 s, and CachedKnots places that knot
        // at 12 * 300 + 100 s.
        g.last_step_seconds = 100.0;
        for (double t : {0., 300., 600., 900., 1200., 1500., 1800., 2100., 2400., 2700., 3000., 3300., 3600., 3700.}) {
            g.positions.push_back({x, y_at_closest + vy * (t - closest), 0.0});
            g.velocities.push_back({0.0, vy, 0.0});
        }
        return g;
    };
    const std::vector<bodies::KnotGrid> grids{line(7000.0, 7.0, 0.0), line(7002.0, 7.01, 0.0)};
    const auto found = broad_phase(grids, {"a", "b"}, 5.0);
    ASSERT_EQ(found.size(), 1u);
    // At the knots at 3600 and 3700 s the distance is sqrt(4 + 0.25), about 2.06 km. Only an arc
    // over the true 100 s reaches exactly 2 km between them.
    EXPECT_NEAR(found[0].approach.distance, 2.0, 1e-9);
    EXPECT_NEAR(*elements::seconds_between(START, found[0].approach.epoch), closest, 1e-3);
    // Here the kernel receives the last step as its sixth argument and must also give 2 km.
    const auto whole = bodies::pair_close_approach_on_knots(grids[0].view("a"), grids[1].view("b"), START, 300.0, 5.0, 100.0);
    ASSERT_TRUE(whole.has_value());
    EXPECT_NEAR(whole->distance, 2.0, 1e-9);
}

TEST(ConstellationScreening, SweepListsThePlainScansPartners) {
    auto constellation = cached_subset();
    const auto list = bodies::MemberList::of(constellation, START, END);
    ASSERT_TRUE(list.min_radius_order.has_value());
    // For every member and every threshold from 0 to 1000 km, the sweep must list the same
    // partners, in the same order, as the plain scan.
    for (double threshold : {0.0, 5.0, 40.0, 1000.0})
        for (std::size_t i = 0; i < list.size(); ++i)
            EXPECT_EQ(bodies::sweep_partners_for_index(list, nullptr, threshold, i),
                      bodies::plain_partners_for_index(list, nullptr, threshold, i));
}

TEST(ConstellationScreening, ProximityWindowsMatchABruteForceDistanceScan) {
    auto constellation = cached_subset();
    constexpr double threshold = 80.0;
    const auto report = constellation.get_proximity_report_vs_many(nullptr, START, END, threshold,
                                                                   parallel::DevicePreference::CPU);
    ASSERT_TRUE(report.has_value());
    std::map<PairKey, bodies::ProximityEvent> events;
    for (const auto& e : report->events) events[ordered(e.primary_id, e.secondary_id)] = e;
    const auto keys = constellation.sorted_keys();
    std::vector<std::vector<Eigen::Vector3d>> tracks;
    for (const auto& key : keys) tracks.push_back(track(constellation.satellites.at(key), 10.0));
    std::size_t expected = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        for (std::size_t j = i + 1; j < keys.size(); ++j) {
            // lo and hi are the pair's sampled minimum and maximum distance over the window.
            double lo = INFINITY, hi = 0.0;
            for (std::size_t k = 0; k < tracks[i].size(); ++k) {
                const double d = (tracks[i][k] - tracks[j][k]).norm();
                lo = std::min(lo, d), hi = std::max(hi, d);
            }
            // Pairs whose sampled maximum lies within 0.5 km of the threshold are skipped as too
            // close to call.
            if (std::abs(hi - threshold) < 0.5) continue;
            const auto found = events.find({keys[i], keys[j]});
            // An event is required exactly when the pair stays within the threshold at every
            // sample. A pair whose maximum exceeds it must have no event, even if it comes close
            // for a while.
            if (hi <= threshold) {
                ++expected;
                ASSERT_NE(found, events.end()) << keys[i] << " " << keys[j];
                // The event's minimum and maximum must match the sampled ones to 0.5 km.
                EXPECT_NEAR(found->second.minimum_distance, lo, 0.5);
                EXPECT_NEAR(found->second.maximum_distance, hi, 0.5);
            } else {
                EXPECT_EQ(found, events.end()) << keys[i] << " " << keys[j] << " max " << hi;
            }
        }
    }
    EXPECT_GT(expected, 20u);
    // Equality also means that no pair skipped as too close to call has an event.
    EXPECT_EQ(expected, events.size());

    // One member against the rest gives that member's events.
    const std::string key = report->events.front().primary_id;
    Satellite external = constellation.satellites.at(key);
    const auto one = constellation.get_proximity_report_vs_one(external, START, END, threshold);
    ASSERT_TRUE(one.has_value());
    std::size_t with_key = 0;
    for (const auto& e : report->events) with_key += e.primary_id == key || e.secondary_id == key;
    // The vs-one count must equal the number of vs-many events naming the key on either side, and
    // each vs-one event names the external copy as secondary.
    EXPECT_EQ(one->events.size(), with_key);
    for (const auto& e : one->events) EXPECT_EQ(e.secondary_id, key);
}

// The interpolant between knots can reach radii that no knot has: near the perigee of an
// eccentric orbit cached at 300 s it dips kilometres below the lowest knot. The bounds must
// enclose every radius the pair kernels read, or the prefilter could drop a true approach.
TEST(ConstellationScreening, RadiusBoundsEncloseTheInterpolatedMotion) {
    auto constellation = load_subset();
    // Taking a reference into the map stores the cache on the constellation's own member.
    auto& vanguard = constellation.satellites.at("    5");  // e = 0.18
    // 300 s knots on this eccentric orbit are coarse enough for the interpolant to dip below the
    // knots near perigee.
    ASSERT_TRUE(vanguard.cache_ephemeris(START, END, TimeSpan::from_seconds(300.0), frames::ReferenceFrame::TEME));
    const auto& cache = *vanguard.ephemeris;
    double knot_min = INFINITY, dense_min = INFINITY, dense_max = 0.0;
    for (const auto& s : cache.states) knot_min = std::min(knot_min, s.position.to_eigen().norm());
    // Samples the interpolated cache once a second, 10801 samples over the window.
    for (double t = 0.0; t <= WINDOW_SECONDS; t += 1.0) {
        const double r = cache.get_position_at_epoch(START.add_span(TimeSpan::from_seconds(t)))->to_eigen().norm();
        dense_min = std::min(dense_min, r), dense_max = std::max(dense_max, r);
    }
    ASSERT_LT(dense_min, knot_min - 0.1);  // what knot radii alone would miss
    const auto bounds = bodies::ephemeris_radius_bounds(&cache);
    ASSERT_TRUE(bounds.has_value());
    EXPECT_LE(bounds->min_radius, dense_min);
    EXPECT_GE(bounds->max_radius, dense_max);
    EXPECT_GT(bounds->min_radius, dense_min - 5.0);  // still a tight shell
}

TEST(ConstellationScreening, PrefilterEdges) {
    using B = bodies::MemberRadiusBounds;
    // Shells of 7000 to 7100 and 7110 to 7200 km are exactly 10 km apart, so a gap equal to the
    // threshold passes, while 1 m more fails in either argument order.
    EXPECT_TRUE(bodies::can_approach(B{7000, 7100}, B{7110, 7200}, 10.0));  // touching shells pass
    EXPECT_FALSE(bodies::can_approach(B{7000, 7100}, B{7110.001, 7200}, 10.0));
    EXPECT_FALSE(bodies::can_approach(B{7110.001, 7200}, B{7000, 7100}, 10.0));
    // A member with no bounds, and one whose bounds are NaN, are both let through rather than
    // dropped.
    EXPECT_TRUE(bodies::can_approach(std::nullopt, B{42000, 42100}, 10.0));
    EXPECT_TRUE(bodies::can_approach(B{NAN, NAN}, B{42000, 42100}, 10.0));
    // A null ephemeris gives no bounds.
    EXPECT_FALSE(bodies::ephemeris_radius_bounds(nullptr).has_value());
}

TEST(ConstellationScreening, FewerThanTwoMembersGiveNoRows) {
    Constellation empty;
    // A report on no members succeeds with an empty row list.
    const auto report = empty.get_ca_report_vs_many(nullptr, START, END, THRESHOLD, parallel::DevicePreference::CPU);
    ASSERT_TRUE(report.has_value());
    EXPECT_TRUE(report->close_approaches.empty());
    EXPECT_EQ(empty.cache_start, START);  // the window is recorded even with no member
}

}  // namespace screening_test
}  // namespace tarvelo
