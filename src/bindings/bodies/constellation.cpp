// Constellation: satellites keyed by id text, each member owned by value. Readers hand out
// copies; batch operations run on the pool with the GIL released under the borrow they need.
#include "bindings/bodies/constellation.hpp"

#include <cmath>

#include "bindings/bodies/access_classes.hpp"
#include "bindings/bodies/satellite_classes.hpp"
#include "bindings/catalogs/tle_catalog.hpp"
#include "bindings/elements/classes.hpp"
#include "bindings/elements/ephemeris.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/interruptible.hpp"
#include "bindings/time/time_classes.hpp"
#include "bodies/satellite/grid_epochs.hpp"
#include "common/log.hpp"

namespace tarvelo::py {
namespace {

using bindings::interruptible;

using bodies::Constellation;
using bodies::Satellite;
using elements::CartesianState;
using frames::ReferenceFrame;
using parallel::DevicePreference;
using time::ModifiedJulianDate;

namespace TARVELO_FILE_LOCAL {

// The logger target for the other log messages of this file.
constexpr const char* LOG_TARGET = "tarvelo::bodies::constellation";

// Takes no borrow itself; each caller holds the shared or exclusive borrow the operation needs.
Constellation& record(PyObject* self) { return value_of<Constellation>(self); }

// Converts a mapping key to the id string. A wrong type raises an error naming satellite_id.
std::string key_of(PyObject* key) { return extract_named<std::string>(key, "satellite_id"); }

Constellation make_constellation(std::optional<std::string> name) { return Constellation(std::move(name)); }

// ---- Mapping ------------------------------------------------------------------------------

std::size_t count(const Constellation& c) { return c.satellites.size(); }

// A length slot must return -1 on error, so guard_with is given -1 as its failure value.
Py_ssize_t length(PyObject* self) {
    return guard_with<Py_ssize_t>(-1, [&] {
        SharedBorrow borrowed(borrow_of<Constellation>(self));
        return static_cast<Py_ssize_t>(record(self).satellites.size());
    });
}

// Returns sorted ids as a new vector, so the caller holds no reference into the constellation.
std::vector<std::string> keys(PyObject* self) {
    SharedBorrow borrowed(borrow_of<Constellation>(self));
    return record(self).sorted_keys();
}

// Iterates a list of the ids taken now, so later membership changes do not disturb the loop.
PyObject* iterate(PyObject* self) {
    // Ref::steal owns the list; the iterator from PyObject_GetIter keeps its own reference, so the
    // list outlives this Ref.
    return guard([&] {
        Ref list = Ref::steal(to_py(keys(self)));
        return check(PyObject_GetIter(list.get()));
    });
}

// The key is converted before the borrow. The result is 1 or 0 for the slot, with an unconvertible
// key reported as an error.
int contains(PyObject* self, PyObject* key) {
    return guard_status([&] {
        const std::string id = key_of(key);
        SharedBorrow borrowed(borrow_of<Constellation>(self));
        return record(self).satellites.contains(id) ? 1 : 0;
    });
}

// A missing id raises KeyError carrying the caller's original key object. Throwing PythonError
// reports the error already set.
PyObject* get_item(PyObject* self, PyObject* key) {
    return guard([&] {
        const std::string id = key_of(key);
        SharedBorrow borrowed(borrow_of<Constellation>(self));
        const auto& members = record(self).satellites;
        const auto found = members.find(id);
        if (found == members.end()) {
            PyErr_SetObject(PyExc_KeyError, key);
            throw PythonError{};
        }
        // Converts the stored member to a new Python object, matching the class docstring's
        // statement that members are read as copies.
        return to_py(found->second);
    });
}

// Takes the exclusive borrow, then converts the id and the satellite. add_satellite replaces any
// member already under that id.
void add_satellite(PyObject* self, const Args& a) {
    ExclusiveBorrow borrowed(borrow_of<Constellation>(self));
    std::string id = a.get<std::string>(0);
    record(self).add_satellite(std::move(id), a.get<Satellite>(1));
}

// The mapping slot is called with a null value for a delete (del c[key]). Removing an absent id
// raises KeyError, and any success returns 0.
int set_item(PyObject* self, PyObject* key, PyObject* value) {
    return guard_status([&] {
        ExclusiveBorrow borrowed(borrow_of<Constellation>(self));
        std::string id = key_of(key);
        Constellation& c = record(self);
        if (value) {
            c.add_satellite(std::move(id), extract_named<Satellite>(value, "satellite"));
        } else if (!c.remove_satellite(id)) {
            PyErr_SetObject(PyExc_KeyError, key);
            throw PythonError{};
        }
        return 0;
    });
}

// A copy of the member, or None when the id is absent; the id is never inserted.
std::optional<Satellite> get_satellite(PyObject* self, std::string id) {
    SharedBorrow borrowed(borrow_of<Constellation>(self));
    const auto& members = record(self).satellites;
    const auto found = members.find(id);
    return found == members.end() ? std::nullopt : std::optional(found->second);
}

// Returns the removed member, or None when the id was not present.
std::optional<Satellite> remove_satellite(PyObject* self, std::string id) {
    ExclusiveBorrow borrowed(borrow_of<Constellation>(self));
    return record(self).remove_satellite(id);
}

// Builds a new Constellation from the catalogue, leaving no Python object borrowed.
Constellation from_tle_catalog(catalogs::TLECatalog catalog) { return Constellation::from_tle_catalog(catalog); }

// ---- Cache window -------------------------------------------------------------------------

std::expected<void, propagation::PropagationError> cache_ephemeris(PyObject* self, const Args& a) {
    // Arguments are read after the exclusive borrow is taken. Positions 3 to 5 default to no
    // purge, TEME and CPU.
    ExclusiveBorrow borrowed(borrow_of<Constellation>(self));
    const auto start = a.get<ModifiedJulianDate>(0);
    const auto end = a.get<ModifiedJulianDate>(1);
    const auto step = a.get<time::TimeSpan>(2);
    const bool purge_on_fail = a.get_or<bool>(3, false);
    const auto frame = a.get_optional<ReferenceFrame>(4, ReferenceFrame::TEME);
    const auto device = a.get_or<DevicePreference>(5, DevicePreference::CPU);
    (void)value_or_raise(bodies::checked_grid_window(start, end, step));
    Constellation& c = record(self);
    // Only the checked window reaches the cache call, which runs under interruptible while the
    // borrow is held.
    return interruptible("Constellation.cache_ephemeris",
                         [&] { return c.cache_ephemeris(start, end, step, frame, purge_on_fail, device); });
}

// Records the window only; the docstring says it clears step and frame and propagates nothing.
void set_ephemeris_cache_range(PyObject* self, ModifiedJulianDate start, ModifiedJulianDate end) {
    ExclusiveBorrow borrowed(borrow_of<Constellation>(self));
    record(self).set_ephemeris_cache_range(start, end);
}

// Works on a copy, so the caller's constellation keeps its recorded window.
Constellation with_ephemeris_cache_range(PyObject* self, ModifiedJulianDate start, ModifiedJulianDate end) {
    Constellation copy = copy_of<Constellation>(self);
    copy.set_ephemeris_cache_range(start, end);
    return copy;
}

// A declaration only: it records that each member already carries an arc over this grid, with
// frame defaulting to TEME.
void set_ephemeris_cache_grid(PyObject* self, const Args& a) {
    ExclusiveBorrow borrowed(borrow_of<Constellation>(self));
    const auto start = a.get<ModifiedJulianDate>(0);
    const auto end = a.get<ModifiedJulianDate>(1);
    const auto step = a.get<time::TimeSpan>(2);
    const auto frame = a.get_optional<ReferenceFrame>(3, ReferenceFrame::TEME);
    record(self).set_ephemeris_cache_grid(start, end, step, frame);
}

// Drops the recorded window and each member's cached ephemeris.
void clear_ephemeris_cache(PyObject* self) {
    ExclusiveBorrow borrowed(borrow_of<Constellation>(self));
    record(self).clear_ephemeris_cache();
}

// ---- One member's cached arc, read in place ---------------------------------------------------

template <auto Column>
PyObject* arc_column(PyObject* self, std::string id) {
    SharedBorrow borrowed(borrow_of<Constellation>(self));
    const auto& members = record(self).satellites;
    const auto found = members.find(id);
    if (found == members.end() || !found->second.ephemeris) return Py_NewRef(Py_None);
    return to_py(Column(*found->second.ephemeris));
}

// ---- States at one epoch ----------------------------------------------------------------------

using StateMap = std::unordered_map<std::string, CartesianState>;

// With no frame given, the TEME states come from get_states_at_epoch; otherwise
// get_states_at_epoch_in_frame converts them to the given frame.
StateMap states_at(PyObject* self, const Args& a) {
    SharedBorrow borrowed(borrow_of<Constellation>(self));
    const auto epoch = a.get<ModifiedJulianDate>(0);
    const auto frame = a.get_optional<std::optional<ReferenceFrame>>(1, std::nullopt);
    const Constellation& c = record(self);
    auto states = interruptible("Constellation.get_states_at_epoch", [&]() -> std::expected<StateMap, std::string> {
        if (!frame) return c.get_states_at_epoch(epoch);
        return c.get_states_at_epoch_in_frame(epoch, *frame);
    });
    return value_or_raise(std::move(states));
}

template <typename V>
PyObject* dict_of(const std::unordered_map<std::string, V>& entries) {
    // Each Ref releases its object when it leaves scope, so a failed PyDict_SetItem throws without
    // leaking the dict or the current key and item.
    Ref dict = Ref::steal(check(PyDict_New()));
    for (const auto& [id, value] : entries) {
        Ref key = Ref::steal(to_py(id));
        Ref item = Ref::steal(to_py(value));
        if (PyDict_SetItem(dict.get(), key.get(), item.get()) < 0) throw PythonError{};
    }
    // Ownership of the dict passes to the caller.
    return dict.release();
}

PyObject* get_states_at_epoch(PyObject* self, const Args& a) { return dict_of(states_at(self, a)); }

// (ids ascending, x y z vx vy vz per id): two lists instead of one state object per member.
PyObject* get_states_at_epoch_columns(PyObject* self, const Args& a) {
    // Converts the same map as get_states_at_epoch, then lays it out as columns.
    const StateMap states = states_at(self, a);
    std::vector<std::string> ids;
    ids.reserve(states.size());
    for (const auto& [id, state] : states) ids.push_back(id);
    // Sorted because the map's order is arbitrary; the flat list must follow the order of the id
    // list.
    std::sort(ids.begin(), ids.end());
    std::vector<double> flat;
    flat.reserve(6 * ids.size());
    // A member whose state has no velocity gets NaN in its three velocity slots, keeping every row
    // six wide.
    const double nan = std::nan("");
    for (const auto& id : ids) {
        const CartesianState& s = states.at(id);
        const auto& v = s.velocity;
        // Member k's values occupy flat[6k] to flat[6k+5]. With two ids the list holds 12 values,
        // and the second member's x is flat[6].
        flat.insert(flat.end(), {s.position.x, s.position.y, s.position.z, v ? v->x : nan, v ? v->y : nan,
                                 v ? v->z : nan});
    }
    Ref id_list = Ref::steal(to_py(ids));
    Ref flat_list = Ref::steal(to_py(flat));
    return check(PyTuple_Pack(2, id_list.get(), flat_list.get()));
}

// ---- Arcs over a window -----------------------------------------------------------------------

struct Window {
    // The start, end and step shared by get_ephemeris and get_plot_data.
    ModifiedJulianDate start;
    ModifiedJulianDate end;
    time::TimeSpan step;
};

// A window whose grid the shared bound refuses is a ValueError before any member is touched.
Window window_args(const Args& a) {
    // Reads positions 0 to 2. checked_grid_window's value is discarded; only its error matters
    // here.
    Window w{a.get<ModifiedJulianDate>(0), a.get<ModifiedJulianDate>(1), a.get<time::TimeSpan>(2)};
    (void)value_or_raise(bodies::checked_grid_window(w.start, w.end, w.step));
    return w;
}

// Logs at INFO the operation, the member count, both ends in ISO form and the step in seconds to
// one decimal place.
void log_window(const char* what, const Constellation& c, const Window& w) {
    TARVELO_INFO(LOG_TARGET, "Computing {} for {} satellites from {} to {} at {:.1f}s step", what, c.satellites.size(),
                 w.start.to_iso(), w.end.to_iso(), w.step.in_seconds());
}

// The shared borrow is taken before window_args, so the window is checked while the constellation
// is already held.
PyObject* get_ephemeris(PyObject* self, const Args& a) {
    SharedBorrow borrowed(borrow_of<Constellation>(self));
    const Window w = window_args(a);
    const auto& [start, end, step] = w;
    const Constellation& c = record(self);
    auto arcs = interruptible("Constellation.get_ephemeris", [&] {
        log_window("ephemeris", c, w);
        std::unordered_map<std::string, EphemerisHandle> out;
        // Each served arc is moved into its handle, and the key is moved into the output map.
        for (auto& [key, arc] : c.served_arcs(start, end, step)) {
            // The member's name becomes OBJECT_NAME when the table is written as an OEM.
            const auto member = c.satellites.find(key);
            // A key that served_arcs returns but that is not among the members gets no name.
            auto name = member == c.satellites.end() ? std::nullopt : member->second.name;
            out.emplace(std::move(key), EphemerisHandle{std::move(arc), false, std::move(name)});
        }
        return out;
    });
    return dict_of(arcs);
}

// Same pattern as get_ephemeris: shared borrow, checked window, and the work under interruptible.
PyObject* get_plot_data(PyObject* self, const Args& a) {
    SharedBorrow borrowed(borrow_of<Constellation>(self));
    const Window w = window_args(a);
    const Constellation& c = record(self);
    using Plots = std::unordered_map<std::string, elements::OrbitPlotData>;
    auto plots = interruptible("Constellation.get_plot_data", [&]() -> std::expected<Plots, std::string> {
        log_window("orbit plot data", c, w);
        auto rows = c.get_plot_data(w.start, w.end, w.step);
        if (!rows) return std::unexpected(std::move(rows.error()));
        // The rows are moved into the map; an error from get_plot_data is passed on unchanged.
        return Plots(std::make_move_iterator(rows->begin()), std::make_move_iterator(rows->end()));
    });
    return dict_of(value_or_raise(std::move(plots)));
}

// ---- Screening --------------------------------------------------------------------------------

struct PairScreenArgs {
    // The arguments of both vs_many screens: positions 0 to 2 are required, other (3) and device
    // (4) are optional.
    ModifiedJulianDate start;
    ModifiedJulianDate end;
    double threshold = 0.0;
    std::optional<Constellation> other;  // a copy: the caller's constellation is never changed
    DevicePreference device = DevicePreference::CPU;
};

// p.other is filled by converting argument 3. That conversion is the copy the field's comment
// refers to.
PairScreenArgs pair_screen_args(const Args& a) {
    PairScreenArgs p{a.get<ModifiedJulianDate>(0), a.get<ModifiedJulianDate>(1), a.get<double>(2), std::nullopt,
                     DevicePreference::CPU};
    p.other = a.get_optional<std::optional<Constellation>>(3, std::nullopt);
    p.device = a.get_or<DevicePreference>(4, DevicePreference::CPU);
    return p;
}

// Exclusive, since the constellation is passed as a mutable reference, and the docstring says
// failing members are removed from it.
auto get_ca_report_vs_many(PyObject* self, const Args& a) {
    ExclusiveBorrow borrowed(borrow_of<Constellation>(self));
    auto p = pair_screen_args(a);
    Constellation& c = record(self);
    // A null pointer tells the screen to pair members within this constellation only.
    Constellation* other = p.other ? &*p.other : nullptr;
    return interruptible("Constellation.get_ca_report_vs_many",
                         [&] { return c.get_ca_report_vs_many(other, p.start, p.end, p.threshold, p.device); });
}

auto get_proximity_report_vs_many(PyObject* self, const Args& a) {
    ExclusiveBorrow borrowed(borrow_of<Constellation>(self));
    auto p = pair_screen_args(a);
    Constellation& c = record(self);
    Constellation* other = p.other ? &*p.other : nullptr;
    return interruptible("Constellation.get_proximity_report_vs_many", [&] {
        return c.get_proximity_report_vs_many(other, p.start, p.end, p.threshold, p.device);
    });
}

// The single-target screens read the constellation; an `other` that had no cached arc is given
// the one the screen built, unless it is borrowed elsewhere by then.
template <typename Screen>
auto screen_vs_one(PyObject* self, const Args& a, const char* label, Screen&& screen) {
    // Only the constellation is borrowed. The target at a[0] is read through copy_of and written
    // back only after the scan finishes.
    SharedBorrow borrowed(borrow_of<Constellation>(self));
    PyObject* target = a[0];
    // An unconverted call kept only for the TypeError it raises for a non-Satellite argument.
    if (!is_instance<Satellite>(target)) (void)a.get<Satellite>(0);  // raises the TypeError naming `other`
    const auto start = a.get<ModifiedJulianDate>(1);
    const auto end = a.get<ModifiedJulianDate>(2);
    const double threshold = a.get<double>(3);
    // Read only when a fifth argument exists. get_proximity_report_vs_one declares four
    // parameters, so it always gets CPU, which its screen ignores anyway.
    const auto device = a.size() > 4 ? a.get_or<DevicePreference>(4, DevicePreference::CPU) : DevicePreference::CPU;
    // The scan runs on this copy; any arc it builds lands in the copy first.
    Satellite other = copy_of<Satellite>(target);
    // Records whether the caller's satellite already had an arc, since an arc it had is never
    // replaced.
    const bool had_arc = other.ephemeris != nullptr;
    const Constellation& c = record(self);
    auto report = interruptible(label, [&] { return screen(c, other, start, end, threshold, device); });
    BorrowFlag& flag = borrow_of<Satellite>(target);
    // Writes the new arc back only if the scan succeeded, the target had no arc before, the copy
    // now has one, and no borrow of any kind is held on the target.
    if (report && !had_arc && other.ephemeris && !flag.exclusive && flag.shared == 0)
        value_of<Satellite>(target).ephemeris = std::move(other.ephemeris);
    return report;
}

auto get_ca_report_vs_one(PyObject* self, const Args& a) {
    return screen_vs_one(self, a, "Constellation.get_ca_report_vs_one",
                         [](const Constellation& c, Satellite& other, const ModifiedJulianDate& start,
                            const ModifiedJulianDate& end, double threshold, DevicePreference device) {
        // The close-approach screen takes device before threshold, unlike the order in
        // screen_vs_one's lambda signature.
        return c.get_ca_report_vs_one(other, start, end, device, threshold);
    });
}

auto get_proximity_report_vs_one(PyObject* self, const Args& a) {
    return screen_vs_one(self, a, "Constellation.get_proximity_report_vs_one",
                         [](const Constellation& c, Satellite& other, const ModifiedJulianDate& start,
                            const ModifiedJulianDate& end, double threshold, DevicePreference) {
        // The device argument is dropped: the proximity screen is called without it.
        return c.get_proximity_report_vs_one(other, start, end, threshold);
    });
}

// future_sats may be this constellation itself: it is then screened against itself, as no copy
// can be taken of an object borrowed exclusively.
std::expected<bodies::ManeuverReport, propagation::PropagationError> get_maneuver_events(PyObject* self, const Args& a) {
    // Identity check on the Python objects. The copy is taken before the exclusive borrow, so
    // copying another constellation never meets this one's borrow.
    const bool against_itself = a[0] == self;
    std::optional<Constellation> copy;
    if (!against_itself) copy = a.get<Constellation>(0);
    ExclusiveBorrow borrowed(borrow_of<Constellation>(self));
    // Aggregate order: empty maneuvers, start, end, distance_threshold, velocity_threshold. The
    // maneuvers are filled after a successful search.
    bodies::ManeuverReport report{{}, a.get<ModifiedJulianDate>(1), a.get<ModifiedJulianDate>(2), a.get<double>(3),
                                  a.get<double>(4)};
    const auto device = a.get_or<DevicePreference>(5, DevicePreference::CPU);
    Constellation& c = record(self);
    // When screening against itself, both references name the same record.
    Constellation& future = against_itself ? c : *copy;
    auto events = interruptible("Constellation.get_maneuver_events", [&] {
        return c.get_maneuver_events(future, report.start, report.end, report.distance_threshold,
                                     report.velocity_threshold, device);
    });
    // A failed search returns its error, and the partly built report is dropped.
    if (!events) return std::unexpected(std::move(events.error()));
    report.maneuvers = std::move(*events);
    return report;
}

// What the docstrings of the screens say of the default cache and of long calls.
#define SCREENING_CACHE_NOTE                                                                                   \
    ", whose cubic interpolation places a low-orbit position to about 0.2 km (0.36 km at worst; measured on "  \
    "300 near-Earth objects of the public catalogue over a day); every minimum it finds within the members' "  \
    "interpolation errors (measured on their own knots, at least 1 km a pair) of the threshold is found again "\
    "on the satellites' own propagators, so rows, ranges and epochs do not depend on the caches' steps. A cache that does not follow its satellite's propagator (an element-set history, an ephemeris "  \
    "file) is read as it stands."
// Appended to docstrings by string-literal concatenation, so each use must sit next to another
// literal.
#define LONG_CALL_NOTE                                                                                           \
    " Releases the interpreter lock; logs its progress at INFO every few seconds (logger tarvelo.parallel) and "  \
    "stops within a second on Ctrl-C (KeyboardInterrupt), leaving the constellation usable."

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Builds the Constellation type. Both the mapping and the sequence length slots point at length,
// so len() works through either protocol.
PyTypeObject* ClassBinding<Constellation>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using C = Constellation;
    // Kept in a variable so that coverage and evidence rows can be added after the chained defs,
    // including the single horizon row. build() must run last.
    TypeBuilder builder = class_builder<C>(
               "tarvelo.bodies.Constellation",
               "A collection of satellites that can be operated on together. Implements the Python mapping "
               "protocol ([], in, len, iteration) keyed by satellite ID string; members are stored and read as "
               "copies.")
        .constructor<make_constellation>({opt("name", "None")})
        .slot(Py_mp_length, reinterpret_cast<void*>(&length))
        .slot(Py_sq_length, reinterpret_cast<void*>(&length))
        .slot(Py_mp_subscript, reinterpret_cast<void*>(&get_item))
        .slot(Py_mp_ass_subscript, reinterpret_cast<void*>(&set_item))
        .slot(Py_sq_contains, reinterpret_cast<void*>(&contains))
        .slot(Py_tp_iter, reinterpret_cast<void*>(&iterate))
        .property("name", field_getter<C, &C::name>, field_setter<C, &C::name, "name">, "Name, or None.")
        .property("count", derived_getter<C, count>, nullptr, "Number of members.")
        .property("ephemeris_cache_start", field_getter<C, &C::cache_start>, nullptr,
                  "Start of the recorded cache window, or None.")
        .property("ephemeris_cache_end", field_getter<C, &C::cache_end>, nullptr,
                  "End of the recorded cache window, or None.")
        .def(method<"keys", keys>({}, "Every member id, sorted ascending."))
        .def(method<"add_satellite", add_satellite>({req("satellite_id"), req("satellite")},
                                                    "Stores a copy of `satellite` under the id (replacing a member)."))
        .def(method<"get_satellite", get_satellite>({req("satellite_id")}, "A copy of the member, or None."))
        .def(method<"remove_satellite", remove_satellite>({req("satellite_id")},
                                                          "Removes and returns the member, or None."))
        .def(static_method<"from_tle_catalog", from_tle_catalog>(
            {req("catalog")}, "One member per catalogue entry, keyed (and identified) by its key."))
        .def(method<"cache_ephemeris", cache_ephemeris>(
            {req("start"), req("end"), req("step"), opt("purge_on_fail", "False"), opt("reference_frame", "None"),
             opt("device", "...")},
            "Caches every member's ephemeris over the window; a member that fails (among them an element set "
            "that has decayed, below one Earth radius on any device) is named in a warning with the reason and, "
            "with purge_on_fail, removed. A member that decays inside the window, or whose element set fails there "
            "in any other way, is cached up to its last good state (and named with it and the reason). A data table that fails the members (space weather, Earth orientation, Sun and Moon: "
            "missing, or not holding the window) raises its error, after one download attempt. A state cached by "
            "the batch SGP4 path takes about 48 "
            "bytes (a week at 60 s is about 0.5 MB a member); from the other propagators about 170 bytes. device "
            "defaults to CPU; GPU where this process has no GPU raises RuntimeError, naming why, and caches nothing."
            LONG_CALL_NOTE))
        .def(method<"set_ephemeris_cache_range", set_ephemeris_cache_range>(
            {req("start"), req("end")}, "Records the cache window (clearing its step and frame); propagates nothing."))
        .def(method<"with_ephemeris_cache_range", with_ephemeris_cache_range>(
            {req("start"), req("end")}, "A copy with the cache window recorded as set_ephemeris_cache_range does."))
        .def(method<"set_ephemeris_cache_grid", set_ephemeris_cache_grid>(
            {req("start"), req("end"), req("step"), opt("reference_frame", "None")},
            "Declares that every member already carries an arc over this grid in this frame (TEME when None)."))
        .def(method<"clear_ephemeris_cache", clear_ephemeris_cache>(
            {}, "Forgets the cache window and drops every member's cached ephemeris."))
        .def(method<"get_ephemeris_positions", arc_column<position_columns>>(
            {req("satellite_id")}, "x, y, z of every cached position of the member (km), or None."))
        .def(method<"get_ephemeris_velocities", arc_column<velocity_columns>>(
            {req("satellite_id")}, "vx, vy, vz of every cached state of the member (km/s; NaN where missing), or None."))
        .def(method<"get_ephemeris_epochs", arc_column<state_epochs>>(
            {req("satellite_id")}, "Epochs of the member's cached states, or None."))
        .def(method<"get_states_at_epoch", get_states_at_epoch>(
            {req("epoch"), opt("target_frame", "None")},
            "Every member's state at the epoch (TEME, or target_frame), by id; failing members are left out, "
            "among them element sets more than 36525 days (100 years) from their epochs."))
        .def(method<"get_states_at_epoch_columns", get_states_at_epoch_columns>(
            {req("epoch"), opt("target_frame", "None")},
            "(ids ascending, flat x y z vx vy vz rows per id) of the same states."))
        .def(method<"get_ephemeris", get_ephemeris>(
            {req("start"), req("end"), req("step")},
            "Each member's TEME ephemeris over the window by id: whole cached arcs when the cache covers it, "
            "else computed arcs; failing members are left out." LONG_CALL_NOTE))
        .def(method<"get_plot_data", get_plot_data>(
            {req("start"), req("end"), req("step")},
            "Each member's orbit plot rows sampled every step within the window, by id; failing members are "
            "left out. ValueError, before any member is propagated, when the rows and arcs of every member (about "
            "330 bytes a member and epoch) would not fit in the memory available." LONG_CALL_NOTE))
        .def(method<"get_ca_report_vs_one", get_ca_report_vs_one>(
            {req("other"), req("start"), req("end"), req("distance_threshold"), opt("device", "...")},
            "Computes close-approach events between the constellation and one satellite.\n\nA row is one "
            "member's closest approach to other in [start, end] when within distance_threshold [km; finite, "
            ">= 0]; rows are ordered by member key and name the member by its key. A member keyed by other's id, or "
            "carrying other's catalogue number whatever its id (other element sets, or the set other replaced by a "
            "burn, included), is other itself and is left out; catalogue numbers 0 and 99999 name no object. "
            "ValueError when a member cannot be told from another object under one name (no catalogue numbers and "
            "other states, or another satellite under other's id as key). other is cached over the window at 300 s when "
            "its cache does "
            "not cover it" SCREENING_CACHE_NOTE " Members are read from their caches when they cover the window, "
            "else propagated. An other without a cached ephemeris keeps the TEME arc the scan builds; one it had "
            "is never modified. device defaults to CPU." LONG_CALL_NOTE " ValueError for a NaN, negative or "
            "infinite threshold, an end before start, when other cannot be propagated, or naming the data table "
            "(leap seconds, Earth orientation) that every member's search needs and that cannot be had."))
        .def(method<"get_proximity_report_vs_one", get_proximity_report_vs_one>(
            {req("other"), req("start"), req("end"), req("distance_threshold")},
            "Computes proximity events between the constellation and one satellite.\n\ndistance_threshold "
            "[km; finite, >= 0]. A member under other's id, or carrying other's catalogue number whatever its id, "
            "is other itself and is left out. Events name a member by its id, or by its key when its id is empty, "
            "another member's too, or other's while the two are different objects. "
            "An other "
            "without a cached ephemeris keeps the TEME arc the scan builds; one it "
            "had is never modified." LONG_CALL_NOTE " ValueError for a NaN, negative or infinite threshold, an "
            "end before start, or when other cannot be propagated."))
        .def(method<"get_ca_report_vs_many", get_ca_report_vs_many>(
            {req("start"), req("end"), req("distance_threshold"), opt("other", "None"), opt("device", "...")},
            "Computes close-approach events within the constellation or against another.\n\nA row is one "
            "pair's closest approach in [start, end] when within distance_threshold [km; finite, >= 0]; rows are "
            "ordered by primary id, then secondary id. Two members with one catalogue number whatever their keys "
            "and ids (a burned satellite beside its old element set included), or with other a member of each "
            "under one key, are one satellite and are not screened against each other (ValueError when nothing "
            "tells one object from two). "
            "Unless the members' caches already cover the window in "
            "TEME, every member is re-cached at 300 s" SCREENING_CACHE_NOTE " device defaults to CPU. Members whose "
            "propagation fails while caching are removed from this constellation (and from other); the warning "
            "on the tarvelo.bodies.constellation logger names them." LONG_CALL_NOTE
            " ValueError for a NaN, negative or infinite threshold or an end before start."))
        .def(method<"get_proximity_report_vs_many", get_proximity_report_vs_many>(
            {req("start"), req("end"), req("distance_threshold"), opt("other", "None"), opt("device", "...")},
            "Computes proximity events within the constellation or against another.\n\ndistance_threshold "
            "[km; finite, >= 0]; device defaults to CPU. Two members with one catalogue number whatever their keys "
            "and ids, or with other a member of each under one key, are one satellite and are not screened against "
            "each other. Events name a member by its id, or by its key when its id is empty, another member's of "
            "its constellation too, or a different object's of the other." LONG_CALL_NOTE " ValueError for a NaN, negative or "
            "infinite threshold or an end before start."))
        .def(method<"get_maneuver_events", get_maneuver_events>(
            {req("future_sats"), req("start"), req("end"), req("distance_threshold"), req("velocity_threshold"),
             opt("device", "...")},
            "Detects maneuver events by comparing current and future constellation states.\n\n"
            "distance_threshold [km; > 0], velocity_threshold [km/s; > 0]; device defaults to CPU. future_sats may "
            "be this constellation itself. A member is paired with the member of future_sats of the same id "
            "(Satellite.id), whatever their keys; members that share an id are paired by key. Each event's epoch "
            "and delta-v are found on the satellites' own propagators, whatever was cached. ValueError when a table "
            "the members read (Earth orientation, space weather, Sun and Moon) is missing or short; other members "
            "whose events fail are skipped and named in a warning on the tarvelo.bodies.constellation logger."
            LONG_CALL_NOTE))
        .def(constellation_access_methods().front());
    // Every coverage row is added after the methods defined above.
    for (const PyMethodDef& row : constellation_coverage_methods()) builder.def(row);
    // The evidence rows follow, and then the type is built.
    for (const PyMethodDef& row : constellation_evidence_methods()) builder.def(row);
    return builder.build();
}

}  // namespace tarvelo::py
