// TEMEFrameTransform and ITRFToTEMERotation: the Earth-orientation work of one epoch done at
// construction, then applied to single vectors and to batches (the lock released for batches).
#include "bindings/enums/enums.hpp"
#include "bindings/frames/frame_calls.hpp"
#include "bindings/frames/frame_classes.hpp"
#include "bindings/frames/frames.hpp"
#include "bindings/frames/vector_args.hpp"
#include "bindings/time/time_classes.hpp"

namespace tarvelo::py {
namespace {

using bindings::frames::BatchArgs;
using bindings::frames::FrameVectors;
using frames::ITRFToTEMERotation;
using frames::TEMEFrameTransform;
using frames::Vector3;

namespace TARVELO_FILE_LOCAL {

// A batch method: (positions, velocities), both required, in the list or flat form.
template <typename T, auto Apply, bool Flat>
PyObject* apply_batch(PyObject* self, const Args& a) {
    // The last argument is false here, while batch_body passes true. The velocities are
    // dereferenced below without a check.
    BatchArgs vectors = Flat ? BatchArgs::flat(a, 0, 1, false) : BatchArgs::list(a, 0, 1, false);
    // Runs with the lock held, before the work starts, so any length error can raise.
    vectors.check();
    // transform is a local object, so the lambda reads no Python object while the lock is
    // released.
    const T transform = copy_of<T>(self);
    // Apply gets the positions and the velocities, and the whole batch runs without the lock.
    const auto out = without_gil([&] { return Apply(transform, vectors.positions, *vectors.velocities); });
    // Flat picks the result form, matching the input form parsed above.
    return Flat ? bindings::frames::flat_result(out) : bindings::frames::list_result(out);
}

// ---- TEMEFrameTransform -------------------------------------------------------------------

PyObject* teme_apply(PyObject* self, Vector3 r, Vector3 v) {
    // Both members start as zero vectors, so the velocity optional holds a value that
    // *out.velocity can be written into.
    FrameVectors out{Vector3::Zero(), Vector3::Zero()};
    // apply writes through out-parameters and runs with the lock held.
    copy_of<TEMEFrameTransform>(self).apply(r, v, out.position, *out.velocity);
    return bindings::frames::vectors_result(out);
}

// Adapts the returning overload of apply to apply_batch. auto lets it take whatever types
// BatchArgs holds.
constexpr auto teme_pairs = [](const TEMEFrameTransform& t, const auto& r, const auto& v) { return t.apply(r, v); };

// ---- ITRFToTEMERotation -------------------------------------------------------------------

PyObject* itrf_apply_with_velocity(PyObject* self, Vector3 r, Vector3 v) {
    // Starts out engaged, for the same reason as in teme_apply.
    FrameVectors out{Vector3::Zero(), Vector3::Zero()};
    // Writes the position and velocity through out-parameters.
    copy_of<ITRFToTEMERotation>(self).apply_with_velocity(r, v, out.position, *out.velocity);
    // Converted back to Python as a (position, velocity) result.
    return bindings::frames::vectors_result(out);
}

// Uses apply_with_velocity, so every batch pair includes the velocity term.
constexpr auto itrf_pairs = [](const ITRFToTEMERotation& t, const auto& r, const auto& v) {
    // Returns the pair that apply_batch turns into lists or flat output.
    return t.apply_with_velocity(r, v);
};

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// The constructor passes (epoch, target) to TEMEFrameTransform::create. identity_hash makes
// instances hash by identity.
PyTypeObject* ClassBinding<TEMEFrameTransform>::build() {
    using namespace TARVELO_FILE_LOCAL;
    // apply_position returns only a position, and apply_batch always needs velocities.
    return class_builder<TEMEFrameTransform>(
               "tarvelo.frames.TEMEFrameTransform",
               "Per-epoch precomputed transform from TEME to another reference frame.\n\n"
               "The Earth-orientation work (time conversions, table lookups, rotations) is done once here; "
               "apply it to any number of TEME vectors of that epoch. target: TEME, PEF, ITRF, J2000 or GCRS.")
        .constructor<TEMEFrameTransform::create>({req("epoch"), req("target")})
        .identity_hash()
        .def(method<"apply", teme_apply>({req("position"), req("velocity")},
                                         "Returns (position, velocity) in the target frame; for PEF and ITRF the "
                                         "velocity is relative to the rotating frame."))
        .def(method<"apply_position",
                    [](PyObject* self, Vector3 r) { return copy_of<TEMEFrameTransform>(self).apply_position(r); }>(
            {req("position")}, "Returns the position in the target frame (no Earth-rotation term)."))
        .def(method<"apply_batch", apply_batch<TEMEFrameTransform, teme_pairs, false>>(
            {req("positions"), req("velocities")},
            "Applies `apply` to every pair of two equally long lists of (x, y, z); returns (positions, velocities) in "
            "input order."))
        .def(method<"apply_batch_flat", apply_batch<TEMEFrameTransform, teme_pairs, true>>(
            {req("positions"), req("velocities")}, bindings::frames::flat_twin_doc("apply_batch")))
        .build();
}

// The constructor takes only the epoch. The single apply returns a position alone.
PyTypeObject* ClassBinding<ITRFToTEMERotation>::build() {
    using namespace TARVELO_FILE_LOCAL;
    // Both batch methods go through itrf_pairs and therefore require velocities.
    return class_builder<ITRFToTEMERotation>(
               "tarvelo.frames.ITRFToTEMERotation",
               "Per-epoch precomputed transform from ITRF to TEME (the velocity-capable reverse).\n\n"
               "Polar motion and UT1-UTC come from finals.1980 at the UTC date of the epoch.")
        .constructor<ITRFToTEMERotation::create>({req("epoch")})
        .identity_hash()
        .def(method<"apply", [](PyObject* self, Vector3 r) { return copy_of<ITRFToTEMERotation>(self).apply(r); }>(
            {req("position")}, "Returns the TEME position of an ITRF position."))
        .def(method<"apply_with_velocity", itrf_apply_with_velocity>(
            {req("position"), req("velocity")}, "Returns (position, velocity) in TEME; the velocity gains omega x r."))
        .def(method<"apply_batch", apply_batch<ITRFToTEMERotation, itrf_pairs, false>>(
            {req("positions"), req("velocities")},
            "Applies `apply_with_velocity` to every pair of two equally long lists of (x, y, z); returns (positions, "
            "velocities) in input order."))
        .def(method<"apply_batch_flat", apply_batch<ITRFToTEMERotation, itrf_pairs, true>>(
            {req("positions"), req("velocities")}, bindings::frames::flat_twin_doc("apply_batch")))
        .build();
}

}  // namespace tarvelo::py
