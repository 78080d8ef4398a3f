#pragma once
// One object the UCT pipeline produced: its fitted orbit, the observation ids that explain it and
// those its estimator excluded, and how the catalogue post-check graded it.
#include <optional>
#include <string>
#include <vector>

#include "bodies/satellite/satellite.hpp"
#include "estimation/uct/uct_validity_report.hpp"

namespace tarvelo::estimation {

struct UCTCandidate {
    bodies::Satellite satellite;  // the last refinement or expansion refit
    std::vector<std::string> associated_observation_ids;
    std::vector<std::string> excluded_observation_ids;  // disjoint from the associated ids
    double post_fit_chi_squared = 0.0;                  // over the kept observations; 0 when none
    std::optional<std::string> recovered_satellite_id;  // the catalogued object the post-check matched
    std::optional<UCTValidityReport> validity_report;   // none when the post-check did not run or failed
};

}  // namespace tarvelo::estimation
