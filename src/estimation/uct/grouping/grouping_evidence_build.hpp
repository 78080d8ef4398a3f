#pragma once
// The per-tracklet evidence of a pool, built once per tracklet and only where the configuration
// needs it, with the excluded set, the fit-epoch order of the usable tracklets and the orders that
// make every later stage independent of input order.
#include <compare>
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "estimation/tracklets/tracklet.hpp"
#include "estimation/uct/grouping/grouping_evidence.hpp"
#include "estimation/uct/grouping/scored_pairs.hpp"
#include "estimation/uct/grouping/uct_candidate_grouping_config.hpp"

namespace tarvelo::estimation {

using IdCounts = std::unordered_map<std::string, std::size_t>;

[[nodiscard]] IdCounts count_ids(const std::vector<Tracklet>& tracklets);

// Which optional columns a configuration needs.
struct EvidenceNeeds {
    bool motion_models = false;
    bool hypothesis_clouds = false;
    bool orbit_evidence = false;  // with clouds, for the orbit-hypothesis scorers
    bool pole_caps = false;
    bool noise_floors = false;

    [[nodiscard]] static EvidenceNeeds of(const UCTCandidateGroupingConfig& config);
};

// fits, when given, hold one entry per tracklet. Orbit evidence for an orbit-hypothesis scorer is
// built when forced or when at least three tracklets are usable. Fills evidence.excluded.
[[nodiscard]] GroupingEvidence build_grouping_evidence(const std::vector<Tracklet>& tracklets,
                                                       const UCTCandidateGroupingConfig& config,
                                                       const IdCounts& id_counts,
                                                       const std::vector<std::optional<TrackletFit>>* fits,
                                                       bool force_orbit_evidence);

[[nodiscard]] TrackletMotionSteps tracklet_motion_steps(const std::vector<bodies::Observation>& observations,
                                                        const TrackletFit& fit);

// The cap over the orbit-plane normals of the hypotheses with a velocity; nothing when none gives a
// normal or the normals cancel.
[[nodiscard]] std::optional<OrbitPoleCap> orbit_pole_cap(const HypothesisCloud& cloud);

// The key of pool index `index`, which must hold a fit.
[[nodiscard]] SkyBlockingKey pair_blocking_sky_key(const GroupingEvidence& evidence, std::size_t index);

// Fit epoch (days, nanoseconds, time system, as stored), then id bytes.
[[nodiscard]] std::strong_ordering compare_by_fit_epoch_then_id(const std::vector<Tracklet>& tracklets,
                                                                const GroupingEvidence& evidence, std::size_t a,
                                                                std::size_t b);

[[nodiscard]] TimeOrderedIndex build_time_ordered_index(const std::vector<Tracklet>& tracklets,
                                                        const GroupingEvidence& evidence);

// By first member's sensor id when by_sensor, then the ranks of the first and second members.
[[nodiscard]] bool pair_rank_less(const std::vector<Tracklet>& tracklets, const TimeOrderedIndex& index,
                                  bool by_sensor, const ScoredPair& p, const ScoredPair& q);

}  // namespace tarvelo::estimation
