// Members of the `frames` submodule, in roster order.
#include <array>
#include <string_view>

#include <fmt/format.h>

#include "bindings/frames/frame_classes.hpp"
#include "bindings/frames/frames.hpp"
#include "bindings/submodules.hpp"
#include "bindings/toolkit/module.hpp"

namespace tarvelo::bindings {
namespace {
namespace TARVELO_FILE_LOCAL {

// The order here is the order in which build_frames adds functions to the module. Each name must
// equal the ml_name of an entry in the rotation, epoch or RIC tables, or module setup fails with
// ImportError.
constexpr std::array FUNCTION_ROSTER = {
    "get_x_rotation_matrix",
    "get_y_rotation_matrix",
    "get_z_rotation_matrix",
    "get_pef_to_itrf_matrix",
    "get_teme_to_pef_matrix",
    "get_teme_to_itrf_matrix",
    "get_j2000_to_teme_matrix",
    "get_gcrs_to_j2000_bias_matrix",
    "get_j2000_to_gcrs_bias_matrix",
    "get_1976_precession_matrix",
    "get_2006_precession_matrix",
    "get_2006_precession_angles",
    "get_2006_mean_obliquity",
    "fw2m",
    "get_1980_nutation_matrix",
    "get_nutation",
    "get_era",
    "fw2xy",
    "get_cio_locator_s06",
    "get_tio_locator_sp00",
    "c2ixys",
    "get_polar_motion_matrix",
    "get_xy_06",
    "get_gcrs_to_itrs_matrix",
    "get_gcrs_to_itrs_matrix_with_model",
    "get_itrs_to_gcrs_matrix",
    "get_itrs_to_gcrs_matrix_with_model",
    "ric_rotation_from_inertial",
    "ric_rotation_from_inertial_6",
    "ric_rotation_to_inertial_6",
};

// The entry of `name` in the function tables.
PyMethodDef* function_named(std::string_view name) {
    // The scan is linear over the rotation, epoch and RIC tables in that order, and the first
    // matching ml_name wins. It returns the address of the table entry itself, not a copy.
    for (const auto table : {frames::rotation_functions(), frames::epoch_functions(), frames::ric_functions()})
        for (PyMethodDef& def : table)
            if (name == def.ml_name) return &def;
    // Reached only when no table holds the name: a roster name without a binding stops module
    // setup with an ImportError that names it.
    py::raise(PyExc_ImportError, fmt::format("tarvelo.frames has no function {}", name));
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Classes are added before functions, so an ImportError from function_named leaves the seven
// classes already on the module.
void build_frames(PyObject* module) {
    using namespace TARVELO_FILE_LOCAL;
    // The Python names drop the Frame suffix of the C++ types, so GCRS is GCRSFrame.
    py::add_class(module, "GCRS", py::type_object<frames::GCRSFrame>());
    py::add_class(module, "J2000", py::type_object<frames::J2000Frame>());
    py::add_class(module, "ITRF", py::type_object<frames::ITRFFrame>());
    py::add_class(module, "TEME", py::type_object<frames::TEMEFrame>());
    py::add_class(module, "PEF", py::type_object<frames::PEFFrame>());
    py::add_class(module, "TEMEFrameTransform", py::type_object<tarvelo::frames::TEMEFrameTransform>());
    py::add_class(module, "ITRFToTEMERotation", py::type_object<tarvelo::frames::ITRFToTEMERotation>());
    // Roster order, not table order, decides the order in which functions appear on the module.
    for (const char* name : FUNCTION_ROSTER) py::add_function(module, function_named(name));
}

}  // namespace tarvelo::bindings
