// Members of the `estimation` submodule, in roster order.
#include "bindings/estimation/classes.hpp"
#include "bindings/estimation/filters/filter_classes.hpp"
#include "bindings/estimation/iod/iod_classes.hpp"
#include "bindings/estimation/observation_collection.hpp"
#include "bindings/submodules.hpp"
#include "bindings/toolkit/module.hpp"

namespace tarvelo::bindings {

// Registers each class under the attribute name given, in the listed order. That name is what
// Python code sees and is chosen independently of the C++ type. For the classes built in
// observation_collection.cpp and observation_values.cpp, the builder's tarvelo.estimation qualname
// matches this name, so a rename has to change both places.
void build_estimation(PyObject* module) {
    // AssociationConfig comes from the config namespace rather than estimation, though it is
    // exposed in this submodule.
    py::add_class(module, "AssociationConfig", py::type_object<config::AssociationConfig>());
    py::add_class(module, "BatchLeastSquares", py::type_object<estimation::BatchLeastSquares>());
    // The collection, observation, signal, association and residual types come from bodies, while
    // the filters and most reports come from estimation.
    py::add_class(module, "CollectionAssociationReport", py::type_object<bodies::CollectionAssociationReport>());
    py::add_class(module, "Covariance", py::type_object<estimation::Covariance>());
    // CovarianceMatrix is an elements type, registered here alongside the estimation classes.
    py::add_class(module, "CovarianceMatrix", py::type_object<elements::CovarianceMatrix>());
    py::add_class(module, "EnsembleKalmanFilter", py::type_object<estimation::EnsembleKalmanFilter>());
    py::add_class(module, "ExtendedKalmanFilter", py::type_object<estimation::ExtendedKalmanFilter>());
    // The three filter records map the Python names FilterState, FilterStepResult and FilterResult
    // onto binding-side record types in py rather than onto core types, so the Python name and the
    // C++ name differ.
    py::add_class(module, "FilterState", py::type_object<py::FilterStateRecord>());
    py::add_class(module, "FilterStepResult", py::type_object<py::FilterStepRecord>());
    py::add_class(module, "FilterResult", py::type_object<py::FilterResultRecord>());
    // Observation is registered from its bodies type, the same type that the readers' converter
    // produces.
    py::add_class(module, "Observation", py::type_object<bodies::Observation>());
    py::add_class(module, "SignalMeasurement", py::type_object<bodies::SignalMeasurement>());
    py::add_class(module, "ObservationAssociation", py::type_object<bodies::ObservationAssociation>());
    py::add_class(module, "ObservationCollection", py::type_object<bodies::ObservationCollection>());
    py::add_class(module, "ObservationResidual", py::type_object<bodies::ObservationResidual>());
    py::add_class(module, "OrbitDeterminationReport", py::type_object<estimation::OrbitDeterminationReport>());
    py::add_class(module, "ParticleFilter", py::type_object<estimation::ParticleFilter>());
    py::add_class(module, "ProcessNoise", py::type_object<estimation::ProcessNoise>());
    py::add_class(module, "TrackCoverageFrame", py::type_object<estimation::TrackCoverageFrame>());
    py::add_class(module, "TrackCoverageReport", py::type_object<estimation::TrackCoverageReport>());
    py::add_class(module, "TrackletAssociation", py::type_object<estimation::TrackletAssociation>());
    py::add_class(module, "TrackletAssociationConfig", py::type_object<estimation::TrackletAssociationConfig>());
    py::add_class(module, "TrackletCorrelation", py::type_object<estimation::TrackletCorrelation>());
    py::add_class(module, "TrackletCorrelationReport", py::type_object<estimation::TrackletCorrelationReport>());
    py::add_class(module, "TrackletFormationConfig", py::type_object<estimation::TrackletFormationConfig>());
    py::add_class(module, "TrackletFormationReport", py::type_object<estimation::TrackletFormationReport>());
    py::add_class(module, "TrackletResidual", py::type_object<estimation::TrackletResidual>());
    // Most initial-orbit classes are binding-side records in py, each with a Record suffix the
    // Python name drops.
    py::add_class(module, "DoubleRIOD", py::type_object<py::DoubleRIODRecord>());
    py::add_class(module, "GaussIOD", py::type_object<py::GaussIODRecord>());
    py::add_class(module, "GoodingIOD", py::type_object<py::GoodingIODRecord>());
    py::add_class(module, "HerrickGibbsIOD", py::type_object<py::HerrickGibbsIODRecord>());
    py::add_class(module, "KarimiMortariIOD", py::type_object<py::KarimiMortariIODRecord>());
    // LambertIOD and LambertSolution are the exceptions and are registered from their estimation
    // types directly.
    py::add_class(module, "LambertIOD", py::type_object<estimation::LambertIOD>());
    py::add_class(module, "LambertSolution", py::type_object<estimation::LambertSolution>());
    py::add_class(module, "LaplaceIOD", py::type_object<py::LaplaceIODRecord>());
    py::add_class(module, "MultiRevGaussIOD", py::type_object<py::MultiRevGaussIODRecord>());
    py::add_class(module, "AdaptiveOrbitEstimator", py::type_object<estimation::AdaptiveOrbitEstimator>());
    py::add_class(module, "SigmaPointParameters", py::type_object<estimation::SigmaPointParameters>());
    py::add_class(module, "InnovationGateEscalation", py::type_object<estimation::InnovationGateEscalation>());
    // The UCT candidate, grouping, refinement and screening classes are all estimation types, each
    // registered as its own class.
    py::add_class(module, "UCTCandidate", py::type_object<estimation::UCTCandidate>());
    py::add_class(module, "UCTCandidateGenerator", py::type_object<estimation::UCTCandidateGenerator>());
    py::add_class(module, "UCTCandidateReport", py::type_object<estimation::UCTCandidateReport>());
    py::add_class(module, "UCTGenerationDiagnostics", py::type_object<estimation::UCTGenerationDiagnostics>());
    py::add_class(module, "UCTCandidateGroupingConfig", py::type_object<estimation::UCTCandidateGroupingConfig>());
    py::add_class(module, "UCTCandidateGroupingReport", py::type_object<estimation::UCTCandidateGroupingReport>());
    py::add_class(module, "UCTGroupingStageDurations", py::type_object<estimation::UCTGroupingStageDurations>());
    py::add_class(module, "UCTLeftoverRecovery", py::type_object<estimation::UCTLeftoverRecovery>());
    py::add_class(module, "UCTRefinementConfig", py::type_object<estimation::UCTRefinementConfig>());
    py::add_class(module, "UCTTrackletGrouper", py::type_object<estimation::UCTTrackletGrouper>());
    py::add_class(module, "UCTVerificationTally", py::type_object<estimation::UCTVerificationTally>());
    py::add_class(module, "UCTScreeningReport", py::type_object<estimation::UCTScreeningReport>());
    // The last of fifty-two entries; the list ends with UnscentedKalmanFilter rather than in
    // alphabetical order.
    py::add_class(module, "UnscentedKalmanFilter", py::type_object<estimation::UnscentedKalmanFilter>());
}

}  // namespace tarvelo::bindings
