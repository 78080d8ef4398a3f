// The classes PEF, ITRF and TEME: TEME to and from the Earth-fixed frames, and PEF to and from ITRF.
#include "bindings/frames/frame_calls.hpp"
#include "bindings/frames/frame_classes.hpp"
#include "frames/epoch_values.hpp"
#include "frames/itrf.hpp"
#include "frames/teme.hpp"

namespace tarvelo::bindings::frames {
namespace {
namespace TARVELO_FILE_LOCAL {

namespace core = tarvelo::frames;
using py::req;
using time::TimeSystem;

// The Earth-orientation values of a TEME-ITRF batch: finals.1980 at the epoch's UTC date.
core::Finals1980EpochValues finals1980_at(const time::ModifiedJulianDate& epoch) {
    // mjd_in can raise ValueError on a failed UTC conversion. After that, a failed table lookup
    // raises through value_or_raise. Both happen with the lock held.
    return py::value_or_raise(core::finals1980_epoch_values(mjd_in(epoch, TimeSystem::UTC)));
}

// The epoch is converted to UT1 before the core call, and the core returns FrameVectors directly.
// TEME.to_pef and PEF.from_teme both bind this function.
FrameVectors teme_to_pef(const SingleCall& c) {
    // Runs with the lock held, since single_body does not release it.
    return core::teme::to_pef(c.position, c.velocity, mjd_in(c.epoch, TimeSystem::UT1));
}
// The inverse of teme_to_pef, shared by PEF.to_teme and TEME.from_pef.
FrameVectors pef_to_teme(const SingleCall& c) {
    // Uses the same UT1 conversion as teme_to_pef, so a round trip at one epoch uses one sidereal
    // angle.
    return core::pef::to_teme(c.position, c.velocity, mjd_in(c.epoch, TimeSystem::UT1));
}

// The core takes the epoch itself and returns an expected. value_or_raise unwraps it here, so
// single_body receives plain FrameVectors.
FrameVectors itrf_to_pef(const SingleCall& c) {
    // A failed Earth-orientation lookup in the core surfaces as a Python exception at this point.
    return py::value_or_raise(core::itrf::to_pef(c.epoch, c.position, c.velocity));
}
// The inverse of itrf_to_pef, at the same epoch handling.
FrameVectors itrf_from_pef(const SingleCall& c) {
    // Raises through value_or_raise exactly as itrf_to_pef does.
    return py::value_or_raise(core::itrf::from_pef(c.epoch, c.position, c.velocity));
}
// Unlike the PEF transforms, this passes the epoch in UTC, not UT1. The return type follows the
// core, and single_body unwraps it.
auto teme_to_itrf(const SingleCall& c) {
    // Runs with the lock held.
    return core::teme::to_itrf(c.position, c.velocity, mjd_in(c.epoch, TimeSystem::UTC));
}
// The inverse of teme_to_itrf, with the same UTC input.
auto teme_from_itrf(const SingleCall& c) {
    // Runs with the lock held.
    return core::teme::from_itrf(c.position, c.velocity, mjd_in(c.epoch, TimeSystem::UTC));
}

// The batch methods prepare the date with the lock held and release it for the rotation.
FrameBatch to_pef_batch(const BatchCall& c) {
    // The conversion can raise, and raising needs the lock, so it happens before without_gil.
    const double ut1 = mjd_in(c.epoch, TimeSystem::UT1);
    // Only a plain double and the already parsed vectors cross into the lambda, by reference.
    return py::without_gil([&] { return core::teme::to_pef_batch(c.vectors.positions, c.vectors.velocity_span(), ut1); });
}
// The inverse of to_pef_batch, with the same order of steps.
FrameBatch from_pef_batch(const BatchCall& c) {
    // Converted with the lock held, for the same reason as in to_pef_batch.
    const double ut1 = mjd_in(c.epoch, TimeSystem::UT1);
    return py::without_gil(
        [&] { return core::teme::from_pef_batch(c.vectors.positions, c.vectors.velocity_span(), ut1); });
}
// The finals lookup can raise, so it finishes before the lock is released. Only the three plain
// numbers reach the rotation.
FrameBatch to_itrf_batch(const BatchCall& c) {
    // e holds mjd_ut1, xp and yp for the epoch's UTC date.
    const auto e = finals1980_at(c.epoch);
    return py::without_gil([&] {
        return core::teme::to_itrf_batch(c.vectors.positions, c.vectors.velocity_span(), e.mjd_ut1, e.xp, e.yp);
    });
}
// The inverse of to_itrf_batch, using the same finals values.
FrameBatch from_itrf_batch(const BatchCall& c) {
    // Looked up with the lock held, as in to_itrf_batch.
    const auto e = finals1980_at(c.epoch);
    // The inverse rotation runs without the lock, from e's plain fields.
    return py::without_gil([&] {
        return core::teme::from_itrf_batch(c.vectors.positions, c.vectors.velocity_span(), e.mjd_ut1, e.xp, e.yp);
    });
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace
}  // namespace tarvelo::bindings::frames

namespace tarvelo::py {

using namespace bindings::frames;

// PEF.to_teme binds pef_to_teme and PEF.from_teme binds teme_to_pef, so each matches its TEME twin
// exactly.
PyTypeObject* ClassBinding<PEFFrame>::build() {
    using namespace tarvelo::bindings::frames::TARVELO_FILE_LOCAL;
    // Both methods declare three arguments, so single_body reads the epoch and never reads a
    // priority.
    return class_builder<PEFFrame>("tarvelo.frames.PEF", "Pseudo-Earth-Fixed (PEF) frame.")
        .def(static_method<"to_teme", single_body<pef_to_teme>>(
            {req("epoch"), req("position"), req("velocity")},
            "Transforms a position (and optionally velocity) from PEF to TEME: rotation by -GMST 1982 at the epoch in "
            "UT1; the velocity gains omega x r."))
        .def(static_method<"from_teme", single_body<teme_to_pef>>(
            {req("epoch"), req("position"), req("velocity")},
            "Transforms a position (and optionally velocity) from TEME to PEF: rotation by GMST 1982 at the epoch in "
            "UT1; the velocity loses omega x r."))
        .build();
}

// Both methods go through functions that raise on a failed Earth-orientation lookup.
PyTypeObject* ClassBinding<ITRFFrame>::build() {
    using namespace tarvelo::bindings::frames::TARVELO_FILE_LOCAL;
    // Three arguments: epoch, position and optional velocity.
    return class_builder<ITRFFrame>("tarvelo.frames.ITRF", "International Terrestrial Reference Frame (ITRF).")
        .def(static_method<"to_pef", single_body<itrf_to_pef>>({req("epoch"), req("position"), req("velocity")},
                                                               "Transforms a position (and optionally velocity) from "
                                                               "ITRF to PEF: the inverse polar-motion rotation, polar "
                                                               "motion from finals.2000 at the UTC date."))
        .def(static_method<"from_pef", single_body<itrf_from_pef>>(
            {req("epoch"), req("position"), req("velocity")},
            "Transforms a position (and optionally velocity) from PEF to ITRF: the polar-motion rotation, polar motion "
            "from finals.2000 at the UTC date."))
        .build();
}

// The batch methods declare three arguments, so batch_body never reads a priority, and the Speed
// default goes unused.
PyTypeObject* ClassBinding<TEMEFrame>::build() {
    using namespace tarvelo::bindings::frames::TARVELO_FILE_LOCAL;
    // The single methods run with the lock held, while the batch ones release it after preparing
    // the date.
    return class_builder<TEMEFrame>("tarvelo.frames.TEME", "True Equator, Mean Equinox (TEME) frame.")
        .def(static_method<"to_pef", single_body<teme_to_pef>>(
            {req("epoch"), req("position"), req("velocity")},
            "Transforms a position (and optionally velocity) from TEME to PEF (the same as `PEF.from_teme`)."))
        .def(static_method<"from_pef", single_body<pef_to_teme>>(
            {req("epoch"), req("position"), req("velocity")},
            "Transforms a position (and optionally velocity) from PEF to TEME (the same as `PEF.to_teme`)."))
        .def(static_method<"to_itrf", single_body<teme_to_itrf>>(
            {req("epoch"), req("position"), req("velocity")},
            "Transforms a position (and optionally velocity) from TEME to ITRF: GMST 1982 and polar motion with "
            "UT1-UTC and polar motion from finals.1980 at the UTC date."))
        .def(static_method<"from_itrf", single_body<teme_from_itrf>>(
            {req("epoch"), req("position"), req("velocity")},
            "Transforms a position (and optionally velocity) from ITRF to TEME, the inverse of `to_itrf`."))
        .def(static_method<"to_pef_batch", batch_body<to_pef_batch, false>>(
            {req("epoch"), req("positions"), req("velocities")},
            "Batch variant of `to_pef` sharing one matrix build across all inputs. positions: list of (x, y, z); "
            "velocities: list or None."))
        .def(static_method<"to_pef_batch_flat", batch_body<to_pef_batch, true>>(
            {req("epoch"), req("positions"), req("velocities")}, flat_twin_doc("to_pef_batch")))
        .def(static_method<"from_pef_batch", batch_body<from_pef_batch, false>>(
            {req("epoch"), req("positions"), req("velocities")},
            "Batch variant of `from_pef` sharing one matrix build across all inputs. positions: list of (x, y, z); "
            "velocities: list or None."))
        .def(static_method<"from_pef_batch_flat", batch_body<from_pef_batch, true>>(
            {req("epoch"), req("positions"), req("velocities")}, flat_twin_doc("from_pef_batch")))
        .def(static_method<"to_itrf_batch", batch_body<to_itrf_batch, false>>(
            {req("epoch"), req("positions"), req("velocities")},
            "Batch variant of `to_itrf` sharing one matrix build across all inputs (one fused rotation; agrees with "
            "`to_itrf` to about 1e-9 km)."))
        .def(static_method<"to_itrf_batch_flat", batch_body<to_itrf_batch, true>>(
            {req("epoch"), req("positions"), req("velocities")}, flat_twin_doc("to_itrf_batch")))
        .def(static_method<"from_itrf_batch", batch_body<from_itrf_batch, false>>(
            {req("epoch"), req("positions"), req("velocities")},
            "Batch variant of `from_itrf` sharing one matrix build across all inputs."))
        .def(static_method<"from_itrf_batch_flat", batch_body<from_itrf_batch, true>>(
            {req("epoch"), req("positions"), req("velocities")}, flat_twin_doc("from_itrf_batch")))
        .build();
}

}  // namespace tarvelo::py
