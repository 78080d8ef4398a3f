// The transfer into a family insertion: solved from the plan start, refused when the insertion
// is not after it.
#include <gtest/gtest.h>

#include "propagation/rpo/families/family_parameters.hpp"

namespace tarvelo::propagation {
namespace family_insertion_test {

constexpr double kN = 0.0011;
const time::ModifiedJulianDate kStart{60000, 0, time::TimeSystem::UTC};

// The NMC insertion lies 2000 s after kStart and the chaser starts at kStart, so the transfer has
// time to run; the assembler must give two burns that arrive at the insertion epoch aimed at the
// insertion position.
TEST(FamilyInsertion, TransferMeetsTheInsertionStateAndNeedsTimeToDoIt) {
    const auto nmc = NMCParameters::create(1.0)->insert(kN, add_seconds(kStart, 2000.0));
    ASSERT_TRUE(nmc.has_value());
    const elements::CartesianState chaser{kStart, {0.3, 8.0, 0.0}, elements::CartesianVector{0.0, -0.00033, 0.0},
                                          std::nullopt, frames::ReferenceFrame::RIC};
    const FamilyTransferContext context{chaser, kStart, kN};
    const auto plan = nmc->plan_transfer(context);
    ASSERT_TRUE(plan.has_value());
    const auto assembler = FamilyInsertion::transfer_assembler(nmc->insertion_state(), context);
    ASSERT_TRUE(assembler.has_value());
    EXPECT_EQ(assembler->burn_epochs.size(), 2u);
    EXPECT_EQ(assembler->arrival_epoch, nmc->insertion_state().epoch);
    EXPECT_EQ(assembler->target.center, nmc->insertion_state().position);

    // An insertion at kStart itself is not after the plan start and is refused; an insertion state
    // stripped of its velocity is refused by the assembler too.
    const auto early = NMCParameters::create(1.0)->insert(kN, kStart);
    EXPECT_FALSE(early->plan_transfer(context).has_value());
    elements::CartesianState bare = nmc->insertion_state();
    bare.velocity.reset();
    EXPECT_FALSE(FamilyInsertion::transfer_assembler(bare, context).has_value());
}

TEST(FamilyInsertion, DegenerateModelsFailWithTheSpan) {
    // With zero in the place kN takes in the first test, insert fails as ArrivalNotAfterInitial
    // and the error's value is infinite rather than a finite span.
    const auto drift = DriftParameters::co_elliptic(1.0, 5.0)->insert(0.0, kStart);
    ASSERT_FALSE(drift.has_value());
    EXPECT_EQ(drift.error().kind, TargetingErrorKind::ArrivalNotAfterInitial);
    EXPECT_TRUE(std::isinf(drift.error().value));
    // An oscillation vastly larger than the offset still ends its closest-approach search.
    const auto wide = DriftParameters::create(1e-9, 0.0, 1.0)->with_radial_oscillation(1e6);
    EXPECT_TRUE(std::isfinite(wide.cpa_range()));
}

}  // namespace family_insertion_test
}  // namespace tarvelo::propagation
