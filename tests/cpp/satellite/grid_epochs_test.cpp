// The bound on a caller's grid: its count, a walk that would saturate at the last representable
// epoch, and windows whose ends are written in different time systems.
#include <gtest/gtest.h>

#include "bodies/satellite/grid_epochs.hpp"

namespace tarvelo::bodies {
namespace {

using time::ModifiedJulianDate;
using time::TimeSpan;
using time::TimeSystem;

constexpr std::int64_t DAY_NS = time::NANOSECONDS_PER_DAY;

TEST(GridEpochCount, CountsTheWalkAndRefusesOneThatNeverArrives) {
    const auto start = ModifiedJulianDate::from_parts(59363, 72'001'999'872'000, TimeSystem::UTC);
    // The last representable epoch: a walk towards it saturates at its day with the start's
    // time of day, which is earlier, and would never end.
    const auto last = ModifiedJulianDate::from_parts(time::MAX_DAYS + 1, 0, TimeSystem::UTC);
    struct Case {
        const char* what;
        ModifiedJulianDate end;
        TimeSpan step;
        std::optional<std::uint64_t> count;
    };
    const Case cases[] = {
        {"a day at 60 s", start.add_span(TimeSpan{1, 0}), TimeSpan{0, 60'000'000'000}, 1441},
        {"a step past the end", start.add_span(TimeSpan{0, DAY_NS / 2}), TimeSpan{1, 0}, 2},
        {"an empty window", start, TimeSpan{0, 1}, 1},
        {"to the last epoch by 1e9 days", last, TimeSpan{1'000'000'000, 0}, std::nullopt},
        {"to the last epoch by 1e12 days", last, TimeSpan{1'000'000'000'000, 0}, std::nullopt},
        {"to the last epoch by 1e15 days", last, TimeSpan{1'000'000'000'000'000, 0}, std::nullopt},
        {"just past the epoch bound", start.add_span(TimeSpan{0, 4'194'304'000'000'000}), TimeSpan{0, 1'000'000'000},
         std::nullopt},
    };
    for (const auto& c : cases) {
        const auto count = grid_epoch_count(start, c.end, c.step);
        EXPECT_EQ(count ? std::optional(*count) : std::nullopt, c.count) << c.what;
    }
}

TEST(GridWindow, ComparesInstantsAcrossTimeSystems) {
    // TT = TAI + 32.184 s, with no table: an end in TT 10 s before a TAI start has the later
    // fields, and one 10 s after it is not refused.
    const auto start = ModifiedJulianDate::from_parts(59363, 0, TimeSystem::TAI);
    const auto start_in_tt = ModifiedJulianDate::from_parts(59363, 32'184'000'000, TimeSystem::TT);
    const auto before = start_in_tt.sub_span(TimeSpan{0, 10'000'000'000});
    const auto after = start_in_tt.add_span(TimeSpan{0, 10'000'000'000});
    ASSERT_GT(before, start);
    EXPECT_EQ(ends_before(start, before), true);
    EXPECT_EQ(ends_before(start, after), false);
    EXPECT_EQ(ends_before(start, start_in_tt), false);
    const auto refused = checked_grid_window(start, before, TimeSpan{0, 1'000'000'000});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().rfind("end ", 0), 0u) << refused.error();
    EXPECT_NE(refused.error().find(" is before start "), std::string::npos) << refused.error();
}

}  // namespace
}  // namespace tarvelo::bodies
