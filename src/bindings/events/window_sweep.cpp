// WindowSweepConfig (a plain value; the sweep checks it), sweep_launch_window, and the result
// with its three views.
#include "bindings/events/window_sweep.hpp"

#include "bindings/bodies/access_classes.hpp"
#include "bindings/bodies/constellation.hpp"
#include "bindings/bodies/launch_vehicle.hpp"
#include "bindings/elements/launch_classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/events/launch_classes.hpp"
#include "bindings/time/time_classes.hpp"

namespace tarvelo::py {
namespace {

using events::WindowSweepConfig;

namespace TARVELO_FILE_LOCAL {

// Sets only the azimuth and steering; every other field keeps WindowSweepConfig's default and is
// changed later through the with_* copies. No value is range-checked here.
WindowSweepConfig make_config(double launch_azimuth, events::GravityTurnSteering steering) {
    WindowSweepConfig c;
    c.launch_azimuth = launch_azimuth;
    c.steering = std::move(steering);
    return c;
}

// Copies the receiver's stored config, replaces one field and returns the copy, so the Python
// object it was called on is left unchanged. The parameter type is the field's own type with const
// and reference removed, so each with_* method accepts exactly what that field holds.
template <auto Field>
WindowSweepConfig with(PyObject* self, std::remove_cvref_t<decltype(std::declval<WindowSweepConfig&>().*Field)> v) {
    WindowSweepConfig copy = copy_of<WindowSweepConfig>(self);
    copy.*Field = std::move(v);
    return copy;
}
WindowSweepConfig with_envelope(PyObject* self, events::InjectionEnvelopeConfig envelope) {
    return with<&WindowSweepConfig::envelope>(self, std::move(envelope));
}
// Takes a plain double, so with_divert_cone always receives a number; it is converted to the
// field's type when passed to with.
WindowSweepConfig with_cone(PyObject* self, double half_angle) {
    return with<&WindowSweepConfig::divert_cone>(self, half_angle);
}
// Always sets pc_refinement, so after this call uses_pc_refinement reads true; none of the methods
// bound below clears it again.
WindowSweepConfig with_pc(PyObject* self, events::PcRefinementConfig pc) {
    return with<&WindowSweepConfig::pc_refinement>(self, std::move(pc));
}
// Backs the uses_pc_refinement property, which is true only when pc_refinement holds a value.
bool uses_pc_refinement(const WindowSweepConfig& c) { return c.pc_refinement.has_value(); }

// Returns the argument object itself so the caller can borrow the value stored inside it in place.
// When the argument is not already a T, a.get<T>(i) runs only for its conversion check, and its
// result is dropped.
template <typename T>
PyObject* instance(const Args& a, std::size_t i) {
    if (!is_instance<T>(a[i])) (void)a.get<T>(i);
    return a[i];
}

// A Python list of new objects moved out of `values`.
template <typename T>
Ref list_of(std::vector<T>& values) {
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(values.size())));
    for (std::size_t i = 0; i < values.size(); ++i)
        if (PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), wrap(std::move(values[i]))) < 0) throw PythonError{};
    return list;
}

// The vehicle, site and constellation stay Python objects and are borrowed in place, while the
// window, time of flight and config are copied. Argument indices 0 to 5 follow the argument order
// declared in sweep_launch_window_def.
PyObject* sweep(const Args& a) {
    PyObject* vehicle = instance<events::LaunchVehicle>(a, 0);
    PyObject* site = instance<bodies::LaunchSite>(a, 1);
    const auto window = a.get<events::LaunchWindow>(2);
    const auto max_time_of_flight = a.get<double>(3);
    const auto config = a.get<WindowSweepConfig>(4);
    PyObject* constellation = instance<bodies::Constellation>(a, 5);
    // The three borrows are taken before the GIL is released and last until the function returns,
    // so the stored values are held for the whole computation while other Python threads run.
    SharedBorrow vehicle_borrow(borrow_of<events::LaunchVehicle>(vehicle));
    SharedBorrow site_borrow(borrow_of<bodies::LaunchSite>(site));
    SharedBorrow constellation_borrow(borrow_of<bodies::Constellation>(constellation));
    auto result = value_or_raise(without_gil([&] {
        return events::sweep_launch_window(value_of<events::LaunchVehicle>(vehicle), value_of<bodies::LaunchSite>(site),
                                           window, max_time_of_flight, config,
                                           value_of<bodies::Constellation>(constellation));
    }));
    // Both summaries must be folded before list_of moves the elements out; folding afterwards
    // would read moved-from envelopes and sets.
    const auto envelope_summary = events::fold_envelopes(result.envelopes);
    const auto reach_summary = events::fold_reachable_sets(result.reachable_sets);
    // result.envelopes.size() is still the original count after list_of, because moving elements
    // out does not shrink the vector.
    WindowEnvelopeView envelopes{list_of(result.envelopes), result.envelopes.size(), envelope_summary,
                                 std::move(result.envelope_not_applicable)};
    WindowReachView sets{list_of(result.reachable_sets), result.reachable_sets.size(), reach_summary};
    WindowReportView report{std::move(result.intercepts), result.window, result.max_time_of_flight, result.budget,
                            result.reach_tolerance};
    // Each view is wrapped once here, and the result keeps those references, so every later read
    // of a view returns the same Python object.
    return wrap(WindowSweepResult{result.window, std::move(result.epochs), Ref::steal(wrap(std::move(envelopes))),
                                  Ref::steal(wrap(std::move(sets))), Ref::steal(wrap(std::move(report)))});
}

// The stored object itself on every read.
template <typename T, auto Field>
PyObject* handle(PyObject* self, void*) {
    return guard([&] { return Py_NewRef((value_of<T>(self).*Field).get()); });
}

// The choice is made at compile time: the envelope and reach views have a count member and report
// that, while the report view has none and counts its intercepts. For example, a report view
// holding 4 intercepts has length 4.
template <typename T>
Py_ssize_t length(PyObject* self) {
    const auto& v = value_of<T>(self);
    if constexpr (requires { v.count; }) return static_cast<Py_ssize_t>(v.count);
    else return static_cast<Py_ssize_t>(v.intercepts.size());
}

template <typename T>
bool is_empty(PyObject* self) {
    return length<T>(self) == 0;
}

// One-line accessors for derived_getter; each reads a value folded once during the sweep, so it
// never changes afterwards.
std::uint64_t envelope_samples(const WindowEnvelopeView& v) { return v.summary.total_samples; }
std::pair<double, double> inclination_band(const WindowEnvelopeView& v) { return v.summary.inclination_band; }
std::pair<double, double> apogee_range(const WindowEnvelopeView& v) { return v.summary.apogee_range; }
std::pair<double, double> perigee_range(const WindowEnvelopeView& v) { return v.summary.perigee_range; }
std::pair<double, double> raan_band(const WindowEnvelopeView& v) { return v.summary.raan_band; }
double raan_band_width(const WindowEnvelopeView& v) { return v.summary.raan_band_width; }
std::uint64_t reach_samples(const WindowReachView& v) { return v.summary.total_samples; }
double max_extent(const WindowReachView& v) { return v.summary.max_extent; }

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// All six arguments are required, and their order must match the indices read in sweep.
PyMethodDef sweep_launch_window_def() {
    using namespace TARVELO_FILE_LOCAL;
    return function<"sweep_launch_window", sweep>(
        {req("vehicle"), req("site"), req("window"), req("max_time_of_flight"), req("config"), req("constellation")},
        "Sweeps a launch window and returns the union of its three reachability views. The window is swept at "
        "3, 5 or 9 liftoff epochs by priority; when they lie as far apart as max_time_of_flight, 600 s (the pad's "
        "plane turns), 120 s with DirectAscent or 20 s with CoOrbital among the modes (how fast the targets' access "
        "changes), a warning on the tarvelo.events.launch logger says how many epochs the window needs (sweep "
        "shorter windows to see all of it). A vehicle that reaches no orbit keeps its at-risk view: its injection "
        "envelope is empty and says why in not_applicable_reason.");
}

// Every property has a nullptr setter, so a config can only be changed by calling a with_* method,
// which returns a new config.
PyTypeObject* ClassBinding<WindowSweepConfig>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using C = WindowSweepConfig;
    return class_builder<C>("tarvelo.events.WindowSweepConfig",
                            "The one configuration of a launch-window sweep: nominal ascent (launch azimuth in rad, "
                            "gravity-turn steering), priority, screened modes, co-orbital revolutions, reach "
                            "tolerance (km), envelope grid, divert fraction, look-ahead (s) and cone (rad), and the "
                            "optional Pc refinement. Stored unchecked; the sweep checks it.")
        .constructor<make_config>({req("launch_azimuth"), req("steering")})
        .identity_hash()
        .property("launch_azimuth", field_getter<C, &C::launch_azimuth>, nullptr, "Nominal launch azimuth (rad).")
        .property("steering", field_getter<C, &C::steering>, nullptr, "The nominal gravity-turn program.")
        .property("priority", field_getter<C, &C::priority>, nullptr, "Tier of the epoch grid and the views.")
        .property("modes", field_getter<C, &C::modes>, nullptr, "The screened intercept modes.")
        .property("max_revs", field_getter<C, &C::max_revs>, nullptr, "Co-orbital revolution bound.")
        .property("reach_tolerance", field_getter<C, &C::reach_tolerance>, nullptr, "Lethal miss radius (km).")
        .property("divert_fraction", field_getter<C, &C::divert_fraction>, nullptr,
                  "Divert time as a fraction of the ascent.")
        .property("divert_lookahead", field_getter<C, &C::divert_lookahead>, nullptr,
                  "Propagation past the divert time (s).")
        .property("divert_cone", field_getter<C, &C::divert_cone>, nullptr, "Divert cone half-angle (rad), or None.")
        .property("uses_pc_refinement", derived_getter<C, uses_pc_refinement>, nullptr,
                  "True when the at-risk report is Pc refined.")
        .def(method<"with_priority", with<&C::priority>>({req("priority")}, "A copy with the priority."))
        .def(method<"with_modes", with<&C::modes>>({req("modes")}, "A copy with the screened modes, in order."))
        .def(method<"with_max_revs", with<&C::max_revs>>({req("max_revs")}, "A copy with the revolution bound."))
        .def(method<"with_reach_tolerance", with<&C::reach_tolerance>>({req("reach_tolerance")},
                                                                        "A copy with the reach tolerance (km)."))
        .def(method<"with_envelope_config", with_envelope>({req("envelope")}, "A copy with the envelope grid."))
        .def(method<"with_divert_fraction", with<&C::divert_fraction>>({req("fraction")},
                                                                        "A copy with the divert fraction."))
        .def(method<"with_divert_lookahead", with<&C::divert_lookahead>>({req("lookahead")},
                                                                          "A copy with the look-ahead (s)."))
        .def(method<"with_divert_cone", with_cone>({req("half_angle")}, "A copy with the cone half-angle (rad)."))
        .def(method<"with_pc_refinement", with_pc>({req("pc")}, "A copy that refines the at-risk report."))
        .build();
}

// Read-only wrapper for one entry of the report view's intercepts list.
PyTypeObject* ClassBinding<events::WindowIntercept>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using W = events::WindowIntercept;
    return class_builder<W>("tarvelo.events.WindowIntercept",
                            "One at-risk intercept of a window sweep and the liftoff epoch at which it was best.")
        .identity_hash()
        .property("launch_epoch", field_getter<W, &W::launch_epoch>, nullptr, "The winning liftoff epoch.")
        .property("intercept", field_getter<W, &W::intercept>, nullptr, "The intercept record (a copy).")
        .build();
}

// len() returns count, which is fixed when the view is built. The envelopes property returns the
// stored list itself, so editing that list from Python changes neither len() nor the summary
// values.
PyTypeObject* ClassBinding<WindowEnvelopeView>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using V = WindowEnvelopeView;
    return class_builder<V>("tarvelo.events.WindowInjectionEnvelope",
                            "The injection-envelope union over a swept launch window (view 1 of three).")
        .identity_hash()
        .slot(Py_sq_length, reinterpret_cast<void*>(&length<V>))
        .property("envelopes", handle<V, &V::envelopes>, nullptr, "The per-epoch envelopes (the same list).")
        .property("total_samples", derived_getter<V, envelope_samples>, nullptr, "Admissible samples in all.")
        .property("inclination_band", derived_getter<V, inclination_band>, nullptr, "(min, max) inclination (rad).")
        .property("apogee_range", derived_getter<V, apogee_range>, nullptr, "(min, max) apogee altitude (km).")
        .property("perigee_range", derived_getter<V, perigee_range>, nullptr, "(min, max) perigee altitude (km).")
        .property("raan_band", derived_getter<V, raan_band>, nullptr,
                  "(start, end) of the smallest arc covering every node (rad).")
        .property("raan_band_width", derived_getter<V, raan_band_width>, nullptr, "Width of that arc (rad).")
        .property("not_applicable_reason", field_getter<V, &V::not_applicable>, nullptr,
                  "Why the view holds no envelopes when the vehicle reaches no orbit (a sub-orbital "
                  "interceptor), or None.")
        .def(method<"is_empty", is_empty<V>>({}, "True when the view holds no envelopes."))
        .build();
}

// Same layout as the envelope view: len() and is_empty read the stored count, and sets returns the
// one stored list.
PyTypeObject* ClassBinding<WindowReachView>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using V = WindowReachView;
    return class_builder<V>("tarvelo.events.WindowReachableSet",
                            "The reachable/divert union over a swept launch window (view 2 of three).")
        .identity_hash()
        .slot(Py_sq_length, reinterpret_cast<void*>(&length<V>))
        .property("sets", handle<V, &V::sets>, nullptr, "The per-epoch reachable sets (the same list).")
        .property("total_samples", derived_getter<V, reach_samples>, nullptr, "Divert particles in all.")
        .property("max_extent", derived_getter<V, max_extent>, nullptr,
                  "Largest particle distance from its set's nominal state (km).")
        .def(method<"is_empty", is_empty<V>>({}, "True when the view holds no reachable sets."))
        .build();
}

// len() and is_empty count the intercepts vector, since this view has no count member.
PyTypeObject* ClassBinding<WindowReportView>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using V = WindowReportView;
    return class_builder<V>("tarvelo.events.LaunchWindowReport",
                            "The at-risk report union over a swept launch window (view 3 of three).")
        .identity_hash()
        .slot(Py_sq_length, reinterpret_cast<void*>(&length<V>))
        .property("intercepts", field_getter<V, &V::intercepts>, nullptr, "Best record per (target, mode).")
        .property("window", field_getter<V, &V::window>, nullptr, "The swept window.")
        .property("max_time_of_flight", field_getter<V, &V::max_time_of_flight>, nullptr, "Horizon (s).")
        .property("budget", field_getter<V, &V::budget>, nullptr, "Ideal delta-v (km/s).")
        .property("reach_tolerance", field_getter<V, &V::reach_tolerance>, nullptr, "Lethal miss radius (km).")
        .def(method<"is_empty", is_empty<V>>({}, "True when no intercept was flagged."))
        .build();
}

// The three view properties return the objects built in sweep, so code that holds one of them and
// reads it again through the result sees the same object.
PyTypeObject* ClassBinding<WindowSweepResult>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using R = WindowSweepResult;
    return class_builder<R>("tarvelo.events.LaunchWindowSweep",
                            "A launch-window sweep result: the three unioned reachability views.")
        .identity_hash()
        .property("window", field_getter<R, &R::window>, nullptr, "The swept window.")
        .property("epochs", field_getter<R, &R::epochs>, nullptr, "The swept liftoff epochs, earliest first.")
        .property("injection_envelope", handle<R, &R::injection_envelope>, nullptr, "View 1 (the same object).")
        .property("reachable_set", handle<R, &R::reachable_set>, nullptr, "View 2 (the same object).")
        .property("at_risk_report", handle<R, &R::at_risk_report>, nullptr, "View 3 (the same object).")
        .build();
}

}  // namespace tarvelo::py
