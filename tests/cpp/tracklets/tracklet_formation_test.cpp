#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <tbb/global_control.h>

#include "estimation/tracklets/tracklet_formation.hpp"
#include "tracklet_fixture.hpp"

namespace {

using namespace tarvelo;
using namespace tarvelo::estimation;
using bodies::Observation;
using time::TimeSpan;
using tracklet_fixture::observation;
using tracklet_fixture::track;

TrackletFormationConfig config_of(TrackletFormation strategy = {}, double duration = 300.0) {
    return TrackletFormationConfig::make(std::move(strategy), 2, TimeSpan::from_seconds(duration)).value();
}

// One line per tracklet ("id sensor: obs ids") and per orphan ("obs id: reason"), in report order.
std::string render(const TrackletFormationReport& r) {
    std::string s;
    for (const auto& t : r.tracklets) {
        s += t.id + " " + t.sensor_id + " " + std::string(to_string(t.modality)) + ":";
        for (const auto& o : t.observations) s += " " + o.id;
        s += "\n";
    }
    for (const auto& o : r.orphans) s += o.id + ": " + std::string(to_string(r.orphan_reasons.at(o.id))) + "\n";
    for (const auto& id : r.superseded_ids) s += "superseded " + id + "\n";
    return s;
}

void append(std::vector<Observation>& to, const std::vector<Observation>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// Every distinct identifier of the batch ends in exactly one tracklet or among the orphans.
void expect_each_identifier_once(const std::vector<Observation>& batch, const TrackletFormationReport& r) {
    std::multiset<std::string> placed;
    for (const auto& t : r.tracklets) {
        for (const auto& o : t.observations) placed.insert(o.id);
    }
    std::set<std::string> orphaned;
    for (const auto& o : r.orphans) orphaned.insert(o.id);
    std::set<std::string> distinct;
    for (const auto& o : batch) distinct.insert(o.id);
    for (const auto& id : distinct) {
        EXPECT_EQ(placed.count(id) + orphaned.count(id), 1u) << id;
    }
    EXPECT_EQ(placed.size() + orphaned.size(), distinct.size());
}

// Two sensors: two tracked objects and a sparse one on sensor "s1", a tagged object, a range
// track and unusable rows on "s2", with repeated and conflicting deliveries.
std::vector<Observation> mixed_batch() {
    std::vector<Observation> batch;
    append(batch, track("a", "s1", 0.0, 10.0, 6, 0.2, 0.1, 2e-5, 0.0));
    append(batch, track("b", "s1", 1000.0, 10.0, 5, 1.2, -0.3, -1e-5, 1e-5));
    for (int i = 0; i < 3; ++i) append(batch, track("sparse" + std::to_string(i), "s1", 2000.0 + 1000.0 * i, 1, 1, 2.0, 0.5, 0, 0));
    auto tagged = track("t", "s2", 0.0, 20.0, 4, 0.7, 0.0, 1e-5, 0.0);
    for (auto& o : tagged) o.observed_satellite_id = "SAT";
    append(batch, tagged);
    for (int i = 0; i < 3; ++i) {
        Observation o = observation("r" + std::to_string(i), "s2", 5.0 + 10.0 * i, std::nullopt, std::nullopt);
        o.topocentric_state.elements.range = 900.0 + i;
        batch.push_back(o);
    }
    batch.push_back(observation("ra-only", "s2", 7.0, 0.3, std::nullopt));
    batch.push_back(observation("nothing", "s2", 7.5, std::nullopt, std::nullopt));
    batch.push_back(observation("beyond-pole", "s2", 7.7, 0.3, 1.6));  // no direction
    for (int i = 0; i < 2; ++i) {  // both angles, a signal measurement and a range
        Observation o = observation("bi" + std::to_string(i), "s3", 10.0 * i, 0.4 + 1e-5 * i, 0.1);
        o.topocentric_state.elements.range = 2000.0;
        o.signal_measurement = bodies::SignalMeasurement{};
        batch.push_back(o);
    }
    Observation bistatic_without_range = observation("tdoa", "s2", 8.0, 0.3, 0.2);
    bistatic_without_range.signal_measurement = bodies::SignalMeasurement{};
    batch.push_back(bistatic_without_range);
    batch.push_back(batch[2]);  // a repeat of a2
    Observation corrected = batch[8];  // b2
    corrected.topocentric_state.elements.declination = -0.29;  // b2 again, changed
    batch.push_back(corrected);
    return batch;
}

TEST(TrackletFormation, FormsEveryKindOfRowAndPlacesEachIdentifierOnce) {
    const auto batch = mixed_batch();
    const auto report = get_formation_report(batch, {}, config_of());
    expect_each_identifier_once(batch, report);
    const std::string text = render(report);
    const auto a = Tracklet::make("s1", track("a", "s1", 0.0, 10.0, 6, 0.2, 0.1, 2e-5, 0.0), TrackletModality::OpticalAngles);
    EXPECT_NE(text.find(a.id + " s1 OpticalAngles: a0 a1 a2 a3 a4 a5\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" s1 OpticalAngles: b0 b1 b3 b4\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" s2 OpticalAngles: t0 t1 t2 t3\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" s2 RangeOnly: r0 r1 r2\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" s3 Bistatic: bi0 bi1\n"), std::string::npos) << text;
    for (const auto* line : {"sparse00: ArcBelowMinimum", "sparse10: ArcBelowMinimum", "sparse20: ArcBelowMinimum",
                             "ra-only: UnsupportedMeasurement", "tdoa: UnsupportedMeasurement",
                             "nothing: UnsupportedMeasurement", "beyond-pole: UnsupportedMeasurement"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
    // Both deliveries of b2 are orphans sharing one reason entry.
    EXPECT_EQ(std::count_if(report.orphans.begin(), report.orphans.end(), [](const Observation& o) { return o.id == "b2"; }), 2);
    EXPECT_EQ(report.orphan_reasons.at("b2"), TrackletOrphanReason::ConflictingDelivery);
    EXPECT_EQ(report.orphan_reasons.size(), 8u);
    EXPECT_EQ(report.tracklets.front().observations.front().id, "a0");  // ascending start epochs
    EXPECT_TRUE(get_formation_report({}, {}, config_of()).tracklets.empty());
}

// Large enough for the worker pool (two or more chunks, at least 256 pooled observations).
std::vector<Observation> busy_batch() {
    std::vector<Observation> batch;
    for (int k = 0; k < 40; ++k) {
        const std::string sensor = "s" + std::to_string(k % 4);
        append(batch, track("o" + std::to_string(k) + "-", sensor, 400.0 * (k / 4), 15.0, 8, 0.1 * k, 0.2, 1e-5, -2e-6));
        batch.push_back(observation("lone" + std::to_string(k), sensor, 400.0 * (k / 4) + 200.0, 3.0, -0.5));
    }
    return batch;
}

TEST(TrackletFormation, ResultIndependentOfInputOrderAndWorkerCount) {
    for (const auto& strategy : {TrackletFormation{}, TrackletFormation{FormRegimeCascade{}},
                                 TrackletFormation{FormTwoPass{TimeSpan::from_seconds(300), 3.0}},
                                 TrackletFormation{FormFixedThresholds{TimeSpan::from_seconds(300), 1e-3}}}) {
        auto batch = busy_batch();
        ASSERT_GE(batch.size(), 256u);
        const auto config = config_of(strategy);
        const std::string reference = render(get_formation_report(batch, {}, config));
        EXPECT_EQ(std::count(reference.begin(), reference.end(), '\n'), 80) << reference;
        std::mt19937 shuffle(7);
        std::shuffle(batch.begin(), batch.end(), shuffle);
        append(batch, {batch[0], batch[5]});  // exact repeats collapse
        EXPECT_EQ(render(get_formation_report(batch, {}, config)), reference) << to_string(strategy);
        tbb::global_control one_thread(tbb::global_control::max_allowed_parallelism, 1);
        EXPECT_EQ(render(get_formation_report(batch, {}, config)), reference) << to_string(strategy);
    }
}

TEST(TrackletFormation, ChunksSplitBeyondReachAndByAttribution) {
    auto pair = track("p", "s", 0.0, 300.0, 2, 0.1, 0.1, 1e-6, 0.0);
    EXPECT_EQ(get_formation_report(pair, {}, config_of()).tracklets.size(), 1u);
    pair[1].topocentric_state.epoch = pair[1].epoch().add_nanoseconds(1);
    EXPECT_TRUE(get_formation_report(pair, {}, config_of()).tracklets.empty());
    // A tagged and an untagged observation at almost one epoch never share a tracklet.
    auto mixed = track("m", "s", 0.0, 1.0, 2, 0.1, 0.1, 1e-7, 0.0);
    mixed[0].observed_satellite_id = "A";
    EXPECT_TRUE(get_formation_report(mixed, {}, config_of()).tracklets.empty());
}

// An epoch the time tables cannot relate to its neighbours (UT1 past the end of any
// Earth-orientation table) is left Unsegmented, in a batch and in a prior, and the call goes on.
TEST(TrackletFormation, UntimeableObservationsBecomeUnsegmentedOrphans) {
    std::vector<Observation> batch;
    for (int i = 0; i < 5; ++i) {
        Observation o = observation("o" + std::to_string(i), "s", 0.0, 0.1 + 1e-5 * i, 0.2);
        o.topocentric_state.epoch = time::ModifiedJulianDate{90000, i * 10'000'000'000LL, time::TimeSystem::UTC};
        batch.push_back(o);
    }
    batch[2].topocentric_state.epoch.time_system = time::TimeSystem::UT1;
    const auto report = get_formation_report(batch, {}, config_of());
    ASSERT_EQ(report.tracklets.size(), 1u);
    EXPECT_EQ(report.tracklets[0].observations.size(), 4u);
    EXPECT_EQ(report.orphan_reasons.at("o2"), TrackletOrphanReason::Unsegmented);
    expect_each_identifier_once(batch, report);

    const Tracklet prior = Tracklet::make("s", batch, TrackletModality::OpticalAngles);
    const auto again = get_formation_report({}, {prior}, config_of());
    ASSERT_EQ(again.tracklets.size(), 1u);
    EXPECT_EQ(again.tracklets[0].id, prior.id);  // re-formed without o2, it takes the prior's id back
    EXPECT_EQ(again.orphan_reasons.at("o2"), TrackletOrphanReason::Unsegmented);
}

// --- prior tracklets ---

TrackletFormationReport form(const std::vector<Observation>& batch, std::vector<Tracklet> priors,
                             const TrackletFormationConfig& config = config_of()) {
    return get_formation_report(batch, std::move(priors), config);
}

TEST(IncrementalFormation, PriorsAreCarriedOrDissolvedByReach) {
    // Reach is the 300 s gap; a dissolved prior re-forms with the new observation (within the
    // 600 s duration) under its own identifier, a carried one keeps its five observations.
    const auto config = config_of({}, 600.0);
    const auto first = form(track("a", "s", 0.0, 10.0, 5, 0.1, 0.1, 1e-5, 0.0), {}, config);
    ASSERT_EQ(first.tracklets.size(), 1u);
    const Tracklet prior = first.tracklets[0];
    struct Case {
        double new_time;  // a new observation of the prior's key, seconds; the prior ends at 40 s
        bool dissolved;
    };
    for (const Case c : {Case{340.0, true}, Case{340.000000001, false}, Case{-260.0, true}, Case{2000.0, false}}) {
        const auto r = form({observation("n", "s", c.new_time, 0.1 + 1e-5 * c.new_time, 0.1)}, {prior}, config);
        const bool kept = std::any_of(r.tracklets.begin(), r.tracklets.end(), [&](const Tracklet& t) {
            return t.id == prior.id && t.observations.size() == 5;
        });
        EXPECT_EQ(kept, !c.dissolved) << c.new_time;
        EXPECT_TRUE(r.superseded_ids.empty());
    }
    // Another key never dissolves it.
    const auto other = form({observation("n", "other", 50.0, 0.1, 0.1)}, {prior});
    EXPECT_EQ(other.tracklets.size(), 1u);
    EXPECT_EQ(other.tracklets[0].id, prior.id);
}

TEST(IncrementalFormation, ReformedArcsTakeOverIdentifiers) {
    const auto arc = track("a", "s", 0.0, 10.0, 6, 0.1, 0.1, 1e-5, 0.0);
    const Tracklet whole = form(arc, {}).tracklets.at(0);

    // A redelivered correction dissolves the prior; the re-formed arc holds the correction and
    // takes the prior's identifier back through the observations the prior still held.
    Observation corrected = arc[2];
    corrected.visual_magnitude = 9.0;
    const auto fixed = form({corrected}, {whole});
    ASSERT_EQ(fixed.tracklets.size(), 1u);
    EXPECT_EQ(fixed.tracklets[0].id, whole.id);
    EXPECT_EQ(fixed.tracklets[0].observations[2].visual_magnitude, 9.0);
    EXPECT_TRUE(fixed.superseded_ids.empty());

    // Every observation redelivered: nothing is left to claim with.
    const auto again = form(arc, {whole});
    ASSERT_EQ(again.tracklets.size(), 1u);
    EXPECT_EQ(again.superseded_ids, std::vector<std::string>{whole.id});

    // An empty prior is dropped and superseded.
    const Tracklet empty = Tracklet::make("s", {}, TrackletModality::OpticalAngles);
    EXPECT_EQ(form({}, {empty}).superseded_ids, std::vector<std::string>{empty.id});

    // Two priors bridged by a new observation merge; the one with more observations wins.
    const Tracklet left = form({arc.begin(), arc.begin() + 2}, {}).tracklets.at(0);
    const Tracklet right = form({arc.begin() + 3, arc.end()}, {}).tracklets.at(0);
    const auto merged = form({arc[2]}, {left, right});
    ASSERT_EQ(merged.tracklets.size(), 1u);
    EXPECT_EQ(merged.tracklets[0].id, right.id);
    EXPECT_EQ(merged.tracklets[0].observations.size(), 6u);
    EXPECT_EQ(merged.superseded_ids, std::vector<std::string>{left.id});

    // A prior longer than max_track_duration, built by hand, is dissolved and cut.
    const auto long_arc = track("l", "s", 0.0, 100.0, 5, 0.1, 0.1, 1e-6, 0.0);
    const Tracklet too_long = Tracklet::make("s", long_arc, TrackletModality::OpticalAngles);
    const auto cut = form({}, {too_long});
    ASSERT_EQ(cut.tracklets.size(), 1u);
    EXPECT_EQ(cut.tracklets[0].id, too_long.id);
    EXPECT_EQ(cut.tracklets[0].observations.size(), 4u);
    EXPECT_EQ(cut.orphan_reasons.at("l4"), TrackletOrphanReason::ArcBelowMinimum);
}

// Batches fed one after another, each with the previous tracklets and retryable orphans, group
// the observations as the union does in one call.
TEST(IncrementalFormation, ChunkedFeedGroupsAsOneBatch) {
    auto batch = busy_batch();
    std::sort(batch.begin(), batch.end(), [](const Observation& a, const Observation& b) { return a.epoch() < b.epoch(); });
    const auto config = config_of();
    const auto one_shot = form(batch, {}, config);
    TrackletFormationReport state;
    const std::size_t quarter = batch.size() / 4;
    for (std::size_t k = 0; k < 4; ++k) {
        std::vector<Observation> input(batch.begin() + k * quarter, k == 3 ? batch.end() : batch.begin() + (k + 1) * quarter);
        for (const auto& o : state.orphans) {
            if (is_retryable(state.orphan_reasons.at(o.id))) input.push_back(o);
        }
        state = form(input, state.tracklets, config);
    }
    auto membership = [](const TrackletFormationReport& r) {
        std::set<std::vector<std::string>> groups;
        for (const auto& t : r.tracklets) {
            std::vector<std::string> ids;
            for (const auto& o : t.observations) ids.push_back(o.id);
            groups.insert(ids);
        }
        return groups;
    };
    EXPECT_EQ(membership(state), membership(one_shot));
    EXPECT_EQ(state.orphans.size(), one_shot.orphans.size());
    expect_each_identifier_once(batch, state);
}

}  // namespace
