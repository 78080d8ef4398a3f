// Ephemeris: a handle on a time-ordered table of Cartesian states, shared
// between handles and copied before any change.
#include "bindings/elements/ephemeris.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "bindings/elements/access_methods.hpp"
#include "bindings/elements/classes.hpp"
#include "bindings/time/time_classes.hpp"

namespace tarvelo::py {
namespace {

using elements::CartesianState;
using elements::Ephemeris;
using time::ModifiedJulianDate;

namespace TARVELO_FILE_LOCAL {

// Dereferences the handle's shared table; callers hold a borrow on self while they use the
// reference.
const Ephemeris& table_of(PyObject* self) { return *value_of<EphemerisHandle>(self).table; }

// The table of an Ephemeris object, read under a shared borrow.
template <typename Fn>
PyObject* read(PyObject* self, Fn&& fn) {
    // The shared borrow lasts for the whole of fn, and fn's result is returned as the PyObject*.
    return guard([&] {
        SharedBorrow borrowed(borrow_of<EphemerisHandle>(self));
        return fn(table_of(self));
    });
}

// The handle's own table, copied first when another handle shares it; under an exclusive borrow.
template <typename Fn>
void change(PyObject* self, Fn&& fn) {
    // The exclusive borrow is taken before the sharing test, so the table cannot be replaced while
    // this object is being read.
    ExclusiveBorrow borrowed(borrow_of<EphemerisHandle>(self));
    EphemerisHandle& handle = value_of<EphemerisHandle>(self);
    // Copy-on-write. Example: a new handle h1 owns its table (use_count 1, writable); copy.copy
    // gives h2 on the same table (use_count 2); h2.add_state copies, so h2 owns a new table and h1
    // keeps the old one, now with use_count 1; a later h1.add_state then writes in place.
    if (!handle.writable || handle.table.use_count() > 1) {
        handle.table = std::make_shared<Ephemeris>(*handle.table);
        handle.writable = true;
    }
    // After the test above, the table was made by make_shared<Ephemeris> and this handle is its
    // only owner.
    fn(const_cast<Ephemeris&>(*handle.table));  // made non-const here, and held by this handle alone
}

// x, y, z of each vector in table order; three NaN for a missing one.
template <typename Pick>
std::vector<double> flatten(const elements::EphemerisStates& states, Pick&& pick) {
    // The result holds 3 values per state, so row k sits at indices 3k to 3k+2.
    std::vector<double> out;
    out.reserve(3 * states.size());
    for (const auto& state : states) {
        const std::optional<elements::CartesianVector> v = pick(state);
        // NaN fills keep rows aligned. Example: two states, the second without velocity, give [vx,
        // vy, vz, NaN, NaN, NaN].
        const double nan = std::numeric_limits<double>::quiet_NaN();
        out.insert(out.end(), {v ? v->x : nan, v ? v->y : nan, v ? v->z : nan});
    }
    return out;
}

// The state in TEME when it converts, else as given.
CartesianState teme_or_given(const CartesianState& state) {
    // A failed conversion is not an error here: the state is kept in the frame it came in.
    auto teme = state.to_reference_frame(frames::ReferenceFrame::TEME, PerformancePriority::Speed);
    return teme ? std::move(*teme) : state;
}

// A one-state table; the new handle is writable and the only owner of its table.
EphemerisHandle create(std::string satellite_id, CartesianState state, std::optional<std::int32_t> norad_id) {
    return {std::make_shared<Ephemeris>(
                Ephemeris::with_first_state(std::move(satellite_id), norad_id, teme_or_given(state), 1)),
            true};
}

EphemerisHandle from_teme_states(std::string satellite_id, std::vector<CartesianState> states,
                                 std::optional<std::int32_t> norad_id) {
    // from_states reports an ordering problem as an error value, which becomes ValueError. The
    // states are stored without any TEME conversion.
    auto table = Ephemeris::from_states(std::move(satellite_id), std::move(states));
    if (!table) raise(PyExc_ValueError, table.error().message());
    // A missing catalogue number becomes 99999, the value the norad_id property documents for
    // "none known".
    table->norad_id = norad_id.value_or(99999);
    return {std::make_shared<Ephemeris>(std::move(*table)), true};
}

// Knots are ordered by their epoch fields, which order instants only within one time system:
// a state in another system is written in the table's before it is placed.
void add_state(PyObject* self, CartesianState state) {
    change(self, [&](Ephemeris& table) {
        // An empty table takes the first state's epoch unchanged, and that state's time system
        // becomes the one every later knot is written in.
        if (!table.states.empty()) {
            const time::TimeSystem system = table.states.epoch(0).time_system;
            const auto written = state.epoch.to_system(system);
            if (!written)
                raise(PyExc_ValueError, fmt::format("add_state: epoch {} cannot be written in the ephemeris's time "
                                                    "system {}: {}",
                                                    state.epoch.to_iso(), time::to_string(system),
                                                    written.error().message()));
            // The epoch is rewritten before conversion and insertion, so the ordering compares
            // epochs in a single time system.
            state.epoch = *written;
        }
        // The TEME conversion runs after the epoch rewrite, so the converted state already carries
        // the table's time system.
        table.add_state(teme_or_given(state));
    });
}
void push_teme_state(PyObject* self, CartesianState state) {
    // Appends without reordering or TEME conversion; the derived bounds and grid test are
    // refreshed only by finalize_uniform_grid.
    change(self, [&](Ephemeris& table) { table.push_teme_state(std::move(state)); });
}
void finalize_uniform_grid(PyObject* self) {
    change(self, [](Ephemeris& table) { table.finalize_uniform_grid(); });
}

// The other handle shares its table with this call, so a change made meanwhile
// through that handle goes to a copy and never reaches the table read here.
EphemerisHandle stitch(PyObject* self, EphemerisHandle other) {
    // Only self is borrowed; other arrived by value, and its shared_ptr keeps its table alive for
    // the whole call.
    SharedBorrow borrowed(borrow_of<EphemerisHandle>(self));
    // The join runs with the GIL released.
    auto stitched = without_gil([&] { return table_of(self).stitch_states(*other.table); });
    if (!stitched) raise(PyExc_ValueError, stitched.error().message());
    // The joined table goes into a new writable handle, so neither input is changed.
    return {std::make_shared<Ephemeris>(std::move(*stitched)), true};
}

// Written only with operator<, the test is inclusive at both ends. Example: knots at MJD 100 and
// 101, start 100, end 100.5: !(100 < 100) and !(101 < 100.5) both hold, so the result is true. An
// empty table always gives false.
bool covers(const Ephemeris& table, const ModifiedJulianDate& start, const ModifiedJulianDate& end) {
    return !table.states.empty() && !(start < table.states.front().epoch) && !(table.states.back().epoch < end);
}

std::optional<std::pair<double, double>> radius_bounds(const Ephemeris& table) {
    // The cached pair is used when set; otherwise the bounds are computed on each call and not
    // stored, since the table is const here.
    if (table.cached_radius_bounds) return table.cached_radius_bounds;
    if (table.states.empty()) return std::nullopt;
    return elements::radius_bounds(table.states);
}

// The new handle shares the table, which raises use_count, so the next change through either
// handle copies first.
EphemerisHandle shallow_copy(PyObject* self) {
    SharedBorrow borrowed(borrow_of<EphemerisHandle>(self));
    return value_of<EphemerisHandle>(self);
}
// The memo is ignored; the table is duplicated at once into a new writable handle.
EphemerisHandle deep_copy(PyObject* self, const Args& /*memo*/) {
    SharedBorrow borrowed(borrow_of<EphemerisHandle>(self));
    return {std::make_shared<Ephemeris>(table_of(self)), true};
}

// The capture-less lambda converts to a plain getter pointer; Fn is default-constructed on each
// read, which is why the accessors in build are stateless structs.
template <typename Fn>
getter property_of() {
    return [](PyObject* self, void*) -> PyObject* {
        return read(self, [](const Ephemeris& e) { return to_py(Fn{}(e)); });
    };
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Epochs in table order, one per state.
std::vector<ModifiedJulianDate> state_epochs(const Ephemeris& table) {
    using namespace TARVELO_FILE_LOCAL;
    std::vector<ModifiedJulianDate> out;
    out.reserve(table.states.size());
    for (const auto& state : table.states) out.push_back(state.epoch);
    return out;
}

// Positions are always present; wrapping them in optional only lets them share flatten, so this
// output never holds NaN.
std::vector<double> position_columns(const Ephemeris& table) {
    using namespace TARVELO_FILE_LOCAL;
    return flatten(table.states, [](const CartesianState& s) { return std::optional{s.position}; });
}

std::vector<double> velocity_columns(const Ephemeris& table) {
    using namespace TARVELO_FILE_LOCAL;
    return flatten(table.states, [](const CartesianState& s) { return s.velocity; });
}

// Each table is moved into its own writable handle, so no two returned handles share a table.
std::vector<EphemerisHandle> ephemeris_handles(std::vector<Ephemeris> tables) {
    using namespace TARVELO_FILE_LOCAL;
    std::vector<EphemerisHandle> out;
    out.reserve(tables.size());
    for (auto& table : tables) out.push_back({std::make_shared<Ephemeris>(std::move(table)), true});
    return out;
}

PyTypeObject* ClassBinding<EphemerisHandle>::build() {
    using namespace TARVELO_FILE_LOCAL;
    // These functors exist because property_of takes its accessor as a type, not as a value.
    struct SatelliteId { std::string operator()(const Ephemeris& e) const { return e.satellite_id; } };
    struct NoradId { std::int32_t operator()(const Ephemeris& e) const { return e.norad_id; } };
    struct Count { std::uint64_t operator()(const Ephemeris& e) const { return e.states.size(); } };
    struct Epochs {
        std::vector<ModifiedJulianDate> operator()(const Ephemeris& e) const { return state_epochs(e); }
    };
    struct EpochDays {
        std::vector<double> operator()(const Ephemeris& e) const {
            std::vector<double> out;
            out.reserve(e.states.size());
            // as_float gives days in each epoch's own system, so values can be compared directly
            // only when the states share a time system.
            for (const auto& state : e.states) out.push_back(state.epoch.as_float());
            return out;
        }
    };
    struct Positions {
        std::vector<double> operator()(const Ephemeris& e) const { return position_columns(e); }
    };
    struct Velocities {
        std::vector<double> operator()(const Ephemeris& e) const { return velocity_columns(e); }
    };
    // Kept in a variable because exchange members and access rows are added after the chained
    // calls.
    TypeBuilder builder =
        class_builder<EphemerisHandle>("tarvelo.elements.Ephemeris",
                                       "The time-ordered Cartesian states of one object. copy.copy shares the "
                                       "table and copy.deepcopy duplicates it; a change never shows through "
                                       "another handle.")
            .constructor<create>({req("satellite_id"), req("state"), opt("norad_id", "None")})
            .property("satellite_id", property_of<SatelliteId>(), nullptr, "Identifier of the object.")
            .property("norad_id", property_of<NoradId>(), nullptr, "Catalogue number (99999 when none is known).")
            .property("number_of_states", property_of<Count>(), nullptr, "Count of states.")
            .property("epochs", property_of<Epochs>(), nullptr, "Epoch of each state, in table order.")
            .property("epochs_days", property_of<EpochDays>(), nullptr,
                      "Each epoch as fractional days in its own time system.")
            .property("positions", property_of<Positions>(), nullptr, "x, y, z of each position in table order (km).")
            .property("velocities", property_of<Velocities>(), nullptr,
                      "x, y, z of each velocity in table order (km/s); NaN for a state without velocity.")
            .def(method<"add_state", add_state>({req("state")},
                                                "Inserts the state (in TEME when it converts) in epoch order, its "
                                                "epoch written in the time system of the stored knots; a state at a "
                                                "stored epoch replaces that knot."))
            .def(method<"push_teme_state", push_teme_state>(
                {req("state")}, "Appends the state as given; call finalize_uniform_grid after the last append."))
            .def(method<"finalize_uniform_grid", finalize_uniform_grid>(
                {}, "Recomputes the radius bounds and the uniform-grid test from the whole table."))
            .def(static_method<"from_teme_states", from_teme_states>(
                {req("satellite_id"), req("states"), opt("norad_id", "None")},
                "An ephemeris of TEME states in strictly ascending epoch order, stored as given; "
                "ValueError names the first state out of order."))
            .def(method<"stitch", stitch>({req("other")},
                                          "The two arcs joined at their epoch of least separation."))
            .def(method<"get_state_at_epoch", [](PyObject* self, ModifiedJulianDate epoch) {
                SharedBorrow borrowed(borrow_of<EphemerisHandle>(self));
                return table_of(self).get_state_at_epoch(epoch);
            }>({req("epoch")}, "The state interpolated at epoch (an end knot outside the table); None when empty."))
            .def(method<"covers_epoch", [](PyObject* self, ModifiedJulianDate epoch) {
                SharedBorrow borrowed(borrow_of<EphemerisHandle>(self));
                // A single epoch is checked as the range from that epoch to itself.
                return covers(table_of(self), epoch, epoch);
            }>({req("epoch")}, "Whether the first knot <= epoch <= the last knot."))
            .def(method<"covers_range", [](PyObject* self, ModifiedJulianDate start, ModifiedJulianDate end) {
                SharedBorrow borrowed(borrow_of<EphemerisHandle>(self));
                return covers(table_of(self), start, end);
            }>({req("start"), req("end")}, "Whether the first knot <= start and end <= the last knot."))
            .def(method<"get_epoch_range", [](PyObject* self) -> PyObject* {
                SharedBorrow borrowed(borrow_of<EphemerisHandle>(self));
                const Ephemeris& table = table_of(self);
                // The empty case returns before front() and back(), which need at least one state.
                if (table.states.empty()) Py_RETURN_NONE;
                return to_py(std::pair{table.states.front().epoch, table.states.back().epoch});
            }>({}, "(first epoch, last epoch), or None when empty."))
            .def(method<"get_states", [](PyObject* self) {
                SharedBorrow borrowed(borrow_of<EphemerisHandle>(self));
                // The returned states are copies, so changing them does not touch the table.
                return table_of(self).states.to_vector();
            }>({}, "Copies of the states, in table order."))
            .def(method<"radius_bounds", [](PyObject* self) {
                SharedBorrow borrowed(borrow_of<EphemerisHandle>(self));
                return radius_bounds(table_of(self));
            }>({}, "(smallest, largest) geocentric radius over the knots (km), or None when empty."))
            .def(method<"__copy__", shallow_copy>({}, "A handle on the same table."))
            .def(method<"__deepcopy__", deep_copy>({req("_memo")}, "A handle on a copy of the table."));
    // Added before the access rows and before build() finishes the type.
    add_exchange_members(builder);
    // Each PyMethodDef row from ephemeris_access_methods is registered as another method on the
    // same type.
    for (const PyMethodDef& row : ephemeris_access_methods()) builder.def(row);
    return builder.build();
}

}  // namespace tarvelo::py
