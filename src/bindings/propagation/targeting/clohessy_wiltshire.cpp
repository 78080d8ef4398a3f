// ClohessyWiltshireModel and the relative-motion functions: closed form, under the interpreter lock.
#include <fmt/format.h>

#include "bindings/elements/classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/propagation/targeting/targeting_classes.hpp"
#include "bindings/propagation/targeting/targeting_error.hpp"
#include "bindings/propagation/targeting/value_slots.hpp"
#include "bindings/time/time_classes.hpp"
#include "bindings/toolkit/module.hpp"
#include "common/float_text.hpp"

namespace tarvelo::py {
namespace {

using propagation::ClohessyWiltshireModel;

namespace TARVELO_FILE_LOCAL {
using M = ClohessyWiltshireModel;
using elements::CartesianVector;

// The mean motion is checked by M::create, and its failure is raised through targeting_value.
M create(double n) { return targeting_value(M::create(n)); }
M from_semi_major_axis(double a, double mu) { return targeting_value(M::from_semi_major_axis(a, mu)); }
// The chief state and mu go to M::from_chief_state, which derives the model from the chief's
// vis-viva semi-major axis, as the docstring says.
M from_chief_state(elements::CartesianState state, double mu) {
    return targeting_value(M::from_chief_state(state, mu));
}

std::string name(const M&) { return std::string(M::name); }
double mean_motion(const M& m) { return m.mean_motion; }
double relative_period(const M& m) { return m.relative_period(); }

// Builds the 6x6 matrix as six row lists. PyList_SetItem steals each row and each float, so
// nothing here decrefs them. Ref owns the outer list, so if check throws on a later row, the rows
// already inserted are freed with it. release hands the finished list to the caller.
PyObject* transition_matrix(PyObject* self, double elapsed) {
    const propagation::Matrix6 phi = value_of<M>(self).state_transition_matrix(elapsed);
    Ref rows = Ref::steal(check(PyList_New(6)));
    for (int i = 0; i < 6; ++i) {
        PyObject* row = check(PyList_New(6));
        PyList_SetItem(rows.get(), i, row);
        for (int j = 0; j < 6; ++j) PyList_SetItem(row, j, to_py(phi(i, j)));
    }
    return rows.release();
}

// Hashes only the mean motion, the one value a model holds here.
void feed(FieldHash& hash, const M& m) { hash.number(m.mean_motion); }
std::string repr(const M& m) { return fmt::format("ClohessyWiltshireModel(mean_motion={})", text::plain(m.mean_motion)); }

// w x p by components. For example, w = (0, 0, n) and p = (x, 0, 0) give (0, n x, 0).
CartesianVector cross(const CartesianVector& w, const CartesianVector& p) {
    return {w.y * p.z - w.z * p.y, w.z * p.x - w.x * p.z, w.x * p.y - w.y * p.x};
}
// Subtracts w x p from the RIC velocity. With n = 0.001, position (1, 0, 0) and RIC velocity (0,
// 0.001, 0), w x p is (0, 0.001, 0), so the Hill velocity is zero.
CartesianVector hill_velocity_from_ric(CartesianVector position, CartesianVector velocity, CartesianVector omega) {
    const CartesianVector c = cross(omega, position);
    return {velocity.x - c.x, velocity.y - c.y, velocity.z - c.z};
}
// The inverse of hill_velocity_from_ric: it adds back the same w x p term.
CartesianVector ric_velocity_from_hill(CartesianVector position, CartesianVector velocity, CartesianVector omega) {
    const CartesianVector c = cross(omega, position);
    return {velocity.x + c.x, velocity.y + c.y, velocity.z + c.z};
}
// Only the model's mean motion goes to the library. Its failure, for example when no node can be
// found, is raised through targeting_value.
time::ModifiedJulianDate next_node(M model, elements::CartesianState state) {
    return targeting_value(propagation::next_relative_node_epoch(model.mean_motion, state));
}
time::ModifiedJulianDate next_tangent(M model, elements::CartesianState state) {
    return targeting_value(propagation::next_relative_tangent_epoch(model.mean_motion, state));
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// get_frame_angular_velocity ignores its elapsed argument, since this model's frame rotates at a
// constant (0, 0, n). The argument is kept so the method takes a time like the other get_ methods.
PyTypeObject* ClassBinding<ClohessyWiltshireModel>::build() {
    using namespace TARVELO_FILE_LOCAL;
    return class_builder<M>("tarvelo.propagation.ClohessyWiltshireModel",
                            "Linear relative motion of a chaser about a circular chief, closed form in the chief's "
                            "mean motion (rad/s). Relative states are chaser minus chief in RIC axes.")
        .constructor<create>({req("mean_motion")})
        .def(static_method<"from_semi_major_axis", from_semi_major_axis>(
            {req("semi_major_axis"), req("mu")}, "The model of a circular chief of this semi-major axis (km, km^3/s^2)."))
        .def(static_method<"from_chief_state", from_chief_state>(
            {req("chief_state"), req("mu")}, "The model of the chief's vis-viva semi-major axis."))
        .property("name", derived_getter<M, name>, nullptr, "\"Clohessy-Wiltshire\".")
        .property("mean_motion", derived_getter<M, mean_motion>, nullptr, "n (rad/s).")
        .property("relative_period", derived_getter<M, relative_period>, nullptr, "2 pi / n (s).")
        .def(method<"get_state_transition_matrix", transition_matrix>(
            {req("elapsed")}, "Phi(t) on (position, Hill velocity), 6 lists of 6 floats, row-major."))
        .def(method<"get_cross_track_term", [](PyObject* self, double t) { return value_of<M>(self).cross_track_term(t); }>(
            {req("elapsed")}, "sin(n t) / n (s)."))
        .def(method<"get_in_plane_determinant",
                    [](PyObject* self, double t) { return value_of<M>(self).in_plane_determinant(t); }>(
            {req("elapsed")}, "(8 - 8 cos nt - 3 nt sin nt) / n^2 (s^2)."))
        .def(method<"get_frame_angular_velocity",
                    [](PyObject* self, double) { return CartesianVector{0.0, 0.0, value_of<M>(self).mean_motion}; }>(
            {req("elapsed")}, "(0, 0, n) in RIC (rad/s); constant for this model."))
        .slot(Py_tp_richcompare, slot_fn(&value_compare<M>))
        .slot(Py_tp_hash, slot_fn(&value_hash<M, feed>))
        .slot(Py_tp_repr, slot_fn(&value_text<M, repr>))
        .slot(Py_tp_str, slot_fn(&value_text<M, repr>))
        .build();
}

}  // namespace tarvelo::py

namespace tarvelo::bindings {

// The table is static because each registered function keeps pointing at its PyMethodDef for as
// long as the module lives.
void add_relative_motion_functions(PyObject* module) {
    using namespace tarvelo::py::TARVELO_FILE_LOCAL;
    static PyMethodDef defs[] = {
        py::function<"next_relative_tangent_epoch", next_tangent>(
            {py::req("model"), py::req("state")}, "Epoch of the next relative tangent (radial rate zero)."),
        py::function<"next_relative_node_epoch", next_node>(
            {py::req("model"), py::req("state")}, "Epoch of the next relative node (cross-track position zero)."),
        py::function<"hill_velocity_from_ric", hill_velocity_from_ric>(
            {py::req("ric_position"), py::req("ric_velocity"), py::req("frame_angular_velocity")},
            "ric_velocity - w x ric_position (km/s)."),
        py::function<"ric_velocity_from_hill", ric_velocity_from_hill>(
            {py::req("ric_position"), py::req("hill_velocity"), py::req("frame_angular_velocity")},
            "hill_velocity + w x ric_position (km/s)."),
        {nullptr, nullptr, 0, nullptr}};
    // Walks the table up to the all-null sentinel, whose ml_name is null, and registers each
    // entry.
    for (PyMethodDef* def = defs; def->ml_name; ++def) py::add_function(module, def);
}

}  // namespace tarvelo::bindings
