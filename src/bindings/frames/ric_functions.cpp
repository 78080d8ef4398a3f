// Rotations into and out of the radial / in-track / cross-track axes of a reference state.
#include "bindings/elements/classes.hpp"
#include "bindings/frames/frames.hpp"
#include "bindings/toolkit/entry.hpp"
#include "bindings/toolkit/module.hpp"
#include "frames/ric.hpp"
#include "elements/state_frame_transform.hpp"

namespace tarvelo::bindings::frames {
namespace {
namespace TARVELO_FILE_LOCAL {

namespace core = tarvelo::frames;

// R of the reference state; ValueError when the state defines no RIC axes.
core::Matrix3 ric_of(const elements::CartesianState& state) {
    return py::value_or_raise(tarvelo::elements::ric_rotation_from_inertial(state));
}

PyMethodDef defs[] = {
    py::function<"ric_rotation_from_inertial", ric_of>(
        {py::req("reference_state")},
        "Returns R with rows r/|r|, C x R and (r x v)/|r x v| of a CartesianState with velocity, so "
        "that v_ric = R v_inertial."),
    py::function<"ric_rotation_from_inertial_6",
                 [](elements::CartesianState state) { return core::ric_rotation_6(ric_of(state)); }>(
        {py::req("reference_state")},
        "Returns diag(R, R), mapping a stacked [r; v] (or as T P T^T a covariance) from inertial to RIC; no "
        "rotation-rate term."),
    py::function<"ric_rotation_to_inertial_6",
                 [](elements::CartesianState state) { return core::inertial_rotation_6(ric_of(state)); }>(
        {py::req("reference_state")}, "Returns diag(R^T, R^T), mapping a stacked [r; v] from RIC back to inertial."),
};

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

std::span<PyMethodDef> ric_functions() {
    using namespace TARVELO_FILE_LOCAL;
    return defs;
}

}  // namespace tarvelo::bindings::frames
