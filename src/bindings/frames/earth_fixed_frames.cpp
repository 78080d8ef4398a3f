// The classes PEF, ITRF and TEME: TEME to and from the Earth-fixed frames, and PEF to and from ITRF.
#include "bindings/frames/frame_calls.hpp"
#include "bindings/frames/frame_classes.hpp"
#include "frames/epoch_values.hpp"
#include "frames/itrf.hpp"
#include "frames/teme.hpp"

namespace tarvelo::bindings::frames {
namespace {

namespace core = tarvelo::frames;
using py::req;
using time::TimeSystem;

// The Earth-orientation values of a TEME-ITRF batch: finals.1980 at the epoch's UTC date.
core::Finals1980EpochValues finals1980_at(const time::ModifiedJulianDate& epoch) {
    return or_raise(core::finals1980_epoch_values(mjd_in(epoch, TimeSystem::UTC)));
}

FrameVectors teme_to_pef(const SingleCall& c) {
    return core::teme::to_pef(c.position, c.velocity, mjd_in(c.epoch, TimeSystem::UT1));
}
FrameVectors pef_to_teme(const SingleCall& c) {
    return core::pef::to_teme(c.position, c.velocity, mjd_in(c.epoch, TimeSystem::UT1));
}

TARVELO_FRAMES_METHOD(pef_to_teme_method) {
    static const py::Signature s("to_teme", {req("epoch"), req("position"), req("velocity")});
    return single_method(s, args, nargs, kwnames, pef_to_teme);
}
TARVELO_FRAMES_METHOD(pef_from_teme_method) {
    static const py::Signature s("from_teme", {req("epoch"), req("position"), req("velocity")});
    return single_method(s, args, nargs, kwnames, teme_to_pef);
}
TARVELO_FRAMES_METHOD(itrf_to_pef) {
    static const py::Signature s("to_pef", {req("epoch"), req("position"), req("velocity")});
    return single_method(s, args, nargs, kwnames,
                         [](const SingleCall& c) { return core::itrf::to_pef(c.epoch, c.position, c.velocity); });
}
TARVELO_FRAMES_METHOD(itrf_from_pef) {
    static const py::Signature s("from_pef", {req("epoch"), req("position"), req("velocity")});
    return single_method(s, args, nargs, kwnames,
                         [](const SingleCall& c) { return core::itrf::from_pef(c.epoch, c.position, c.velocity); });
}
TARVELO_FRAMES_METHOD(teme_to_pef_method) {
    static const py::Signature s("to_pef", {req("epoch"), req("position"), req("velocity")});
    return single_method(s, args, nargs, kwnames, teme_to_pef);
}
TARVELO_FRAMES_METHOD(teme_from_pef_method) {
    static const py::Signature s("from_pef", {req("epoch"), req("position"), req("velocity")});
    return single_method(s, args, nargs, kwnames, pef_to_teme);
}
TARVELO_FRAMES_METHOD(teme_to_itrf) {
    static const py::Signature s("to_itrf", {req("epoch"), req("position"), req("velocity")});
    return single_method(s, args, nargs, kwnames, [](const SingleCall& c) {
        return core::teme::to_itrf(c.position, c.velocity, mjd_in(c.epoch, TimeSystem::UTC));
    });
}
TARVELO_FRAMES_METHOD(teme_from_itrf) {
    static const py::Signature s("from_itrf", {req("epoch"), req("position"), req("velocity")});
    return single_method(s, args, nargs, kwnames, [](const SingleCall& c) {
        return core::teme::from_itrf(c.position, c.velocity, mjd_in(c.epoch, TimeSystem::UTC));
    });
}

// The batch methods prepare the date with the lock held and release it for the rotation.
FrameBatch to_pef_batch(const BatchCall& c) {
    const double ut1 = mjd_in(c.epoch, TimeSystem::UT1);
    return py::without_gil([&] { return core::teme::to_pef_batch(c.vectors.positions, c.vectors.velocity_span(), ut1); });
}
FrameBatch from_pef_batch(const BatchCall& c) {
    const double ut1 = mjd_in(c.epoch, TimeSystem::UT1);
    return py::without_gil(
        [&] { return core::teme::from_pef_batch(c.vectors.positions, c.vectors.velocity_span(), ut1); });
}
FrameBatch to_itrf_batch(const BatchCall& c) {
    const auto e = finals1980_at(c.epoch);
    return py::without_gil([&] {
        return core::teme::to_itrf_batch(c.vectors.positions, c.vectors.velocity_span(), e.mjd_ut1, e.xp, e.yp);
    });
}
FrameBatch from_itrf_batch(const BatchCall& c) {
    const auto e = finals1980_at(c.epoch);
    return py::without_gil([&] {
        return core::teme::from_itrf_batch(c.vectors.positions, c.vectors.velocity_span(), e.mjd_ut1, e.xp, e.yp);
    });
}

#define TARVELO_TEME_BATCH(NAME, TEXT, FLAT, FN)                                                           \
    TARVELO_FRAMES_METHOD(NAME) {                                                                          \
        static const py::Signature s(TEXT, {req("epoch"), req("positions"), req("velocities")});           \
        return batch_method(s, FLAT, args, nargs, kwnames, FN);                                            \
    }
TARVELO_TEME_BATCH(teme_to_pef_batch, "to_pef_batch", false, to_pef_batch)
TARVELO_TEME_BATCH(teme_to_pef_batch_flat, "to_pef_batch_flat", true, to_pef_batch)
TARVELO_TEME_BATCH(teme_from_pef_batch, "from_pef_batch", false, from_pef_batch)
TARVELO_TEME_BATCH(teme_from_pef_batch_flat, "from_pef_batch_flat", true, from_pef_batch)
TARVELO_TEME_BATCH(teme_to_itrf_batch, "to_itrf_batch", false, to_itrf_batch)
TARVELO_TEME_BATCH(teme_to_itrf_batch_flat, "to_itrf_batch_flat", true, to_itrf_batch)
TARVELO_TEME_BATCH(teme_from_itrf_batch, "from_itrf_batch", false, from_itrf_batch)
TARVELO_TEME_BATCH(teme_from_itrf_batch_flat, "from_itrf_batch_flat", true, from_itrf_batch)
#undef TARVELO_TEME_BATCH

}  // namespace
}  // namespace tarvelo::bindings::frames

namespace tarvelo::py {

using namespace bindings::frames;

PyTypeObject* ClassBinding<PEFFrame>::build() {
    return class_builder<PEFFrame>("tarvelo.frames.PEF", "Pseudo-Earth-Fixed (PEF) frame.")
        .static_method("to_teme", pef_to_teme_method,
                       "to_teme(epoch, position, velocity)\n--\n\nTransforms a position (and optionally velocity) from "
                       "PEF to TEME: rotation by -GMST 1982 at the epoch in UT1; the velocity gains omega x r.")
        .static_method("from_teme", pef_from_teme_method,
                       "from_teme(epoch, position, velocity)\n--\n\nTransforms a position (and optionally velocity) "
                       "from TEME to PEF: rotation by GMST 1982 at the epoch in UT1; the velocity loses omega x r.")
        .build();
}

PyTypeObject* ClassBinding<ITRFFrame>::build() {
    return class_builder<ITRFFrame>("tarvelo.frames.ITRF", "International Terrestrial Reference Frame (ITRF).")
        .static_method("to_pef", itrf_to_pef,
                       "to_pef(epoch, position, velocity)\n--\n\nTransforms a position (and optionally velocity) from "
                       "ITRF to PEF: the inverse polar-motion rotation, polar motion from finals.2000 at the UTC date.")
        .static_method("from_pef", itrf_from_pef,
                       "from_pef(epoch, position, velocity)\n--\n\nTransforms a position (and optionally velocity) from "
                       "PEF to ITRF: the polar-motion rotation, polar motion from finals.2000 at the UTC date.")
        .build();
}

PyTypeObject* ClassBinding<TEMEFrame>::build() {
    return class_builder<TEMEFrame>("tarvelo.frames.TEME", "True Equator, Mean Equinox (TEME) frame.")
        .static_method("to_pef", teme_to_pef_method,
                       "to_pef(epoch, position, velocity)\n--\n\nTransforms a position (and optionally velocity) from "
                       "TEME to PEF (the same as `PEF.from_teme`).")
        .static_method("from_pef", teme_from_pef_method,
                       "from_pef(epoch, position, velocity)\n--\n\nTransforms a position (and optionally velocity) "
                       "from PEF to TEME (the same as `PEF.to_teme`).")
        .static_method("to_itrf", teme_to_itrf,
                       "to_itrf(epoch, position, velocity)\n--\n\nTransforms a position (and optionally velocity) from "
                       "TEME to ITRF: GMST 1982 and polar motion with UT1-UTC and polar motion from finals.1980 at "
                       "the UTC date.")
        .static_method("from_itrf", teme_from_itrf,
                       "from_itrf(epoch, position, velocity)\n--\n\nTransforms a position (and optionally velocity) "
                       "from ITRF to TEME, the inverse of `to_itrf`.")
        .static_method("to_pef_batch", teme_to_pef_batch,
                       "to_pef_batch(epoch, positions, velocities)\n--\n\nBatch variant of `to_pef` sharing one matrix "
                       "build across all inputs. positions: list of (x, y, z); velocities: list or None.")
        .static_method("to_pef_batch_flat", teme_to_pef_batch_flat,
                       flat_batch_doc("to_pef_batch_flat", "to_pef_batch", "epoch, positions, velocities"))
        .static_method("from_pef_batch", teme_from_pef_batch,
                       "from_pef_batch(epoch, positions, velocities)\n--\n\nBatch variant of `from_pef` sharing one "
                       "matrix build across all inputs. positions: list of (x, y, z); velocities: list or None.")
        .static_method("from_pef_batch_flat", teme_from_pef_batch_flat,
                       flat_batch_doc("from_pef_batch_flat", "from_pef_batch", "epoch, positions, velocities"))
        .static_method("to_itrf_batch", teme_to_itrf_batch,
                       "to_itrf_batch(epoch, positions, velocities)\n--\n\nBatch variant of `to_itrf` sharing one "
                       "matrix build across all inputs (one fused rotation; agrees with `to_itrf` to about 1e-9 km).")
        .static_method("to_itrf_batch_flat", teme_to_itrf_batch_flat,
                       flat_batch_doc("to_itrf_batch_flat", "to_itrf_batch", "epoch, positions, velocities"))
        .static_method("from_itrf_batch", teme_from_itrf_batch,
                       "from_itrf_batch(epoch, positions, velocities)\n--\n\nBatch variant of `from_itrf` sharing one "
                       "matrix build across all inputs.")
        .static_method("from_itrf_batch_flat", teme_from_itrf_batch_flat,
                       flat_batch_doc("from_itrf_batch_flat", "from_itrf_batch", "epoch, positions, velocities"))
        .build();
}

}  // namespace tarvelo::py
