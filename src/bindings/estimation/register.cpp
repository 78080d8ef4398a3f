// Members of the `estimation` submodule, in roster order.
#include "bindings/estimation/classes.hpp"
#include "bindings/estimation/filter_classes.hpp"
#include "bindings/submodules.hpp"
#include "bindings/toolkit/module.hpp"

namespace tarvelo::bindings {

void build_estimation(PyObject* module) {
    py::add_class(module, "AssociationConfig", py::type_object<config::AssociationConfig>());
    py::add_class(module, "Covariance", py::type_object<estimation::Covariance>());
    py::add_class(module, "CovarianceMatrix", py::type_object<elements::CovarianceMatrix>());
    py::add_class(module, "EnsembleKalmanFilter", py::type_object<estimation::EnsembleKalmanFilter>());
    py::add_class(module, "ExtendedKalmanFilter", py::type_object<estimation::ExtendedKalmanFilter>());
    py::add_class(module, "FilterState", py::type_object<py::FilterStateRecord>());
    py::add_class(module, "FilterStepResult", py::type_object<py::FilterStepRecord>());
    py::add_class(module, "FilterResult", py::type_object<py::FilterResultRecord>());
    py::add_class(module, "Observation", py::type_object<bodies::Observation>());
    py::add_class(module, "SignalMeasurement", py::type_object<bodies::SignalMeasurement>());
    py::add_class(module, "ObservationAssociation", py::type_object<bodies::ObservationAssociation>());
    py::add_class(module, "ObservationResidual", py::type_object<bodies::ObservationResidual>());
    py::add_class(module, "ParticleFilter", py::type_object<estimation::ParticleFilter>());
    py::add_class(module, "ProcessNoise", py::type_object<estimation::ProcessNoise>());
    py::add_class(module, "SigmaPointParameters", py::type_object<estimation::SigmaPointParameters>());
    py::add_class(module, "InnovationGateEscalation", py::type_object<estimation::InnovationGateEscalation>());
    py::add_class(module, "UnscentedKalmanFilter", py::type_object<estimation::UnscentedKalmanFilter>());
}

}  // namespace tarvelo::bindings
