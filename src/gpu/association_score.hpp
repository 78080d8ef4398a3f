#pragma once
// The scoring pass of observation association on the GPU: every (observation, satellite)
// pair of packed rows is graded in f64 against the association tiers, and only the pairs
// that pass leave the device. The result buffers grow and the pass repeats until every
// passing pair fits; none is dropped.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "gpu/compute.hpp"

namespace tarvelo::gpu {

inline constexpr std::size_t association_obs_stride = 24;
inline constexpr std::size_t association_collection_stride = 7;
inline constexpr std::size_t association_state_stride = 6;

// Channel bits of an observation's meta entry (z).
enum AssociationMask : std::uint32_t {
    mask_ra = 1U << 0,
    mask_dec = 1U << 1,
    mask_range = 1U << 2,
    mask_range_rate = 1U << 3,
    mask_ra_rate = 1U << 4,
    mask_dec_rate = 1U << 5,
    mask_signal = 1U << 6,
    mask_fdoa = 1U << 7,
    mask_tx_freq = 1U << 8,
    mask_observer_velocity = 1U << 9,
    mask_direction = 1U << 10,
    mask_secondary_velocity = 1U << 11,
    mask_tdoa = 1U << 12,
};

// Confidence codes as the kernel writes them.
inline constexpr std::uint32_t association_conf_low = 0;
inline constexpr std::uint32_t association_conf_medium = 1;
inline constexpr std::uint32_t association_conf_high = 2;

// The packed rows: meta (collection, position in collection, mask, epoch row) and 24 f64
// per observation, 7 f64 per collection, 6 f64 and a validity flag per grid cell (epoch row
// x n_sats + satellite), and the twelve tiers (range, range rate, angle rate, FDOA; high,
// medium, low each).
struct AssociationRows {
    std::span<const std::array<std::uint32_t, 4>> observation_meta;
    std::span<const double> observation_data;
    std::span<const double> collection_data;
    std::span<const double> state_data;
    std::span<const std::uint32_t> state_valid;
    std::array<double, 12> thresholds{};
    std::size_t n_sats = 0;
};

struct AssociationCandidate {
    std::uint32_t observation = 0;
    std::uint32_t satellite = 0;
    double score = 0.0;
    std::uint32_t confidence = association_conf_low;
};

// Built once per process; nullptr (logged once) without a context with f64 shaders, or
// when the pipeline cannot be built.
[[nodiscard]] const ComputePipeline* association_pipeline();

// The first result capacity: 256 slots per observation, at least 4096, at most one per pair.
[[nodiscard]] std::uint64_t association_initial_capacity(std::uint64_t n_observations, std::uint64_t total_pairs);

// The passing pairs in the device's write order (arbitrary). `initial_capacity` overrides
// the first capacity (clamped to [1, pairs]).
[[nodiscard]] GpuResult<std::vector<AssociationCandidate>> association_candidates_gpu(
    const GpuContext& context, const AssociationRows& rows,
    std::optional<std::uint64_t> initial_capacity = std::nullopt);

}  // namespace tarvelo::gpu
