// Tank, TankConnection, Thruster and ManeuverLimits: the propulsion records a satellite
// carries. Plain values: every getter copies, builders return new objects.
#include <bit>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "bindings/bodies/satellite_classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/time/python_hash.hpp"
#include "common/constants.hpp"
#include "common/float_text.hpp"

namespace tarvelo::py {
namespace {

using bodies::ManeuverLimits;
using bodies::Tank;
using bodies::TankConnection;
using bodies::Thruster;

namespace TARVELO_FILE_LOCAL {

// Aggregate initialisation in field order: id, then mass.
Tank make_tank(std::string id, double mass) { return {std::move(id), mass}; }
TankConnection make_connection(std::string tank_id, double fraction) { return {std::move(tank_id), fraction}; }
// The empty braces leave connections empty. They are added afterwards through with_connection.
Thruster make_thruster(std::string id, double thrust, double isp) { return {std::move(id), {}, thrust, isp}; }
ManeuverLimits make_limits(double dv, double duration, double spacing) { return {dv, duration, spacing}; }
// The class argument is ignored. HUGE_VAL is positive infinity, so delta-v and duration are
// unbounded, and a spacing of 0 imposes no gap.
ManeuverLimits unlimited(PyObject*) { return {HUGE_VAL, HUGE_VAL, 0.0}; }

// The value is borrowed shared while it is formatted, and guard maps a thrown exception to a
// Python error return.
template <typename T, typename Fn>
PyObject* repr_of(PyObject* self, Fn&& text) {
    return guard([&] {
        SharedBorrow borrowed(borrow_of<T>(self));
        return to_py(text(value_of<T>(self)));
    });
}

PyObject* tank_repr(PyObject* self) {
    return repr_of<Tank>(self, [](const Tank& t) { return fmt::format("Tank(id='{}', mass={})", t.id, text::plain(t.mass)); });
}
PyObject* connection_repr(PyObject* self) {
    return repr_of<TankConnection>(self, [](const TankConnection& c) {
        return fmt::format("TankConnection(tank_id='{}', fraction={})", c.tank_id, text::plain(c.fraction));
    });
}
PyObject* thruster_repr(PyObject* self) {
    return repr_of<Thruster>(self, [](const Thruster& t) {
        return fmt::format("Thruster(id='{}', thrust={}, isp={}, connections={})", t.id, text::plain(t.thrust),
                           text::plain(t.isp), t.connections.size());
    });
}
PyObject* limits_repr(PyObject* self) {
    return repr_of<ManeuverLimits>(self, [](const ManeuverLimits& l) {
        return fmt::format("ManeuverLimits(max_delta_v_per_burn={}, max_burn_duration={}, minimum_burn_spacing={})",
                           text::plain(l.max_delta_v_per_burn), text::plain(l.max_burn_duration),
                           text::plain(l.minimum_burn_spacing));
    });
}

// Only == and != are handled. Any other operator, or a right operand that is not a ManeuverLimits,
// returns NotImplemented so Python can try the reflected comparison. Fields compare with double
// ==, so -0.0 equals 0.0.
PyObject* limits_compare(PyObject* a, PyObject* b, int op) {
    return guard([&]() -> PyObject* {
        if ((op != Py_EQ && op != Py_NE) || !is_instance<ManeuverLimits>(b)) Py_RETURN_NOTIMPLEMENTED;
        const auto& x = value_of<ManeuverLimits>(a);
        const auto& y = value_of<ManeuverLimits>(b);
        const bool equal = x.max_delta_v_per_burn == y.max_delta_v_per_burn &&
                           x.max_burn_duration == y.max_burn_duration &&
                           x.minimum_burn_spacing == y.minimum_burn_spacing;
        return to_py(op == Py_EQ ? equal : !equal);
    });
}

// SipHash-1-3 (zero keys) of the three fields' little-endian bit patterns, -0.0 taken as 0.0
// so that equal values hash equally.
Py_hash_t limits_hash(PyObject* self) {
    // Mapping -0.0 to 0.0 matches the == used by limits_compare. Bytes are laid out little-endian
    // by explicit shifts whatever the host byte order.
    const auto& l = value_of<ManeuverLimits>(self);
    std::uint8_t bytes[24];
    const double fields[] = {l.max_delta_v_per_burn, l.max_burn_duration, l.minimum_burn_spacing};
    for (int i = 0; i < 3; ++i) {
        const auto bits = std::bit_cast<std::uint64_t>(fields[i] == 0.0 ? 0.0 : fields[i]);
        for (int b = 0; b < 8; ++b) bytes[8 * i + b] = static_cast<std::uint8_t>(bits >> (8 * b));
    }
    const Py_hash_t out = siphash13_zero_key(bytes, sizeof bytes);
    // CPython reserves -1 as the error return of a hash slot, so a hash of -1 is reported as -2.
    return out == -1 ? -2 : out;
}

// Copies self, then appends the connection to the copy, so the original thruster is left
// unchanged.
Thruster with_connection(PyObject* self, TankConnection connection) {
    Thruster copy = copy_of<Thruster>(self);
    copy.connections.push_back(std::move(connection));
    return copy;
}
// Newtons divided by (seconds x m/s^2) gives kg/s. For example, with G0 at 9.80665, a thrust of
// 98.0665 N at an isp of 10 s gives 1 kg/s.
double mass_flow_rate(PyObject* self) {
    const Thruster t = copy_of<Thruster>(self);
    return t.thrust / (t.isp * constants::G0_M_S2);
}
// Uses G0 in km/s^2, so the exhaust velocity comes out in km/s.
double exhaust_velocity(PyObject* self) { return copy_of<Thruster>(self).isp * constants::G0_KM_S2; }
// N / kg gives m/s^2, and dividing by 1000 converts to km/s^2. For example, 1 N on 100 kg gives
// 1e-5 km/s^2.
double acceleration(PyObject* self, double mass) { return copy_of<Thruster>(self).thrust / (mass * 1000.0); }

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Read-only id and mass properties. Like TankConnection and Thruster, the hash comes from
// identity_hash, and no comparison slot is set.
PyTypeObject* ClassBinding<Tank>::build() {
    using namespace TARVELO_FILE_LOCAL;
    return class_builder<Tank>("tarvelo.bodies.Tank", "A propellant tank on a satellite.")
        .constructor<make_tank>({req("id"), req("mass")})
        .property("id", field_getter<Tank, &Tank::id>, nullptr, "Tank identifier.")
        .property("mass", field_getter<Tank, &Tank::mass>, nullptr, "Propellant mass (kg).")
        .slot(Py_tp_repr, reinterpret_cast<void*>(&tank_repr))
        .identity_hash()
        .build();
}

PyTypeObject* ClassBinding<TankConnection>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using C = TankConnection;
    return class_builder<C>("tarvelo.bodies.TankConnection",
                            "The share of a thruster's mass flow drawn from one tank.")
        .constructor<make_connection>({req("tank_id"), req("fraction")})
        .property("tank_id", field_getter<C, &C::tank_id>, nullptr, "Identifier of the tank drawn from.")
        .property("fraction", field_getter<C, &C::fraction>, nullptr, "Share of the mass flow.")
        .slot(Py_tp_repr, reinterpret_cast<void*>(&connection_repr))
        .identity_hash()
        .build();
}

// thrust and isp are fixed at construction. with_connection is the only way to add connections,
// and it returns a new object.
PyTypeObject* ClassBinding<Thruster>::build() {
    using namespace TARVELO_FILE_LOCAL;
    return class_builder<Thruster>("tarvelo.bodies.Thruster", "A thruster with fixed performance characteristics.")
        .constructor<make_thruster>({req("id"), req("thrust"), req("isp")})
        .property("id", field_getter<Thruster, &Thruster::id>, nullptr, "Thruster identifier.")
        .property("thrust", field_getter<Thruster, &Thruster::thrust>, nullptr, "Thrust (N).")
        .property("isp", field_getter<Thruster, &Thruster::isp>, nullptr, "Specific impulse (s).")
        .property("connections", field_getter<Thruster, &Thruster::connections>, nullptr,
                  "A new list of the tank connections, in order.")
        .def(method<"with_connection", with_connection>({req("connection")},
                                                         "A copy with a copy of `connection` appended."))
        .def(method<"mass_flow_rate", mass_flow_rate>({}, "thrust / (isp x 9.80665), kg/s."))
        .def(method<"exhaust_velocity", exhaust_velocity>({}, "isp x 0.00980665, km/s."))
        .def(method<"acceleration", acceleration>({req("mass")}, "thrust / (mass x 1000), km/s^2 at `mass` kg."))
        .slot(Py_tp_repr, reinterpret_cast<void*>(&thruster_repr))
        .identity_hash()
        .build();
}

// Unlike the other propulsion classes, ManeuverLimits sets its own richcompare and hash slots
// instead of identity_hash. Equal limits therefore compare and hash equally. Each with_ method
// returns a copy with one field replaced.
PyTypeObject* ClassBinding<ManeuverLimits>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using L = ManeuverLimits;
    return class_builder<L>("tarvelo.bodies.ManeuverLimits",
                            "The propulsion budgets a solved maneuver plan is judged against.")
        .constructor<make_limits>({req("max_delta_v_per_burn"), req("max_burn_duration"), req("minimum_burn_spacing")})
        .property("max_delta_v_per_burn", field_getter<L, &L::max_delta_v_per_burn>, nullptr,
                  "Largest single impulse (km/s); inf when undeclared.")
        .property("max_burn_duration", field_getter<L, &L::max_burn_duration>, nullptr,
                  "Longest single burn (s); inf when undeclared.")
        .property("minimum_burn_spacing", field_getter<L, &L::minimum_burn_spacing>, nullptr,
                  "Shortest gap between burns (s); 0 when undeclared.")
        .def(class_method<"unlimited", unlimited>({}, "No limit declared."))
        .def(method<"with_max_delta_v_per_burn", with_field<L, &L::max_delta_v_per_burn>>(
            {req("max_delta_v_per_burn")}, "A copy with that limit replaced."))
        .def(method<"with_max_burn_duration", with_field<L, &L::max_burn_duration>>({req("max_burn_duration")},
                                                                                     "A copy with that limit replaced."))
        .def(method<"with_minimum_burn_spacing", with_field<L, &L::minimum_burn_spacing>>(
            {req("minimum_burn_spacing")}, "A copy with that limit replaced."))
        .slot(Py_tp_repr, reinterpret_cast<void*>(&limits_repr))
        .slot(Py_tp_richcompare, reinterpret_cast<void*>(&limits_compare))
        .slot(Py_tp_hash, reinterpret_cast<void*>(&limits_hash))
        .build();
}

}  // namespace tarvelo::py
