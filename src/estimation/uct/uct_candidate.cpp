#include "estimation/uct/uct_candidate.hpp"

#include "estimation/uct/expansion/candidate_expansion.hpp"

namespace tarvelo::estimation {

// The expansion stage rewrites candidates through this concept; a field renamed here must fail
// the build, not silently leave candidates unexpanded.
static_assert(ExpandableCandidate<UCTCandidate>);

}  // namespace tarvelo::estimation
