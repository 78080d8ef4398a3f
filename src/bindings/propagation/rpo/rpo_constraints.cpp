// RPOConstraints, RPOIllumination and evaluate_rpo_margin: the gate set, the lighting at one
// relative geometry and the signed margin fold, under the interpreter lock.
#include <type_traits>

#include <fmt/format.h>

#include "bindings/elements/classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/propagation/rpo/rpo_classes.hpp"
#include "bindings/propagation/targeting/value_slots.hpp"
#include "bindings/time/duration_arg.hpp"
#include "bindings/time/time_classes.hpp"
#include "bindings/toolkit/module.hpp"
#include "common/float_text.hpp"

namespace tarvelo::py {
namespace {

using elements::CartesianState;
using elements::CartesianVector;
using propagation::RPOConstraints;
using propagation::RPOIllumination;

namespace TARVELO_FILE_LOCAL {

// A writable field: the value converted (a TypeError names `value`), then stored unchecked.
template <auto Field>
int set_field(PyObject* self, PyObject* value, void*) {
    // The body runs inside guard_status, which yields the setter's int status; 0 is returned only
    // once the new value has been stored.
    return guard_status([&] {
        // CPython passes a null value to a setter for `del obj.attr`. Deletion is refused, so
        // every field always keeps a value.
        if (!value) raise(PyExc_AttributeError, "can't delete attribute");
        using T = std::remove_cvref_t<decltype(std::declval<RPOConstraints&>().*Field)>;
        // Only TimeSpan-typed fields, such as minimum_duration, are checked by
        // refuse_not_a_number_span before conversion. The if constexpr drops this call for every
        // other field type.
        if constexpr (std::is_same_v<T, time::TimeSpan>) refuse_not_a_number_span(value, "value");
        // Declared outside the try so it outlives the block, which means T must be
        // default-constructible.
        T converted;
        try {
            converted = extract<T>(value);
        } catch (const PythonError&) {
            // A conversion failure is reworded to name the argument `value` and then rethrown, so
            // the Python error still propagates.
            rewrap_type_error("value");
            throw;
        }
        // The exclusive borrow is taken only after conversion succeeds, so a bad value never
        // touches the stored object. The borrow is held until the store is done.
        ExclusiveBorrow borrowed(borrow_of<RPOConstraints>(self));
        // Field is a pointer to member, so this one template writes whichever member the property
        // was registered with.
        value_of<RPOConstraints>(self).*Field = std::move(converted);
        return 0;
    });
}

// Pairs the shared field_getter with this file's set_field for one member pointer, so each
// writable property takes a single registration.
template <auto Field>
TypeBuilder& field(TypeBuilder& builder, const char* name, const char* doc) {
    return builder.property(name, field_getter<RPOConstraints, Field>, set_field<Field>, doc);
}

// Python's spelling of booleans, used in the repr text.
const char* flag(bool value) { return value ? "True" : "False"; }

// minimum_duration is printed as its seconds with an " s" suffix. The other numbers go through
// text::plain, and the four permissions print as True or False.
std::string constraints_repr(const RPOConstraints& c) {
    return fmt::format(
        "RPOConstraints(minimum_range={}, maximum_range={}, maximum_range_rate={}, minimum_sun_angle={}, "
        "allow_target_eclipse={}, allow_sensor_eclipse={}, allow_v_bar_crossing={}, allow_r_bar_crossing={}, "
        "minimum_duration={} s)",
        text::plain(c.minimum_range), text::plain(c.maximum_range), text::plain(c.maximum_range_rate),
        text::plain(c.minimum_sun_angle), flag(c.allow_target_eclipse), flag(c.allow_sensor_eclipse),
        flag(c.allow_v_bar_crossing), flag(c.allow_r_bar_crossing), text::plain(c.minimum_duration.in_seconds()));
}

// Default-constructed gate set; the class docstring below states that the defaults gate nothing.
RPOConstraints make_constraints() { return {}; }

// Only == and != are supported. Any ordering, or an operand that is not an RPOConstraints, returns
// NotImplemented, so Python tries the reflected operation and, for equality, finally falls back to
// identity.
PyObject* constraints_compare(PyObject* a, PyObject* b, int op) {
    return guard([&]() -> PyObject* {
        if ((op != Py_EQ && op != Py_NE) || !is_instance<RPOConstraints>(a) || !is_instance<RPOConstraints>(b))
            Py_RETURN_NOTIMPLEMENTED;
        // Both operands are copied out and compared with RPOConstraints' own operator==.
        const bool equal = copy_of<RPOConstraints>(a) == copy_of<RPOConstraints>(b);
        return to_py(op == Py_EQ ? equal : !equal);
    });
}

// Thin free-function forwards that static_method can bind. from_geometry returns directly because
// its result is not optional.
RPOIllumination from_geometry(CartesianVector chaser_position, CartesianVector target_position,
                              CartesianVector sun_position) {
    return RPOIllumination::from_geometry(chaser_position, target_position, sun_position);
}
RPOIllumination at_epoch(time::ModifiedJulianDate epoch, CartesianState chief_state, CartesianVector relative_position) {
    // An empty result from RPOIllumination::at_epoch becomes a ValueError whose message lists
    // every possible cause, since the empty optional does not say which one held.
    if (auto lit = RPOIllumination::at_epoch(epoch, chief_state, relative_position)) return *lit;
    raise(PyExc_ValueError,
          "illumination could not be resolved: the chief state has no velocity or is degenerate, or the Sun "
          "position is unavailable at this epoch");
}
// Read-only accessors for derived_getter. The two lit flags come from the struct's methods rather
// than from stored fields.
double sun_angle(const RPOIllumination& i) { return i.sun_angle; }
double target_margin(const RPOIllumination& i) { return i.target_eclipse_margin; }
double sensor_margin(const RPOIllumination& i) { return i.sensor_eclipse_margin; }
bool target_lit(const RPOIllumination& i) { return i.is_target_lit(); }
bool sensor_lit(const RPOIllumination& i) { return i.is_sensor_lit(); }
// The repr shows the sun angle and the two lit flags, but not the two eclipse margins.
std::string illumination_repr(const RPOIllumination& i) {
    return fmt::format("RPOIllumination(sun_angle={}, target_lit={}, sensor_lit={})", text::plain(i.sun_angle),
                       flag(i.is_target_lit()), flag(i.is_sensor_lit()));
}

// A Python None for illumination arrives as an empty optional and is handed to fold_gate_margin
// unchanged. All three arguments are taken by value.
double evaluate_rpo_margin(CartesianState relative_state, std::optional<RPOIllumination> illumination,
                           RPOConstraints constraints) {
    return propagation::fold_gate_margin(relative_state, illumination, constraints);
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

PyTypeObject* ClassBinding<RPOConstraints>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using C = RPOConstraints;
    // The constraint fields below are writable, unlike the null-setter properties of
    // RPOIllumination.
    TypeBuilder builder = class_builder<C>(
        "tarvelo.propagation.RPOConstraints",
        "The gate set of one phase of a proximity operation: range, range-rate and lighting gates held pointwise, "
        "two axis-crossing permissions judged over a whole trajectory, and a shortest reportable window. The "
        "defaults gate nothing; values are stored unchecked, and a NaN limit closes its gate.");
    // The constructor takes no arguments; fields are set afterwards through the writable
    // properties.
    builder.constructor<make_constraints>({});
    field<&C::minimum_range>(builder, "minimum_range", "Keep-out sphere radius (km).");
    field<&C::maximum_range>(builder, "maximum_range", "Stay-inside range (km).");
    field<&C::maximum_range_rate>(builder, "maximum_range_rate", "Cap on |range rate|, closing or opening (km/s).");
    field<&C::minimum_sun_angle>(builder, "minimum_sun_angle",
                                 "Lowest sun angle at the chaser (rad); pi has the Sun behind the chaser.");
    field<&C::allow_target_eclipse>(builder, "allow_target_eclipse", "The target may be in Earth's shadow.");
    field<&C::allow_sensor_eclipse>(builder, "allow_sensor_eclipse", "The chaser may be in Earth's shadow.");
    field<&C::allow_v_bar_crossing>(builder, "allow_v_bar_crossing",
                                    "The radial component may change sign or be zero.");
    field<&C::allow_r_bar_crossing>(builder, "allow_r_bar_crossing",
                                    "The in-track component may change sign or be zero.");
    field<&C::minimum_duration>(builder, "minimum_duration", "Shortest reportable condition window (TimeSpan).");
    // Hashing is disabled because fields can be written after construction while equality compares
    // values, so an earlier hash could go stale inside a set or dict. repr and str share one text.
    return builder.slot(Py_tp_richcompare, slot_fn(&constraints_compare))
        .slot(Py_tp_hash, slot_fn(&PyObject_HashNotImplemented))
        .slot(Py_tp_repr, slot_fn(&value_text<C, constraints_repr>))
        .slot(Py_tp_str, slot_fn(&value_text<C, constraints_repr>))
        .build();
}

PyTypeObject* ClassBinding<RPOIllumination>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using I = RPOIllumination;
    // Every property here is read-only (null setter). Equality uses the generic value_compare
    // rather than the hand-written comparer used for RPOConstraints, and hashing is still
    // disabled.
    return class_builder<I>(
               "tarvelo.propagation.RPOIllumination",
               "Lighting of a chaser/target pair: the sun angle at the chaser (rad) and each body's signed distance "
               "from the cylindrical Earth shadow (km, positive in sunlight).")
        .def(static_method<"from_geometry", from_geometry>(
            {req("chaser_position"), req("target_position"), req("sun_position")},
            "From inertial chaser, target and geocentric Sun positions (km); never fails."))
        .def(static_method<"at_epoch", at_epoch>(
            {req("epoch"), req("chief_state"), req("relative_position")},
            "From the chief's inertial state, the chaser's RIC offset (km) and the analytic Sun at epoch."))
        .property("sun_angle", derived_getter<I, sun_angle>, nullptr, "Rad, 0..pi, NaN when degenerate.")
        .property("target_eclipse_margin", derived_getter<I, target_margin>, nullptr, "Km, positive in sunlight.")
        .property("sensor_eclipse_margin", derived_getter<I, sensor_margin>, nullptr, "Km, the chaser's.")
        .property("is_target_lit", derived_getter<I, target_lit>, nullptr, "The target margin is at least 0.")
        .property("is_sensor_lit", derived_getter<I, sensor_lit>, nullptr, "The chaser margin is at least 0.")
        .slot(Py_tp_richcompare, slot_fn(&value_compare<I>))
        .slot(Py_tp_hash, slot_fn(&PyObject_HashNotImplemented))
        .slot(Py_tp_repr, slot_fn(&value_text<I, illumination_repr>))
        .slot(Py_tp_str, slot_fn(&value_text<I, illumination_repr>))
        .build();
}

}  // namespace tarvelo::py

namespace tarvelo::bindings {

// Registers this file's module-level functions on the given module.
void add_rpo_functions(PyObject* module) {
    using namespace tarvelo::py::TARVELO_FILE_LOCAL;
    // Static because CPython keeps pointers into PyMethodDef entries for the life of the function
    // objects, so the table must outlive this call. The all-null entry ends the table.
    static PyMethodDef defs[] = {
        py::function<"evaluate_rpo_margin", evaluate_rpo_margin>(
            {py::req("relative_state"), py::req("illumination"), py::req("constraints")},
            "The signed margin of every pointwise gate at one relative state: at least 0 when all hold."),
        {nullptr, nullptr, 0, nullptr}};
    // Walks the table up to the sentinel, whose ml_name is null, adding one function per entry.
    for (PyMethodDef* def = defs; def->ml_name; ++def) py::add_function(module, def);
}

}  // namespace tarvelo::bindings
