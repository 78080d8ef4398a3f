// Ephemeris: the read side of a table of Cartesian states.
#include "bindings/elements/ephemeris.hpp"

#include <limits>
#include <optional>
#include <vector>

#include "bindings/elements/classes.hpp"
#include "bindings/time/time_classes.hpp"

namespace tarvelo::py {
namespace {

using elements::CartesianState;

// The table of an Ephemeris object, read under a shared borrow.
template <typename Fn>
PyObject* read(PyObject* self, Fn&& fn) {
    return guard([&] {
        SharedBorrow borrowed(borrow_of<EphemerisHandle>(self));
        return fn(*value_of<EphemerisHandle>(self).table);
    });
}

// x, y, z of each vector in table order; three NaN for a missing one.
template <typename Pick>
PyObject* flatten(const std::vector<CartesianState>& states, Pick&& pick) {
    std::vector<double> out;
    out.reserve(3 * states.size());
    for (const auto& state : states) {
        const std::optional<elements::CartesianVector> v = pick(state);
        const double nan = std::numeric_limits<double>::quiet_NaN();
        out.insert(out.end(), {v ? v->x : nan, v ? v->y : nan, v ? v->z : nan});
    }
    return to_py(out);
}

PyObject* satellite_id(PyObject* self, void*) {
    return read(self, [](const elements::Ephemeris& e) { return to_py(e.satellite_id); });
}
PyObject* norad_id(PyObject* self, void*) {
    return read(self, [](const elements::Ephemeris& e) { return to_py(e.norad_id); });
}
PyObject* number_of_states(PyObject* self, void*) {
    return read(self, [](const elements::Ephemeris& e) { return to_py(std::uint64_t{e.states.size()}); });
}
PyObject* epochs(PyObject* self, void*) {
    return read(self, [](const elements::Ephemeris& e) {
        std::vector<time::ModifiedJulianDate> out;
        out.reserve(e.states.size());
        for (const auto& state : e.states) out.push_back(state.epoch);
        return to_py(out);
    });
}
PyObject* positions(PyObject* self, void*) {
    return read(self, [](const elements::Ephemeris& e) {
        return flatten(e.states, [](const CartesianState& s) { return std::optional{s.position}; });
    });
}
PyObject* velocities(PyObject* self, void*) {
    return read(self, [](const elements::Ephemeris& e) {
        return flatten(e.states, [](const CartesianState& s) { return s.velocity; });
    });
}
}  // namespace

PyTypeObject* ClassBinding<EphemerisHandle>::build() {
    return class_builder<EphemerisHandle>("tarvelo.elements.Ephemeris",
                                          "The time-ordered Cartesian states of one object.")
        .property("satellite_id", satellite_id, nullptr, "Identifier of the object.")
        .property("norad_id", norad_id, nullptr, "Catalogue number (99999 when none is known).")
        .property("number_of_states", number_of_states, nullptr, "Count of states.")
        .property("epochs", epochs, nullptr, "Epoch of each state, in table order.")
        .property("positions", positions, nullptr, "x, y, z of each position in table order (km).")
        .property("velocities", velocities, nullptr,
                  "x, y, z of each velocity in table order (km/s); NaN for a state without velocity.")
        .def(method<"get_states",
                    [](PyObject* self) {
                        return read(self, [](const elements::Ephemeris& e) { return to_py(e.states); });
                    }>({}, "Copies of the states, in table order."))
        .build();
}

}  // namespace tarvelo::py
