#pragma once
// Close-approach screening on the GPU over Hermite knots on one uniform grid: all
// pairs of a set (tiles of 512 satellites, one dispatch per range of tile pairs) and
// one satellite against many. The kernels emit one refined approach per flagged knot
// interval; a result buffer that overflows is never truncated: the range is screened
// again with room for every approach, split, or the screening is declined so that the
// caller screens on the CPU. Results come back sorted, so two runs are identical.
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "gpu/compute.hpp"

namespace tarvelo::gpu {

inline constexpr std::uint32_t conjunction_tile_size = 512;

// One approach as the kernels write it (16 bytes): satellite indices (sat_i in the
// lower tile; the member and 0 for the vs-one screen), time from the first knot [s]
// and the refined distance [km].
struct GpuCloseApproach {
    std::uint32_t sat_i = 0;
    std::uint32_t sat_j = 0;
    float tca_offset_seconds = 0.0F;
    float min_dist = 0.0F;
    friend bool operator==(const GpuCloseApproach&, const GpuCloseApproach&) = default;
};

struct ScreeningRecord {
    double threshold_km = 0.0;
    double knot_step_seconds = 0.0;
    std::uint32_t n_sats = 0;
    std::uint32_t n_knots = 0;
};

// Tile pairs (tile_i <= tile_j) of n_sats satellites, numbered in upper-triangle order.
[[nodiscard]] std::uint64_t conjunction_tile_pairs(std::uint32_t n_sats);

// The pipeline cells, built once per process; nullptr when the GPU is unavailable
// or the pipeline cannot be built (logged once).
[[nodiscard]] const ComputePipeline* conjunction_screen_pipeline();
[[nodiscard]] const ComputePipeline* conjunction_screen_vs_one_pipeline();

// A dispatch whose approaches outnumber its capacity: the true count.
struct ScreenOverflow {
    std::uint32_t count = 0;
};
using ScreenDispatch = std::variant<std::vector<GpuCloseApproach>, ScreenOverflow>;

// One all-pairs dispatch over tile pairs [first, first + count) (count <= 65535) with
// room for `capacity` records; `knots` (n_knots x n_sats x 6 f32, knot-major) and
// `radius_bounds` (2 f32 per satellite) are the screening's shared input buffers.
[[nodiscard]] GpuResult<ScreenDispatch> conjunction_screen_gpu(const GpuContext& context,
                                                               const ScreeningRecord& record, const Buffer& knots,
                                                               const Buffer& radius_bounds, std::uint32_t capacity,
                                                               std::uint32_t first_tile_pair,
                                                               std::uint32_t tile_pair_count);

// Result capacities in records: the first dispatch's, and the most one buffer may
// hold (the device's storage binding limit / 16).
struct ScreenCapacity {
    std::uint32_t initial = 0;
    std::uint32_t limit = 0;
};
[[nodiscard]] ScreenCapacity all_pairs_capacity(const GpuContext& context);
[[nodiscard]] ScreenCapacity vs_one_capacity(const GpuContext& context);

// Why a screening gave no result: a device fault (a failed submission or read-back),
// or work the kernels cannot take whole (inputs over the device limits, fewer than two
// knots, one tile pair with more approaches than a buffer may hold), which the caller
// screens on the CPU instead.
struct ScreenFailure {
    GpuError error;
    bool device_fault = false;
    [[nodiscard]] const std::string& message() const noexcept { return error.text; }
};
template <typename T>
using ScreenResult = std::expected<T, ScreenFailure>;

// Every approach of every pair: ranges that overflow are screened again with twice
// the room up to the limit, then split in halves. `knots` holds n_knots x n_sats x 6 f32 knot-major,
// `radius_bounds` (r_min, r_max) per satellite, (0, FLT_MAX) when unknown.
[[nodiscard]] ScreenResult<std::vector<GpuCloseApproach>> screen_all_pairs_gpu(
    const GpuContext& context, const ScreeningRecord& record, std::span<const float> knots,
    std::span<const float> radius_bounds, std::optional<ScreenCapacity> capacity = std::nullopt);

struct VsOneInput {
    std::span<const float> member_knots;          // n_knots x n_sats x 6, knot-major
    std::span<const float> external_knots;        // n_knots x 6
    std::span<const float> member_radius_bounds;  // (r_min, r_max) per member [km]
    float external_min_r = 0.0F;
    float external_max_r = 0.0F;
    ScreeningRecord record;  // n_sats counts the members
};

// Every approach of the external satellite with each member (sat_j = 0), with the
// same capacity rule as the all-pairs screen.
[[nodiscard]] ScreenResult<std::vector<GpuCloseApproach>> conjunction_screen_vs_one_gpu(
    const GpuContext& context, const VsOneInput& input, std::optional<ScreenCapacity> capacity = std::nullopt);

}  // namespace tarvelo::gpu
