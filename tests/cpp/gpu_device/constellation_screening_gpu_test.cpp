// Constellation close-approach screening through the GPU screens against the CPU screen on
// fifty real element sets (a Starlink train, other LEO objects, higher orbits): the same rows
// in the same order, all pairs and one against many.
#include <algorithm>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "../support/data_dir.hpp"
#include "bodies/constellation/constellation.hpp"
#include "bodies/constellation/gpu_screening.hpp"
#include "gpu/gpu_context.hpp"

namespace tarvelo {
namespace constellation_screening_gpu_test {

using bodies::Constellation;
using bodies::Satellite;
using parallel::DevicePreference;
using time::ModifiedJulianDate;
using time::TimeSpan;

const auto data_dir = test::use_fixture_data_dir(test::ALL_TABLES);

// 2021-05-29T12:00 UTC, within hours of the element-set epochs.
const ModifiedJulianDate START = ModifiedJulianDate::from_parts(59363, 43'200'000'000'000, time::TimeSystem::UTC);
const ModifiedJulianDate END = START.add_span(TimeSpan::from_seconds(3 * 3600.0));

Constellation subset() {
    std::ifstream in(std::string(TARVELO_TEST_DATA) + "/constellation/screening_subset.txt");
    Constellation constellation;
    std::string name, line1, line2;
    while (std::getline(in, name) && std::getline(in, line1) && std::getline(in, line2)) {
        auto tle = elements::TLE::parse(line1, line2, name.substr(2));
        EXPECT_TRUE(tle.has_value()) << line1;
        auto satellite = Satellite::from_tle(*tle);
        const std::string key = line1.substr(2, 5);
        satellite.id = key;
        constellation.add_satellite(key, std::move(satellite));
    }
    return constellation;
}

Constellation cached_subset() {
    auto constellation = subset();
    EXPECT_TRUE(constellation.cache_ephemeris(START, END, TimeSpan::from_seconds(60.0), frames::ReferenceFrame::TEME,
                                              false, DevicePreference::CPU));
    return constellation;
}

// Rows of both paths pair up in order; a pair whose closest approach lies within 1 m of the
// threshold may fall on either side of it in single-precision screening.
void expect_same_rows(const bodies::CloseApproachReport& cpu, const bodies::CloseApproachReport& gpu,
                      double threshold) {
    std::size_t g = 0;
    for (const auto& row : cpu.close_approaches) {
        if (g < gpu.close_approaches.size() && gpu.close_approaches[g].primary_id == row.primary_id &&
            gpu.close_approaches[g].secondary_id == row.secondary_id) {
            const auto& other = gpu.close_approaches[g++];
            EXPECT_NEAR(other.distance, row.distance, 1e-6) << row.primary_id << "-" << row.secondary_id;
            EXPECT_NEAR(other.epoch.sub(row.epoch)->in_seconds(), 0.0, 1e-3) << row.primary_id << "-" << row.secondary_id;
        } else {
            EXPECT_GT(row.distance, threshold - 1e-3) << "GPU missed " << row.primary_id << "-" << row.secondary_id;
        }
    }
    for (; g < gpu.close_approaches.size(); ++g) {
        ADD_FAILURE() << "GPU row " << gpu.close_approaches[g].primary_id << "-" << gpu.close_approaches[g].secondary_id
                      << " is not a CPU row at its place";
    }
}

TEST(ConstellationScreeningGpu, AllPairsAndVsOneGiveTheCpuRows) {
    ASSERT_NE(gpu::GpuContext::get(), nullptr);
    auto constellation = cached_subset();
    const auto list = bodies::MemberList::of(constellation, START, END);
    // 100 km, then a threshold through the middle of that report's ranges.
    std::vector<double> thresholds{100.0};
    for (std::size_t t = 0; t < thresholds.size(); ++t) {
        const double threshold = thresholds[t];
        const auto cpu = constellation.get_ca_report_vs_many(nullptr, START, END, threshold, DevicePreference::CPU);
        ASSERT_TRUE(cpu);
        ASSERT_GT(cpu->close_approaches.size(), 4U) << threshold;
        if (t == 0) {
            std::vector<double> ranges;
            for (const auto& row : cpu->close_approaches) ranges.push_back(row.distance);
            std::ranges::nth_element(ranges, ranges.begin() + ranges.size() / 2);
            thresholds.push_back(ranges[ranges.size() / 2]);
        }
        // The branch itself, so that a silent decline cannot pass for agreement.
        const auto gpu = bodies::ca_screen_gpu(list, START, END, threshold, DevicePreference::GPU);
        ASSERT_TRUE(gpu && *gpu);
        expect_same_rows(*cpu, **gpu, threshold);
        // Sorted rows: the constellation's GPU request gives the same report again.
        const auto again = constellation.get_ca_report_vs_many(nullptr, START, END, threshold, DevicePreference::GPU);
        ASSERT_TRUE(again);
        ASSERT_EQ(again->close_approaches.size(), (*gpu)->close_approaches.size());
        for (std::size_t k = 0; k < again->close_approaches.size(); ++k) {
            EXPECT_EQ(again->close_approaches[k].epoch, (*gpu)->close_approaches[k].epoch);
            EXPECT_EQ(again->close_approaches[k].distance, (*gpu)->close_approaches[k].distance);
        }
    }
    // A window off the cache grid: approaches are sought inside it only, on both devices.
    {
        const auto start = START.add_span(TimeSpan::from_seconds(450.5));
        const auto end = END.add_span(TimeSpan::from_seconds(-1000.25));
        const auto cpu = constellation.get_ca_report_vs_many(nullptr, start, end, 100.0, DevicePreference::CPU);
        const auto gpu = bodies::ca_screen_gpu(bodies::MemberList::of(constellation, start, end), start, end, 100.0,
                                               DevicePreference::GPU);
        ASSERT_TRUE(cpu && gpu && *gpu);
        expect_same_rows(*cpu, **gpu, 100.0);
        for (const auto& row : (*gpu)->close_approaches) EXPECT_TRUE(start <= row.epoch && row.epoch <= end);
    }
    for (const auto& key : {std::string("48428"), std::string("    5")}) {
        Satellite external = constellation.satellites.at(key);
        std::vector<std::size_t> others;
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list.keys[i] != key) others.push_back(i);
        const auto cpu = constellation.get_ca_report_vs_one(external, START, END, DevicePreference::CPU, 100.0);
        const auto gpu = bodies::ca_screen_gpu_vs_one(list, others, external, START, END, 100.0, DevicePreference::GPU);
        ASSERT_TRUE(cpu && gpu && *gpu);
        if (key == "48428") ASSERT_FALSE(cpu->close_approaches.empty());  // a Starlink of the train
        expect_same_rows(*cpu, **gpu, 100.0);
        const auto routed = constellation.get_ca_report_vs_one(external, START, END, DevicePreference::GPU, 100.0);
        ASSERT_TRUE(routed);
        EXPECT_EQ(routed->close_approaches.size(), (*gpu)->close_approaches.size());
    }
}

// COSMOS 1275 DEB of the same catalogue: below one Earth radius (SGP4 code 6) at every epoch of
// the window, as the sgp4 package finds too.
Constellation subset_with_decayed_member() {
    auto constellation = subset();
    auto tle = elements::TLE::parse("1 13455U 81053FB  21144.36896043  .24390215 -12843-5  44631-2 0  9996",
                                    "2 13455  82.8155 214.3512 0014830 284.3339  75.6310 16.32073157 48318");
    EXPECT_TRUE(tle.has_value());
    constellation.add_satellite("13455", Satellite::from_tle(*tle));
    return constellation;
}

TEST(ConstellationScreeningGpu, ADecayedMemberIsPurgedOnBothDevices) {
    ASSERT_NE(gpu::GpuContext::get(), nullptr);
    const std::size_t healthy = subset().satellites.size();
    for (const auto device : {DevicePreference::CPU, DevicePreference::GPU}) {
        const auto name = device == DevicePreference::GPU ? "GPU" : "CPU";
        auto cached = subset_with_decayed_member();
        ASSERT_TRUE(cached.cache_ephemeris(START, END, TimeSpan::from_seconds(60.0), frames::ReferenceFrame::TEME,
                                           true, device));
        EXPECT_FALSE(cached.satellites.contains("13455")) << name;
        EXPECT_EQ(cached.satellites.size(), healthy) << name;
        auto screened = subset_with_decayed_member();
        const auto report = screened.get_ca_report_vs_many(nullptr, START, END, 2000.0, device);
        ASSERT_TRUE(report) << name;
        EXPECT_FALSE(report->close_approaches.empty()) << name;
        for (const auto& row : report->close_approaches)
            EXPECT_TRUE(row.primary_id != "13455" && row.secondary_id != "13455") << name;
        EXPECT_FALSE(screened.satellites.contains("13455")) << name;
    }
}

// The member list both devices screen leaves out the outside satellite's own member, keyed and
// identified by catalogue number: the same element set under its name, and a later element set of
// the same object under the member's id (as a burned satellite keeps its id and catalogue number).
TEST(ConstellationScreeningGpu, AnOutsideSatelliteIsNeverScreenedAgainstItsOwnMember) {
    ASSERT_NE(gpu::GpuContext::get(), nullptr);
    const std::string key = "48428";
    auto constellation = cached_subset();
    const Satellite& member = constellation.satellites.at(key);
    Satellite named = Satellite::from_tle(*member.tle);
    ASSERT_NE(named.id, key);
    auto later_set = *member.tle;
    later_set.mean_anomaly += 1e-4;
    Satellite later = Satellite::from_tle(later_set);
    later.id = key;
    for (Satellite* outside : {&named, &later}) {
        // On the members' grid, so that the GPU screen takes the pairs.
        const auto cached = outside->cache_ephemeris(START, END, TimeSpan::from_seconds(60.0), frames::ReferenceFrame::TEME);
        ASSERT_TRUE(cached) << outside->id << ": " << cached.error().message();
        const auto cpu = constellation.get_ca_report_vs_one(*outside, START, END, DevicePreference::CPU, 100.0);
        const auto gpu = constellation.get_ca_report_vs_one(*outside, START, END, DevicePreference::GPU, 100.0);
        ASSERT_TRUE(cpu && gpu) << outside->id;
        ASSERT_FALSE(gpu->close_approaches.empty()) << outside->id;  // the rest of its train
        for (const auto& row : gpu->close_approaches) EXPECT_NE(row.primary_id, key) << outside->id;
        expect_same_rows(*cpu, *gpu, 100.0);
    }
}

Satellite keyed_by_number(const std::string& key, const std::string& line1, const std::string& line2) {
    auto tle = elements::TLE::parse(line1, line2, "");
    EXPECT_TRUE(tle.has_value()) << line1;
    auto satellite = Satellite::from_tle(*tle);
    satellite.id = key;
    return satellite;
}

// Two objects of the catalogue of 2021-05-29 that cross at 13.9 km/s; python-sgp4 puts their least
// range at 2.6217 km, 2021-06-01T07:37:34.485 UTC. A cubic between knots 900 s apart errs by tens
// of km there: the device screens with the members' margins and the rows are those of the
// propagators.
TEST(ConstellationScreeningGpu, ACoarseCacheKeepsAFastCrossing) {
    ASSERT_NE(gpu::GpuContext::get(), nullptr);
    const auto start = ModifiedJulianDate::from_parts(59366, 7 * 3'600'000'000'000LL, time::TimeSystem::UTC);
    const auto end = start.add_span(TimeSpan::from_seconds(3600.0));
    const auto tca = start.add_span(TimeSpan::from_seconds(2254.485));
    Constellation pair;
    pair.add_satellite("03757", keyed_by_number("03757", "1 03757U 68091AU  21149.42867303  .00000400  00000-0  10450-3 0  9993",
                                                "2 03757  61.9833 160.8080 0496689 195.9729 162.5161 14.08595224571028"));
    pair.add_satellite("37766", keyed_by_number("37766", "1 37766U 11039B   21149.66809877  .00000087  00000-0  24911-4 0  9997",
                                                "2 37766  98.3357  15.2946 0046013  17.4855 342.7920 14.66569245526195"));
    ASSERT_TRUE(pair.cache_ephemeris(start, end, TimeSpan::from_seconds(900.0), frames::ReferenceFrame::TEME, false,
                                     DevicePreference::CPU));
    const auto list = bodies::MemberList::of(pair, start, end);
    const auto expect_the_crossing = [&](const bodies::CloseApproachReport& report, const char* path) {
        ASSERT_EQ(report.close_approaches.size(), 1U) << path;
        EXPECT_NEAR(report.close_approaches[0].distance, 2.6217, 0.01) << path;
        EXPECT_NEAR(report.close_approaches[0].epoch.sub(tca)->in_seconds(), 0.0, 0.01) << path;
    };
    const auto all_pairs = bodies::ca_screen_gpu(list, start, end, 3.0, DevicePreference::GPU);
    ASSERT_TRUE(all_pairs && *all_pairs);
    expect_the_crossing(**all_pairs, "all pairs");
    const std::vector<std::size_t> others{1};
    const auto vs_one =
        bodies::ca_screen_gpu_vs_one(list, others, pair.satellites.at("03757"), start, end, 3.0, DevicePreference::GPU);
    ASSERT_TRUE(vs_one && *vs_one);
    expect_the_crossing(**vs_one, "vs one");
}

// A member beside a later element set of its own object (as a burned satellite beside its old set)
// under another key: one object, never a row on the device, as on the CPU.
TEST(ConstellationScreeningGpu, MembersOfOneObjectAreNeverAPair) {
    ASSERT_NE(gpu::GpuContext::get(), nullptr);
    auto constellation = cached_subset();
    Satellite later = constellation.satellites.at("48428");
    auto later_set = *later.tle;
    later_set.mean_anomaly += 1e-4;
    later = Satellite::from_tle(later_set);
    later.id = "48428";
    ASSERT_TRUE(later.cache_ephemeris(START, END, TimeSpan::from_seconds(60.0), frames::ReferenceFrame::TEME));
    constellation.add_satellite("48428-later", std::move(later));
    const auto list = bodies::MemberList::of(constellation, START, END);
    const auto cpu = constellation.get_ca_report_vs_many(nullptr, START, END, 100.0, DevicePreference::CPU);
    const auto gpu = bodies::ca_screen_gpu(list, START, END, 100.0, DevicePreference::GPU);
    ASSERT_TRUE(cpu && gpu && *gpu);
    std::size_t rows_of_later = 0;
    for (const auto& row : (*gpu)->close_approaches) {
        const bool a = row.primary_id.starts_with("48428"), b = row.secondary_id.starts_with("48428");
        EXPECT_FALSE(a && b) << row.primary_id << "-" << row.secondary_id;
        rows_of_later += row.primary_id == "48428-later" || row.secondary_id == "48428-later";
    }
    EXPECT_GT(rows_of_later, 0U);  // the rest of its train
    expect_same_rows(*cpu, **gpu, 100.0);
}

TEST(ConstellationScreeningGpu, DedupKeepsTheClosestOfEachOrderedPair) {
    const auto at = [](double seconds) { return START.add_span(TimeSpan::from_seconds(seconds)); };
    const std::vector<bodies::IndexedApproach> found{
        {0, 1, {at(10), "a", "b", 3.0}}, {0, 1, {at(20), "a", "b", 2.0}}, {0, 1, {at(30), "a", "b", 2.0}},
        {1, 0, {at(40), "b", "a", 9.0}}, {0, 2, {at(50), "a", "c", 1.0}},
    };
    const auto kept = bodies::dedup_close_approaches(found);
    ASSERT_EQ(kept.size(), 3U);
    EXPECT_EQ(kept[0].approach.epoch, at(20));  // the first of two equal ranges
    EXPECT_EQ(kept[1].approach.secondary_id, "c");
    EXPECT_EQ(kept[2].approach.primary_id, "b");  // (b, a) is its own pair
}

}  // namespace constellation_screening_gpu_test
}  // namespace tarvelo
