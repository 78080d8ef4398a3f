// InsertionConfig, LaunchInsertion and insert_onto_orbit: the insertion runs without the
// interpreter lock; its satellite crosses into Python once and is then a stable handle.
#include "bindings/events/insertion.hpp"

#include "bindings/bodies/satellite_classes.hpp"
#include "bindings/elements/classes.hpp"
#include "bindings/elements/ephemeris.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/events/burn_dispersion.hpp"
#include "bindings/time/time_classes.hpp"

namespace tarvelo::py {
namespace {

using events::InsertionConfig;

namespace TARVELO_FILE_LOCAL {

InsertionConfig make_config() { return {}; }
// Works on a copy of `self`'s config. Passing `None` arrives as an empty optional and clears any
// dispersion set before.
InsertionConfig with_dispersion(PyObject* self, std::optional<events::BurnDispersion> dispersion) {
    auto c = copy_of<InsertionConfig>(self);
    c.dispersion = std::move(dispersion);
    return c;
}

// Runs the insertion with the interpreter lock released. The lambda captures this frame's by-value
// parameters by reference, so they stay alive for the whole call. An error result becomes a raised
// Python exception only after `without_gil` returns, once the lock is held again.
PyObject* insert(elements::CartesianState injection, elements::KeplerianElements target, InsertionConfig config) {
    auto inserted = without_gil([&] { return events::insert_onto_orbit(injection, target, config); });
    events::LaunchInsertion done = value_or_raise(std::move(inserted));
    // The satellite is moved into one new Python object here, and `Ref::steal` takes ownership of
    // that new reference. The ephemeris slot starts as an empty `Ref`; the `ephemeris` getter
    // fills it on first read.
    InsertionResult result{Ref::steal(wrap<bodies::Satellite>(std::move(done.satellite))),
                           Ref{},
                           done.injection_epoch,
                           std::move(done.transfer_burn_epochs),
                           done.settle_epoch,
                           done.is_staged,
                           std::move(done.burn_durations),
                           done.propellant_consumed};
    return wrap<InsertionResult>(std::move(result));
}

// Each read returns a new reference to the object stored at insertion time. Python therefore sees
// the identical satellite every time, never a fresh copy.
PyObject* satellite(PyObject* self, void*) {
    return guard([&] { return Ref::borrow(value_of<InsertionResult>(self).satellite.get()).release(); });
}

// Made once, on the first read, on the satellite's cached table (shared, not copied).
PyObject* ephemeris(PyObject* self, void*) {
    return guard([&] {
        InsertionResult& result = value_of<InsertionResult>(self);
        // An empty `Ref` means `ephemeris` has not been read yet. Once it is filled, this branch
        // is skipped for good, so clearing the satellite's table later does not affect reads that
        // come after.
        if (!result.ephemeris.get()) {
            PyObject* held = result.satellite.get();
            // The shared borrow on the satellite is held while its table is looked up. It is
            // released at the end of this block, after the handle has been built.
            SharedBorrow borrowed(borrow_of<bodies::Satellite>(held));
            const auto& table = value_of<bodies::Satellite>(held).ephemeris;
            // The table can be empty if Python cleared `satellite.ephemeris` before this first
            // read. With nothing to share, the getter raises instead of caching an empty handle.
            if (!table)
                raise(PyExc_ValueError,
                      "the insertion's satellite no longer carries its truth arc: `satellite.ephemeris` was cleared "
                      "before `insertion.ephemeris` was first read");
            // Storing the new handle in the result is what makes every later read return this same
            // object.
            result.ephemeris = Ref::steal(wrap<EphemerisHandle>(EphemerisHandle{table, false, std::nullopt}));
        }
        // Hands out a new reference, so the result keeps its own reference to the cached object.
        return Ref::borrow(result.ephemeris.get()).release();
    });
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Every `with_*` method returns a modified copy and leaves the original object untouched.
// `burn_mode` is the only field exposed as a property, and it is read-only because its setter is
// null.
PyTypeObject* ClassBinding<InsertionConfig>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using C = InsertionConfig;
    return class_builder<C>("tarvelo.events.InsertionConfig",
                            "How an insertion onto an orbit samples its arc, stages and executes its burns.")
        .constructor<make_config>({})
        .def(method<"with_settled_tail", with_field<C, &C::settled_tail>>({req("tail")},
                                                                           "A copy with the arc kept after settling."))
        .def(method<"with_ephemeris_step", with_field<C, &C::ephemeris_step>>({req("step")},
                                                                               "A copy with the arc sampling step."))
        .def(method<"with_staged_energy_gap_fraction", with_field<C, &C::staged_energy_gap_fraction>>(
            {req("fraction")}, "A copy with the semi-major-axis gap above which the insertion stages."))
        .def(method<"with_burn_mode", with_field<C, &C::burn_mode>>({req("burn_mode")},
                                                                     "A copy with the burn execution model."))
        .def(method<"with_dispersion", with_dispersion>({opt("dispersion", "None")},
                                                         "A copy with seeded burn errors; None clears them."))
        .property("burn_mode", field_getter<C, &C::burn_mode>, nullptr, "Execution model of the insertion burns.")
        .identity_hash()
        .build();
}

// All properties are read-only. `satellite` and `ephemeris` return stored Python objects, so
// identity is preserved between reads. The other fields are read from the stored `InsertionResult`
// through `field_getter`.
PyTypeObject* ClassBinding<InsertionResult>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using R = InsertionResult;
    return class_builder<R>("tarvelo.events.LaunchInsertion",
                            "An object settled onto a suspected orbit, with its continuous truth arc.")
        .property("satellite", satellite, nullptr, "The inserted satellite (the same object on every read).")
        .property("ephemeris", ephemeris, nullptr, "The truth arc (made on first read, then the same object).")
        .property("injection_epoch", field_getter<R, &R::injection_epoch>, nullptr, "The injection epoch.")
        .property("transfer_burn_epochs", field_getter<R, &R::transfer_burn_epochs>, nullptr,
                  "Transfer-burn epochs (the departure of a staged insertion).")
        .property("settle_epoch", field_getter<R, &R::settle_epoch>, nullptr, "When the satellite settles.")
        .property("is_staged", field_getter<R, &R::is_staged>, nullptr, "Staged transfer, or a direct trim.")
        .property("burn_durations", field_getter<R, &R::burn_durations>, nullptr, "Executed burns (s), in order.")
        .property("propellant_consumed", field_getter<R, &R::propellant_consumed>, nullptr, "Total propellant (kg).")
        .identity_hash()
        .build();
}

// All three arguments are required. Unlike the scenario functions, `config` has no `None` default
// here.
PyMethodDef insert_onto_orbit_def() {
    using namespace TARVELO_FILE_LOCAL;
    return function<"insert_onto_orbit", insert>(
        {req("injection"), req("target"), req("config")},
        "Settles an injection state (TEME) onto the orbit of `target`, staged or by a direct trim.");
}

}  // namespace tarvelo::py
