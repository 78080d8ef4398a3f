#pragma once
// The SplitMix64 generator, the one random stream of every seeded draw (Monte Carlo collision
// probability, simulated observations, filters, resampling, burn dispersions): a stream depends
// on its seed alone, so a run reproduces on any number of workers.
//
// References:
//   Steele, G. L., Lea, D., Flood, C. H., 2014, "Fast splittable pseudorandom number
//   generators", OOPSLA 2014, 453-472.
#include <cstdint>

namespace tarvelo::math {

struct SplitMix64 {
    static constexpr std::uint64_t gamma = 0x9e3779b97f4a7c15ULL;

    std::uint64_t state;

    [[nodiscard]] static constexpr std::uint64_t mix(std::uint64_t z) {
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    constexpr std::uint64_t next() { return mix(state += gamma); }
    // In [0, 1), 53 random bits.
    constexpr double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    // A standard normal deviate by Box-Muller, cosine branch only: every deviate takes a whole
    // pair of uniforms, drawn again while the first is <= 1e-300 so that none is infinite.
    double normal();
};

}  // namespace tarvelo::math
