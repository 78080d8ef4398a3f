/*
 * Warms the candidates' numerical ephemerides before expansion: only with two or more satellites
 * and an epoch-unsorted pool of two or more observations does each satellite get one ephemeris
 * covering the pool's earliest to latest epoch.
 */
#include "estimation/uct/expansion/expansion_stage.hpp"

#include <algorithm>

#include "bodies/satellite/numerical_cache.hpp"
#include "parallel/long_call.hpp"

namespace tarvelo::estimation {

void warm_candidate_ephemerides(std::span<bodies::Satellite* const> satellites,
                                std::span<const bodies::Observation> pool) {
    if (pool.size() < 2 || satellites.size() < 2) return;
    const auto epoch = [](const bodies::Observation& o) { return o.epoch(); };
    if (std::ranges::is_sorted(pool, {}, epoch)) return;
    const auto [earliest, latest] = std::ranges::minmax(pool, {}, epoch);
    for (bodies::Satellite* s : satellites) {
        parallel::checkpoint();
        (void)bodies::ensure_numerical_ephemeris(*s, earliest.epoch(), latest.epoch());
    }
}

}  // namespace tarvelo::estimation
