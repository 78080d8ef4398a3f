/*
 * Checks the step functions that walk id sets, observation pools and tracklet pools. Each walk
 * object is built over containers the test owns. Repeated calls to its step function yield one
 * item at a time, and an empty optional ends the walk. The helpers drain a walk into a vector and
 * build observations that share one epoch and one direction, so only their ids tell results apart.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "estimation/tracklets/tracklet_set_steps.hpp"
#include "tracklet_fixture.hpp"

namespace {

using namespace tarvelo;
using estimation::Tracklet;
using tracklet_fixture::observation;

// Drains a step into a list.
template <typename Walk, typename Step>
auto collect(Walk& walk, Step step) {
    // The element type is taken from the optional that the step returns; decltype does not call
    // the step, so the walk is not advanced here.
    std::vector<typename decltype(step(walk))::value_type> out;
    while (auto next = step(walk)) out.push_back(*next);
    return out;
}

std::vector<bodies::Observation> observations(const std::vector<std::string>& ids) {
    std::vector<bodies::Observation> out;
    for (const auto& id : ids) out.push_back(observation(id, "s", 0.0, 0.1, 0.2));
    return out;
}

std::vector<std::string> ids_of(const std::vector<bodies::Observation>& list) {
    std::vector<std::string> out;
    for (const auto& o : list) out.push_back(o.id);
    return out;
}

TEST(TrackletSetSteps, ObservationAndIdFilters) {
    using V = std::vector<std::string>;
    const auto pool = observations({"a", "b", "a", "c", "d", "b", "e"});
    const estimation::IdSet associated{"c"}, used{"e", "x"}, none;
    estimation::UnassociatedObservationIds unassociated{pool, associated, used};
    // Ids are yielded once each, in first-seen order, and those in either set are skipped: a and b
    // repeat in the pool but appear once, while c and e are dropped.
    EXPECT_EQ(collect(unassociated, estimation::unassociated_observation_ids_next), (V{"a", "b", "d"}));

    estimation::ObservationsNotInSet kept{pool, used};
    // Unlike the id walk, duplicates survive here and only the used set filters.
    EXPECT_EQ(ids_of(collect(kept, estimation::observations_not_in_set_next)), (V{"a", "b", "a", "c", "d", "b"}));
    const V ids{"x", "y", "e", "z"};
    estimation::IdsNotInSet remaining{ids, used};
    EXPECT_EQ(collect(remaining, estimation::ids_not_in_set_next), (V{"y", "z"}));
    const V empty;
    estimation::IdsNotInSet nothing{empty, none};
    EXPECT_FALSE(estimation::ids_not_in_set_next(nothing));
}

TEST(TrackletSetSteps, PoolIndicesSpansAndFitLookups) {
    estimation::TrackletFit fit_a, fit_c;
    fit_a.right_ascension = 1.0;
    fit_c.right_ascension = 3.0;
    const std::vector<std::optional<estimation::TrackletFit>> fits{fit_a, std::nullopt, fit_c, fit_a, fit_c};
    struct Case {
        std::unordered_set<std::size_t> excluded;
        std::size_t from;
        std::vector<std::size_t> expected;
    };
    // Indices start at `from` and skip slots with no fit and excluded slots: from 1 with 3
    // excluded leaves 2 and 4, since slot 1 has no fit.
    for (const auto& c : {Case{{}, 0, {0, 2, 3, 4}}, Case{{3}, 1, {2, 4}}, Case{{0, 1, 2, 3, 4}, 0, {}}}) {
        estimation::LivePoolIndices live{fits, c.excluded, c.from};
        EXPECT_EQ(collect(live, estimation::live_pool_indices_next), c.expected);
    }

    const std::vector<Tracklet> pool{Tracklet::make("s", observations({"a1", "a2"}), {}),
                                     Tracklet::make("s", observations({}), {}),
                                     Tracklet::make("s", observations({"c1", "c2", "c3"}), {})};
    const std::vector<std::size_t> span{2, 1, 0};
    estimation::SpanObservations flat{pool, span};
    // Tracklets are flattened in span order, and the empty middle one adds nothing.
    EXPECT_EQ(ids_of(collect(flat, estimation::span_observations_next)),
              (std::vector<std::string>{"c1", "c2", "c3", "a1", "a2"}));

    const std::unordered_map<std::string, estimation::TrackletFit> by_id{{"a", fit_a}, {"c", fit_c}};
    const std::vector<std::string> members{"c", "b", "a"};
    estimation::TrackletFitLookup lookup{members, by_id};
    // Members without a fit, here b, are skipped, and pairs come in member order as fit then id.
    const auto found = collect(lookup, estimation::tracklet_fit_lookup_next);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].second, "c");
    EXPECT_EQ(found[0].first.right_ascension, 3.0);
    EXPECT_EQ(found[1].second, "a");
}

}  // namespace
