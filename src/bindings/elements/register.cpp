// Members of the `elements` submodule, in roster order.
#include "bindings/elements/classes.hpp"
#include "bindings/elements/elements.hpp"
#include "bindings/elements/ephemeris.hpp"
#include "bindings/elements/relative_waypoint_target.hpp"
#include "bindings/elements/truth_object.hpp"
#include "bindings/submodules.hpp"
#include "bindings/toolkit/module.hpp"

namespace tarvelo::bindings {

// Adds every class under its Python name, then the free functions, then two numeric constants.
// Most type objects come from py::type_object<T>(). GeodeticGrid instead comes from
// elements::geodetic_grid_type(), and the Python name Ephemeris is bound to py::EphemerisHandle
// rather than to a core ephemeris type. The estimation and propagation classes sit in the same
// alphabetical roster as the tarvelo::elements types aliased as `core`.
void build_elements(PyObject* module) {
    namespace core = tarvelo::elements;
    // Classes, then functions.
    py::add_class(module, "ARBounds", py::type_object<estimation::ARBounds>());
    // AdmissibleRegion, like ARBounds above, is an estimation type even though it is exposed from
    // the `elements` submodule.
    py::add_class(module, "AdmissibleRegion", py::type_object<estimation::AdmissibleRegion>());
    py::add_class(module, "AdvancedStateBundle", py::type_object<core::AdvancedStateBundle>());
    py::add_class(module, "BoreToBodyAngles", py::type_object<core::BoreToBodyAngles>());
    py::add_class(module, "CartesianState", py::type_object<core::CartesianState>());
    py::add_class(module, "CartesianVector", py::type_object<core::CartesianVector>());
    py::add_class(module, "CompressedEphemeris", py::type_object<core::CompressedEphemeris>());
    // The Python class called Ephemeris wraps the handle type py::EphemerisHandle, so code looking
    // for a core Ephemeris class here will not find one.
    py::add_class(module, "Ephemeris", py::type_object<py::EphemerisHandle>());
    py::add_class(module, "EquinoctialElements", py::type_object<core::EquinoctialElements>());
    py::add_class(module, "EquinoctialState", py::type_object<core::EquinoctialState>());
    // GeodeticGrid is the only class whose type object is not obtained through py::type_object.
    py::add_class(module, "GeodeticGrid", elements::geodetic_grid_type());
    py::add_class(module, "GeodeticPosition", py::type_object<core::GeodeticPosition>());
    py::add_class(module, "HorizonElements", py::type_object<core::HorizonElements>());
    py::add_class(module, "HorizonState", py::type_object<core::HorizonState>());
    py::add_class(module, "Hypothesis", py::type_object<estimation::Hypothesis>());
    py::add_class(module, "HypothesisCloud", py::type_object<estimation::HypothesisCloud>());
    py::add_class(module, "KeplerianElements", py::type_object<core::KeplerianElements>());
    py::add_class(module, "KeplerianState", py::type_object<core::KeplerianState>());
    py::add_class(module, "OrbitPlotState", py::type_object<core::OrbitPlotState>());
    py::add_class(module, "OrbitPlotData", py::type_object<core::OrbitPlotData>());
    // The two waypoint-target classes come from the propagation namespace;
    // relative_waypoint_target.cpp builds their type objects.
    py::add_class(module, "RelativeVelocityConstraint", py::type_object<propagation::RelativeVelocityConstraint>());
    py::add_class(module, "RelativeWaypointTarget", py::type_object<propagation::RelativeWaypointTarget>());
    py::add_class(module, "SphericalVector", py::type_object<core::SphericalVector>());
    py::add_class(module, "TLEForceTerms", py::type_object<core::TLEForceTerms>());
    py::add_class(module, "TLE", py::type_object<core::TLE>());
    py::add_class(module, "TopocentricElements", py::type_object<core::TopocentricElements>());
    py::add_class(module, "TopocentricState", py::type_object<core::TopocentricState>());
    py::add_class(module, "Tracklet", py::type_object<estimation::Tracklet>());
    py::add_class(module, "TrackletFit", py::type_object<estimation::TrackletFit>());
    py::add_class(module, "TruthObject", py::type_object<core::TruthObject>());
    py::add_class(module, "UCTCandidateSpan", py::type_object<estimation::UCTCandidateSpan>());
    // add_functions runs only after every class above is in the module.
    elements::add_functions(module);

    // Constants, after the classes and functions.
    py::add_member(module, "DEFAULT_WAYPOINT_POSITION_TOLERANCE", py::to_py(0.05));
    // These are plain Python floats written as literals. They match the 0.05 km and 5e-05 km/s
    // defaults named in the waypoint-target docstrings, so a change to either default must also be
    // made here by hand.
    py::add_member(module, "DEFAULT_WAYPOINT_VELOCITY_TOLERANCE", py::to_py(5e-05));
}

}  // namespace tarvelo::bindings
