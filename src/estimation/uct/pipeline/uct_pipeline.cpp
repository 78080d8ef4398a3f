#include "estimation/uct/pipeline/uct_candidate_generator.hpp"

namespace tarvelo::estimation {

// The stages follow; until then only the empty batch is answered, with an empty report.
UCTCandidateReport UCTCandidateGenerator::generate(const std::vector<bodies::Observation>& observations) const {
    (void)observations;
    return {};
}

}  // namespace tarvelo::estimation
