#pragma once
// Observation collections against satellites: the field-of-view test, the best association of
// one satellite, the report of a collection against a constellation, and the reports of many
// collections against a constellation's cached ephemerides (the CPU route).
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "bodies/constellation/constellation.hpp"
#include "bodies/sensor/observation_collection.hpp"

namespace tarvelo::estimation {

// Whether the satellite, predicted read-only at the collection epoch in TEME, is in view;
// false when it cannot be predicted.
[[nodiscard]] bool collection_visibility(const bodies::ObservationCollection& collection,
                                         const bodies::Satellite& satellite);

// The satellite's strongest gate-passing association with one of the observations (the
// earliest on equal scores), nothing when out of view or none passes; fails with the
// propagation error's text or the first TEME conversion error in observation order.
[[nodiscard]] std::expected<std::optional<bodies::ObservationAssociation>, std::string> collection_association(
    const bodies::ObservationCollection& collection, const bodies::Satellite& satellite);

// The collection against every member in view (members that cannot be predicted are skipped
// and logged); an observation tagged with a member's id is associated with that member first.
[[nodiscard]] std::expected<bodies::CollectionAssociationReport, std::string> collection_association_report(
    const bodies::ObservationCollection& collection, const bodies::Constellation& constellation);

// One report per collection, in collection order: collections grouped by epoch, each group
// associated against one table of the cached states of the members under `keys` (every member
// without them) at its epoch (no propagation). A member without a cached state at an epoch
// fails every collection of that epoch; the first failing collection's text is returned.
[[nodiscard]] std::expected<std::vector<bodies::CollectionAssociationReport>, std::string>
cached_association_reports(const bodies::Constellation& constellation, const std::vector<std::string>& keys,
                           const std::vector<bodies::ObservationCollection>& collections);
[[nodiscard]] std::expected<std::vector<bodies::CollectionAssociationReport>, std::string>
cached_association_reports(const bodies::Constellation& constellation,
                           const std::vector<bodies::ObservationCollection>& collections);

}  // namespace tarvelo::estimation
