/*
 * Checks how a tracklet built from a sensor name, observations and a modality derives its
 * identifier, its satellite attribution and its time span, and that clone keeps them. Observations
 * come from the shared fixture, and with_ids spaces them 10 s apart, so each test varies only the
 * property it checks.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "estimation/tracklets/tracklet.hpp"
#include "tracklet_fixture.hpp"

namespace {

using namespace tarvelo;
using estimation::Tracklet;
using estimation::TrackletModality;
using tracklet_fixture::observation;

std::vector<bodies::Observation> with_ids(const std::vector<std::string>& ids) {
    std::vector<bodies::Observation> out;
    for (std::size_t i = 0; i < ids.size(); ++i) out.push_back(observation(ids[i], "abc", 10.0 * i, 0.1, 0.2));
    return out;
}

// FNV-1a 64 of "abc" is the published test vector e71fa2190541574b and of the empty string the
// offset basis; the others were computed with an independent Python restatement of the hash.
TEST(Tracklet, IdentifierHashesTheSensorAndTheObservationIdsInOrder) {
    struct Case {
        std::string sensor;
        std::vector<std::string> ids;
        std::string expected;
    };
    const Case cases[] = {
        {"abc", {}, "e71fa2190541574b"},
        {"abc", {""}, "fc17c483ee0763bc"},
        {"abc", {"a", "b"}, "bdb8e785e4a0dd5e"},
        {"abc", {"b", "a"}, "c5e13b85e91b1eda"},
        {"", {}, "cbf29ce484222325"},
    };
    for (const auto& c : cases) {
        for (const auto modality : {TrackletModality::OpticalAngles, TrackletModality::DopplerOnly}) {
            // The modality does not enter the identifier: both values must give the same string
            // for each case, while swapping the ids or adding one empty id changes it.
            EXPECT_EQ(Tracklet::make(c.sensor, with_ids(c.ids), modality).id, c.expected) << c.sensor;
        }
    }
    // The contents other than the ids do not enter it.
    auto moved = with_ids({"a", "b"});
    moved[0].topocentric_state.elements.right_ascension = 3.0;
    moved[1].observed_satellite_id = "X";
    // Changed angles, a different observed satellite and a third modality still give the
    // identifier of the unchanged a, b case.
    EXPECT_EQ(Tracklet::make("abc", moved, TrackletModality::Radar).id, "bdb8e785e4a0dd5e");
}

TEST(Tracklet, AttributionIsTheTagSharedByEveryTaggedObservation) {
    using Tags = std::vector<std::optional<std::string>>;
    // Untagged observations are ignored and two different tags leave no attribution; no tags at
    // all, or no observations, also give none.
    const std::pair<Tags, std::optional<std::string>> cases[] = {
        {{"X", std::nullopt, "X"}, "X"},
        {{"X", "Y", "X"}, std::nullopt},
        {{std::nullopt, std::nullopt}, std::nullopt},
        {{std::nullopt, "Y"}, "Y"},
        {{}, std::nullopt},
    };
    for (const auto& [tags, expected] : cases) {
        std::vector<bodies::Observation> obs;
        for (std::size_t i = 0; i < tags.size(); ++i) {
            obs.push_back(observation("o" + std::to_string(i), "s", 10.0 * i, 0.1, 0.2, tags[i]));
            obs.back().expected_satellite_id = "Z";  // plays no part
        }
        EXPECT_EQ(Tracklet::make("s", obs, TrackletModality::OpticalAngles).satellite_id, expected);
    }
}

TEST(Tracklet, DerivedValuesFollowTheStoredOrder) {
    const Tracklet empty = Tracklet::make("s", {}, TrackletModality::OpticalAngles);
    EXPECT_TRUE(empty.empty());
    // An empty tracklet has no start, end or duration, so none of the three optionals is set.
    EXPECT_FALSE(empty.start_epoch() || empty.end_epoch() || empty.duration());

    const Tracklet one = Tracklet::make("s", with_ids({"a"}), TrackletModality::OpticalAngles);
    // One observation starts and ends at the same epoch, so the duration is present and zero
    // rather than absent.
    EXPECT_EQ(one.duration()->value(), time::TimeSpan{});

    // Observations given out of order stay so: the start is the first given one.
    std::vector<bodies::Observation> obs = {observation("late", "s", 90.0, 0.1, 0.2),
                                            observation("early", "s", 30.0, 0.1, 0.2)};
    const Tracklet backwards = Tracklet::make("s", obs, TrackletModality::OpticalAngles);
    EXPECT_EQ(*backwards.start_epoch(), tracklet_fixture::at(90.0));
    // Duration is the last epoch minus the first in stored order: 30 s minus 90 s gives -60 s.
    EXPECT_EQ(backwards.duration()->value().in_seconds(), -60.0);
    // clone copies the observations in their order and keeps the identifier.
    const Tracklet copy = backwards.clone();
    EXPECT_EQ(copy.observations[1].id, "early");
    EXPECT_EQ(copy.id, backwards.id);
}

}  // namespace
