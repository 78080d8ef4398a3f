// The epoch differences estimation reads keep their own argument orders in one program: the time
// layer's elapsed time later - earlier, which the initial-orbit methods take, and the filters' to - from.
#include <gtest/gtest.h>

#include <expected>
#include <string>

#include "estimation/filters/kalman_common.hpp"
#include "eop/time_conversion.hpp"

namespace tarvelo {
namespace {

using time::ModifiedJulianDate;

TEST(EpochDifference, EachOrderHoldsOutOfLine) {
    const auto earlier = ModifiedJulianDate::from_parts(57768, 0, time::TimeSystem::UTC);
    const auto later = ModifiedJulianDate::from_parts(57768, 150'000'000'000, time::TimeSystem::UTC);
    // Called through pointers, so that no call is inlined and the linker's choice of body shows.
    using Difference = std::expected<double, std::string> (*)(const ModifiedJulianDate&, const ModifiedJulianDate&);
    using Elapsed = std::expected<double, eop::EopError> (*)(const ModifiedJulianDate&, const ModifiedJulianDate&);
    const volatile Elapsed iod = &eop::elapsed_seconds;
    const volatile Difference filters = &estimation::elapsed_seconds;
    EXPECT_EQ(*iod(later, earlier), 150.0);
    EXPECT_EQ(*filters(earlier, later), 150.0);
}

}  // namespace
}  // namespace tarvelo
