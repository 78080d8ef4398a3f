// Members of the `bodies` submodule, in roster order.
#include "bindings/bodies/access_classes.hpp"
#include "bindings/bodies/bodies.hpp"
#include "bindings/bodies/constellation.hpp"
#include "bindings/bodies/ground_station.hpp"
#include "bindings/bodies/launch_vehicle.hpp"
#include "bindings/bodies/satellite_classes.hpp"
#include "bindings/bodies/sensor_classes.hpp"
#include "bindings/bodies/synthetic_corpus.hpp"
#include "bindings/submodules.hpp"
#include "bindings/toolkit/module.hpp"

namespace tarvelo::bindings {

// Registers the bodies classes and then two groups of module-level functions. Each add_class call
// binds one Python-visible name to a type object. Most type objects come from the py::type_object
// template for the C++ type. Sun, Moon and Earth instead take theirs from factory functions in the
// bodies namespace. The function groups are added after all the classes.
void build_bodies(PyObject* module) {
    py::add_class(module, "Sensor", py::type_object<tarvelo::bodies::Sensor>());
    py::add_class(module, "SensorCalibrationLimits", py::type_object<tarvelo::bodies::SensorCalibrationLimits>());
    py::add_class(module, "SensorConstraints", py::type_object<tarvelo::bodies::SensorConstraints>());
    py::add_class(module, "RegimePopulation", py::type_object<tarvelo::bodies::RegimePopulation>());
    py::add_class(module, "ConfusableCluster", py::type_object<tarvelo::bodies::ConfusableCluster>());
    py::add_class(module, "SparsePopulation", py::type_object<tarvelo::bodies::SparsePopulation>());
    py::add_class(module, "SyntheticCorpusConfig", py::type_object<tarvelo::bodies::SyntheticCorpusConfig>());
    py::add_class(module, "SyntheticCorpus", py::type_object<tarvelo::bodies::SyntheticCorpus>());
    py::add_class(module, "SensorSteeringConstraints", py::type_object<tarvelo::bodies::SensorSteeringConstraints>());
    py::add_class(module, "Satellite", py::type_object<tarvelo::bodies::Satellite>());
    py::add_class(module, "GroundStation", py::type_object<tarvelo::bodies::GroundStation>());
    py::add_class(module, "Constellation", py::type_object<tarvelo::bodies::Constellation>());
    py::add_class(module, "Tank", py::type_object<tarvelo::bodies::Tank>());
    py::add_class(module, "TankConnection", py::type_object<tarvelo::bodies::TankConnection>());
    py::add_class(module, "Thruster", py::type_object<tarvelo::bodies::Thruster>());
    py::add_class(module, "ManeuverLimits", py::type_object<tarvelo::bodies::ManeuverLimits>());
    py::add_class(module, "LaunchSite", py::type_object<tarvelo::bodies::LaunchSite>());
    // LaunchStage and LaunchVehicle are C++ types from tarvelo::events, yet they are exposed under
    // the bodies submodule with the other classes.
    py::add_class(module, "LaunchStage", py::type_object<tarvelo::events::LaunchStage>());
    py::add_class(module, "LaunchVehicle", py::type_object<tarvelo::events::LaunchVehicle>());
    // These three take their type objects from bodies::sun_type, moon_type and earth_type rather
    // than from py::type_object, unlike every other class here.
    py::add_class(module, "Sun", bodies::sun_type());
    py::add_class(module, "Moon", bodies::moon_type());
    py::add_class(module, "Earth", bodies::earth_type());
    // EarthModel and AtmosphereModel are exposed through the EarthModelRef and AtmosphereModelRef
    // wrapper types under the shorter Python names.
    py::add_class(module, "EarthModel", py::type_object<bodies::EarthModelRef>());
    py::add_class(module, "AtmosphereModel", py::type_object<bodies::AtmosphereModelRef>());
    py::add_class(module, "Transmitter", py::type_object<tarvelo::bodies::Transmitter>());
    py::add_class(module, "BistaticLinkBudget", py::type_object<tarvelo::bodies::BistaticLinkBudget>());
    // The free functions go in after all classes, so any of these types they refer to is already
    // an attribute of the module.
    bodies::add_force_functions(module);
    bodies::add_vismag_functions(module);
}

}  // namespace tarvelo::bindings
