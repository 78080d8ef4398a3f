/*
 * Tests the per-epoch rotation records built for the GPU from the Earth-orientation tables of the
 * fixture data directory. Each record holds 24 floats: twelve values, each split into a high and a
 * low float, which value() sums back to a double. The tests check that records follow the input
 * epochs with repeats kept, and that the Earth-rate entry and flag mark rotating frames. They also
 * check that unsupported frames and uncovered dates give nothing, and that epochs in other time
 * scales are converted to UTC first.
 */
#include <gtest/gtest.h>

#include "../support/data_dir.hpp"
#include "gpu/frame_precompute.hpp"

namespace tarvelo::gpu {
namespace {

const auto data_dir = test::use_fixture_data_dir(test::ALL_TABLES);

using time::ModifiedJulianDate;
using time::TimeSystem;

// Element e of record k starts at float k*24 + e*2; element 11 of record 1 is floats 46 and 47.
double value(const FrameRotations& r, std::size_t record, std::size_t element) {
    const std::size_t i = record * 24 + element * 2;
    return static_cast<double>(r.data[i]) + static_cast<double>(r.data[i + 1]);
}

TEST(FrameRotations, OneRecordPerEpochRepeatsKeptAndRotatingFramesFlagged) {
    const auto a = ModifiedJulianDate::from_parts(57750, 0, TimeSystem::UTC);
    const auto b = ModifiedJulianDate::from_parts(57750, 3'600'000'000'000, TimeSystem::UTC);
    const std::vector<ModifiedJulianDate> epochs{a, b, a};
    const auto pef = precompute_frame_rotations(epochs, frames::ReferenceFrame::PEF);
    ASSERT_TRUE(pef);
    EXPECT_TRUE(pef->needs_velocity_correction);
    ASSERT_EQ(pef->data.size(), 3U * 24);
    // Epochs a, b, a give three records, and the first and third are identical.
    EXPECT_TRUE(std::equal(pef->data.begin(), pef->data.begin() + 24, pef->data.begin() + 48));
    // R3(θ): the z row is (0, 0, 1), ω about z; an hour turns θ by 15.04 degrees.
    EXPECT_EQ(value(*pef, 0, 8), 1.0);
    // Element 11 holds the Earth rotation rate in rad/s for the rotating PEF frame, and 0 for
    // J2000 below.
    EXPECT_DOUBLE_EQ(value(*pef, 0, 11), 7.2921158553e-5);
    // The angle of each record's first column; their difference over the hour from a to b is the
    // turn of the Earth.
    const double turn =
        std::atan2(value(*pef, 1, 1), value(*pef, 1, 0)) - std::atan2(value(*pef, 0, 1), value(*pef, 0, 0));
    EXPECT_NEAR(std::remainder(turn, 2 * M_PI), 3600.0 * 7.2921158553e-5, 1e-8);

    const auto j2000 = precompute_frame_rotations(epochs, frames::ReferenceFrame::J2000);
    ASSERT_TRUE(j2000);
    EXPECT_FALSE(j2000->needs_velocity_correction);
    EXPECT_EQ(value(*j2000, 0, 11), 0.0);
}

TEST(FrameRotations, UnsupportedFramesAndMissingOrientationDataGiveNothing) {
    const std::vector<ModifiedJulianDate> inside{ModifiedJulianDate::from_parts(57750, 0, TimeSystem::UTC)};
    EXPECT_FALSE(precompute_frame_rotations(inside, frames::ReferenceFrame::GCRS));
    EXPECT_FALSE(precompute_frame_rotations(inside, frames::ReferenceFrame::RIC));
    const std::vector<ModifiedJulianDate> outside{inside[0], ModifiedJulianDate::from_parts(60000, 0, TimeSystem::UTC)};
    // One epoch out of coverage makes the whole call return nothing, not a partial table.
    EXPECT_FALSE(precompute_frame_rotations(outside, frames::ReferenceFrame::ITRF));
}

// An epoch in TT is the UTC instant 68.184 s earlier (2016-12): its rotation must
// be that of the UTC instant, not of a UTC epoch with the same day and nanoseconds.
TEST(FrameRotations, EpochsInOtherTimeScalesAreTakenToUtcFirst) {
    const auto tt = ModifiedJulianDate::from_parts(57750, 43'200'000'000'000, TimeSystem::TT);
    const auto utc = tt.to_system(TimeSystem::UTC);
    ASSERT_TRUE(utc);
    const auto same_fields = ModifiedJulianDate::from_parts(57750, 43'200'000'000'000, TimeSystem::UTC);
    const auto of_tt = frame_rotation_at_epoch(tt, frames::ReferenceFrame::ITRF);
    const auto of_utc = frame_rotation_at_epoch(*utc, frames::ReferenceFrame::ITRF);
    const auto of_fields = frame_rotation_at_epoch(same_fields, frames::ReferenceFrame::ITRF);
    ASSERT_TRUE(of_tt && of_utc && of_fields);
    EXPECT_EQ(of_tt->matrix, of_utc->matrix);
    auto angle = [](const FrameRotation& r) { return std::atan2(r.matrix[1], r.matrix[0]); };
    // Same-field UTC is 68.184 s later than the TT epoch, so the TT epoch's angle lags by about
    // 68.184 × 7.29e-5 ≈ 4.97e-3 rad.
    EXPECT_NEAR(std::remainder(angle(*of_tt) - angle(*of_fields), 2 * M_PI), -68.184 * 7.2921158553e-5, 1e-6);
}

}  // namespace
}  // namespace tarvelo::gpu
