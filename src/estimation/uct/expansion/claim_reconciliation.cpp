/*
 * Gathers every candidate's claims on pool observations it holds after expansion. Each claim
 * carries the gate statistic against the fit from before expansion. Every claimant except the
 * winner of an id then gives that id up, unless it held the id before expansion.
 */
#include "estimation/uct/expansion/claim_reconciliation.hpp"

#include "bodies/sensor/observation_association.hpp"

namespace tarvelo::estimation {

void collect_expansion_claims(std::size_t i, std::span<const std::string> held, const bodies::Satellite& before,
                              std::span<const bodies::Observation> pool, ExpansionClaims& claims) {
    const std::unordered_set<std::string> ids(held.begin(), held.end());
    // A candidate holding nothing makes no claims.
    if (ids.empty()) return;
    bodies::Satellite fit = before;
    std::unordered_set<std::string> claimed;
    for (const auto& o : pool) {
        // Only pool observations are claimed, and a repeated id in the pool counts once.
        if (!ids.contains(o.id) || !claimed.insert(o.id).second) continue;
        // A claim starts without a statistic and is recorded even when prediction or association
        // fails, so such a claimant can still hold the id back from others.
        ExpansionClaim claim{i, std::nullopt};
        // A failed prediction or association weakens the claim instead of dropping it.
        const auto state = fit.get_state_at_epoch(o.epoch(), frames::ReferenceFrame::TEME);
        if (state) {
            const auto association = bodies::associate_observation(o, before.id, *state);
            if (association && *association)
                claim.statistic = expansion_gate_statistic(o, (*association)->association.residual);
        }
        claims[o.id].push_back(claim);
    }
}

std::vector<std::unordered_set<std::string>> expansion_losses(
    const ExpansionClaims& claims, const std::vector<std::unordered_set<std::string>>& held_before) {
    std::vector<std::unordered_set<std::string>> lost(held_before.size());
    for (const auto& [id, group] : claims) {
        // When nobody wins, the winner is empty and every claimant loses the id, except those that
        // held it before expansion.
        const auto winner = expansion_claim_winner(group);
        for (const auto& claim : group)
            if (winner != claim.candidate && !held_before[claim.candidate].contains(id)) lost[claim.candidate].insert(id);
    }
    return lost;
}

}  // namespace tarvelo::estimation
