#pragma once
// After every candidate has been expanded on its own against the whole leftover pool, one
// observation may sit in several candidates: each shared one goes to at most one of them,
// judged against the fits from before expansion.
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "estimation/uct/expansion/candidate_expansion.hpp"
#include "estimation/uct/expansion/expansion_claims.hpp"
#include "parallel/long_call.hpp"

namespace tarvelo::estimation {

using ExpansionClaims = std::map<std::string, std::vector<ExpansionClaim>>;  // by observation id

// Candidate i's claim on every pool observation among `held` (once per id, pool order), each
// with its statistic against a copy of the pre-expansion fit `before`.
void collect_expansion_claims(std::size_t i, std::span<const std::string> held, const bodies::Satellite& before,
                              std::span<const bodies::Observation> pool, ExpansionClaims& claims);

// Per candidate, the ids it gives up: every claim but the winner's, unless the claimant held
// the id before expansion (`held_before`, one set per candidate).
[[nodiscard]] std::vector<std::unordered_set<std::string>> expansion_losses(
    const ExpansionClaims& claims, const std::vector<std::unordered_set<std::string>>& held_before);

// Rewrites `expanded` in place (parallel to `snapshot`, the candidates before expansion). Only
// pool observations are judged; a claimant that held an observation before expansion always
// keeps it. A candidate that loses something is refitted from its snapshot fit on what it keeps,
// or reverts to its snapshot when that is all it keeps, an id is not in `index`, or the refit
// does not converge: it never keeps a loss without a converged fit.
template <ExpandableCandidate C>
void reconcile_expansion_claims(std::vector<C>& expanded, const std::vector<C>& snapshot,
                                std::span<const bodies::Observation> pool, const ObservationIndex& index) {
    ExpansionClaims claims;
    std::vector<std::unordered_set<std::string>> held_before;
    for (std::size_t i = 0; i < expanded.size(); ++i) {
        collect_expansion_claims(i, expanded[i].associated_observation_ids, snapshot[i].satellite, pool, claims);
        held_before.emplace_back(snapshot[i].associated_observation_ids.begin(),
                                 snapshot[i].associated_observation_ids.end());
    }
    const auto lost = expansion_losses(claims, held_before);
    for (std::size_t i = 0; i < expanded.size(); ++i) {
        if (lost[i].empty()) continue;
        parallel::checkpoint();
        const C& before = snapshot[i];
        std::vector<std::string> kept = expanded[i].associated_observation_ids;
        std::erase_if(kept, [&](const std::string& id) { return lost[i].contains(id); });
        std::optional<CandidateFit> fit;
        if (kept != before.associated_observation_ids) {
            const FitList list = collect_fit_list(kept, {}, index);
            if (list.observations.size() == kept.size()) fit = refit_orbit(before.satellite, list.observations);
        }
        if (!fit) {
            expanded[i] = before;
            continue;
        }
        const std::unordered_set<std::string> kept_set(kept.begin(), kept.end());
        std::vector<std::string> excluded = before.excluded_observation_ids;
        std::erase_if(excluded, [&](const std::string& id) { return kept_set.contains(id); });
        expanded[i].satellite = std::move(fit->satellite);
        expanded[i].associated_observation_ids = std::move(kept);
        expanded[i].excluded_observation_ids = std::move(excluded);
        expanded[i].post_fit_chi_squared = fit->post_fit_chi_squared;
    }
}

}  // namespace tarvelo::estimation
