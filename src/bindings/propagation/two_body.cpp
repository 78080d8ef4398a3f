// propagate_two_body and the B* conversions of tarvelo.propagation.
#include <cstdint>
#include <limits>

#include "bindings/elements/classes.hpp"
#include "bindings/propagation/classes.hpp"
#include "bindings/toolkit/module.hpp"
#include "common/constants.hpp"
#include "eop/time_conversion.hpp"
#include "propagation/two_body.hpp"

namespace tarvelo::bindings {
namespace {
namespace TARVELO_FILE_LOCAL {

// Takes the state by value and returns a new one rather than changing the caller's. The flown
// position and velocity replace the input's, and the epoch moves by dt. The reference frame is
// copied unchanged. The fourth member of the result is set to std::nullopt instead of being
// carried over from the input.
elements::CartesianState two_body(elements::CartesianState state, double dt, double mu,
                                  std::uint64_t max_iterations) {
    // A state without velocity is refused before any propagation work, with ValueError.
    if (!state.velocity) py::raise(PyExc_ValueError, "state must have velocity for two-body propagation");
    const auto& r = state.position;
    const auto& v = *state.velocity;
    // The core works on plain x, y, z triples, so both vectors are unpacked from the bound
    // CartesianVector type. The result is checked before it is read.
    const auto moved = propagation::propagate_two_body({r.x, r.y, r.z}, {v.x, v.y, v.z}, dt, mu,
                                                                max_iterations);
    // A failed propagation, such as the iteration not converging within max_iterations, is passed
    // to Python as ValueError carrying the core's message unchanged.
    if (!moved) py::raise(PyExc_ValueError, moved.error());
    const auto& p = moved->position;
    const auto& w = moved->velocity;
    // dt seconds are flown, so the result is labelled dt seconds of elapsed time later (in TAI
    // when that instant lies inside a leap second, which UTC cannot name).
    const auto epoch = eop::advanced_instant(state.epoch, time::TimeSpan::from_seconds(dt));
    // The epoch is advanced only after propagation succeeds. If it cannot be advanced, the
    // computed motion is discarded and ValueError is raised.
    if (!epoch) py::raise(PyExc_ValueError, epoch.error().message());
    // The core's arrays are indexed 0..2 and repacked into the bound vector types.
    return {*epoch, {p[0], p[1], p[2]},
            elements::CartesianVector{w[0], w[1], w[2]}, std::nullopt, state.reference_frame};
}

// The two conversions are inverses. drag_coefficient_to_b_star(b_star_to_drag_coefficient(x))
// gives back x up to floating rounding. Zero maps to zero, and the sign is kept.
double b_star_to_drag_coefficient(double b_star) { return b_star * constants::B_STAR_TO_B_TERM; }
double drag_coefficient_to_b_star(double drag_coefficient) { return drag_coefficient / constants::B_STAR_TO_B_TERM; }

// The names and docstrings here are what Python sees. Each entry binds one C++ function to its
// argument names, and none of the arguments has a default.
PyMethodDef defs[] = {
    py::function<"b_star_to_drag_coefficient", b_star_to_drag_coefficient>({py::req("b_star")},
                                             "The drag coefficient (B-term) of a TLE B*: b_star * 12.741621."),
    py::function<"drag_coefficient_to_b_star", drag_coefficient_to_b_star>({py::req("drag_coefficient")},
                                             "The TLE B* of a drag coefficient (B-term): value / 12.741621."),
    py::function<"propagate_two_body", two_body>({py::req("state"), py::req("dt"), py::req("mu"), py::req("max_iterations")},
                           "The state dt seconds later (or earlier) on the two-body conic of mu (km^3/s^2), by the "
                           "universal variable with at most max_iterations Newton steps; same frame, no "
                           "perturbation. Raises ValueError without a velocity or when the iteration fails."),
};

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Adds every entry of defs to the given module. It has to run during module initialisation, before
// Python code can call these functions.
void add_two_body_functions(PyObject* module) {
    using namespace TARVELO_FILE_LOCAL;
    for (PyMethodDef& def : defs) py::add_function(module, &def);
}

}  // namespace tarvelo::bindings
