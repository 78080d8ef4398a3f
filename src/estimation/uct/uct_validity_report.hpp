#pragma once
// The grading of an uncorrelated-track candidate against the catalogue: its observation
// evidence, the members it came close to (possible cross-tags and origins) and the verdicts.
#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include "bodies/constellation/constellation.hpp"
#include "bodies/satellite/close_approach.hpp"
#include "bodies/satellite/pair_events.hpp"
#include "bodies/sensor/observation_association.hpp"
#include "estimation/uct/uct_observability.hpp"
#include "estimation/uct/uct_validity.hpp"

namespace tarvelo::estimation {

struct UCTValidityReport {
    std::string satellite_id;
    std::vector<bodies::ObservationAssociation> associations;
    std::vector<bodies::ProximityEvent> possible_cross_tags;
    std::vector<bodies::CloseApproach> possible_origins;
    UCTObservability observability = UCTObservability::Unavailable;
    UCTValidity validity = UCTValidity::Inconclusive;

    [[nodiscard]] std::size_t size() const {
        return associations.size() + possible_cross_tags.size() + possible_origins.size();
    }
};

// LikelyReal when at least five associations carry a closure whose RMS is within 5 km over at
// least 15 minutes; else PossibleCrossTag with a proximity event, PossibleManeuver with a close
// approach, Inconclusive otherwise. Fails with the epoch subtraction's text when the span
// crosses time systems that cannot be converted.
[[nodiscard]] std::expected<UCTValidity, std::string> uct_validity_verdict(
    const std::vector<bodies::ObservationAssociation>& associations, std::size_t cross_tags, std::size_t origins);

// Screens `prepared` (the candidate's copy cached over [start, end]) against every member for
// proximity events and close approaches within `distance` km and grades it; only the
// candidate's id is read from `candidate`. `prepared` is screened as no catalogued object (its
// catalogue number is set to 0), so a member with its number is screened too. Fails with a
// screen's error text.
[[nodiscard]] std::expected<UCTValidityReport, std::string> evaluate_uct_validity(
    const bodies::Constellation& constellation, const bodies::Satellite& candidate, bodies::Satellite& prepared,
    const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end, double distance,
    std::vector<bodies::ObservationAssociation> associations, UCTObservability observability);

}  // namespace tarvelo::estimation
