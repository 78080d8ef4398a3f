// The classes GCRS and J2000: the inertial frames, to and from ITRF and TEME and to each other.
// Transforms with an epoch run with the lock released, epoch conversion and table lookups included.
#include "bindings/frames/frame_calls.hpp"
#include "bindings/frames/frame_classes.hpp"
#include "frames/celestial_terrestrial.hpp"
#include "frames/gcrs.hpp"
#include "frames/j2000.hpp"

namespace tarvelo::bindings::frames {
namespace {
namespace TARVELO_FILE_LOCAL {

namespace core = tarvelo::frames;
using py::req;

// A transform of SingleCall or BatchCall values run without the lock.
template <auto Fn, typename Call>
auto released(const Call& c) {
    // Fn runs inside py::without_gil, so it must not touch Python objects. The lambda captures c
    // by reference, which is fine because without_gil returns before released does.
    return py::without_gil([&] { return Fn(c); });
}

// Adapts a SingleCall to the core order (epoch, position, velocity, priority). Any core transform
// used through epoch_single must take its arguments in that order.
template <auto Transform>
auto vectors(const SingleCall& c) {
    // The velocity goes through as an optional, so the core transform decides what to return when
    // no velocity was given.
    return Transform(c.epoch, c.position, c.velocity, c.priority);
}
// The batch counterpart of vectors. The core batch function receives the positions and the span
// form of the optional velocities.
template <auto Transform>
auto batch(const BatchCall& c) {
    // This call happens inside the lambda of released, so it runs with the lock released, after
    // batch_body has already parsed and checked the vectors.
    return Transform(c.epoch, c.vectors.positions, c.vectors.velocity_span(), c.priority);
}

// Bodies of the transforms with an epoch, run without the lock.
template <auto Transform>
constexpr auto epoch_single = single_body<released<vectors<Transform>, SingleCall>>;
// The layers run from the outside in. batch_body parses and checks with the lock held, released
// drops the lock, and batch calls the core. Flat picks both the input parsing and the output form,
// so each core batch function is bound twice, once with false and once with true.
template <auto Transform, bool Flat>
constexpr auto epoch_batch = batch_body<released<batch<Transform>, BatchCall>, Flat>;

// Takes no priority: J2000.to_teme is declared with three arguments, so single_body reads the
// epoch but leaves priority at its Speed default, which this call ignores.
auto to_teme(const SingleCall& c) { return core::j2000::to_teme(c.epoch, c.position, c.velocity); }
// The inverse of to_teme, with the same three arguments. It is wrapped in released at its binding,
// so it runs without the lock.
auto from_teme(const SingleCall& c) { return core::j2000::from_teme(c.epoch, c.position, c.velocity); }
// Takes no epoch. With only (position, velocity) declared, single_body skips both the epoch and
// the priority. This function runs with the lock held. GCRS.to_j2000 and J2000.from_gcrs both bind
// it.
FrameVectors bias(const SingleCall& c) { return core::j2000::from_gcrs(c.position, c.velocity); }
// The inverse of bias, shared by GCRS.from_j2000 and J2000.to_gcrs so that the two classes map the
// same way.
FrameVectors unbias(const SingleCall& c) { return core::j2000::to_gcrs(c.position, c.velocity); }

// Runs entirely with the lock held. The epoch reaches the core unconverted, and priority only
// selects the model.
core::Matrix3 gcrs_to_itrs_matrix(time::ModifiedJulianDate epoch, PerformancePriority priority) {
    // The core lookup yields an expected. value_or_raise turns a failure into a Python exception
    // before any matrix is built.
    const auto inputs = py::value_or_raise(core::gcrs::gcrs_to_itrs_matrix(epoch));
    // model_of(priority) picks the evaluation model. Only the matrix member of the result is
    // returned.
    return core::celestial_to_terrestrial(core::gcrs::model_of(priority), inputs).matrix;
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace
}  // namespace tarvelo::bindings::frames

namespace tarvelo::py {

using namespace bindings::frames;

// Each argument list must match what the body reads. Four entries make single_body read both epoch
// and priority, and two entries make it read position and velocity alone. The *_batch and
// *_batch_flat pairs share one core function.
PyTypeObject* ClassBinding<GCRSFrame>::build() {
    using namespace tarvelo::bindings::frames::TARVELO_FILE_LOCAL;
    // The matrix method is bound directly, not through single_body, so its (epoch, priority) list
    // maps straight onto the parameters of gcrs_to_itrs_matrix.
    return class_builder<GCRSFrame>("tarvelo.frames.GCRS", "Geocentric Celestial Reference System (GCRS).")
        .def(static_method<"to_itrf", epoch_single<core::gcrs::to_itrf>>(
            {req("epoch"), req("position"), req("velocity"), req("priority")},
            "Transforms a position (and optionally velocity) from GCRS to ITRF by the CIO-based rotation with "
            "finals.2000 values at the UTC date. Precision: IAU 2006/2000A and the full rotation rate; Balanced, "
            "Speed: IAU 2000B and omega x r."))
        .def(static_method<"from_itrf", epoch_single<core::gcrs::from_itrf>>(
            {req("epoch"), req("position"), req("velocity"), req("priority")},
            "Transforms a position (and optionally velocity) from ITRF to GCRS, the inverse of `to_itrf`."))
        .def(static_method<"to_teme", epoch_single<core::gcrs::to_teme>>(
            {req("epoch"), req("position"), req("velocity"), req("priority")},
            "Transforms a position (and optionally velocity) from GCRS to TEME, through ITRF: both legs take UT1 "
            "and polar motion from finals.1980, so they cancel; finals.2000 gives the pole offsets dX, dY."))
        .def(static_method<"from_teme", epoch_single<core::gcrs::from_teme>>(
            {req("epoch"), req("position"), req("velocity"), req("priority")},
            "Transforms a position (and optionally velocity) from TEME to GCRS, the inverse of `to_teme`."))
        .def(static_method<"to_j2000", single_body<bias>>(
            {req("position"), req("velocity")},
            "Transforms a position (and optionally velocity) from GCRS to J2000 by the IAU 2000 frame bias."))
        .def(static_method<"from_j2000", single_body<unbias>>(
            {req("position"), req("velocity")},
            "Transforms a position (and optionally velocity) from J2000 to GCRS by the transposed frame bias."))
        .def(static_method<"gcrs_to_itrs_matrix", gcrs_to_itrs_matrix>(
            {req("epoch"), req("priority")},
            "Returns the rotation matrix mapping GCRS coordinates to ITRS at ``epoch``. Earth-orientation values come "
            "from finals.2000 at the UTC date; the transpose maps ITRS to GCRS."))
        .def(static_method<"to_itrf_batch", epoch_batch<core::gcrs::to_itrf_batch, false>>(
            {req("epoch"), req("positions"), req("velocities"), req("priority")},
            "Batch variant of `to_itrf` sharing one matrix build across all inputs."))
        .def(static_method<"to_itrf_batch_flat", epoch_batch<core::gcrs::to_itrf_batch, true>>(
            {req("epoch"), req("positions"), req("velocities"), req("priority")}, flat_twin_doc("to_itrf_batch")))
        .def(static_method<"from_itrf_batch", epoch_batch<core::gcrs::from_itrf_batch, false>>(
            {req("epoch"), req("positions"), req("velocities"), req("priority")},
            "Batch variant of `from_itrf` sharing one matrix build across all inputs."))
        .def(static_method<"from_itrf_batch_flat", epoch_batch<core::gcrs::from_itrf_batch, true>>(
            {req("epoch"), req("positions"), req("velocities"), req("priority")}, flat_twin_doc("from_itrf_batch")))
        .build();
}

// Mirrors the GCRS binding through the same bias, unbias and batch helpers. Only to_teme and
// from_teme differ: they have no priority and go through released by hand.
PyTypeObject* ClassBinding<J2000Frame>::build() {
    using namespace tarvelo::bindings::frames::TARVELO_FILE_LOCAL;
    // J2000.to_itrf and from_itrf use the j2000 core functions, which the docs describe as
    // composing the frame bias with the GCRS path.
    return class_builder<J2000Frame>("tarvelo.frames.J2000", "J2000 mean-equatorial inertial frame (EME2000).")
        .def(static_method<"to_gcrs", single_body<unbias>>(
            {req("position"), req("velocity")},
            "Transforms a position (and optionally velocity) from J2000 to GCRS by the transposed frame bias."))
        .def(static_method<"from_gcrs", single_body<bias>>(
            {req("position"), req("velocity")},
            "Transforms a position (and optionally velocity) from GCRS to J2000 by the IAU 2000 frame bias."))
        .def(static_method<"to_itrf", epoch_single<core::j2000::to_itrf>>(
            {req("epoch"), req("position"), req("velocity"), req("priority")},
            "Transforms a position (and optionally velocity) from J2000 to ITRF: the frame bias to GCRS, then "
            "`GCRS.to_itrf`."))
        .def(static_method<"from_itrf", epoch_single<core::j2000::from_itrf>>(
            {req("epoch"), req("position"), req("velocity"), req("priority")},
            "Transforms a position (and optionally velocity) from ITRF to J2000: `GCRS.from_itrf`, then the frame "
            "bias."))
        .def(static_method<"to_teme", single_body<released<to_teme, SingleCall>>>(
            {req("epoch"), req("position"), req("velocity")},
            "Transforms a position (and optionally velocity) from J2000 to TEME: IAU 1976 precession and IAU 1980 "
            "nutation, no nutation corrections (the finals offsets refer to the GCRS pole)."))
        .def(static_method<"from_teme", single_body<released<from_teme, SingleCall>>>(
            {req("epoch"), req("position"), req("velocity")},
            "Transforms a position (and optionally velocity) from TEME to J2000, the inverse of `to_teme`."))
        .def(static_method<"to_itrf_batch", epoch_batch<core::j2000::to_itrf_batch, false>>(
            {req("epoch"), req("positions"), req("velocities"), req("priority")},
            "Batch variant of `to_itrf` sharing one matrix build across all inputs."))
        .def(static_method<"to_itrf_batch_flat", epoch_batch<core::j2000::to_itrf_batch, true>>(
            {req("epoch"), req("positions"), req("velocities"), req("priority")}, flat_twin_doc("to_itrf_batch")))
        .def(static_method<"from_itrf_batch", epoch_batch<core::j2000::from_itrf_batch, false>>(
            {req("epoch"), req("positions"), req("velocities"), req("priority")},
            "Batch variant of `from_itrf` sharing one matrix build across all inputs."))
        .def(static_method<"from_itrf_batch_flat", epoch_batch<core::j2000::from_itrf_batch, true>>(
            {req("epoch"), req("positions"), req("velocities"), req("priority")}, flat_twin_doc("from_itrf_batch")))
        .build();
}

}  // namespace tarvelo::py
