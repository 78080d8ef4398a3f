#pragma once
// The batch refit that expansion and claim reconciliation share: ten Gauss-Newton iterations
// from the candidate's current fit, osculating output, accepted only when converged.
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "bodies/satellite/satellite.hpp"
#include "bodies/sensor/observation.hpp"

namespace tarvelo::estimation {

// Observation id -> the first observation of that id among those that passed the pre-filter.
// Points into the caller's list, which must outlive it; used for lookups only.
using ObservationIndex = std::unordered_map<std::string, const bodies::Observation*>;

[[nodiscard]] ObservationIndex index_observations(std::span<const bodies::Observation> observations);

struct CandidateFit {
    bodies::Satellite satellite;
    double post_fit_chi_squared = 0.0;  // weighted RMS squared; 0 when the solver reports none
};

// Nothing when the solve fails or stops for any reason other than convergence.
[[nodiscard]] std::optional<CandidateFit> refit_orbit(const bodies::Satellite& a_priori,
                                                      std::vector<bodies::Observation> observations);

}  // namespace tarvelo::estimation
