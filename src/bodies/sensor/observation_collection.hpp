#pragma once
// The observations one sensor made at one epoch from one place (one optical frame, say), with
// the mean boresight and the field of view of their lines of sight: the unit of catalogue
// association, and the one-to-one report that association ends with.
#include <expected>
#include <map>
#include <string>
#include <vector>

#include "bodies/sensor/observation.hpp"
#include "bodies/sensor/observation_association.hpp"
#include "bodies/sensor/observation_error.hpp"
#include "elements/cartesian_state.hpp"
#include "elements/cartesian_vector.hpp"

namespace tarvelo::bodies {

// Invariant: every observation has the same epoch (days, nanoseconds, time system), sensor id
// and observer position (exactly). Association compares with TEME predictions, so the
// observations are expected in TEME.
struct ObservationCollection {
    std::string id;
    std::vector<Observation> observations;
    time::ModifiedJulianDate epoch;
    elements::CartesianVector sensor_position;   // km, the first observer position as stored
    elements::CartesianVector sensor_direction;  // unit mean boresight
    double field_of_view = 0.0;                  // rad, twice the widest line of sight off the boresight

    [[nodiscard]] static std::expected<ObservationCollection, ObservationError> make(
        std::vector<Observation> observations);

    // Collections keyed by (days, nanoseconds, time system, sensor id), in ascending key order;
    // groups that cannot form a collection are dropped.
    [[nodiscard]] static std::vector<ObservationCollection> group(std::vector<Observation> observations);

    // Whether a TEME position at the collection epoch lies within the half field of view of the
    // boresight, with a floor of one degree.
    [[nodiscard]] bool in_view(const elements::CartesianVector& position) const;
};

struct CollectionAssociationReport {
    std::string id;  // fresh UUID version 4
    std::vector<Observation> orphan_observations;
    std::vector<ObservationAssociation> associations;
    std::vector<std::string> moving_satellite_ids;  // of the retained associations not graded High

    [[nodiscard]] static CollectionAssociationReport make(std::vector<Observation> orphans,
                                                          std::vector<ObservationAssociation> associations,
                                                          std::vector<std::string> moving_satellite_ids);
};

// The one-to-one assignment: tier by tier (High, Medium, Low), the still-unassigned pairs by
// ascending score (stable), each observation and each satellite taken at most once.
[[nodiscard]] CollectionAssociationReport assign_associations(const std::vector<Observation>& observations,
                                                              const std::vector<ScoredAssociation>& scored);

// The collection against TEME states of satellites at its epoch, keyed by satellite id: the
// states in view are the candidates of every observation (on the worker pool); fails with the
// first TEME conversion error in observation order.
[[nodiscard]] std::expected<CollectionAssociationReport, ObservationError> associate_catalog(
    const ObservationCollection& collection, const std::map<std::string, elements::CartesianState>& states);

}  // namespace tarvelo::bodies
