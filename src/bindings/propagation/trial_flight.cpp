// TrialBurn and TrialFlight: one burn of a candidate sequence in TEME components, and what
// flying such a sequence from a copy of a satellite produced.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "bindings/bodies/satellite_classes.hpp"
#include "bindings/elements/classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/time/python_hash.hpp"
#include "bindings/time/time_classes.hpp"
#include "common/debug_record.hpp"
#include "common/float_text.hpp"

namespace tarvelo::py {
namespace {

using bodies::TrialBurn;
using bodies::TrialFlight;

namespace TARVELO_FILE_LOCAL {

// An impulsive burn has no thruster id; the vector's components are copied into the three-element
// impulse.
TrialBurn impulsive(time::ModifiedJulianDate epoch, elements::CartesianVector dv) {
    return {std::nullopt, epoch, {dv.x, dv.y, dv.z}};
}
// The thruster id is moved in; its presence is what separates a finite burn from an impulsive one.
TrialBurn finite(time::ModifiedJulianDate epoch, elements::CartesianVector dv, std::string thruster) {
    return {std::move(thruster), epoch, {dv.x, dv.y, dv.z}};
}

elements::CartesianVector delta_v(const TrialBurn& b) { return {b.delta_v[0], b.delta_v[1], b.delta_v[2]}; }
// Three-argument hypot gives the Euclidean norm without squaring components into overflow or
// underflow.
double magnitude(const TrialBurn& b) { return std::hypot(b.delta_v[0], b.delta_v[1], b.delta_v[2]); }

// The burn as the manoeuvre it flies: unit direction, magnitude, TEME. A zero burn gives a
// zero direction (not 0/0), which manoeuvre execution then rejects.
bodies::Maneuver get_maneuver(PyObject* self) {
    const TrialBurn b = copy_of<TrialBurn>(self);
    const double m = magnitude(b);
    // The !(m > 0) test also catches a NaN magnitude, so no division runs. For example, (0, 0.003,
    // 0.004) km/s gives m = 0.005 and direction (0, 0.6, 0.8).
    if (!(m > 0.0)) return {{0.0, 0.0, 0.0}, m, b.epoch, frames::ReferenceFrame::TEME};
    return {{b.delta_v[0] / m, b.delta_v[1] / m, b.delta_v[2] / m}, m, b.epoch, frames::ReferenceFrame::TEME};
}

// Python calls this slot with an instance of this type first, so only the second operand's type is
// checked.
PyObject* burn_compare(PyObject* a, PyObject* b, int op) {
    return guard([&]() -> PyObject* {
        if ((op != Py_EQ && op != Py_NE) || !is_instance<TrialBurn>(b)) Py_RETURN_NOTIMPLEMENTED;
        const TrialBurn x = copy_of<TrialBurn>(a), y = copy_of<TrialBurn>(b);
        // The time system is compared here but left out of the hash, which still keeps equal burns
        // hashing equally. The exact double == treats -0.0 and 0.0 as equal, just as the hash's
        // normalization does.
        const bool equal = x.epoch.days == y.epoch.days && x.epoch.nanoseconds == y.epoch.nanoseconds &&
                           x.epoch.time_system == y.epoch.time_system && x.delta_v == y.delta_v &&
                           x.thruster_id == y.thruster_id;
        return to_py(op == Py_EQ ? equal : !equal);
    });
}

// SipHash-1-3 (zero keys) of little-endian words: days, nanoseconds (not the time system), the
// impulse's bit patterns with -0.0 as 0.0, then 0 without a thruster or 1, its UTF-8 bytes and
// 0xFF, so that equal burns hash equally.
Py_hash_t burn_hash(PyObject* self) {
    // If anything throws, -1 is returned with the error set, which is how a hash slot signals
    // failure to Python.
    return guard_with<Py_hash_t>(-1, [&] {
        const TrialBurn b = copy_of<TrialBurn>(self);
        std::vector<std::uint8_t> bytes;
        const auto word = [&](std::uint64_t w) {
            for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
        };
        word(static_cast<std::uint64_t>(b.epoch.days));
        word(static_cast<std::uint64_t>(b.epoch.nanoseconds));
        for (const double c : b.delta_v) word(std::bit_cast<std::uint64_t>(c == 0.0 ? 0.0 : c));
        // The flag word keeps a burn without a thruster distinct from one whose thruster id is
        // empty.
        word(b.thruster_id ? 1 : 0);
        if (b.thruster_id) {
            bytes.insert(bytes.end(), b.thruster_id->begin(), b.thruster_id->end());
            bytes.push_back(0xFF);
        }
        const Py_hash_t out = siphash13_zero_key(bytes.data(), bytes.size());
        // -1 is reserved for errors, so a genuine -1 digest is reported as -2.
        return out == -1 ? Py_hash_t{-2} : out;
    });
}

PyObject* burn_repr(PyObject* self) {
    return guard([&] {
        const TrialBurn b = copy_of<TrialBurn>(self);
        return to_py(fmt::format("TrialBurn(epoch='{}', magnitude={}, thruster={})", b.epoch.to_iso(),
                                 text::plain(magnitude(b)), text::debug_optional(b.thruster_id)));
    });
}

// Starts from 0.0, so a flight without burns reports 0. Negative durations never lower the result
// below that.
double longest_burn_duration(const TrialFlight& f) {
    double longest = 0.0;
    for (const double d : f.burn_durations) longest = std::max(longest, d);
    return longest;
}

PyObject* flight_repr(PyObject* self) {
    return guard([&] {
        // Holds a shared borrow while reading the flight in place, instead of copying its per-burn
        // results just to count them.
        SharedBorrow borrowed(borrow_of<TrialFlight>(self));
        const TrialFlight& f = value_of<TrialFlight>(self);
        return to_py(fmt::format("TrialFlight(burns={}, fuel_consumed={})", f.burn_results.size(),
                                 text::plain(f.fuel_consumed)));
    });
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// No constructor is declared; burns come only from the impulsive and finite factories.
PyTypeObject* ClassBinding<TrialBurn>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using B = TrialBurn;
    return class_builder<B>("tarvelo.propagation.TrialBurn",
                            "One burn of a candidate sequence in TEME components: impulsive, or finite on a "
                            "named thruster.")
        .def(static_method<"impulsive", impulsive>({req("epoch"), req("delta_v")}, "An impulsive burn."))
        .def(static_method<"finite", finite>({req("epoch"), req("delta_v"), req("thruster")},
                                             "A finite burn on `thruster`."))
        .property("epoch", field_getter<B, &B::epoch>, nullptr, "Centre epoch of the burn.")
        .property("delta_v", derived_getter<B, delta_v>, nullptr, "The impulse (km/s, TEME).")
        .property("magnitude", derived_getter<B, magnitude>, nullptr, "|delta_v| (km/s).")
        .property("thruster", field_getter<B, &B::thruster_id>, nullptr, "Thruster id, or None when impulsive.")
        .def(method<"get_maneuver", get_maneuver>({}, "The burn as a TEME Maneuver of unit direction."))
        .slot(Py_tp_repr, reinterpret_cast<void*>(&burn_repr))
        .slot(Py_tp_richcompare, reinterpret_cast<void*>(&burn_compare))
        .slot(Py_tp_hash, reinterpret_cast<void*>(&burn_hash))
        .build();
}

// Read-only properties and a repr only. There are no compare or hash slots here, unlike TrialBurn.
PyTypeObject* ClassBinding<TrialFlight>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using F = TrialFlight;
    return class_builder<F>("tarvelo.propagation.TrialFlight",
                            "What flying a list of trial burns from a satellite produced.")
        .property("arrival_state", field_getter<F, &F::arrival_state>, nullptr, "State at the arrival epoch.")
        .property("burn_results", field_getter<F, &F::burn_results>, nullptr,
                  "Per-burn ManeuverResult, None for a zero burn, in the order supplied.")
        .property("burn_durations", field_getter<F, &F::burn_durations>, nullptr, "Per-burn duration (s).")
        .property("fuel_consumed", field_getter<F, &F::fuel_consumed>, nullptr, "Total propellant (kg).")
        .property("longest_burn_duration", derived_getter<F, longest_burn_duration>, nullptr,
                  "Largest burn duration (s), 0 without burns.")
        .slot(Py_tp_repr, reinterpret_cast<void*>(&flight_repr))
        .build();
}

}  // namespace tarvelo::py
