// The one bound on grids sized by a caller's window and step.
#include <gtest/gtest.h>

#include <limits>

#include "propagation/grid_count.hpp"

namespace tarvelo::propagation {
namespace {

TEST(GridCount, CountsUpToTheBoundAndRefusesBeyondIt) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const double largest = static_cast<double>(MAX_GRID_EPOCHS - 1);  // steps of the largest grid
    struct Case {
        double span, step;
        std::uint64_t count;  // 0: refused
    };
    // A non-positive span gives one epoch before the step is looked at, even when the step is NaN.
    // Otherwise the count is the span over the step rounded up, plus one: 600/60 gives 11 and
    // 601/60 gives 12. A count above MAX_GRID_EPOCHS, a non-finite span, or a zero, negative or
    // NaN step is refused.
    const Case cases[] = {
        {0.0, 60.0, 1},          {-600.0, 60.0, 1},      {600.0, 60.0, 11},  {601.0, 60.0, 12},
        {0.0, 0.0, 1},           {-1.0, nan, 1},         {largest, 1.0, MAX_GRID_EPOCHS},
        {largest + 1.0, 1.0, 0}, {3600.0, 1e-9, 0},      {9.2e18, 60.0, 0},  {inf, 60.0, 0},
        {nan, 60.0, 0},          {600.0, 0.0, 0},        {600.0, -60.0, 0},  {600.0, nan, 0},
    };
    for (const auto& c : cases) {
        const auto count = grid_epoch_count(c.span, c.step);
        if (c.count) {
            EXPECT_EQ(count.value_or(0), c.count) << c.span << " / " << c.step;
        } else {
            ASSERT_FALSE(count) << c.span << " / " << c.step;
            EXPECT_EQ(count.error().kind(), PropagationErrorKind::InvalidStepSize);
        }
    }
    // The refusal's message writes the step in full decimal, not in exponent form.
    EXPECT_EQ(grid_epoch_count(3600.0, 1e-9).error().message(), "Integrator step size 0.000000001 is not valid");
}

}  // namespace
}  // namespace tarvelo::propagation
