#pragma once
// The fallback of AR-respawn expansion: when the gate adds nothing, the leftover observations the
// candidate does not hold are formed into tracklets, each gets a fresh admissible-region cloud,
// and the tracklets whose cloud the grouping scorer finds compatible with a one-hypothesis cloud
// at the candidate's state are folded in by one refit before a second gated pass.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "estimation/uct/expansion/candidate_expansion.hpp"
#include "estimation/uct/expansion/expansion_settings.hpp"
#include "estimation/uct/hypothesis_cloud.hpp"

namespace tarvelo::estimation {

// The one-hypothesis cloud at `state` with diagonal position and velocity variances, inertial in
// the state's frame; nothing when that frame has no inertial covariance type.
[[nodiscard]] std::optional<HypothesisCloud> candidate_cloud(const elements::CartesianState& state,
                                                             double position_sigma, double velocity_sigma);

// The scorer that judges a tracklet against a candidate: the measurement-space scorers need two
// tracklets of one sensor, so they give way to particle Mahalanobis (gate 16, or the combined
// scorer's own gate); every other scorer is used as configured.
[[nodiscard]] UCTPairScoring respawn_pair_scoring(const UCTPairScoring& configured);

// Steps of the fallback after a first pass that gained nothing: the copies of the observations of
// the orphan tracklets (pool observations outside `held`, formed and fitted) that the scorer finds
// compatible with the candidate's cloud, tracklet by tracklet in formation order. Nothing when
// there is no orphan, no fitted tracklet, no Cartesian state or no cloud: then no second pass.
[[nodiscard]] std::optional<std::vector<bodies::Observation>> compatible_orphan_observations(
    const bodies::Satellite& satellite, std::span<const std::string> held, std::span<const bodies::Observation> pool,
    const ExpansionARRespawn& method, const ExpansionSettings& settings);

// (candidate, iterations): the first gated pass alone when it gains or when the fallback has
// nothing to judge; otherwise both passes plus one for the fallback.
template <ExpandableCandidate C>
[[nodiscard]] std::pair<C, std::uint64_t> respawn_candidate(const C& candidate,
                                                            std::span<const bodies::Observation> pool,
                                                            const ObservationIndex& index,
                                                            const ExpansionARRespawn& method,
                                                            const ExpansionSettings& settings) {
    auto [first, c1] = expand_candidate(candidate, pool, index, settings.max_iterations, method.gate_chi2);
    if (first.associated_observation_ids.size() > candidate.associated_observation_ids.size()) return {first, c1};
    const auto refit_list =
        compatible_orphan_observations(first.satellite, first.associated_observation_ids, pool, method, settings);
    if (!refit_list) return {first, c1};
    C base = first;
    if (!refit_list->empty())
        if (auto refit = refit_candidate(first, *refit_list, index)) base = std::move(*refit);
    auto [final_candidate, c2] = expand_candidate(std::move(base), pool, index, settings.max_iterations, method.gate_chi2);
    return {std::move(final_candidate), c1 + c2 + 1};
}

}  // namespace tarvelo::estimation
