// The two users of the member dispatch, the cache fill and the report ephemerides, agree on
// every kind of member, and a batch refused for memory changes nothing.
#include <gtest/gtest.h>

#include "../satellite/satellite_fixture.hpp"
#include "bodies/constellation/constellation.hpp"

namespace tarvelo {
namespace {

using bodies::Constellation;
using bodies::Satellite;
using frames::ReferenceFrame;
using parallel::DevicePreference;
using test::at;
using test::T0;
using time::TimeSpan;

// The ISS set of the fixture retyped as an XP set (ephemeris type 4 in column 63).
elements::TLE xp_set() {
    return *elements::TLE::parse("1 25546U 98067A   17015.00000000  .00002182  00000-0  40768-4 4  9991",
                                 "2 25546  51.6430 160.4574 0007417  84.8614  51.9837 15.54147489 39052");
}

// One member of each kind, in the order they are handed to the batch call.
std::vector<std::pair<std::string, Satellite>> mixed_members() {
    auto ppt3_set = test::iss_tle(" 51.6430", "25547");
    ppt3_set.ephemeris_type = 3;
    ppt3_set.keplerian_type = elements::KeplerianType::MeanKozaiPPT3;
    std::vector<std::pair<std::string, Satellite>> members;
    members.emplace_back("fails", Satellite{});
    members.emplace_back("ppt3", Satellite::from_tle(ppt3_set));
    members.emplace_back("gj8", test::numerical_satellite("gj8", test::kepler_state(6778.0, 0.001, 51.6, 10.0, 0.0, T0),
                                                          propagation::IntegratorType::GaussJackson8));
    members.emplace_back("xp", Satellite::from_tle(xp_set()));
    members.emplace_back("gp", Satellite::from_tle(test::iss_tle()));
    return members;
}

TEST(MemberDispatch, CacheFillAndReportAgreeOnEveryKindOfMember) {
    const auto members = mixed_members();
    ASSERT_TRUE(members[3].second.sgp4 && members[3].second.sgp4->is_xp());
    const auto start = T0, end = at(1800.0);
    const auto step = TimeSpan::from_seconds(120.0);
    for (const auto device : {DevicePreference::CPU, DevicePreference::Auto}) {
        Constellation c;
        std::vector<std::pair<std::string, const Satellite*>> refs;
        for (const auto& [key, satellite] : members) {
            c.add_satellite(key, satellite);
            refs.emplace_back(key, &satellite);
        }
        ASSERT_TRUE(c.cache_ephemeris(start, end, step, ReferenceFrame::TEME, false, device));
        const auto rows = Constellation::batch_ephemeris(refs, start, end, step, device);

        // Groups in order (element sets by theory, then the rest in input order), each member once.
        std::vector<std::string> order;
        for (const auto& row : rows) order.push_back(row.satellite_id);
        const std::vector<std::string> expected_order = device == DevicePreference::CPU
            ? std::vector<std::string>{"gp", "xp", "fails", "ppt3", "gj8"}
            : std::vector<std::string>{"gp", "xp", "gj8", "fails", "ppt3"};
        EXPECT_EQ(order, expected_order);
        for (const auto& row : rows) {
            const auto& cache = c.satellites.at(row.satellite_id).ephemeris;
            SCOPED_TRACE(row.satellite_id);
            ASSERT_EQ(row.outcome.has_value(), row.satellite_id != "fails");
            ASSERT_EQ(row.outcome.has_value(), cache != nullptr);
            if (!row.outcome) continue;
            ASSERT_EQ(row.outcome->states.size(), cache->states.size());
            for (std::size_t k = 0; k < cache->states.size(); ++k) {
                EXPECT_EQ(row.outcome->states[k].epoch, cache->states[k].epoch);
                EXPECT_NEAR((row.outcome->states[k].position.to_eigen() - cache->states[k].position.to_eigen()).norm(),
                            0.0, 1e-6);
            }
        }
    }
}

TEST(MemberDispatch, RefusedRunsFailTheCacheFillAndChangeNothing) {
    Constellation c;
    for (int k = 0; k < 200; ++k) c.add_satellite(std::to_string(k), Satellite::from_tle(test::iss_tle()));
    ASSERT_TRUE(c.cache_ephemeris(T0, at(600.0), TimeSpan::from_seconds(60.0), ReferenceFrame::TEME, true,
                                  DevicePreference::CPU));
    const auto kept = c.satellites.at("7").ephemeris;
    // A day at 25 ms: 3.5 million epochs for each of 200 members, about 116 GB of states.
    const auto refused = c.cache_ephemeris(T0, at(86400.0), TimeSpan{0, 25'000'000}, ReferenceFrame::TEME, true,
                                           DevicePreference::CPU);
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().message().find("GiB"), std::string::npos) << refused.error().message();
    // A grid no run takes: a nanosecond step over the same day.
    const auto grid = c.cache_ephemeris(T0, at(86400.0), TimeSpan{0, 1}, ReferenceFrame::TEME, true,
                                        DevicePreference::CPU);
    ASSERT_FALSE(grid.has_value());
    EXPECT_EQ(grid.error().kind(), propagation::PropagationErrorKind::InvalidStepSize);
    EXPECT_EQ(c.satellites.size(), 200u);
    EXPECT_EQ(c.satellites.at("7").ephemeris, kept);
    EXPECT_EQ(c.cache_end, at(600.0));
    EXPECT_EQ(c.cache_step, TimeSpan::from_seconds(60.0));
}

}  // namespace
}  // namespace tarvelo
