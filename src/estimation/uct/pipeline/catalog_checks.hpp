#pragma once
// The UCT pipeline against an a-priori catalogue: before formation, the observations that a
// catalogued satellite already explains are claimed and taken out; after expansion, every
// candidate is graded against the catalogue and, where its verdict names one, given the
// catalogued object it recovers. Neither side fails: whatever cannot be judged claims or
// records nothing.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bodies/constellation/constellation.hpp"
#include "bodies/sensor/observation.hpp"
#include "bodies/sensor/observation_association.hpp"
#include "bodies/sensor/observation_collection.hpp"
#include "estimation/uct/uct_candidate.hpp"
#include "estimation/uct/uct_validity_report.hpp"

namespace tarvelo::estimation {

// (observation id, satellite id).
using CatalogClaim = std::pair<std::string, std::string>;

// Whether an association explains its observation to the observation's own precision, so that the
// observation is no longer free to form a new object. A catalogue of thousands of members leaves
// some member within the Medium or Low tiers (tens to hundreds of km) of almost every sighting:
// those grades prove nothing. A sighting with angles from a sensor that states its angular noise
// must lie within CATALOG_CLAIM_SIGMAS of that noise in angle (a tier in km is far too loose at
// short range); without a stated noise the cross-line-of-sight closure at the predicted range must
// match at the High tier. A range residual must be within the High tier; without a position
// channel the whole grade must be High.
inline constexpr double CATALOG_CLAIM_SIGMAS = 5.0;
[[nodiscard]] bool explains_to_precision(const bodies::Observation& observation,
                                         const bodies::ScoredAssociation& association);

// The claims of one collection (one frame of one sensor), in its observation order. Every member
// is predicted read-only at the collection epoch (members that cannot be are left out). Each member
// claims at most one observation of the collection: the precise matches are taken best first (the
// smallest angular residual when the observation has angles, else the graded magnitude; ties by
// observation order, then member id order), skipping an observation already claimed or a member
// already claiming.
[[nodiscard]] std::vector<CatalogClaim> catalog_prefilter_collection(const bodies::ObservationCollection& collection,
                                                                     const bodies::Constellation& catalogue);

struct CatalogPrefilter {
    std::vector<CatalogClaim> claimed;             // input order
    std::vector<bodies::Observation> unclaimed;    // input order: what goes on to formation
};

// The observations grouped into collections, each collection's claims taken on the worker pool
// (only when there are collections and members), merged by observation id with a later
// collection's claim replacing an earlier one, and the observations split by that map.
[[nodiscard]] CatalogPrefilter catalog_prefilter(const std::vector<bodies::Observation>& observations,
                                                 const bodies::Constellation& catalogue);

struct PostcheckCollections {
    std::vector<bodies::ObservationCollection> all;     // of every observation that passed the pre-filter
    std::vector<bodies::ObservationCollection> orphan;  // of those that no candidate owns
};

// Both lists grouped as the pre-filter groups (one collection per epoch and sensor, ascending).
[[nodiscard]] PostcheckCollections catalog_postcheck_collections(const std::vector<bodies::Observation>& passed,
                                                                 const std::vector<UCTCandidate>& candidates);

// The catalogued object a validity report names, by its verdict: LikelyReal, the satellite of the
// first association of best confidence; PossibleCrossTag, the member of the first cross-tag;
// PossibleManeuver, the member of the first possible origin; none otherwise. The screens put the
// candidate itself beside the member in every event and its associations are its own: an id equal
// to the report's own satellite id is never named, the event's other side is.
[[nodiscard]] std::optional<std::string> recovered_satellite_id(const UCTValidityReport& report);

// Replaces the candidate's validity report and recovered id by its grading against the catalogue;
// both become none when the grading fails.
void catalog_postcheck_candidate(UCTCandidate& candidate, const bodies::Constellation& catalogue,
                                 const std::vector<bodies::ObservationCollection>& all_collections,
                                 const std::vector<bodies::ObservationCollection>& orphan_collections);

}  // namespace tarvelo::estimation
