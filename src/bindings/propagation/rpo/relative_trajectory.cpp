// ClosedFormTrajectory and PropagatedTrajectory: built and sampled under the interpreter lock.
#include <fmt/format.h>

#include "bindings/elements/classes.hpp"
#include "bindings/elements/ephemeris.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/propagation/rpo/rpo_classes.hpp"
#include "bindings/propagation/targeting/targeting_classes.hpp"
#include "bindings/propagation/targeting/targeting_error.hpp"
#include "bindings/time/time_classes.hpp"

namespace tarvelo::py {
namespace {

using elements::CartesianState;
using elements::CartesianVector;
using propagation::ClohessyWiltshireModel;
using propagation::ClosedFormTrajectory;
using propagation::RelativeTrajectory;
using time::ModifiedJulianDate;

namespace TARVELO_FILE_LOCAL {
using Record = PropagatedTrajectoryRecord;

// Only the model's mean_motion reaches the closed form; nothing else in the ClohessyWiltshireModel
// is used.
ClosedFormTrajectory coast(ClohessyWiltshireModel model, CartesianState initial_state, ModifiedJulianDate end_epoch) {
    return targeting_value(ClosedFormTrajectory::coast(model.mean_motion, initial_state, end_epoch));
}

ClosedFormTrajectory polygonal(ClohessyWiltshireModel model, CartesianState initial_state,
                               std::vector<ModifiedJulianDate> burn_epochs, std::vector<CartesianVector> delta_vs,
                               ModifiedJulianDate end_epoch) {
    // Burns are paired by index, so the two lists must be the same length. For example, three
    // epochs with two delta-vs raises ValueError saying "burn_epochs has 3 entries and delta_vs
    // has 2", before any burn is built.
    if (burn_epochs.size() != delta_vs.size())
        raise(PyExc_ValueError, fmt::format("burn_epochs has {} entries and delta_vs has {}; a burn with no impulse "
                                            "(or an impulse with no epoch) is ill-formed",
                                            burn_epochs.size(), delta_vs.size()));
    std::vector<propagation::RelativeBurn> burns;
    burns.reserve(burn_epochs.size());
    // The pairs keep the caller's order; nothing here sorts them, and the ordering of burns is
    // left to ClosedFormTrajectory::polygonal.
    for (std::size_t i = 0; i < burn_epochs.size(); ++i) burns.emplace_back(burn_epochs[i], delta_vs[i]);
    return targeting_value(ClosedFormTrajectory::polygonal(model.mean_motion, initial_state, std::move(burns), end_epoch));
}

// Copies the boundary range into a vector so it can be handed to Python as a list.
std::vector<ModifiedJulianDate> boundaries(const RelativeTrajectory& t) {
    return {t.segment_boundaries().begin(), t.segment_boundaries().end()};
}
std::vector<ModifiedJulianDate> burns(const RelativeTrajectory& t) { return {t.burn_epochs().begin(), t.burn_epochs().end()}; }
// start_epoch is optional, and it is empty when the trajectory describes no span; that case
// becomes a ValueError rather than a default epoch.
ModifiedJulianDate start(const RelativeTrajectory& t) {
    if (auto e = t.start_epoch()) return *e;
    raise(PyExc_ValueError, "the trajectory describes no span");
}
ModifiedJulianDate end(const RelativeTrajectory& t) {
    if (auto e = t.end_epoch()) return *e;
    raise(PyExc_ValueError, "the trajectory describes no span");
}

// Copies the whole trajectory out of self before asking for the segment. An index with no segment
// yields an empty optional, which is reported as ValueError.
CartesianState segment_state(PyObject* self, std::uint64_t segment) {
    if (auto s = copy_of<ClosedFormTrajectory>(self).get_segment_state(segment)) return *s;
    raise(PyExc_ValueError, fmt::format("coast segment {} does not exist", segment));
}
// Unlike segment_state, this reads the stored trajectory in place. The shared borrow lives until
// the function returns, so it covers the value_of read and the evaluation.
CartesianState closed_form_state(PyObject* self, std::uint64_t segment, ModifiedJulianDate epoch) {
    SharedBorrow borrowed(borrow_of<ClosedFormTrajectory>(self));
    if (auto s = value_of<ClosedFormTrajectory>(self).get_relative_state(segment, epoch)) return *s;
    raise(PyExc_ValueError, fmt::format("coast segment {} does not exist", segment));
}
// Shared by both reprs; the burn count is the size of burn_epochs, so burns at the same epoch
// count as they are stored there.
std::string text(const char* name, const RelativeTrajectory& t) {
    return fmt::format("{}(segments={}, burns={})", name, t.segment_count(), t.burn_epochs().size());
}
// A repr slot returns a raw PyObject*, so the body runs inside guard, and the copy and formatting
// happen there.
PyObject* closed_form_repr(PyObject* self) {
    return guard([&] { return to_py(text("ClosedFormTrajectory", copy_of<ClosedFormTrajectory>(self))); });
}

// A missing burn_epochs becomes an empty list. The PropagatedTrajectory is built here only to
// validate the inputs, and its result is discarded. Bad inputs therefore raise before any record
// exists, which is what lets view() rebuild from the same fields later.
Record propagated(EphemerisHandle chief, EphemerisHandle chaser, ModifiedJulianDate start_epoch,
                  ModifiedJulianDate end_epoch, std::optional<std::vector<ModifiedJulianDate>> burn_epochs) {
    // The record holds the arcs' shared tables, so both ephemerides live as long as the Python
    // object does.
    Record record{chief.table, chaser.table, start_epoch, end_epoch, burn_epochs.value_or(std::vector<ModifiedJulianDate>{})};
    targeting_value(propagation::PropagatedTrajectory::create(*record.chief, *record.chaser, start_epoch, end_epoch,
                                                               record.burn_epochs));
    return record;
}
// Hands back a new handle around the same shared table; the table itself is not copied.
EphemerisHandle chief_of(const Record& r) { return EphemerisHandle{r.chief, false, std::nullopt}; }
EphemerisHandle chaser_of(const Record& r) { return EphemerisHandle{r.chaser, false, std::nullopt}; }
ModifiedJulianDate record_start(const Record& r) { return r.start_epoch; }
ModifiedJulianDate record_end(const Record& r) { return r.end_epoch; }
// Each of these calls view(), so every property read reruns PropagatedTrajectory::create on the
// stored inputs.
std::vector<ModifiedJulianDate> record_boundaries(const Record& r) { return boundaries(r.view()); }
std::uint64_t record_count(const Record& r) { return r.view().segment_count(); }
std::vector<ModifiedJulianDate> record_burns(const Record& r) { return burns(r.view()); }
// Works on a copy of the record and a freshly built view. The segment argument is forwarded to the
// view, and an empty result is reported as the epoch lying outside both arcs.
CartesianState propagated_state(PyObject* self, std::uint64_t segment, ModifiedJulianDate epoch) {
    const Record record = copy_of<Record>(self);
    if (auto s = record.view().get_relative_state(segment, epoch)) return *s;
    raise(PyExc_ValueError, "neither arc covers this epoch");
}
PyObject* propagated_repr(PyObject* self) {
    return guard([&] { return to_py(text("PropagatedTrajectory", copy_of<Record>(self).view())); });
}

// These thin wrappers give derived_getter functions typed on ClosedFormTrajectory, and the shared
// helpers behind them take the base RelativeTrajectory.
ClohessyWiltshireModel model_of(const ClosedFormTrajectory& t) { return t.model(); }
std::uint64_t count_of(const ClosedFormTrajectory& t) { return t.segment_count(); }
std::vector<ModifiedJulianDate> cf_boundaries(const ClosedFormTrajectory& t) { return boundaries(t); }
std::vector<ModifiedJulianDate> cf_burns(const ClosedFormTrajectory& t) { return burns(t); }
ModifiedJulianDate cf_start(const ClosedFormTrajectory& t) { return start(t); }
ModifiedJulianDate cf_end(const ClosedFormTrajectory& t) { return end(t); }

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Reruns the same create call with exactly the fields stored at construction. That call already
// succeeded once in propagated, so targeting_value has nothing to raise for a constructed record.
propagation::PropagatedTrajectory PropagatedTrajectoryRecord::view() const {
    using namespace TARVELO_FILE_LOCAL;
    return targeting_value(propagation::PropagatedTrajectory::create(*chief, *chaser, start_epoch, end_epoch, burn_epochs));
}

// The class has no constructor slot; instances come only from the coast and polygonal static
// methods.
PyTypeObject* ClassBinding<ClosedFormTrajectory>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using T = ClosedFormTrajectory;
    // It hashes by identity and supplies its own repr slot instead of using value_slots.
    return class_builder<T>(
               "tarvelo.propagation.ClosedFormTrajectory",
               "The chaser's motion relative to a chief in the Clohessy-Wiltshire model: coasts joined by exact "
               "velocity kicks, every sample one closed-form product. Relative states are RIC, static convention.")
        .def(static_method<"coast", coast>({req("model"), req("initial_state"), req("end_epoch")},
                                           "One coast from initial_state (RIC, km, km/s) to end_epoch."))
        .def(static_method<"polygonal", polygonal>(
            {req("model"), req("initial_state"), req("burn_epochs"), req("delta_vs"), req("end_epoch")},
            "Coasts cut by impulses (km/s, RIC at each burn's epoch), index-aligned with burn_epochs, any order."))
        .property("model", derived_getter<T, model_of>, nullptr, "The ClohessyWiltshireModel that generated it.")
        .property("segment_boundaries", derived_getter<T, cf_boundaries>, nullptr, "Start, burns ascending, end.")
        .property("segment_count", derived_getter<T, count_of>, nullptr, "Boundaries minus one.")
        .property("burn_epochs", derived_getter<T, cf_burns>, nullptr, "The interior boundaries.")
        .property("start_epoch", derived_getter<T, cf_start>, nullptr, "The first boundary.")
        .property("end_epoch", derived_getter<T, cf_end>, nullptr, "The last boundary.")
        .def(method<"get_segment_state", segment_state>({req("segment")},
                                                        "The post-burn state at the segment's first boundary."))
        .def(method<"get_relative_state", closed_form_state>(
            {req("segment"), req("epoch")}, "The state at epoch on that segment; epochs outside it are evaluated."))
        .slot(Py_tp_repr, reinterpret_cast<void*>(&closed_form_repr))
        .identity_hash()
        .build();
}

// The Python class wraps PropagatedTrajectoryRecord rather than PropagatedTrajectory, and the
// trajectory is rebuilt by view() each time it is needed.
PyTypeObject* ClassBinding<PropagatedTrajectoryRecord>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using T = Record;
    // Its hash is by identity too, and start_epoch and end_epoch are returned as supplied, not as
    // derived from the boundaries.
    return class_builder<T>(
               "tarvelo.propagation.PropagatedTrajectory",
               "The chaser's ephemeris read relative to the chief's (RIC of the chief, static convention), with the "
               "caller's burn epochs as segment boundaries. Both arcs are kept as given at construction.")
        .constructor<propagated>(
            {req("chief"), req("chaser"), req("start_epoch"), req("end_epoch"), opt("burn_epochs", "None")})
        .property("chief", derived_getter<T, chief_of>, nullptr, "The chief's arc.")
        .property("chaser", derived_getter<T, chaser_of>, nullptr, "The chaser's arc.")
        .property("start_epoch", derived_getter<T, record_start>, nullptr, "As supplied.")
        .property("end_epoch", derived_getter<T, record_end>, nullptr, "As supplied.")
        .property("segment_boundaries", derived_getter<T, record_boundaries>, nullptr,
                  "Start, the distinct interior burn epochs ascending, end.")
        .property("segment_count", derived_getter<T, record_count>, nullptr, "Boundaries minus one.")
        .property("burn_epochs", derived_getter<T, record_burns>, nullptr, "The interior boundaries.")
        .def(method<"get_relative_state", propagated_state>(
            {req("segment"), req("epoch")}, "The relative state at epoch; the segment is accepted and ignored."))
        .slot(Py_tp_repr, reinterpret_cast<void*>(&propagated_repr))
        .identity_hash()
        .build();
}

}  // namespace tarvelo::py
