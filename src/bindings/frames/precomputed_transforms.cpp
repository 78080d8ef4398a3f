// TEMEFrameTransform and ITRFToTEMERotation: the Earth-orientation work of one epoch done at
// construction, then applied to single vectors and to batches (the lock released for batches).
#include "bindings/enums/enums.hpp"
#include "bindings/frames/frame_classes.hpp"
#include "bindings/frames/frames.hpp"
#include "bindings/frames/vector_args.hpp"
#include "bindings/time/time_classes.hpp"
#include "bindings/toolkit/args.hpp"

namespace tarvelo::py {
namespace {

using bindings::frames::BatchArgs;
using bindings::frames::FrameVectors;
using bindings::frames::or_raise;
using bindings::frames::vector_arg;
using bindings::frames::vector_tuple;
using frames::ITRFToTEMERotation;
using frames::TEMEFrameTransform;
using frames::Vector3;

#define TARVELO_TRANSFORM_METHOD(NAME) \
    PyObject* NAME(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames)

// A batch method: (positions, velocities), both required, in the list or flat form.
template <typename T, typename Apply>
PyObject* apply_batch(const Signature& s, bool flat, PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames, Apply&& apply) {
    return guard([&] {
        const auto a = parse(s, args, nargs, kwnames);
        BatchArgs vectors = flat ? BatchArgs::flat(a, 0, 1, false) : BatchArgs::list(a, 0, 1, false);
        vectors.check();
        const T transform = copy_of<T>(self);
        const auto out = without_gil([&] { return apply(transform, vectors.positions, *vectors.velocities); });
        return flat ? bindings::frames::flat_result(out) : bindings::frames::list_result(out);
    });
}

// ---- TEMEFrameTransform -------------------------------------------------------------------

PyObject* create_teme_transform(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guard([&] {
        static const Signature s("TEMEFrameTransform", {req("epoch"), req("target")});
        const auto a = parse_call(s, args, kwargs);
        const auto epoch = a.get<time::ModifiedJulianDate>(0);
        const auto target = a.get<frames::ReferenceFrame>(1);
        return wrap(or_raise(TEMEFrameTransform::create(epoch, target)));
    });
}

TARVELO_TRANSFORM_METHOD(teme_apply) {
    return guard([&] {
        static const Signature s("apply", {req("position"), req("velocity")});
        const auto a = parse(s, args, nargs, kwnames);
        const Vector3 r = vector_arg(a, 0), v = vector_arg(a, 1);
        FrameVectors out{Vector3::Zero(), Vector3::Zero()};
        copy_of<TEMEFrameTransform>(self).apply(r, v, out.position, *out.velocity);
        return bindings::frames::vectors_result(out);
    });
}

TARVELO_TRANSFORM_METHOD(teme_apply_position) {
    return guard([&] {
        static const Signature s("apply_position", {req("position")});
        const auto a = parse(s, args, nargs, kwnames);
        return vector_tuple(copy_of<TEMEFrameTransform>(self).apply_position(vector_arg(a, 0)));
    });
}

constexpr auto teme_pairs = [](const TEMEFrameTransform& t, const auto& r, const auto& v) { return t.apply(r, v); };

TARVELO_TRANSFORM_METHOD(teme_apply_batch) {
    static const Signature s("apply_batch", {req("positions"), req("velocities")});
    return apply_batch<TEMEFrameTransform>(s, false, self, args, nargs, kwnames, teme_pairs);
}

TARVELO_TRANSFORM_METHOD(teme_apply_batch_flat) {
    static const Signature s("apply_batch_flat", {req("positions"), req("velocities")});
    return apply_batch<TEMEFrameTransform>(s, true, self, args, nargs, kwnames, teme_pairs);
}

// ---- ITRFToTEMERotation -------------------------------------------------------------------

PyObject* create_itrf_rotation(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guard([&] {
        static const Signature s("ITRFToTEMERotation", {req("epoch")});
        const auto a = parse_call(s, args, kwargs);
        return wrap(or_raise(ITRFToTEMERotation::create(a.get<time::ModifiedJulianDate>(0))));
    });
}

TARVELO_TRANSFORM_METHOD(itrf_apply) {
    return guard([&] {
        static const Signature s("apply", {req("position")});
        const auto a = parse(s, args, nargs, kwnames);
        return vector_tuple(copy_of<ITRFToTEMERotation>(self).apply(vector_arg(a, 0)));
    });
}

TARVELO_TRANSFORM_METHOD(itrf_apply_with_velocity) {
    return guard([&] {
        static const Signature s("apply_with_velocity", {req("position"), req("velocity")});
        const auto a = parse(s, args, nargs, kwnames);
        const Vector3 r = vector_arg(a, 0), v = vector_arg(a, 1);
        FrameVectors out{Vector3::Zero(), Vector3::Zero()};
        copy_of<ITRFToTEMERotation>(self).apply_with_velocity(r, v, out.position, *out.velocity);
        return bindings::frames::vectors_result(out);
    });
}

constexpr auto itrf_pairs = [](const ITRFToTEMERotation& t, const auto& r, const auto& v) {
    return t.apply_with_velocity(r, v);
};

TARVELO_TRANSFORM_METHOD(itrf_apply_batch) {
    static const Signature s("apply_batch", {req("positions"), req("velocities")});
    return apply_batch<ITRFToTEMERotation>(s, false, self, args, nargs, kwnames, itrf_pairs);
}

TARVELO_TRANSFORM_METHOD(itrf_apply_batch_flat) {
    static const Signature s("apply_batch_flat", {req("positions"), req("velocities")});
    return apply_batch<ITRFToTEMERotation>(s, true, self, args, nargs, kwnames, itrf_pairs);
}

#undef TARVELO_TRANSFORM_METHOD

}  // namespace

PyTypeObject* ClassBinding<TEMEFrameTransform>::build() {
    return class_builder<TEMEFrameTransform>(
               "tarvelo.frames.TEMEFrameTransform",
               "TEMEFrameTransform(epoch, target)\n--\n\n"
               "Per-epoch precomputed transform from TEME to another reference frame.\n\n"
               "The Earth-orientation work (time conversions, table lookups, rotations) is done once here; "
               "apply it to any number of TEME vectors of that epoch. target: TEME, PEF, ITRF, J2000 or GCRS.")
        .slot(Py_tp_new, reinterpret_cast<void*>(&create_teme_transform))
        .identity_hash()
        .method("apply", teme_apply,
                "apply($self, position, velocity)\n--\n\nReturns (position, velocity) in the target frame; for PEF "
                "and ITRF the velocity is relative to the rotating frame.")
        .method("apply_position", teme_apply_position,
                "apply_position($self, position)\n--\n\nReturns the position in the target frame (no Earth-rotation "
                "term).")
        .method("apply_batch", teme_apply_batch,
                "apply_batch($self, positions, velocities)\n--\n\nApplies `apply` to every pair of two equally long "
                "lists of (x, y, z); returns (positions, velocities) in input order.")
        .method("apply_batch_flat", teme_apply_batch_flat,
                "apply_batch_flat($self, positions, velocities)\n--\n\nFlat columnar twin of `apply_batch`; input "
                "and output are stride-3 float lists [x0, y0, z0, x1, ...].")
        .build();
}

PyTypeObject* ClassBinding<ITRFToTEMERotation>::build() {
    return class_builder<ITRFToTEMERotation>(
               "tarvelo.frames.ITRFToTEMERotation",
               "ITRFToTEMERotation(epoch)\n--\n\n"
               "Per-epoch precomputed transform from ITRF to TEME (the velocity-capable reverse).\n\n"
               "Polar motion and UT1-UTC come from finals.1980 at the UTC date of the epoch.")
        .slot(Py_tp_new, reinterpret_cast<void*>(&create_itrf_rotation))
        .identity_hash()
        .method("apply", itrf_apply, "apply($self, position)\n--\n\nReturns the TEME position of an ITRF position.")
        .method("apply_with_velocity", itrf_apply_with_velocity,
                "apply_with_velocity($self, position, velocity)\n--\n\nReturns (position, velocity) in TEME; the "
                "velocity gains omega x r.")
        .method("apply_batch", itrf_apply_batch,
                "apply_batch($self, positions, velocities)\n--\n\nApplies `apply_with_velocity` to every pair of two "
                "equally long lists of (x, y, z); returns (positions, velocities) in input order.")
        .method("apply_batch_flat", itrf_apply_batch_flat,
                "apply_batch_flat($self, positions, velocities)\n--\n\nFlat columnar twin of `apply_batch`; input "
                "and output are stride-3 float lists [x0, y0, z0, x1, ...].")
        .build();
}

}  // namespace tarvelo::py
