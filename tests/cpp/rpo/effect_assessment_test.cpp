// The judgement of one candidate geometry: which window becomes the requirement, when the effect
// completes, and the four flags of the verdict, on a perch whose gates hold throughout.
#include <gtest/gtest.h>

#include "propagation/rpo/success/effect_assessment.hpp"

namespace tarvelo::propagation {
namespace {

using elements::CartesianState;
using elements::CartesianVector;
using time::ModifiedJulianDate;
using time::TimeSpan;

// The same rate feeds the perch's coast and the assess_effect call, so the trajectory and the
// assessment describe one motion.
constexpr double kN = 0.0011;
const ModifiedJulianDate kStart{60000, 0, time::TimeSystem::TT};
ModifiedJulianDate at(double seconds) { return add_seconds(kStart, seconds); }

// Built once on first call and returned by reference to every row; its 7200 s end reaches the
// latest deadline in the table.
const ClosedFormTrajectory& perch() {
    static const ClosedFormTrajectory t = *ClosedFormTrajectory::coast(
        kN, CartesianState{kStart, {0.0, 2.0, 0.0}, CartesianVector{-kN * 2.0, 0.0, 0.0}, std::nullopt,
                           frames::ReferenceFrame::RIC},
        at(7200.0));
    return t;
}

// One table row holds the gates and inputs that vary, then the expected verdict flags, the
// expected completion in seconds after kStart (absent when none is reported) and the expected
// label of the first requirement.
struct Case {
    const char* name;
    double minimum_duration;
    std::vector<RPOWindow> windows;
    std::size_t waypoints;  // in the profile; two are visited
    double deadline;
    bool window, visits, deadline_met;
    std::optional<double> completion;
    std::string first_label;
};

TEST(EffectAssessment, RequirementsCompletionAndVerdict) {
    const InspectionWaypoint w = *InspectionWaypoint::create({0.0, 2.0, 0.0});
    // Two visits of the same waypoint, each 600 s long, the later one ending at 1500 s; a
    // completion of 1500 s in the table is this last visit's end.
    const std::vector<WaypointVisit> visits{{w, at(100.0), at(700.0)}, {w, at(900.0), at(1500.0)}};
    // The windows are 300 s and 3600 s long. A 200 s minimum takes the first, so completion is the
    // visit end at 1500 s. A 3000 s minimum fits only the second, giving 400 + 3000 = 3400 s. A
    // 3600.5 s minimum fits neither, so the first requirement is a visit.
    const std::vector<RPOWindow> two{{at(0.0), at(300.0)}, {at(400.0), at(4000.0)}};
    // A completion equal to the deadline counts as met. A third, never-visited waypoint clears
    // both the visit and deadline flags and leaves no completion.
    const Case cases[] = {
        {"no window long enough", 3600.5, two, 2, 7200.0, false, true, false, std::nullopt, "visit 1"},
        {"zero minimum duration: the earliest start", 0.0, two, 2, 7200.0, true, true, true, 1500.0,
         "condition window"},
        {"the first qualifying window", 200.0, two, 2, 7200.0, true, true, true, 1500.0, "condition window"},
        {"the window completes last", 3000.0, two, 2, 7200.0, true, true, true, 3400.0, "condition window"},
        {"completion exactly at the deadline", 3000.0, two, 2, 3400.0, true, true, true, 3400.0,
         "condition window"},
        {"one waypoint unvisited", 0.0, two, 3, 7200.0, true, false, false, std::nullopt, "condition window"},
    };
    for (const Case& c : cases) {
        RPOConstraints gates;
        gates.minimum_duration = TimeSpan::from_seconds(c.minimum_duration);
        gates.minimum_range = 1.0;
        auto profile = RPOProfile::create(10.0, at(c.deadline))
                           ->with_waypoints(std::vector<InspectionWaypoint>(c.waypoints, w))
                           .with_minimum_success_probability(0.5);
        // Burn epochs, impulses and the 60 s step are the same in every row, so only the gates,
        // windows, waypoint count and deadline change the verdict.
        const std::vector<ModifiedJulianDate> epochs{at(0.0), at(50.0), at(60.0)};
        const std::vector<CartesianVector> dvs{{0.001, 0.0, 0.0}, {0.0, 0.001, 0.0}};
        const EffectAssessment a = assess_effect({profile, TimeSpan::from_seconds(60.0), nullptr, kStart, kN, perch(),
                                                  epochs, dvs, {}, {}, c.windows, visits, gates});
        EXPECT_EQ(a.verdict.window_satisfied, c.window) << c.name;
        EXPECT_EQ(a.verdict.visits_satisfied, c.visits) << c.name;
        EXPECT_EQ(a.verdict.deadline_satisfied, c.deadline_met) << c.name;
        EXPECT_TRUE(a.verdict.success_floor_satisfied) << c.name;  // the perch keeps 1 km of margin
        EXPECT_EQ(a.effect_completion, c.completion ? std::optional(at(*c.completion)) : std::nullopt) << c.name;
        ASSERT_FALSE(a.requirements.empty()) << c.name;
        EXPECT_EQ(a.requirements.front().label, c.first_label) << c.name;
        EXPECT_EQ(a.requirements.back().label, "visit 2") << c.name;
        EXPECT_EQ(a.requirements.back().required_duration, w.dwell) << c.name;
    }
}

}  // namespace
}  // namespace tarvelo::propagation
