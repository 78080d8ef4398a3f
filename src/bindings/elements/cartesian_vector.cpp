// CartesianVector: the immutable three-component vector.
#include <fmt/format.h>

#include "bindings/elements/classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "common/float_text.hpp"

namespace tarvelo::py {
namespace {
namespace TARVELO_FILE_LOCAL {

using V = elements::CartesianVector;

// The value inside an object known to be a CartesianVector; the class is immutable.
const V& held(PyObject* self) { return value_of<V>(self); }

// Constructor; x, y and z are all required doubles.
V create(double x, double y, double z) { return V{x, y, z}; }

// These four free functions take the value rather than the object, the form that derived_getter
// wraps for the read-only properties.
double x(const V& v) { return v.x; }
double y(const V& v) { return v.y; }
double z(const V& v) { return v.z; }
double magnitude(const V& v) { return v.magnitude(); }

// Reads each component through held(self) and packs the three into a Vec3 for conversion.
Vec3 as_tuple(PyObject* self) { return Vec3{held(self).x, held(self).y, held(self).z}; }

// Always 3; registered for both the sequence and mapping length slots, so len(v) is 3 either way.
Py_ssize_t length(PyObject*) { return 3; }

// Indexing follows the Python sequence rules for a length-3 sequence: any object with __index__ is
// accepted, anything else raises TypeError naming its type.
PyObject* get_item(PyObject* self, PyObject* key) {
    return guard([&] {
        if (!PyIndex_Check(key))
            raise(PyExc_TypeError, fmt::format("argument 'index': '{}' object cannot be interpreted as an integer",
                                               type_name(key)));
        // PyNumber_Index turns an __index__ object into an int; the Ref steals that new reference,
        // so it is released when the lambda returns.
        Ref index = Ref::steal(check(PyNumber_Index(key)));
        int overflow = 0;
        // Values too large for long long set overflow instead of raising, so a huge index falls
        // through to IndexError below.
        const long long i = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
        // -1 is a legal index, so an error is only assumed when a Python exception is also set.
        if (i == -1 && PyErr_Occurred()) throw PythonError{};
        // Accepts -3 to 2 inclusive; an overflowed value counts as out of range.
        if (overflow != 0 || i < -3 || i > 2) raise(PyExc_IndexError, "index out of range");
        const V& v = held(self);
        const double components[] = {v.x, v.y, v.z};
        // Adding 3 before the modulo maps negative indices: -1 gives 2 (z), -3 gives 0 (x), and 2
        // gives 5 % 3 = 2 (z).
        return to_py(components[(i + 3) % 3]);
    });
}

// Iterates over a tuple snapshot of the components; the local Ref drops its reference on return,
// and the tuple iterator keeps its own reference to the tuple.
PyObject* iterate(PyObject* self) {
    return guard([&] {
        Ref tuple = Ref::steal(to_py(Vec3{held(self).x, held(self).y, held(self).z}));
        return check(PyObject_GetIter(tuple.get()));
    });
}

// Unary minus yields a new wrapped vector; self is not changed.
PyObject* negate(PyObject* self) {
    return guard([&] { return wrap(-held(self)); });
}

// One body serves nb_add and nb_subtract; the template flag picks the operation at compile time.
template <bool Subtract>
PyObject* add_or_subtract(PyObject* left, PyObject* right) {
    return guard([&] {
        // When either operand is not a CartesianVector, NotImplemented (as a new reference, as the
        // slot must return) lets Python try the other operand and then raise TypeError, so v + 1
        // fails in Python's usual way.
        if (!is_instance<V>(left) || !is_instance<V>(right)) return Py_NewRef(Py_NotImplemented);
        return wrap(Subtract ? held(left) - held(right) : held(left) + held(right));
    });
}

// Prints in keyword form matching the constructor, with each component formatted by text::plain.
PyObject* repr(PyObject* self) {
    return guard([&] {
        const V& v = held(self);
        return to_py(fmt::format("CartesianVector(x={}, y={}, z={})", text::plain(v.x), text::plain(v.y),
                                 text::plain(v.z)));
    });
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

PyTypeObject* ClassBinding<elements::CartesianVector>::build() {
    using namespace TARVELO_FILE_LOCAL;
    // Only negation, addition and subtraction get number slots, so any other arithmetic operator
    // on a vector raises TypeError.
    return class_builder<V>("tarvelo.elements.CartesianVector",
                            "An immutable Cartesian 3-vector. Units follow use: km for positions, km/s for "
                            "velocities, km/s^2 for accelerations, none for directions.")
        .constructor<create>({req("x"), req("y"), req("z")})
        .slot(Py_tp_repr, reinterpret_cast<void*>(&repr))
        .slot(Py_tp_str, reinterpret_cast<void*>(&repr))
        .slot(Py_tp_iter, reinterpret_cast<void*>(&iterate))
        .slot(Py_sq_length, reinterpret_cast<void*>(&length))
        .slot(Py_mp_length, reinterpret_cast<void*>(&length))
        .slot(Py_mp_subscript, reinterpret_cast<void*>(&get_item))
        .slot(Py_nb_negative, reinterpret_cast<void*>(&negate))
        .slot(Py_nb_add, reinterpret_cast<void*>(&add_or_subtract<false>))
        .slot(Py_nb_subtract, reinterpret_cast<void*>(&add_or_subtract<true>))
        .identity_hash()
        .property("x", derived_getter<V, x>, nullptr, "X component.")
        .property("y", derived_getter<V, y>, nullptr, "Y component (same units as x).")
        .property("z", derived_getter<V, z>, nullptr, "Z component (same units as x).")
        .property("magnitude", derived_getter<V, magnitude>, nullptr, "Euclidean norm, same units.")
        .def(method<"dot", [](PyObject* self, V other) { return held(self).dot(other); }>(
            {req("other")}, "Dot product with another vector."))
        .def(method<"get_angle", [](PyObject* self, V other) { return held(self).get_angle(other); }>(
            {req("other")}, "Angle to another vector (rad, in [0, pi]); NaN with a zero vector."))
        .def(method<"as_tuple", as_tuple>({}, "The components as a tuple (x, y, z)."))
        .def(method<"distance", [](PyObject* self, V other) { return held(self).distance(other); }>(
            {req("other")}, "Euclidean distance to another vector, same units."))
        .def(method<"in_earth_shadow", [](PyObject* self, V sun) { return held(self).in_earth_shadow(sun); }>(
            {req("sun_position")},
            "Whether this geocentric position (km) lies in the Earth's cylindrical shadow, with the Sun at "
            "sun_position (km, same frame). False for a zero or non-finite Sun vector."))
        .build();
}

}  // namespace tarvelo::py
