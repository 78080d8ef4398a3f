#pragma once
// One observation against every satellite of a constellation: the associations that pass the
// association tiers, strongest first.
#include <expected>
#include <string>
#include <vector>

#include "bodies/constellation/constellation.hpp"
#include "bodies/sensor/observation.hpp"
#include "bodies/sensor/observation_association.hpp"

namespace tarvelo::estimation {

// Members are predicted read-only on the worker pool. A member that cannot be propagated is
// skipped (logged); a residual failure or a rejected grade yields nothing; only a failed TEME
// conversion of the observation fails the call. Sorted by ascending score, stably (members in
// ascending key order first, so that equal scores keep that order).
[[nodiscard]] std::expected<std::vector<bodies::ObservationAssociation>, std::string> get_associations(
    const bodies::Observation& observation, const bodies::Constellation& constellation);

}  // namespace tarvelo::estimation
