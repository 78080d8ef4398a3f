#pragma once
// The samples of the Monte Carlo collision probability. Samples are cut into chunks of
// 65536, each with its own SplitMix64 stream fixed by the chunk's index, so the hit count
// depends on the seed alone and never on how the pool spreads the chunks.
#include <cstdint>
#include <vector>

#include <Eigen/Core>

#include "math/split_mix64.hpp"

namespace tarvelo::events {

inline constexpr std::uint64_t mc_chunk_samples = 65'536;

using math::SplitMix64;

struct McSampleChunk {
    std::uint64_t stream_seed;
    std::uint64_t samples;
};

// The samples are cut into ceil(samples / 65536) chunks, the last holding the remainder.
[[nodiscard]] constexpr std::uint64_t mc_chunk_count(std::uint64_t samples) {
    return samples / mc_chunk_samples + (samples % mc_chunk_samples != 0 ? 1 : 0);
}

// Chunk k, seeded by the (k + 1)-th output of a SplitMix64 stream started at `seed`.
[[nodiscard]] constexpr McSampleChunk mc_chunk(std::uint64_t samples, std::uint64_t seed, std::uint64_t k) {
    const std::uint64_t first = k * mc_chunk_samples;
    return {SplitMix64::mix(seed + (k + 1) * SplitMix64::gamma),
            samples - first < mc_chunk_samples ? samples - first : mc_chunk_samples};
}

struct LinearRelativeEnvironment {
    Eigen::Vector3d mean;      // relative position [km]
    Eigen::Matrix3d factor;    // lower Cholesky factor of the combined position covariance
    Eigen::Vector3d velocity;  // relative velocity [km/s]
    double radius_squared;     // km²
};

struct TwoBodyEnvironment {
    Eigen::Matrix<double, 6, 1> mean_a, mean_b;  // km, km/s
    Eigen::Matrix<double, 6, 6> factor_a, factor_b;
    double half_window;  // s
    double radius_squared;
};

// A TwoBody chunk's hits, and its misses whose nearest approach in the window lies on the
// window's edge: their closest approach is outside it, so a wider window might score them.
struct McChunkCounts {
    std::uint64_t hits = 0;
    std::uint64_t on_edge = 0;
};

// Counts of each chunk, in chunk order, computed on the pool.
[[nodiscard]] std::vector<std::uint64_t> monte_carlo_linear_relative_hits(const LinearRelativeEnvironment& env,
                                                                          const std::vector<McSampleChunk>& chunks);
[[nodiscard]] std::vector<McChunkCounts> monte_carlo_two_body_hits(const TwoBodyEnvironment& env,
                                                                   const std::vector<McSampleChunk>& chunks);

}  // namespace tarvelo::events
