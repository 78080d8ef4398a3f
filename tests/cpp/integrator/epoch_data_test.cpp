#include <gtest/gtest.h>

#include "bodies/body_position.hpp"
#include "integrator_fixture.hpp"
#include "propagation/integrator/epoch_data.hpp"
#include "propagation/integrator/force_model.hpp"

namespace tarvelo::propagation {
namespace {

using test::T0;

double pair(const std::vector<float>& b, std::size_t i) { return double(b[i]) + double(b[i + 1]); }

std::vector<float> pack(const time::ModifiedJulianDate& epoch, const EpochDataFlags& flags) {
    std::vector<float> out;
    std::optional<DragInputsSlot> slot;
    pack_epoch_data(out, epoch, flags, slot);
    return out;
}

TEST(EpochData, BlockLayout) {
    const auto epoch = T0.add_nanoseconds(5'400'000'000'000);  // 01:30 UTC on 15 January
    const auto b = pack(epoch, {true, false, 0, true});
    ASSERT_EQ(b.size(), EPOCH_DATA_STRIDE);
    RunContext c;
    const auto m = body_fixed_rotation(epoch, c)->m;
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(pair(b, 2 * k), m(k / 3, k % 3), 1e-13);
    const Eigen::Vector3d sun = *bodies::body_position_at_epoch(bodies::CelestialBody::Sun, epoch, true);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(pair(b, 18 + 2 * k), sun[k], 1e-7 * sun.norm());
    for (int k = 24; k < 30; ++k) EXPECT_EQ(b[k], 0.0f);  // the Moon was not asked for
    const double tt_offset = 57768.0 + 5400.0 / 86400.0 + 69.184 / 86400.0 + 2400000.5 - 2451545.0;
    EXPECT_FLOAT_EQ(b[30], static_cast<float>(tt_offset));
    EXPECT_EQ(b[31], 15.0f);
    EXPECT_EQ(b[32], 5400.0f);
    EXPECT_GT(b[33], 50.0f);  // F10.7 from the fixture space weather
    for (int k = 42; k < 48; ++k) EXPECT_EQ(b[k], 0.0f);
}

TEST(EpochData, DefaultsWithoutTables) {
    // A UT1 epoch outside finals.1980 converts neither to UTC nor to TT.
    const auto far = time::ModifiedJulianDate::from_parts(50000, 0, time::TimeSystem::UT1);
    const auto b = pack(far, {true, true, 0, true});
    EXPECT_EQ(b[30], 0.0f);
    EXPECT_EQ(b[31], 172.0f);
    EXPECT_EQ(b[32], 43200.0f);
    EXPECT_EQ(b[33], 150.0f);
    EXPECT_EQ(b[34], 150.0f);
    for (int k = 35; k < 42; ++k) EXPECT_EQ(b[k], 4.0f);
    // No polar motion or UT1 there: the rotation about z by the GMST of the date itself.
    const auto r = epoch_data_rotation(50000, 0);
    EXPECT_EQ(r[8], 1.0);
    EXPECT_EQ(r[2], 0.0);
    EXPECT_EQ(r[0], r[4]);
    EXPECT_EQ(r[1], -r[3]);
}

TEST(EpochData, ParallelChunksEqualTheSerialPacking) {
    std::vector<time::ModifiedJulianDate> epochs;
    for (int k = 0; k < 600; ++k) epochs.push_back(T0.add_nanoseconds(60'000'000'000LL * k));
    const EpochDataFlags flags{true, true, 0, true};
    const auto chunks = pack_epoch_data_parallel_body(epochs, 256, flags);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[2].size(), 88 * EPOCH_DATA_STRIDE);
    std::vector<float> serial;
    std::optional<DragInputsSlot> slot;
    for (const auto& e : epochs) pack_epoch_data(serial, e, flags, slot);
    std::vector<float> joined;
    for (const auto& c : chunks) joined.insert(joined.end(), c.begin(), c.end());
    EXPECT_EQ(joined, serial);
}

TEST(EpochData, DragInputsCoverEveryDayOrNameTheFirstMissing) {
    // The fixture table lacks 2017-01-20 .. 01-29: a window reaching into that gap fails on its
    // first day there rather than packing default indices.
    std::vector<time::ModifiedJulianDate> epochs;
    for (int k = 0; k <= 12; ++k) epochs.push_back(T0.add_nanoseconds(43'200'000'000'000LL * k));
    EXPECT_TRUE(drag_inputs_cover({epochs.begin(), epochs.begin() + 9}));  // to 01-19
    const auto covered = drag_inputs_cover(epochs);
    ASSERT_FALSE(covered);
    EXPECT_TRUE(covered.error().message().starts_with(
        "Stale or limited space weather data cannot support 57773. MJD must be between 57693 and 61284. "
        "space-weather.csv at "))
        << covered.error().message();
}

}  // namespace
}  // namespace tarvelo::propagation
