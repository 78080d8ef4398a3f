#pragma once
// The expansion stage of the UCT pipeline: every refined candidate expanded on its own against
// the whole leftover pool by the configured strategy, then shared gains reconciled.
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "estimation/uct/expansion/ar_respawn.hpp"
#include "estimation/uct/expansion/claim_reconciliation.hpp"
#include "estimation/uct/expansion/expansion_settings.hpp"
#include "parallel/long_call.hpp"

namespace tarvelo::estimation {

// With several candidates and a pool out of epoch order, every candidate's propagation would
// jump back and forth: one numerical ephemeris over the whole pool window serves them all by
// interpolation instead. Failures are ignored.
void warm_candidate_ephemerides(std::span<bodies::Satellite* const> satellites,
                                std::span<const bodies::Observation> pool);

// One result per candidate in the same order, and the total iteration count. `pool` is the
// leftover pool (pre-filtered observations no candidate holds, in input order); `passed` every
// observation that passed the pre-filter, through which refits resolve ids. Nothing fails.
template <ExpandableCandidate C>
[[nodiscard]] std::pair<std::vector<C>, std::uint64_t> expand_candidates(std::vector<C> candidates,
                                                                         std::span<const bodies::Observation> pool,
                                                                         std::span<const bodies::Observation> passed,
                                                                         const ExpansionSettings& settings) {
    std::vector<bodies::Satellite*> satellites;
    for (auto& c : candidates) satellites.push_back(&c.satellite);
    warm_candidate_ephemerides(satellites, pool);
    std::vector<C> snapshot;
    if (candidates.size() >= 2) snapshot = candidates;
    const ObservationIndex index = index_observations(passed);

    std::vector<C> expanded;
    expanded.reserve(candidates.size());
    std::uint64_t total = 0;
    for (auto& candidate : candidates) {
        parallel::checkpoint(static_cast<double>(expanded.size()) / static_cast<double>(candidates.size()));
        auto [result, count] = std::visit(
            [&](const auto& method) -> std::pair<C, std::uint64_t> {
                if constexpr (std::is_same_v<std::decay_t<decltype(method)>, ExpansionARRespawn>)
                    return respawn_candidate(candidate, pool, index, method, settings);
                else
                    return expand_candidate(std::move(candidate), pool, index, settings.max_iterations,
                                            method.gate_chi2);
            },
            settings.method.variant);
        expanded.push_back(std::move(result));
        total += count;
    }
    if (!snapshot.empty()) reconcile_expansion_claims(expanded, snapshot, pool, index);
    return {std::move(expanded), total};
}

}  // namespace tarvelo::estimation
