/*
 * Declares the ClassBinding specialisations for the estimation value types. The binding sources
 * define each build(), such as those for BatchLeastSquares and OrbitDeterminationReport, and each
 * build() returns the Python type object for its C++ type. The includes pull in every core type
 * named here, so any binding that includes this header can take these types as arguments or
 * results. It also declares escalation_repr, so the escalation prints the same wherever it
 * appears.
 */
#pragma once
// The Python classes of the estimation values, usable as argument and result types by every binding.
#include "bindings/toolkit/type_builder.hpp"
#include "bodies/sensor/observation.hpp"
#include "bodies/sensor/observation_association.hpp"
#include "config/config.hpp"
#include "elements/covariance_matrix.hpp"
#include "estimation/batch_least_squares/batch_least_squares.hpp"
#include "estimation/covariance.hpp"
#include "estimation/filters/kalman_common.hpp"
#include "estimation/batch_least_squares/orbit_determination_report.hpp"
#include "estimation/filters/process_noise.hpp"
#include "estimation/tracklets/tracklet_association.hpp"
#include "estimation/tracklets/tracklet_correlation.hpp"
#include "estimation/tracklets/tracklet_coverage.hpp"
#include "estimation/tracklets/tracklet_formation_config.hpp"
#include "estimation/uct/grouping/uct_candidate_grouping_config.hpp"
#include "estimation/uct/grouping/tracklet_grouper.hpp"
#include "estimation/uct/grouping/uct_candidate_grouping_report.hpp"
#include "estimation/uct/pipeline/uct_candidate_generator.hpp"
#include "estimation/tracklets/tracklet_formation.hpp"
#include "estimation/uct/uct_candidate_report.hpp"
#include "estimation/uct/refinement/uct_refinement_config.hpp"

namespace tarvelo::py {

// Covariance types come first because the observation, solver and report bindings below hand them
// out as results.
template <> struct ClassBinding<elements::CovarianceMatrix> { static PyTypeObject* build(); };
template <> struct ClassBinding<estimation::Covariance> { static PyTypeObject* build(); };
template <> struct ClassBinding<bodies::SignalMeasurement> { static PyTypeObject* build(); };
// Observation is the input type of BatchLeastSquares and of the tracklet stages, so its binding
// must exist before those classes accept lists of it.
template <> struct ClassBinding<bodies::Observation> { static PyTypeObject* build(); };
template <> struct ClassBinding<bodies::ObservationResidual> { static PyTypeObject* build(); };
template <> struct ClassBinding<bodies::ObservationAssociation> { static PyTypeObject* build(); };
template <> struct ClassBinding<config::AssociationConfig> { static PyTypeObject* build(); };
template <> struct ClassBinding<estimation::ProcessNoise> { static PyTypeObject* build(); };
template <> struct ClassBinding<estimation::InnovationGateEscalation> { static PyTypeObject* build(); };
// The refinement config is followed by escalation_repr, the shared text for
// InnovationGateEscalation inside the reprs of other records.
template <> struct ClassBinding<estimation::UCTRefinementConfig> { static PyTypeObject* build(); };
// "InnovationGateEscalation(window=..., ...)", the repr of the escalation and of records holding one.
[[nodiscard]] std::string escalation_repr(const estimation::InnovationGateEscalation& escalation);
// The solver and its report are declared together; BatchLeastSquares returns the report type from
// its report property.
template <> struct ClassBinding<estimation::BatchLeastSquares> { static PyTypeObject* build(); };
template <> struct ClassBinding<estimation::OrbitDeterminationReport> { static PyTypeObject* build(); };
// The tracklet formation, association and correlation configs and reports are each bound as their
// own Python class.
template <> struct ClassBinding<estimation::TrackletFormationConfig> { static PyTypeObject* build(); };
template <> struct ClassBinding<estimation::TrackletFormationReport> { static PyTypeObject* build(); };
template <> struct ClassBinding<estimation::TrackletAssociationConfig> { static PyTypeObject* build(); };
template <> struct ClassBinding<estimation::TrackletResidual> { static PyTypeObject* build(); };
template <> struct ClassBinding<estimation::TrackletAssociation> { static PyTypeObject* build(); };
template <> struct ClassBinding<estimation::TrackletCorrelation> { static PyTypeObject* build(); };
template <> struct ClassBinding<estimation::TrackletCorrelationReport> { static PyTypeObject* build(); };
template <> struct ClassBinding<estimation::TrackCoverageFrame> { static PyTypeObject* build(); };
template <> struct ClassBinding<estimation::TrackCoverageReport> { static PyTypeObject* build(); };
template <> struct ClassBinding<estimation::UCTLeftoverRecovery> { static PyTypeObject* build(); };
// The UCT grouping config, tally, stage durations and report are the inputs and outputs of the
// grouper bound after them.
template <> struct ClassBinding<estimation::UCTCandidateGroupingConfig> { static PyTypeObject* build(); };
template <> struct ClassBinding<estimation::UCTVerificationTally> { static PyTypeObject* build(); };
template <> struct ClassBinding<estimation::UCTGroupingStageDurations> { static PyTypeObject* build(); };
template <> struct ClassBinding<estimation::UCTCandidateGroupingReport> { static PyTypeObject* build(); };
template <> struct ClassBinding<estimation::UCTTrackletGrouper> { static PyTypeObject* build(); };
template <> struct ClassBinding<estimation::UCTScreeningReport> { static PyTypeObject* build(); };
// UCTCandidate is the value produced by the generator declared next and described by the candidate
// report and diagnostics.
template <> struct ClassBinding<estimation::UCTCandidate> { static PyTypeObject* build(); };
template <> struct ClassBinding<estimation::UCTCandidateGenerator> { static PyTypeObject* build(); };
template <> struct ClassBinding<estimation::UCTCandidateReport> { static PyTypeObject* build(); };
template <> struct ClassBinding<estimation::UCTGenerationDiagnostics> { static PyTypeObject* build(); };

}  // namespace tarvelo::py
