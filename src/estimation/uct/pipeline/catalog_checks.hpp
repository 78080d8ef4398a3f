#pragma once
// The UCT pipeline against an a-priori catalogue: before formation, the observations that a
// catalogued satellite already explains are claimed and taken out; after expansion, every
// candidate is graded against the catalogue and, where its verdict names one, given the
// catalogued object it recovers. Neither side fails: whatever cannot be judged claims or
// records nothing.
#include <string>
#include <utility>
#include <vector>

#include "bodies/constellation/constellation.hpp"
#include "bodies/sensor/observation.hpp"
#include "bodies/sensor/observation_collection.hpp"

namespace tarvelo::estimation {

// (observation id, satellite id).
using CatalogClaim = std::pair<std::string, std::string>;

// The claims of one collection, in its observation order. Every member is predicted read-only at
// the collection epoch (members that cannot be are left out); an observation is claimed by the
// member of best confidence, and among equally confident members by the one whose graded
// residual is the LARGEST (the last after a stable sort by magnitude, members in id order).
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

}  // namespace tarvelo::estimation
