// RelativeWaypointTarget and RelativeVelocityConstraint: immutable values with equality and hash.
#include <fmt/format.h>

#include "bindings/elements/classes.hpp"
#include "bindings/elements/relative_waypoint_target.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/propagation/targeting/value_slots.hpp"
#include "common/float_text.hpp"

namespace tarvelo::py {
namespace {

using propagation::RelativeVelocityConstraint;
using propagation::RelativeWaypointTarget;
using elements::CartesianVector;

namespace TARVELO_FILE_LOCAL {

// Feeds x, then y, then z into the hash. The chained calls rely on number() returning the same
// FieldHash.
void feed_vector(FieldHash& hash, const CartesianVector& v) { hash.number(v.x).number(v.y).number(v.z); }

// Only the center is given, so the tolerance keeps its member default, which the class docstring
// states as 5e-05 km/s per axis.
RelativeVelocityConstraint create_constraint(CartesianVector center) { return {center}; }
// Hashes the center and then the tolerance, so both vectors take part in the hash that value_hash
// builds for this class.
void feed_constraint(FieldHash& hash, const RelativeVelocityConstraint& c) {
    feed_vector(hash, c.center);
    feed_vector(hash, c.tolerance);
}
// Prints all six components through text::plain, center first and then tolerance.
std::string constraint_repr(const RelativeVelocityConstraint& c) {
    return fmt::format("RelativeVelocityConstraint(center=({}, {}, {}), tolerance=({}, {}, {}))", text::plain(c.center.x),
                       text::plain(c.center.y), text::plain(c.center.z), text::plain(c.tolerance.x),
                       text::plain(c.tolerance.y), text::plain(c.tolerance.z));
}

// The leading std::nullopt means a new target starts with no velocity constraint, and the position
// tolerance keeps its default of 0.05 km per axis.
RelativeWaypointTarget create_target(CartesianVector center) { return {std::nullopt, center}; }
// The presence byte goes in before any constraint fields, so an absent and a present velocity
// never feed the same stream. Without velocity the hash gets six numbers and a 0 byte; with
// velocity it gets six numbers, a 1 byte and six more numbers.
void feed_target(FieldHash& hash, const RelativeWaypointTarget& t) {
    feed_vector(hash, t.center);
    feed_vector(hash, t.position_tolerance);
    hash.byte(t.velocity ? 1 : 0);
    if (t.velocity) feed_constraint(hash, *t.velocity);
}
// Shows the center and the constraint count only; tolerances and the velocity constraint's values
// are not printed.
std::string target_repr(const RelativeWaypointTarget& t) {
    return fmt::format("RelativeWaypointTarget(center=({}, {}, {}), constraint_count={})", text::plain(t.center.x),
                       text::plain(t.center.y), text::plain(t.center.z), t.constraint_count());
}
// Forwards to the member function; the property docstring gives the result as 3 without velocity
// and 6 with it.
std::uint64_t constraint_count(const RelativeWaypointTarget& t) { return t.constraint_count(); }

// Works on a copy, so the Python object it is called on is unchanged. Any existing velocity
// constraint, including one with custom tolerances, is replaced by a new one at the default
// tolerance.
RelativeWaypointTarget with_velocity(PyObject* self, CartesianVector center) {
    RelativeWaypointTarget copy = copy_of<RelativeWaypointTarget>(self);
    copy.velocity = RelativeVelocityConstraint{center};
    return copy;
}
// Unlike with_velocity, this keeps the tolerance carried by the given constraint.
RelativeWaypointTarget with_velocity_constraint(PyObject* self, RelativeVelocityConstraint velocity) {
    RelativeWaypointTarget copy = copy_of<RelativeWaypointTarget>(self);
    copy.velocity = velocity;
    return copy;
}
// Copies the whole target out of the Python object on every call and then checks the state against
// the copy.
bool accepts(PyObject* self, elements::CartesianState state) { return copy_of<RelativeWaypointTarget>(self).accepts(state); }

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Every property has a null setter, so instances cannot be changed from Python and with_tolerance
// returns a new object. The richcompare and hash slots make equal constraints compare equal and
// usable as dict keys or set members. repr and str give the same text.
PyTypeObject* ClassBinding<RelativeVelocityConstraint>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using C = RelativeVelocityConstraint;
    return class_builder<C>("tarvelo.elements.RelativeVelocityConstraint",
                            "A commanded chief-relative velocity (km/s, RIC, static convention) with per-axis "
                            "acceptance half-widths (default 5e-05 km/s).")
        .constructor<create_constraint>({req("center")})
        .property("center", field_getter<C, &C::center>, nullptr, "Commanded velocity (km/s).")
        .property("tolerance", field_getter<C, &C::tolerance>, nullptr, "Per-axis half-widths (km/s).")
        .def(method<"with_tolerance", with_field<C, &C::tolerance>>({req("tolerance")},
                                                                     "A copy with the half-widths replaced."))
        .slot(Py_tp_richcompare, slot_fn(&value_compare<C>))
        .slot(Py_tp_hash, slot_fn(&value_hash<C, feed_constraint>))
        .slot(Py_tp_repr, slot_fn(&value_text<C, constraint_repr>))
        .slot(Py_tp_str, slot_fn(&value_text<C, constraint_repr>))
        .build();
}

// Immutable in the same way as the constraint: all properties are read-only, and each with_*
// method returns a modified copy. The hash slot uses feed_target, so equal targets hash alike
// whether or not they carry a velocity constraint.
PyTypeObject* ClassBinding<RelativeWaypointTarget>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using T = RelativeWaypointTarget;
    return class_builder<T>("tarvelo.elements.RelativeWaypointTarget",
                            "A commanded chief-relative position (km, RIC) with per-axis acceptance half-widths "
                            "(default 0.05 km) and an optional velocity constraint.")
        .constructor<create_target>({req("center")})
        .property("center", field_getter<T, &T::center>, nullptr, "Commanded position (km).")
        .property("position_tolerance", field_getter<T, &T::position_tolerance>, nullptr,
                  "Per-axis position half-widths (km).")
        .property("velocity", field_getter<T, &T::velocity>, nullptr,
                  "The velocity constraint, or None when velocity is unconstrained.")
        .property("constraint_count", derived_getter<T, constraint_count>, nullptr, "3, or 6 with a velocity constraint.")
        .def(method<"accepts", accepts>({req("state")}, "Whether a chief-relative state meets the target."))
        .def(method<"with_position_tolerance", with_field<T, &T::position_tolerance>>(
            {req("position_tolerance")}, "A copy with the position half-widths replaced."))
        .def(method<"with_velocity", with_velocity>(
            {req("center")}, "A copy constraining velocity to `center` (km/s) within 5e-05 km/s per axis."))
        .def(method<"with_velocity_constraint", with_velocity_constraint>({req("velocity")},
                                                                          "A copy carrying `velocity`."))
        .slot(Py_tp_richcompare, slot_fn(&value_compare<T>))
        .slot(Py_tp_hash, slot_fn(&value_hash<T, feed_target>))
        .slot(Py_tp_repr, slot_fn(&value_text<T, target_repr>))
        .slot(Py_tp_str, slot_fn(&value_text<T, target_repr>))
        .build();
}

}  // namespace tarvelo::py
