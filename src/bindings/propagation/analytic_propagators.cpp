// SGP4 and PPT3: the analytic propagators of one two-line element set.
#include <expected>
#include <memory>
#include <type_traits>
#include <vector>

#include "bindings/elements/classes.hpp"
#include "bindings/elements/ephemeris.hpp"
#include "bindings/interruptible.hpp"
#include "bindings/propagation/classes.hpp"
#include "bindings/propagation/state_queries.hpp"
#include "bindings/time/time_classes.hpp"

namespace tarvelo::py {
namespace {

using propagation::PPT3;
using propagation::PropagationError;
using propagation::SGP4;
using time::ModifiedJulianDate;

namespace TARVELO_FILE_LOCAL {

// Constructor target for both propagators; P::create decides whether the element set can be
// propagated.
template <typename P>
auto create(elements::TLE tle) {
    return P::create(tle);
}

// Getter of the tle property; reads the held element set under a shared borrow and wraps it.
template <typename P>
PyObject* tle(PyObject* self, void*) {
    return guard([&] {
        SharedBorrow borrowed(borrow_of<P>(self));
        return wrap(value_of<P>(self).tle());
    });
}

// Takes an exclusive borrow even though this is a query, because a call can change the propagator
// (the SGP4-XP cache grows with queries).
template <typename P>
elements::CartesianState get_state_at_epoch(PyObject* self, ModifiedJulianDate epoch) {
    ExclusiveBorrow borrowed(borrow_of<P>(self));
    P& propagator = value_of<P>(self);
    // Propagates with the GIL released; the borrow taken above still keeps other Python callers
    // away from this object.
    auto state = without_gil([&] { return propagator.get_state_at_epoch(epoch); });
    // The error becomes a Python exception here, and the dereference below relies on that call not
    // returning for a failed state.
    if (!state) propagator_error_to_pyerr(state.error());
    return std::move(*state);
}

template <typename P>
EphemerisHandle get_states_at_epochs(PyObject* self, std::vector<ModifiedJulianDate> epochs) {
    ExclusiveBorrow borrowed(borrow_of<P>(self));
    // Checked before any work, so an empty, unordered or mixed-system list raises without
    // propagating.
    validate_epoch_sequence(epochs);
    P& propagator = value_of<P>(self);
    // Many far epochs of a resonant set take seconds: the sweep stops on an interrupt.
    const char* label = std::is_same_v<P, SGP4> ? "SGP4.get_states_at_epochs" : "PPT3.get_states_at_epochs";
    auto table = bindings::interruptible(label, [&]() -> std::expected<elements::Ephemeris, PropagationError> {
        auto states = propagator.get_states_at_epochs(epochs);
        if (!states) return std::unexpected(std::move(states.error()));
        auto ephemeris = *elements::Ephemeris::from_states(propagator.tle().id, std::move(*states));
        // The ephemeris id is the TLE's id, and its catalogue number is copied into norad_id.
        ephemeris.norad_id = static_cast<std::int32_t>(propagator.tle().satellite_number);
        ephemeris.knots_on_clock = true;  // the theory runs on UTC day fields
        return ephemeris;
    });
    // An error from inside the sweep comes back through the expected and is raised here, outside
    // the interruptible call.
    if (!table) propagator_error_to_pyerr(table.error());
    // The table is stored as a shared const Ephemeris, and the returned handle holds that pointer.
    return EphemerisHandle{std::make_shared<const elements::Ephemeris>(std::move(*table))};
}

// For SGP4/SDP4 sets xp() gives null, so the method does nothing.
void extend_xp_cache(PyObject* self, time::TimeSpan offset) {
    ExclusiveBorrow borrowed(borrow_of<SGP4>(self));
    // A failure is dropped: the state query at that offset reports it. The integration can take
    // minutes: it runs without the GIL and stops on an interrupt between its passes.
    if (auto* xp = value_of<SGP4>(self).xp())
        bindings::interruptible("SGP4.extend_xp_cache", [&] { (void)xp->state_at_offset(offset.in_minutes()); });
}

// Adds the members both propagators share: the constructor, tle, the two state queries and
// identity hashing. The builder is returned by value so each class can chain its own members on.
template <typename P>
TypeBuilder common_members(TypeBuilder builder) {
    builder.constructor<create<P>>({req("tle")})
        .property("tle", tle<P>, nullptr, "A copy of the element set the propagator holds.")
        .def(method<"get_state_at_epoch", get_state_at_epoch<P>>(
            {req("target_epoch")},
            "The TEME state (km, km/s) at `target_epoch`, which may be in any time system and is kept "
            "in the result. Raises RuntimeError when the propagation fails: among others for an epoch "
            "more than 36525 days (100 years) from the element-set epoch (the text names the element "
            "set by catalogue number, and the limit) and for a decayed state, below one Earth radius (\"produced a decayed state with radius "
            "below one Earth radius\")."))
        .def(method<"get_states_at_epochs", get_states_at_epochs<P>>(
            {req("epochs")},
            "An Ephemeris of the TEME states at `epochs` (a non-empty, strictly increasing sequence of "
            "ModifiedJulianDate in one time system), computed on the worker pool (in order for SGP4-XP, whose cache "
            "grows as the loop of single queries would grow it). Raises ValueError for an empty or "
            "unordered list or one mixing time systems, and the first failure, in input order, of the "
            "propagation; stops on Ctrl-C (KeyboardInterrupt)."))
        .identity_hash();
    return builder;
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// SGP4 adds extend_xp_cache on top of the common members.
PyTypeObject* ClassBinding<SGP4>::build() {
    using namespace TARVELO_FILE_LOCAL;
    return common_members<SGP4>(
               class_builder<SGP4>("tarvelo.propagation.SGP4",
                                   "The SGP4/SDP4 propagator of one two-line element set (ephemeris type 0 or "
                                   "2), or the SGP4-XP propagator (type 4 and the other XP types). Raises "
                                   "ValueError for an element set it cannot propagate."))
        .def(method<"extend_xp_cache", extend_xp_cache>(
            {req("offset")},
            "Extends the SGP4-XP integration cache to `offset` (a TimeSpan from the element epoch); "
            "does nothing for SGP4/SDP4."))
        .build();
}

// PPT3 has only the common members.
PyTypeObject* ClassBinding<PPT3>::build() {
    using namespace TARVELO_FILE_LOCAL;
    return common_members<PPT3>(class_builder<PPT3>(
                                    "tarvelo.propagation.PPT3",
                                    "The PPT3 propagator of one two-line element set, whose elements are taken "
                                    "as PPT3 mean elements whatever its ephemeris type. Raises ValueError for an "
                                    "element set it cannot propagate."))
        .build();
}

}  // namespace tarvelo::py
