/*
 * Builds the per-epoch TEME-to-target rotation records that the GPU frame pass reads.
 * frame_rotation_at_epoch takes one epoch to UTC and gets its matrix from the CPU transform.
 * rotation_of copies that matrix row-major and adds an angular-velocity vector, and push_record
 * appends both as double-single float pairs. precompute_frame_rotations finds the distinct epochs,
 * computes each one once on the worker pool, and then writes one record per input epoch in input
 * order. frame_rotations_of instead packs transforms the caller has already built.
 */
#include "gpu/frame_precompute.hpp"

#include <atomic>
#include <map>
#include <tuple>

#include <fmt/format.h>

#include "frames/state_rotation.hpp"
#include "frames/teme_frame_transform.hpp"
#include "gpu/compute.hpp"
#include "parallel/pool.hpp"

namespace tarvelo::gpu {
namespace {

// Appends 24 floats in a fixed order: the nine matrix entries, then the three omega components,
// each split into a hi/lo pair by push_double_single.
void push_record(std::vector<float>& out, const FrameRotation& rotation) {
    for (const double m : rotation.matrix) push_double_single(out, m);
    for (const double w : rotation.omega) push_double_single(out, w);
}

std::optional<FrameRotation> rotation_of(const frames::TEMEFrameTransform& transform) {
    using Kind = frames::TEMEFrameTransform::Kind;
    // A two-stage transform has no single matrix to copy, so it yields nothing; frame_rotations_of
    // treats that as a failure of the whole batch.
    if (transform.kind() == Kind::TwoStage) return std::nullopt;
    FrameRotation out{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) out.matrix[static_cast<std::size_t>(i * 3 + j)] = transform.first()(i, j);
    }
    // Only a rotating transform carries Earth's rotation rate, about the z axis; the other
    // single-stage kinds get a zero vector.
    out.omega = {0.0, 0.0, transform.kind() == Kind::Rotating ? frames::EARTH_ROTATION_RATE : 0.0};
    return out;
}

}  // namespace

std::expected<FrameRotation, std::string> frame_rotation_at_epoch(const time::ModifiedJulianDate& epoch,
                                                                 frames::ReferenceFrame target) {
    if (target != frames::ReferenceFrame::ITRF && target != frames::ReferenceFrame::PEF &&
        target != frames::ReferenceFrame::J2000) {
        return std::unexpected(fmt::format("GPU frame rotation does not support target frame {}",
                                           frames::to_string(target)));
    }
    // The Earth-orientation values are looked up at the UTC date: an epoch in another
    // scale is converted, never read as if it were UTC.
    const auto utc = epoch.to_system(time::TimeSystem::UTC);
    if (!utc) return std::unexpected("failed to convert epoch to UTC: " + utc.error().message());
    auto transform = frames::TEMEFrameTransform::create(*utc, target);
    if (!transform) return std::unexpected(transform.error().message());
    return *rotation_of(*transform);
}

std::optional<FrameRotations> precompute_frame_rotations(std::span<const time::ModifiedJulianDate> epochs,
                                                         frames::ReferenceFrame target) {
    FrameRotations out;
    // The flag is set from the target before the empty check, so an empty result still reports
    // whether velocities need correcting.
    out.needs_velocity_correction = target == frames::ReferenceFrame::ITRF || target == frames::ReferenceFrame::PEF;
    if (epochs.empty()) return out;
    // Loads the Earth-orientation table on this thread before the pool needs it.
    (void)frame_rotation_at_epoch(epochs.front(), target);

    // The key is the exact stored epoch, so the same instant written in two time systems counts as
    // two distinct epochs. Example: epochs A, B, A give firsts {0, 1} and distinct_of {0, 1, 0}.
    std::map<std::tuple<std::int64_t, std::int64_t, int>, std::size_t> index;
    std::vector<std::size_t> distinct_of(epochs.size());
    std::vector<std::size_t> firsts;
    for (std::size_t k = 0; k < epochs.size(); ++k) {
        const auto key = std::make_tuple(epochs[k].days, epochs[k].nanoseconds,
                                         static_cast<int>(epochs[k].time_system));
        // emplace keeps the first index seen for a key, so a repeated epoch reuses the slot of its
        // first occurrence.
        auto [it, added] = index.emplace(key, firsts.size());
        if (added) firsts.push_back(k);
        distinct_of[k] = it->second;
    }
    // The flag only lets workers skip work once any epoch has failed, and it is read again only
    // after parallel_for has returned.
    std::atomic<bool> failed{false};
    std::vector<FrameRotation> rotations(firsts.size());
    parallel::parallel_for(firsts.size(), [&](std::size_t d) {
        if (failed.load(std::memory_order_relaxed)) return;
        auto rotation = frame_rotation_at_epoch(epochs[firsts[d]], target);
        if (!rotation) {
            failed.store(true, std::memory_order_relaxed);
            return;
        }
        // Each worker writes only its own slot d, so the workers never share an element.
        rotations[d] = *rotation;
    });
    if (failed) return std::nullopt;
    out.data.reserve(epochs.size() * 24);
    // Expands the distinct results back to one record per input epoch, in input order.
    for (const std::size_t d : distinct_of) push_record(out.data, rotations[d]);
    return out;
}

std::optional<FrameRotations> frame_rotations_of(
    std::span<const std::optional<frames::TEMEFrameTransform>> transforms) {
    FrameRotations out;
    out.data.reserve(transforms.size() * 24);
    for (const auto& transform : transforms) {
        if (!transform) return std::nullopt;
        const auto rotation = rotation_of(*transform);
        if (!rotation) return std::nullopt;
        out.needs_velocity_correction |= transform->kind() == frames::TEMEFrameTransform::Kind::Rotating;
        push_record(out.data, *rotation);
    }
    return out;
}

}  // namespace tarvelo::gpu
