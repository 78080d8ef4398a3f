#include "events/probability_of_collision/monte_carlo_sampling.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "elements/keplerian_type.hpp"
#include "math/golden_section.hpp"
#include "parallel/long_call.hpp"
#include "parallel/pool.hpp"
#include "propagation/two_body.hpp"

namespace tarvelo::events {
namespace {

// 1 for a hit, 0 for a miss.
std::uint64_t linear_hit(const LinearRelativeEnvironment& env, SplitMix64& rng) {
    const double z1 = rng.normal(), z2 = rng.normal(), z3 = rng.normal();
    const Eigen::Vector3d r = env.mean + env.factor * Eigen::Vector3d(z1, z2, z3);
    const double w2 = env.velocity.squaredNorm();
    double d2 = r.squaredNorm();
    // Without relative motion the encounter is the full distance.
    if (w2 >= 1e-18) {
        const double along = r.dot(env.velocity);
        d2 = std::max(d2 - along * along / w2, 0.0);
    }
    return d2 <= env.radius_squared ? 1 : 0;
}

using State6 = Eigen::Matrix<double, 6, 1>;

// Position t seconds after the sampled state; a failed two-body solve flies a straight line.
Eigen::Vector3d position_at(const State6& x, double t) {
    const std::array<double, 3> r{x[0], x[1], x[2]}, v{x[3], x[4], x[5]};
    if (const auto s = propagation::propagate_two_body(r, v, t, elements::EGM96_EARTH_MU, 50))
        return {s->position[0], s->position[1], s->position[2]};
    return x.head<3>() + t * x.tail<3>();
}

McChunkCounts two_body_sample(const TwoBodyEnvironment& env, SplitMix64& rng) {
    State6 za, zb;
    for (int i = 0; i < 6; ++i) za[i] = rng.normal();
    for (int i = 0; i < 6; ++i) zb[i] = rng.normal();
    const State6 a = env.mean_a + env.factor_a * za, b = env.mean_b + env.factor_b * zb;
    const auto f = [&](double t) { return (position_at(b, t) - position_at(a, t)).squaredNorm(); };

    constexpr int last = 32;
    const auto grid = [&](int j) { return j * (2.0 * env.half_window / last) - env.half_window; };
    double best = f(grid(0));
    int at = 0;
    for (int j = 1; j <= last; ++j) {
        const double d2 = f(grid(j));
        if (d2 < best || (std::isnan(best) && !std::isnan(d2))) best = d2, at = j;
    }
    if (best <= env.radius_squared) return {1, 0};

    // The nearest approach is the maximum of the negated squared distance.
    const auto probes = math::golden_section_max([&](double t) { return -f(t); }, grid(std::max(at - 1, 0)),
                                           grid(std::min(at + 1, last)), 30);
    // std::fmin yields to the non-NaN operand.
    const double refined = std::fmin(-probes.f1, -probes.f2);
    const bool hit = std::fmin(best, refined) <= env.radius_squared;
    // A miss whose distance still falls at the window's edge: nothing inside is nearer than the
    // edge epoch, so its closest approach lies outside the window.
    const bool on_edge = !hit && (at == 0 || at == last) && !(refined < best);
    return {hit ? 1u : 0u, on_edge ? 1u : 0u};
}

McChunkCounts& operator+=(McChunkCounts& total, const McChunkCounts& sample) {
    total.hits += sample.hits;
    total.on_edge += sample.on_edge;
    return total;
}

template <typename Count, typename Env, typename Sample>
std::vector<Count> chunk_counts(const Env& env, const std::vector<McSampleChunk>& chunks, Sample sample) {
    return parallel::parallel_map<Count>(chunks.size(), [&](std::size_t k) {
        SplitMix64 rng{chunks[k].stream_seed};
        Count counts{};
        for (std::uint64_t i = 0; i < chunks[k].samples; ++i) {
            if (i % 4096 == 0) parallel::checkpoint();  // a TwoBody chunk takes about a second
            counts += sample(env, rng);
        }
        return counts;
    });
}

}  // namespace

std::vector<std::uint64_t> monte_carlo_linear_relative_hits(const LinearRelativeEnvironment& env,
                                                            const std::vector<McSampleChunk>& chunks) {
    return chunk_counts<std::uint64_t>(env, chunks, linear_hit);
}

std::vector<McChunkCounts> monte_carlo_two_body_hits(const TwoBodyEnvironment& env,
                                                     const std::vector<McSampleChunk>& chunks) {
    return chunk_counts<McChunkCounts>(env, chunks, two_body_sample);
}

}  // namespace tarvelo::events
