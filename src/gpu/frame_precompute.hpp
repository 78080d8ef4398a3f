#pragma once
// Per-epoch rotations from TEME to ITRF, PEF or J2000 for the GPU frame pass: the
// same rotations the CPU transforms apply, computed once per distinct epoch.
#include <array>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "frames/reference_frame.hpp"
#include "frames/teme_frame_transform.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::gpu {

// 12 values per epoch as double-single pairs (24 f32): M row-major (r_target = M r_TEME),
// then ω in rad/s.
struct FrameRotations {
    std::vector<float> data;
    bool needs_velocity_correction = false;
};

// M and ω of one epoch; the epoch is taken to UTC first whatever its time system.
// Fails for frames other than ITRF, PEF and J2000 and when Earth-orientation data
// are missing.
struct FrameRotation {
    std::array<double, 9> matrix;
    std::array<double, 3> omega;
};
[[nodiscard]] std::expected<FrameRotation, std::string> frame_rotation_at_epoch(const time::ModifiedJulianDate& epoch,
                                                                               frames::ReferenceFrame target);

// One record per input epoch (repeated epochs computed once), on the worker pool;
// nothing when any epoch fails.
[[nodiscard]] std::optional<FrameRotations> precompute_frame_rotations(
    std::span<const time::ModifiedJulianDate> epochs, frames::ReferenceFrame target);

// The records of transforms already built for each epoch; nothing when one is
// missing or is not a single rotation (GCRS).
[[nodiscard]] std::optional<FrameRotations> frame_rotations_of(
    std::span<const std::optional<frames::TEMEFrameTransform>> transforms);

}  // namespace tarvelo::gpu
