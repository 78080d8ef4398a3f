/*
 * Checks dedupe_observation_deliveries, which splits a batch into accepted and conflicting lists
 * of pointers into the input. Identical repeats of an identifier collapse to their first delivery.
 * Any disagreement among deliveries of one identifier sets every delivery of it aside, in input
 * order. A second test checks that results agree on both sides of the 33-observation threshold
 * where, per its comment, a map replaces the pair scan.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "estimation/tracklets/tracklet_formation_deliveries.hpp"
#include "tracklet_fixture.hpp"

namespace {

using namespace tarvelo;
using bodies::Observation;
using estimation::dedupe_observation_deliveries;
using tracklet_fixture::observation;

// Each pointer becomes id@index, its offset into input, so repeats of one id can be told apart;
// the results must point into the vector passed in.
std::vector<std::string> ids_of(const std::vector<const Observation*>& list, const std::vector<Observation>& input) {
    std::vector<std::string> out;
    for (const auto* o : list) out.push_back(o->id + "@" + std::to_string(o - input.data()));
    return out;
}

TEST(DeliveryDeduplication, RepeatsCollapseAndDisagreementsAreSetAsideWhole) {
    const Observation x = observation("X", "s", 0.0, 0.1, 0.2);
    Observation x_changed = x;
    x_changed.topocentric_state.elements.declination = 0.3;
    Observation x_flag = x;
    x_flag.light_time_correction = false;  // not compared
    Observation x_expected = x;
    x_expected.expected_satellite_id = "E";
    Observation x_negative_zero = x;
    x_negative_zero.visual_magnitude = -0.0;
    Observation x_zero = x;
    x_zero.visual_magnitude = 0.0;
    Observation x_nan = x;
    x_nan.visual_magnitude = std::numeric_limits<double>::quiet_NaN();
    Observation x_time_system = x;
    x_time_system.topocentric_state.epoch.time_system = time::TimeSystem::TAI;
    const Observation y = observation("Y", "s", 10.0, 0.1, 0.2);

    struct Case {
        std::vector<Observation> input;
        std::vector<std::string> accepted;
        std::vector<std::string> conflicting;
    };
    // light_time_correction differences are ignored, while expected_satellite_id and the epoch's
    // time system count. 0.0 and -0.0 magnitudes agree but two NaN magnitudes do not, as with
    // comparison by ==.
    const Case cases[] = {
        {{}, {}, {}},
        {{x, y, x}, {"X@0", "Y@1"}, {}},
        {{x, y, x, x_changed}, {"Y@1"}, {"X@0", "X@2", "X@3"}},
        {{x, x_flag}, {"X@0"}, {}},
        {{x, x_expected}, {}, {"X@0", "X@1"}},
        {{x_zero, x_negative_zero}, {"X@0"}, {}},
        {{x_nan, x_nan}, {}, {"X@0", "X@1"}},
        {{x, x_time_system}, {}, {"X@0", "X@1"}},
    };
    for (const auto& c : cases) {
        const auto out = dedupe_observation_deliveries(c.input);
        EXPECT_EQ(ids_of(out.accepted, c.input), c.accepted);
        EXPECT_EQ(ids_of(out.conflicting, c.input), c.conflicting);
    }
}

// The map used from 33 observations gives the pair scan's result: one unrelated observation
// added across the threshold only joins `accepted`.
TEST(DeliveryDeduplication, MapAndScanAgreeAcrossTheThreshold) {
    std::vector<Observation> input;
    for (int i = 0; i < 32; ++i) {
        // Ids cycle id0..id10 with epoch i % 11, so 32 rows give id0 to id9 three times and id10
        // twice. Row 30 is id8, so its changed magnitude sets rows 8, 19 and 30 aside and leaves
        // 10 accepted.
        Observation o = observation("id" + std::to_string(i % 11), "s", i % 11, 0.1, 0.2);
        if (i == 30) o.visual_magnitude = 5.0;  // a correction of id8
        input.push_back(o);
    }
    const auto small = dedupe_observation_deliveries(input);
    auto expected = ids_of(small.accepted, input);
    const auto conflicting = ids_of(small.conflicting, input);
    EXPECT_EQ(expected.size(), 10u);
    EXPECT_EQ(conflicting, (std::vector<std::string>{"id8@8", "id8@19", "id8@30"}));
    // The 33rd row crosses the threshold; being unrelated, it must only be appended to accepted,
    // leaving the conflicting list as it was.
    input.push_back(observation("extra", "s", 99.0, 0.1, 0.2));
    const auto large = dedupe_observation_deliveries(input);
    expected.push_back("extra@32");
    EXPECT_EQ(ids_of(large.accepted, input), expected);
    EXPECT_EQ(ids_of(large.conflicting, input), conflicting);
}

}  // namespace
