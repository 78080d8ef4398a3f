#pragma once
// Scoring of given tracklet pairs, serially or in contiguous chunks on the worker pool (results
// concatenated in chunk order, so never dependent on the worker count; a cancelled long call stops
// the scoring at its next pair), and the densification that scores, inside small connected groups,
// the pairs a sky scope kept apart.
#include <cstddef>
#include <utility>
#include <vector>

#include "estimation/tracklets/tracklet.hpp"
#include "estimation/uct/grouping/group_pairs.hpp"
#include "estimation/uct/grouping/grouping_evidence.hpp"
#include "estimation/uct/grouping/scored_pairs.hpp"
#include "estimation/uct/grouping/uct_candidate_grouping_config.hpp"

namespace tarvelo::estimation {

// The pairs (first, second) in the given order.
[[nodiscard]] ScoredPairs score_pair_list(const std::vector<std::pair<std::size_t, std::size_t>>& pairs,
                                          const std::vector<Tracklet>& tracklets, const GroupingEvidence& evidence,
                                          const UCTCandidateGroupingConfig& config);

// The within-group pairs in their flat order (group_pairs.hpp), never materialised as a list.
[[nodiscard]] ScoredPairs score_group_pairs(const IndexGroups& groups, const std::vector<Tracklet>& tracklets,
                                            const GroupingEvidence& evidence,
                                            const UCTCandidateGroupingConfig& config);

// The pairs numbered [start, end) of the flat order.
[[nodiscard]] ScoredPairs score_group_pair_chunk(const IndexGroups& groups, const std::vector<Tracklet>& tracklets,
                                                 const GroupingEvidence& evidence,
                                                 const UCTCandidateGroupingConfig& config, std::uint64_t start,
                                                 std::uint64_t end);

// Every pair of `indices` (usable tracklets, in time order) that the configured scope makes
// eligible, scored once; the pairs the scope excludes count as cannot-judge. The MeasurementSpace
// scorer only ever sees same-sensor pairs.
[[nodiscard]] ScoredPairs score_candidate_pairs(const GroupingEvidence& evidence, const std::vector<Tracklet>& tracklets,
                                                const UCTCandidateGroupingConfig& config,
                                                const std::vector<std::size_t>& indices);

// The root of x in a disjoint-set forest, compressing the path walked; an index outside the
// forest breaks the callers' invariant and throws std::logic_error.
[[nodiscard]] std::size_t find_root(std::vector<std::size_t>& parent, std::size_t x);

// Under a sky scope: inside every connected component of 2 to 512 tracklets of the compatible
// graph, scores the pairs the scope did not admit, takes them out of cannot_judge and re-orders
// the whole list by time rank.
void densify_components(ScoredPairs& scored, const std::vector<Tracklet>& tracklets,
                        const GroupingEvidence& evidence, const TimeOrderedIndex& index,
                        const UCTCandidateGroupingConfig& config);

}  // namespace tarvelo::estimation
