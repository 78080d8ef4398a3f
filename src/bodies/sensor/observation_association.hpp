#pragma once
// Association of an observation with a satellite: the residual graded channel by channel
// against three nested cutoffs per observable (the association tiers); the worst channel sets
// the confidence and a channel beyond its widest cutoff rejects the pairing.
#include <expected>
#include <optional>
#include <string>

#include "bodies/sensor/association_confidence.hpp"
#include "bodies/sensor/observation.hpp"
#include "bodies/sensor/observation_error.hpp"
#include "bodies/sensor/observation_residual.hpp"
#include "config/config.hpp"

namespace tarvelo::bodies {

struct ObservationAssociation {
    ObservationResidual residual;
    std::string observation_id;
    std::string satellite_id;
    AssociationConfidence confidence = AssociationConfidence::High;
};

// The score orders and selects associations: the largest graded |residual|, each channel in its
// own unit (km, km/s, rad/s, Hz mixed); smaller is better.
struct ResidualGrade {
    AssociationConfidence confidence;
    double score;
};

struct ScoredAssociation {
    ObservationAssociation association;
    double score;
};

// Grades range (else the cross-line-of-sight closure), range rate, angle rate (the plain norm
// of the two rate deltas, no cos(dec) factor) and FDOA. A value equal to a cutoff belongs to
// that cutoff's tier; NaN or a value beyond the low cutoff rejects at once; no gradable
// channel rejects.
[[nodiscard]] std::optional<ResidualGrade> grade_residual(const config::AssociationConfig& tiers,
                                                          const ObservationResidual& residual);
// The same with the tiers in force: configs.toml's association table, else the defaults.
[[nodiscard]] std::optional<ResidualGrade> grade_residual(const ObservationResidual& residual);

// One observation against one satellite's expected TEME state at the observation epoch:
// nothing when the grade rejects; the TEME conversion's or the residual's error otherwise.
[[nodiscard]] std::expected<std::optional<ScoredAssociation>, ObservationError> associate_observation(
    const Observation& observation, const std::string& satellite_id, const elements::CartesianState& expected);

}  // namespace tarvelo::bodies
