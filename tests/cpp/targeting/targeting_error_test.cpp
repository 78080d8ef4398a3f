// Targeting error texts and the closed-form relative events.
#include <gtest/gtest.h>

#include <numbers>
#include <string>

#include "propagation/targeting/targeting_error.hpp"

namespace tarvelo::propagation {
namespace targeting_error_test {

using E = TargetingError;
const time::ModifiedJulianDate kEpoch{60000, 0, time::TimeSystem::UTC};

// The messages print spans and distances with six decimals, and tolerance ratios with three
// decimals followed by ×.
TEST(TargetingError, TextsNameTheValueAndTheRemedy) {
    struct Case {
        E error;
        std::string text;
    };
    const Case cases[] = {
        {E::not_tagged_ric(frames::ReferenceFrame::TEME), "targeting requires a chief-relative state tagged RIC, got TEME"},
        {E::span(0.0), "the arrival epoch must be strictly after the initial epoch; span is 0.000000 s"},
        {E::burn_outside_span(2, 1.0), "burn 2 falls 1.000000 s outside the transfer span [initial, arrival]"},
        {E::overdetermined(6, 3),
         "6 constraints against 3 unknowns is overdetermined; add a burn or drop the velocity constraint"},
        {E::stalled(3, 2.5, 2.5),
         "the corrector stalled after 3 iterations at 2.500× the target's tolerance, unchanged from 2.500×: this plan "
         "is outside the relative model's validity envelope, so the truth trajectory no longer agrees with it to first "
         "order. Check chief eccentricity, the number of revolutions J2 has to act over, and the separation relative "
         "to the chief's orbit radius"},
        {E::iteration_limit(0, INFINITY),
         "the corrector was still converging at inf× the target's tolerance when it reached its 0-iteration limit; "
         "raise the limit"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.text);
    // The out-of-order text gives the same 12.5 s gap twice: once as the overlap and once as the
    // amount to move the arrival later.
    EXPECT_NE(E::burns_out_of_order(2, 12.5).message().find("12.500000 s before the burn it follows"), std::string::npos);
    EXPECT_NE(E::burns_out_of_order(2, 12.5).message().find("move the arrival 12.500000 s later"), std::string::npos);
    // The wording compares the current ratio with the previous one. A higher current ratio reads
    // "up from", an equal one "unchanged from", and a NaN current ratio "versus".
    EXPECT_NE(E::stalled(2, 3.0, 1.0).message().find("up from 1.000×"), std::string::npos);
    EXPECT_NE(E::stalled(2, NAN, 1.0).message().find("versus 1.000×"), std::string::npos);
}

TEST(TargetingError, UncontrollableNamesTheDirections) {
    using D = TargetDirection;
    // Two direction names are joined with "and" and referred to as "them". A single name is
    // referred to as "it", and three names take a comma before "and".
    EXPECT_EQ(E::uncontrollable({D::RADIAL, D::CROSS_TRACK}).message().substr(0, 100),
              "no burn at these epochs can reach this target's radial position and cross-track position: a Δv appl");
    EXPECT_NE(E::uncontrollable({D::RADIAL, D::CROSS_TRACK}).message().find("no change in them by arrival"),
              std::string::npos);
    EXPECT_NE(E::uncontrollable({D::IN_TRACK_RATE}).message().find("target's in-track velocity: a"), std::string::npos);
    EXPECT_NE(E::uncontrollable({D::IN_TRACK_RATE}).message().find("no change in it by"), std::string::npos);
    EXPECT_NE(E::uncontrollable({D::RADIAL, D::IN_TRACK, D::CROSS_TRACK}).message().find(
                  "radial position, in-track position and cross-track position"),
              std::string::npos);
    // An empty direction list gives a message about the schedule rather than naming directions.
    EXPECT_EQ(E::uncontrollable({}).message().substr(0, 61), "no burn at these epochs can reach this target: the schedule d");
    // A failed chief propagation is classed as a runtime failure, while an uncontrollable target
    // is not.
    EXPECT_TRUE(E::of(TargetingErrorKind::ChiefPropagationFailed).is_runtime_failure());
    EXPECT_FALSE(E::uncontrollable({}).is_runtime_failure());
}

TEST(RelativeEvents, HillConversionChecksTheFrameBeforeTheVelocity) {
    const elements::CartesianState teme{kEpoch, {1.0, 2.0, 3.0}};
    // A TEME state that also lacks a velocity reports the frame, because the frame is checked
    // first.
    EXPECT_EQ(hill_state_from_ric(teme, 0.001).error().kind, TargetingErrorKind::NotTaggedRic);
    elements::CartesianState ric = teme;
    ric.reference_frame = frames::ReferenceFrame::RIC;
    EXPECT_EQ(hill_state_from_ric(ric, 0.001).error().kind, TargetingErrorKind::MissingVelocity);
    ric.velocity = elements::CartesianVector{0.1, 0.2, 0.3};
    // The Hill rates add the frame rotation to the RIC velocity, with n = 0.001: x' + n·y = 0.1 +
    // 0.002 and y' − n·x = 0.2 − 0.001, with z' unchanged.
    EXPECT_EQ(*hill_state_from_ric(ric, 0.001), (HillState{1.0, 2.0, 3.0, 0.1 + 0.002, 0.2 - 0.001, 0.3}));
}

TEST(RelativeEvents, AStateAtANodeGetsTheNextOneHalfAPeriodLater) {
    const double n = 0.001;
    // Zero cross-track offset with a nonzero cross-track rate puts the state exactly on a node.
    // The next node is π/n later, about 3141.6 s at n = 0.001.
    const elements::CartesianState at_node{kEpoch, {0.0, 0.0, 0.0}, elements::CartesianVector{0.0, 0.0, 0.01},
                                           std::nullopt, frames::ReferenceFrame::RIC};
    const auto next = next_relative_node_epoch(n, at_node);
    ASSERT_TRUE(next.has_value());
    EXPECT_NEAR(*span_seconds(*next, kEpoch), std::numbers::pi / n, 1e-9);
    elements::CartesianState in_plane = at_node;
    // With no cross-track offset or rate the motion stays in plane, so there is no next node and
    // an error is returned.
    in_plane.velocity = elements::CartesianVector{0.0, 0.0, 0.0};
    const auto none = next_relative_node_epoch(n, in_plane);
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().message().substr(0, 46), "this relative motion has no next relative node");
}

TEST(RelativeEvents, SpansAcrossTimeSystemsWithoutTablesAreErrorValues) {
    // UT1 needs the Earth-orientation table, which a test process without a data directory lacks
    // for this far-future epoch: the span is an error carrying the conversion's text.
    const time::ModifiedJulianDate far_ut1{120000, 0, time::TimeSystem::UT1};
    // The span is skipped rather than failed when the local tables do happen to cover the
    // far-future UT1 epoch.
    const auto span = span_seconds(far_ut1, kEpoch);
    if (span) GTEST_SKIP() << "the time tables cover the epoch here";
    EXPECT_EQ(span.error().kind, TargetingErrorKind::EpochConversionFailed);
    EXPECT_FALSE(span.error().message().empty());
}

}  // namespace targeting_error_test
}  // namespace tarvelo::propagation
