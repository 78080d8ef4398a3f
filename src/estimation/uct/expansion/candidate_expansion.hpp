#pragma once
// The gate-and-refit loop of one candidate: propagate its fit to the leftover observations it
// does not hold, take those that pass the chi-squared gate, refit, and repeat up to a cap.
//
// The stage reads and rewrites only a candidate's fit (satellite, associated and excluded ids,
// post-fit chi-squared) and copies everything else along, so it is written over any record that
// carries those fields.
#include <algorithm>
#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "estimation/uct/expansion/candidate_refit.hpp"
#include "estimation/uct/expansion/expansion_gate.hpp"
#include "parallel/long_call.hpp"

namespace tarvelo::estimation {

template <typename C>
concept ExpandableCandidate = std::copyable<C> && requires(C c) {
    { c.satellite } -> std::convertible_to<bodies::Satellite>;
    { c.associated_observation_ids } -> std::convertible_to<std::vector<std::string>>;
    { c.excluded_observation_ids } -> std::convertible_to<std::vector<std::string>>;
    { c.post_fit_chi_squared } -> std::convertible_to<double>;
};

// The observations a refit uses: the held ids resolved through `index` (missing ids left out,
// each id once), then the new observations whose id is not among them.
struct FitList {
    std::vector<bodies::Observation> observations;
    std::unordered_set<std::string> ids;
};
[[nodiscard]] FitList collect_fit_list(std::span<const std::string> held,
                                       std::span<const bodies::Observation> new_observations,
                                       const ObservationIndex& index);

// The predicted TEME states of `pending` (parallel to it) from a copy of `satellite`, propagated
// in epoch order over a cached numerical ephemeris of the window; a failed propagation leaves
// its slot empty.
[[nodiscard]] std::vector<std::optional<elements::CartesianState>> predict_pending(
    const bodies::Satellite& satellite, std::span<const bodies::Observation> pending);

// `passing` without the detections a candidate cannot take: one object is seen once by a
// sensor at an instant, so none where the candidate (its `held` ids, resolved through `index`)
// already holds one of that sensor, none where two passing ones of it are two objects'
// (two_objects_at_once), and of passing ones that repeat each other only the first.
void drop_second_sightings(std::vector<bodies::Observation>& passing, std::span<const std::string> held,
                           const ObservationIndex& index);

// The candidate refitted on its own observations plus the new ones; the excluded ids it
// re-admits leave its excluded list, every other field is carried over. Nothing when the fit
// list is empty or the refit does not converge.
template <ExpandableCandidate C>
[[nodiscard]] std::optional<C> refit_candidate(const C& candidate, std::span<const bodies::Observation> new_observations,
                                               const ObservationIndex& index) {
    FitList list = collect_fit_list(candidate.associated_observation_ids, new_observations, index);
    if (list.observations.empty()) return std::nullopt;
    std::vector<std::string> ids;
    ids.reserve(list.observations.size());
    for (const auto& o : list.observations) ids.push_back(o.id);
    auto fit = refit_orbit(candidate.satellite, std::move(list.observations));
    if (!fit) return std::nullopt;
    C result = candidate;
    result.satellite = std::move(fit->satellite);
    result.associated_observation_ids = std::move(ids);
    std::erase_if(result.excluded_observation_ids, [&](const std::string& id) { return list.ids.contains(id); });
    result.post_fit_chi_squared = fit->post_fit_chi_squared;
    return result;
}

// The expanded candidate and the number of iterations entered: 1 for an empty pool or a
// candidate that gains nothing, the cap (max_iterations, at least 1) when every pass gains.
template <ExpandableCandidate C>
[[nodiscard]] std::pair<C, std::uint64_t> expand_candidate(C candidate, std::span<const bodies::Observation> pool,
                                                           const ObservationIndex& index, std::uint64_t max_iterations,
                                                           double gate_chi2) {
    const std::uint64_t cap = std::max<std::uint64_t>(max_iterations, 1);
    if (pool.empty()) return {std::move(candidate), 1};
    std::unordered_set<std::string> held(candidate.associated_observation_ids.begin(),
                                         candidate.associated_observation_ids.end());
    std::uint64_t count = 0;
    while (true) {
        parallel::checkpoint();
        ++count;
        std::vector<bodies::Observation> pending;
        for (const auto& o : pool)
            if (!held.contains(o.id)) pending.push_back(o);
        if (pending.empty()) break;
        const auto predicted = predict_pending(candidate.satellite, pending);
        auto passing = gate_pending_observations(pending, predicted, candidate.satellite.id, gate_chi2);
        drop_second_sightings(passing, candidate.associated_observation_ids, index);
        if (passing.empty()) break;
        auto refit = refit_candidate(candidate, passing, index);
        if (!refit) break;
        candidate = std::move(*refit);
        for (const auto& o : passing) held.insert(o.id);
        if (count == cap) break;
    }
    return {std::move(candidate), count};
}

}  // namespace tarvelo::estimation
