// Maneuver and ManeuverResult: a velocity change to execute and what executing it did.
#include <fmt/format.h>

#include "bindings/bodies/satellite_classes.hpp"
#include "bindings/elements/classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/time/time_classes.hpp"
#include "common/float_text.hpp"

namespace tarvelo::py {
namespace {

using bodies::Maneuver;
using bodies::ManeuverResult;

namespace TARVELO_FILE_LOCAL {

// Python passes the arguments in the order epoch, direction, reference_frame, magnitude, and this
// rearranges them into the aggregate's field order: direction, magnitude, epoch, frame. The vector
// is copied component by component into the direction array and is not normalised, so a direction
// of [0, 3, 4] keeps length 5.
Maneuver make_maneuver(time::ModifiedJulianDate epoch, elements::CartesianVector direction,
                       frames::ReferenceFrame frame, double magnitude) {
    return {{direction.x, direction.y, direction.z}, magnitude, epoch, frame};
}

// Rebuilds a CartesianVector from the stored three-element array, so the getter returns the same
// vector type the constructor accepted.
elements::CartesianVector direction(const Maneuver& m) { return {m.direction[0], m.direction[1], m.direction[2]}; }

PyObject* maneuver_repr(PyObject* self) {
    return guard([&] {
        // The borrow is taken before value_of and held until the formatted text has been built.
        SharedBorrow borrowed(borrow_of<Maneuver>(self));
        const Maneuver& m = value_of<Maneuver>(self);
        // Only the magnitude and direction are printed. Two manoeuvres that differ only in epoch
        // or frame give the same repr.
        return to_py(fmt::format("Maneuver(magnitude={}, direction=[{}, {}, {}])", text::plain(m.magnitude),
                                 text::plain(m.direction[0]), text::plain(m.direction[1]), text::plain(m.direction[2])));
    });
}

// The repr shows the two scalar fields only. The state and burn_states properties are left out.
PyObject* result_repr(PyObject* self) {
    return guard([&] {
        SharedBorrow borrowed(borrow_of<ManeuverResult>(self));
        const ManeuverResult& r = value_of<ManeuverResult>(self);
        return to_py(fmt::format("ManeuverResult(fuel_consumed={}, duration={})", text::plain(r.fuel_consumed),
                                 text::plain(r.duration)));
    });
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Every property is given a null setter, so all four are read-only from Python.
PyTypeObject* ClassBinding<Maneuver>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using M = Maneuver;
    return class_builder<M>("tarvelo.propagation.Maneuver",
                            "A velocity change of `magnitude` km/s along `direction` (in `reference_frame`) at "
                            "`epoch`, the centre of a finite burn. Values are stored unchecked.")
        .constructor<make_maneuver>({req("epoch"), req("direction"), req("reference_frame"), req("magnitude")})
        .property("epoch", field_getter<M, &M::epoch>, nullptr, "Epoch of the manoeuvre.")
        .property("direction", derived_getter<M, direction>, nullptr, "Direction, as given.")
        .property("reference_frame", field_getter<M, &M::reference_frame>, nullptr, "Frame of `direction`.")
        .property("magnitude", field_getter<M, &M::magnitude>, nullptr, "Velocity change (km/s).")
        .slot(Py_tp_repr, reinterpret_cast<void*>(&maneuver_repr))
        .build();
}

PyTypeObject* ClassBinding<ManeuverResult>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using R = ManeuverResult;
    // This builder registers no constructor, only read-only properties and a repr.
    return class_builder<R>("tarvelo.propagation.ManeuverResult", "What executing a manoeuvre did.")
        .property("state", field_getter<R, &R::state>, nullptr, "The state after the manoeuvre (TEME).")
        .property("burn_states", field_getter<R, &R::burn_states>, nullptr, "The states spanning the burn.")
        .property("fuel_consumed", field_getter<R, &R::fuel_consumed>, nullptr, "Propellant used (kg).")
        .property("duration", field_getter<R, &R::duration>, nullptr, "Burn duration (s).")
        .slot(Py_tp_repr, reinterpret_cast<void*>(&result_repr))
        .build();
}

}  // namespace tarvelo::py
