// The classes GCRS and J2000: the inertial frames, to and from ITRF and TEME and to each other.
// Transforms with an epoch run with the lock released, epoch conversion and table lookups included.
#include "bindings/frames/frame_calls.hpp"
#include "bindings/frames/frame_classes.hpp"
#include "frames/celestial_terrestrial.hpp"
#include "frames/gcrs.hpp"
#include "frames/j2000.hpp"

namespace tarvelo::bindings::frames {
namespace {

namespace core = tarvelo::frames;
using py::req;

// A transform of SingleCall or BatchCall values run without the lock.
template <auto Fn, typename Call>
auto released(const Call& c) {
    return py::without_gil([&] { return Fn(c); });
}

template <auto Transform>
auto vectors(const SingleCall& c) {
    return Transform(c.epoch, c.position, c.velocity, c.priority);
}
template <auto Transform>
auto batch(const BatchCall& c) {
    return Transform(c.epoch, c.vectors.positions, c.vectors.velocity_span(), c.priority);
}

#define TARVELO_EPOCH_METHOD(NAME, TEXT, CORE)                                                                \
    TARVELO_FRAMES_METHOD(NAME) {                                                                             \
        static const py::Signature s(TEXT, {req("epoch"), req("position"), req("velocity"), req("priority")}); \
        return single_method(s, args, nargs, kwnames, released<vectors<CORE>, SingleCall>);                               \
    }
TARVELO_EPOCH_METHOD(gcrs_to_itrf, "to_itrf", core::gcrs::to_itrf)
TARVELO_EPOCH_METHOD(gcrs_from_itrf, "from_itrf", core::gcrs::from_itrf)
TARVELO_EPOCH_METHOD(gcrs_to_teme, "to_teme", core::gcrs::to_teme)
TARVELO_EPOCH_METHOD(gcrs_from_teme, "from_teme", core::gcrs::from_teme)
TARVELO_EPOCH_METHOD(j2000_to_itrf, "to_itrf", core::j2000::to_itrf)
TARVELO_EPOCH_METHOD(j2000_from_itrf, "from_itrf", core::j2000::from_itrf)
#undef TARVELO_EPOCH_METHOD

#define TARVELO_BATCH_METHOD(NAME, TEXT, FLAT, CORE)                                                             \
    TARVELO_FRAMES_METHOD(NAME) {                                                                                \
        static const py::Signature s(TEXT, {req("epoch"), req("positions"), req("velocities"), req("priority")}); \
        return batch_method(s, FLAT, args, nargs, kwnames, released<batch<CORE>, BatchCall>);                               \
    }
TARVELO_BATCH_METHOD(gcrs_to_itrf_batch, "to_itrf_batch", false, core::gcrs::to_itrf_batch)
TARVELO_BATCH_METHOD(gcrs_to_itrf_batch_flat, "to_itrf_batch_flat", true, core::gcrs::to_itrf_batch)
TARVELO_BATCH_METHOD(gcrs_from_itrf_batch, "from_itrf_batch", false, core::gcrs::from_itrf_batch)
TARVELO_BATCH_METHOD(gcrs_from_itrf_batch_flat, "from_itrf_batch_flat", true, core::gcrs::from_itrf_batch)
TARVELO_BATCH_METHOD(j2000_to_itrf_batch, "to_itrf_batch", false, core::j2000::to_itrf_batch)
TARVELO_BATCH_METHOD(j2000_to_itrf_batch_flat, "to_itrf_batch_flat", true, core::j2000::to_itrf_batch)
TARVELO_BATCH_METHOD(j2000_from_itrf_batch, "from_itrf_batch", false, core::j2000::from_itrf_batch)
TARVELO_BATCH_METHOD(j2000_from_itrf_batch_flat, "from_itrf_batch_flat", true, core::j2000::from_itrf_batch)
#undef TARVELO_BATCH_METHOD

auto to_teme(const SingleCall& c) { return core::j2000::to_teme(c.epoch, c.position, c.velocity); }
auto from_teme(const SingleCall& c) { return core::j2000::from_teme(c.epoch, c.position, c.velocity); }
FrameVectors bias(const SingleCall& c) { return core::j2000::from_gcrs(c.position, c.velocity); }
FrameVectors unbias(const SingleCall& c) { return core::j2000::to_gcrs(c.position, c.velocity); }

TARVELO_FRAMES_METHOD(j2000_to_teme) {
    static const py::Signature s("to_teme", {req("epoch"), req("position"), req("velocity")});
    return single_method(s, args, nargs, kwnames, released<to_teme, SingleCall>);
}
TARVELO_FRAMES_METHOD(j2000_from_teme) {
    static const py::Signature s("from_teme", {req("epoch"), req("position"), req("velocity")});
    return single_method(s, args, nargs, kwnames, released<from_teme, SingleCall>);
}
TARVELO_FRAMES_METHOD(gcrs_to_j2000) {
    static const py::Signature s("to_j2000", {req("position"), req("velocity")});
    return single_method(s, args, nargs, kwnames, bias);
}
TARVELO_FRAMES_METHOD(gcrs_from_j2000) {
    static const py::Signature s("from_j2000", {req("position"), req("velocity")});
    return single_method(s, args, nargs, kwnames, unbias);
}
TARVELO_FRAMES_METHOD(j2000_to_gcrs) {
    static const py::Signature s("to_gcrs", {req("position"), req("velocity")});
    return single_method(s, args, nargs, kwnames, unbias);
}
TARVELO_FRAMES_METHOD(j2000_from_gcrs) {
    static const py::Signature s("from_gcrs", {req("position"), req("velocity")});
    return single_method(s, args, nargs, kwnames, bias);
}

TARVELO_FRAMES_METHOD(gcrs_to_itrs_matrix) {
    static const py::Signature s("gcrs_to_itrs_matrix", {req("epoch"), req("priority")});
    return py::guard([&] {
        const auto a = py::parse(s, args, nargs, kwnames);
        const auto epoch = a.get<time::ModifiedJulianDate>(0);
        const auto priority = a.get<PerformancePriority>(1);
        const auto inputs = or_raise(core::gcrs::gcrs_to_itrs_matrix(epoch));
        return py::to_py(core::celestial_to_terrestrial(core::gcrs::model_of(priority), inputs).matrix);
    });
}

}  // namespace
}  // namespace tarvelo::bindings::frames

namespace tarvelo::py {

using namespace bindings::frames;

namespace {
constexpr char BATCH_PARAMS[] = "epoch, positions, velocities, priority";
}  // namespace

PyTypeObject* ClassBinding<GCRSFrame>::build() {
    return class_builder<GCRSFrame>("tarvelo.frames.GCRS", "Geocentric Celestial Reference System (GCRS).")
        .static_method("to_itrf", gcrs_to_itrf,
                       "to_itrf(epoch, position, velocity, priority)\n--\n\nTransforms a position (and optionally "
                       "velocity) from GCRS to ITRF by the CIO-based rotation with finals.2000 values at the UTC "
                       "date. Precision: IAU 2006/2000A and the full rotation rate; Balanced, Speed: IAU 2000B and "
                       "omega x r.")
        .static_method("from_itrf", gcrs_from_itrf,
                       "from_itrf(epoch, position, velocity, priority)\n--\n\nTransforms a position (and optionally "
                       "velocity) from ITRF to GCRS, the inverse of `to_itrf`.")
        .static_method("to_teme", gcrs_to_teme,
                       "to_teme(epoch, position, velocity, priority)\n--\n\nTransforms a position (and optionally "
                       "velocity) from GCRS to TEME, through ITRF (finals.2000, then finals.1980).")
        .static_method("from_teme", gcrs_from_teme,
                       "from_teme(epoch, position, velocity, priority)\n--\n\nTransforms a position (and optionally "
                       "velocity) from TEME to GCRS, through ITRF (finals.1980, then finals.2000).")
        .static_method("to_j2000", gcrs_to_j2000,
                       "to_j2000(position, velocity)\n--\n\nTransforms a position (and optionally velocity) from GCRS "
                       "to J2000 by the IAU 2000 frame bias.")
        .static_method("from_j2000", gcrs_from_j2000,
                       "from_j2000(position, velocity)\n--\n\nTransforms a position (and optionally velocity) from "
                       "J2000 to GCRS by the transposed frame bias.")
        .static_method("gcrs_to_itrs_matrix", gcrs_to_itrs_matrix,
                       "gcrs_to_itrs_matrix(epoch, priority)\n--\n\nReturns the rotation matrix mapping GCRS "
                       "coordinates to ITRS at ``epoch``. Earth-orientation values come from finals.2000 at the UTC "
                       "date; the transpose maps ITRS to GCRS.")
        .static_method("to_itrf_batch", gcrs_to_itrf_batch,
                       "to_itrf_batch(epoch, positions, velocities, priority)\n--\n\nBatch variant of `to_itrf` "
                       "sharing one matrix build across all inputs.")
        .static_method("to_itrf_batch_flat", gcrs_to_itrf_batch_flat,
                       flat_batch_doc("to_itrf_batch_flat", "to_itrf_batch", BATCH_PARAMS))
        .static_method("from_itrf_batch", gcrs_from_itrf_batch,
                       "from_itrf_batch(epoch, positions, velocities, priority)\n--\n\nBatch variant of `from_itrf` "
                       "sharing one matrix build across all inputs.")
        .static_method("from_itrf_batch_flat", gcrs_from_itrf_batch_flat,
                       flat_batch_doc("from_itrf_batch_flat", "from_itrf_batch", BATCH_PARAMS))
        .build();
}

PyTypeObject* ClassBinding<J2000Frame>::build() {
    return class_builder<J2000Frame>("tarvelo.frames.J2000", "J2000 mean-equatorial inertial frame (EME2000).")
        .static_method("to_gcrs", j2000_to_gcrs,
                       "to_gcrs(position, velocity)\n--\n\nTransforms a position (and optionally velocity) from J2000 "
                       "to GCRS by the transposed frame bias.")
        .static_method("from_gcrs", j2000_from_gcrs,
                       "from_gcrs(position, velocity)\n--\n\nTransforms a position (and optionally velocity) from GCRS "
                       "to J2000 by the IAU 2000 frame bias.")
        .static_method("to_itrf", j2000_to_itrf,
                       "to_itrf(epoch, position, velocity, priority)\n--\n\nTransforms a position (and optionally "
                       "velocity) from J2000 to ITRF: the frame bias to GCRS, then `GCRS.to_itrf`.")
        .static_method("from_itrf", j2000_from_itrf,
                       "from_itrf(epoch, position, velocity, priority)\n--\n\nTransforms a position (and optionally "
                       "velocity) from ITRF to J2000: `GCRS.from_itrf`, then the frame bias.")
        .static_method("to_teme", j2000_to_teme,
                       "to_teme(epoch, position, velocity)\n--\n\nTransforms a position (and optionally velocity) from "
                       "J2000 to TEME: IAU 1976 precession and IAU 1980 nutation, no nutation corrections "
                       "(the finals offsets refer to the GCRS pole).")
        .static_method("from_teme", j2000_from_teme,
                       "from_teme(epoch, position, velocity)\n--\n\nTransforms a position (and optionally velocity) "
                       "from TEME to J2000, the inverse of `to_teme`.")
        .static_method("to_itrf_batch", j2000_to_itrf_batch,
                       "to_itrf_batch(epoch, positions, velocities, priority)\n--\n\nBatch variant of `to_itrf` "
                       "sharing one matrix build across all inputs.")
        .static_method("to_itrf_batch_flat", j2000_to_itrf_batch_flat,
                       flat_batch_doc("to_itrf_batch_flat", "to_itrf_batch", BATCH_PARAMS))
        .static_method("from_itrf_batch", j2000_from_itrf_batch,
                       "from_itrf_batch(epoch, positions, velocities, priority)\n--\n\nBatch variant of `from_itrf` "
                       "sharing one matrix build across all inputs.")
        .static_method("from_itrf_batch_flat", j2000_from_itrf_batch_flat,
                       flat_batch_doc("from_itrf_batch_flat", "from_itrf_batch", BATCH_PARAMS))
        .build();
}

}  // namespace tarvelo::py
