// ScenarioConfig (stored unchecked), LaunchScenario, and the two intercept scenario functions:
// the screen's objective for one target on an unlimited budget, then the scenario generator.
#include "bindings/events/intercept_scenario.hpp"

#include <limits>

#include "bindings/bodies/access_classes.hpp"
#include "bindings/bodies/launch_vehicle.hpp"
#include "bindings/bodies/satellite_classes.hpp"
#include "bindings/elements/classes.hpp"
#include "bindings/elements/launch_classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/events/burn_dispersion.hpp"
#include "bindings/events/launch_classes.hpp"
#include "bindings/time/time_classes.hpp"
#include "bindings/toolkit/module.hpp"
#include "events/launch/ascent_profile/ascent_profile.hpp"
#include "events/launch/screen/intercept_objectives.hpp"

namespace tarvelo::py {
namespace {

using events::LaunchScenarioError;
using events::ScenarioConfig;

namespace TARVELO_FILE_LOCAL {
using Kind = LaunchScenarioError::Kind;
using Scenario = std::expected<events::LaunchScenario, LaunchScenarioError>;

// Passed as the last argument of both crossing searches, so no crossing is dropped for its delta-v
// cost.
constexpr double unlimited = std::numeric_limits<double>::infinity();

ScenarioConfig make_config() { return {}; }

// Generic copy-and-set for any `ScenarioConfig` member pointer. The parameter type is the member's
// own type with const and reference removed, so the Python argument is converted straight to it.
// For example, `with<&C::endgame>` takes an `InterceptEndgame`.
template <auto Field>
ScenarioConfig with(PyObject* self, std::remove_cvref_t<decltype(std::declval<ScenarioConfig&>().*Field)> v) {
    ScenarioConfig copy = copy_of<ScenarioConfig>(self);
    copy.*Field = std::move(v);
    return copy;
}

// Returns the argument object itself as a borrowed pointer, so its C++ value can later be borrowed
// in place rather than copied. When the argument is not a `T`, the typed `get` runs and its result
// is discarded.
template <typename T>
PyObject* instance(const Args& a, std::size_t i) {
    if (!is_instance<T>(a[i])) (void)a.get<T>(i);
    return a[i];
}

// A missing argument and an explicit `None` both give a default-constructed config.
ScenarioConfig config_at(const Args& a, std::size_t i) {
    return a.has(i) ? a.get<std::optional<ScenarioConfig>>(i).value_or(ScenarioConfig{}) : ScenarioConfig{};
}

// Raises on a scenario error. Otherwise it moves the interceptor and target each into one new
// Python object and stores the report by value.
PyObject* result_of(Scenario scenario) {
    auto s = value_or_raise(std::move(scenario));
    return wrap(LaunchScenarioResult{Ref::steal(wrap(std::move(s.interceptor))), Ref::steal(wrap(std::move(s.target))),
                                     std::move(s.report)});
}

// Steps in order: validate the sample settings, fly the ascent to injection, search the co-orbital
// crossings, then generate the scenario. Each failure stops the sequence with its own error kind.
Scenario co_orbital(const events::LaunchVehicle& vehicle, const bodies::LaunchSite& site, double azimuth,
                    const events::GravityTurnSteering& steering, const time::ModifiedJulianDate& launch_epoch,
                    const bodies::Satellite& target, const ScenarioConfig& config) {
    // The sample check comes first, so a bad config fails before any ascent is flown.
    if (auto ok = events::check_scenario_samples(config); !ok) return std::unexpected(ok.error());
    // The ascent integration step is chosen from `config.priority`.
    const double step = events::ascent_step(config.priority);
    auto injection =
        events::AscentProfile::fly_to_injection(vehicle, site, launch_epoch, steering, std::nullopt, azimuth, step);
    // Keeps the ascent's own error message inside the scenario error.
    if (!injection) return std::unexpected(LaunchScenarioError{Kind::InjectionAscentFailed, injection.error().message()});
    // The chase is searched from the injection state, starting at the launch epoch, over the
    // configured revolutions and samples per revolution.
    const auto crossing =
        events::co_orbital_min_delta_v(injection->state, launch_epoch, target, config.co_orbital_max_revs,
                                       config.co_orbital_samples_per_rev, config.max_time_of_flight, unlimited);
    // No reachable crossing is reported as `NoCrossing` with an empty message.
    if (!crossing) return std::unexpected(LaunchScenarioError{Kind::NoCrossing, {}});
    // The fourth field here is the injection state's own epoch. The high-velocity case leaves it
    // empty.
    const events::InterceptDeparture departure{injection->state,           launch_epoch,
                                               crossing->intercept_epoch, injection->state.epoch,
                                               crossing->min_delta_v,     events::LaunchScenarioKind::CoOrbital};
    return events::generate_intercept_scenario(departure, target, config);
}

// Departs straight from the pad state, so no vehicle or ascent is involved.
Scenario high_velocity(const bodies::LaunchSite& site, const time::ModifiedJulianDate& launch_epoch,
                       const bodies::Satellite& target, const ScenarioConfig& config) {
    // The `Rendezvous` endgame is rejected before the samples are checked or the pad state is
    // computed.
    if (config.endgame == events::InterceptEndgame::Rendezvous)
        return std::unexpected(LaunchScenarioError{Kind::RendezvousNotSupported, {}});
    if (auto ok = events::check_scenario_samples(config); !ok) return std::unexpected(ok.error());
    auto pad = events::AscentProfile::pad_state(site, launch_epoch);
    if (!pad) return std::unexpected(LaunchScenarioError{Kind::InjectionAscentFailed, pad.error().message()});
    // The direct search needs the pad velocity. A pad state without one ends the call as
    // `TruthArcFailed`.
    if (!pad->velocity) return std::unexpected(LaunchScenarioError{Kind::TruthArcFailed, "pad state has no velocity"});
    const auto search = events::direct_ascent_search(pad->position, *pad->velocity, launch_epoch, target,
                                                     config.max_time_of_flight, config.crossing_grid_step, unlimited);
    const auto& crossing = search.best;
    // With no best crossing, `NoArcAboveGround` is reported when the search met arcs passing
    // through the ground; otherwise the result is `NoCrossing`.
    if (!crossing)
        return std::unexpected(
            LaunchScenarioError{search.arcs_through_ground ? Kind::NoArcAboveGround : Kind::NoCrossing, {}});
    const events::InterceptDeparture departure{*pad,         launch_epoch,          crossing->intercept_epoch,
                                               std::nullopt, crossing->min_delta_v, events::LaunchScenarioKind::HighVelocity};
    return events::generate_intercept_scenario(departure, target, config);
}

// Every argument is converted or type-checked while the interpreter lock is held. Value arguments
// become local copies, and object arguments are kept as borrowed pointers. Any conversion error
// therefore raises before borrows are taken or the lock is released.
PyObject* co_orbital_intercept(const Args& a) {
    PyObject* vehicle = instance<events::LaunchVehicle>(a, 0);
    PyObject* site = instance<bodies::LaunchSite>(a, 1);
    const auto azimuth = a.get<double>(2);
    const auto steering = a.get<events::GravityTurnSteering>(3);
    const auto launch_epoch = a.get<time::ModifiedJulianDate>(4);
    PyObject* target = instance<bodies::Satellite>(a, 5);
    const ScenarioConfig config = config_at(a, 6);
    // These borrows live until the function returns, which covers the whole lock-free computation
    // on the three objects' values.
    SharedBorrow vehicle_borrow(borrow_of<events::LaunchVehicle>(vehicle));
    SharedBorrow site_borrow(borrow_of<bodies::LaunchSite>(site));
    SharedBorrow target_borrow(borrow_of<bodies::Satellite>(target));
    // `result_of` runs after the lock is reacquired, because it builds Python objects and may
    // raise.
    return result_of(without_gil([&] {
        return co_orbital(value_of<events::LaunchVehicle>(vehicle), value_of<bodies::LaunchSite>(site), azimuth,
                          steering, launch_epoch, value_of<bodies::Satellite>(target), config);
    }));
}

// Follows the same pattern as `co_orbital_intercept`, with only a site and a target to borrow.
PyObject* high_velocity_intercept(const Args& a) {
    PyObject* site = instance<bodies::LaunchSite>(a, 0);
    const auto launch_epoch = a.get<time::ModifiedJulianDate>(1);
    PyObject* target = instance<bodies::Satellite>(a, 2);
    const ScenarioConfig config = config_at(a, 3);
    SharedBorrow site_borrow(borrow_of<bodies::LaunchSite>(site));
    SharedBorrow target_borrow(borrow_of<bodies::Satellite>(target));
    return result_of(without_gil([&] {
        return high_velocity(value_of<bodies::LaunchSite>(site), launch_epoch, value_of<bodies::Satellite>(target),
                             config);
    }));
}

// Returns a new reference to the stored satellite object, so each read yields the same Python
// object.
template <typename T, auto Field>
PyObject* handle(PyObject* self, void*) {
    return guard([&] { return Py_NewRef((value_of<T>(self).*Field).get()); });
}

events::NewLaunchConfig make_new_launch_config() { return {}; }

// The same copy-and-set helper as `with`, for `NewLaunchConfig` members.
template <auto Field>
events::NewLaunchConfig with_new(PyObject* self,
                                 std::remove_cvref_t<decltype(std::declval<events::NewLaunchConfig&>().*Field)> v) {
    events::NewLaunchConfig copy = copy_of<events::NewLaunchConfig>(self);
    copy.*Field = std::move(v);
    return copy;
}

// Applies the same missing-or-`None` rule to the config as `config_at` does. The launched
// satellite is moved into one Python object once the scenario succeeds.
PyObject* new_launch(const Args& a) {
    PyObject* site = instance<bodies::LaunchSite>(a, 0);
    PyObject* vehicle = instance<events::LaunchVehicle>(a, 1);
    const auto suspected = a.get<elements::KeplerianElements>(2);
    const auto window = a.get<events::LaunchWindow>(3);
    const auto config =
        a.has(4) ? a.get<std::optional<events::NewLaunchConfig>>(4).value_or(events::NewLaunchConfig{})
                 : events::NewLaunchConfig{};
    SharedBorrow site_borrow(borrow_of<bodies::LaunchSite>(site));
    SharedBorrow vehicle_borrow(borrow_of<events::LaunchVehicle>(vehicle));
    auto scenario = value_or_raise(without_gil([&] {
        return events::new_launch_into_suspected_orbit(value_of<bodies::LaunchSite>(site),
                                                       value_of<events::LaunchVehicle>(vehicle), suspected, window,
                                                       config);
    }));
    return wrap(NewLaunchResult{Ref::steal(wrap(std::move(scenario.satellite))), std::move(scenario.report)});
}

// CPython keeps pointers to these entries, so the table lives at namespace scope for the whole
// program.
PyMethodDef defs[] = {
    function<"co_orbital_intercept", co_orbital_intercept>(
        {req("vehicle"), req("site"), req("launch_azimuth"), req("steering"), req("launch_epoch"), req("target"),
         opt("config", "None")},
        "A co-orbital intercept truth scenario: the ascent to injection, then the cheapest Lambert chase of the "
        "target corrected against full-force propagation."),
    function<"high_velocity_intercept", high_velocity_intercept>(
        {req("site"), req("launch_epoch"), req("target"), opt("config", "None")},
        "A high-velocity intercept truth scenario: the cheapest direct arc from the pad to a crossing of the "
        "target, corrected against full-force propagation."),
    function<"new_launch_into_suspected_orbit", new_launch>(
        {req("site"), req("vehicle"), req("suspected"), req("window"), opt("config", "None")},
        "A new launch onto suspected elements: the window epoch that aligns the site with the suspected plane, a "
        "guided ascent onto a parking orbit in it and a staged insertion, as one continuous truth arc."),
};

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Registers each of the three scenario functions in `defs` on the given module.
void add_scenario_functions(PyObject* module) {
    using namespace TARVELO_FILE_LOCAL;
    for (PyMethodDef& def : defs) add_function(module, &def);
}

// No value is validated when stored. Unlike `InsertionConfig`, `with_dispersion` requires its
// argument, and passing `None` removes the dispersion. Only `burn_mode` and `endgame` are
// readable.
PyTypeObject* ClassBinding<ScenarioConfig>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using C = ScenarioConfig;
    return class_builder<C>("tarvelo.events.ScenarioConfig",
                            "Settings of the intercept truth scenarios: horizon (s), post-intercept tail, ephemeris "
                            "step, burn mode, endgame and optional burn dispersion. Stored unchecked.")
        .constructor<make_config>({})
        .identity_hash()
        .property("burn_mode", field_getter<C, &C::burn_mode>, nullptr, "Execution model of the burns.")
        .property("endgame", field_getter<C, &C::endgame>, nullptr, "How the intercept ends.")
        .def(method<"with_max_time_of_flight", with<&C::max_time_of_flight>>({req("max_time_of_flight")},
                                                                               "A copy with the horizon (s)."))
        .def(method<"with_post_intercept_tail", with<&C::post_intercept_tail>>({req("tail")},
                                                                                "A copy with the tail."))
        .def(method<"with_ephemeris_step", with<&C::ephemeris_step>>({req("step")}, "A copy with the step."))
        .def(method<"with_burn_mode", with<&C::burn_mode>>({req("burn_mode")}, "A copy with the burn mode."))
        .def(method<"with_endgame", with<&C::endgame>>({req("endgame")}, "A copy with the endgame."))
        .def(method<"with_dispersion", with<&C::dispersion>>({req("dispersion")},
                                                             "A copy with the dispersion (None removes it)."))
        .build();
}

// `interceptor` and `target` hand back the stored Python objects, while `report` is read through
// `field_getter`.
PyTypeObject* ClassBinding<LaunchScenarioResult>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using R = LaunchScenarioResult;
    return class_builder<R>("tarvelo.events.LaunchScenario",
                            "An intercept truth scenario: the interceptor and target satellites with their cached "
                            "truth arcs, and the scenario report.")
        .identity_hash()
        .property("interceptor", handle<R, &R::interceptor>, nullptr, "The interceptor (the same object).")
        .property("target", handle<R, &R::target>, nullptr, "The target (the same object).")
        .property("report", field_getter<R, &R::report>, nullptr, "The scenario report (a copy).")
        .build();
}

}  // namespace tarvelo::py

namespace tarvelo::py {

// This mirrors `ScenarioConfig`: copy-returning `with_*` methods, and `burn_mode` as the only
// readable field.
PyTypeObject* ClassBinding<events::NewLaunchConfig>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using C = events::NewLaunchConfig;
    return class_builder<C>("tarvelo.events.NewLaunchConfig",
                            "Settings of a new launch: priority, parking altitude (km), settled tail, ephemeris step, "
                            "burn mode and optional burn dispersion. Stored unchecked.")
        .constructor<make_new_launch_config>({})
        .identity_hash()
        .property("burn_mode", field_getter<C, &C::burn_mode>, nullptr, "Execution model of the insertion burns.")
        .def(method<"with_priority", with_new<&C::priority>>({req("priority")}, "A copy with the priority."))
        .def(method<"with_parking_altitude", with_new<&C::parking_altitude>>({req("altitude")},
                                                                              "A copy with the parking altitude (km)."))
        .def(method<"with_settled_tail", with_new<&C::settled_tail>>({req("tail")}, "A copy with the tail."))
        .def(method<"with_ephemeris_step", with_new<&C::ephemeris_step>>({req("step")}, "A copy with the step."))
        .def(method<"with_burn_mode", with_new<&C::burn_mode>>({req("burn_mode")}, "A copy with the burn mode."))
        .def(method<"with_dispersion", with_new<&C::dispersion>>({req("dispersion")},
                                                                 "A copy with the dispersion (None clears it)."))
        .build();
}

// `satellite` returns the one stored object on every read.
PyTypeObject* ClassBinding<NewLaunchResult>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using R = NewLaunchResult;
    return class_builder<R>("tarvelo.events.NewLaunchScenario",
                            "A new launch: the launched object as a truth satellite, its arc continuous from liftoff "
                            "through the settled tail, and the scenario report.")
        .identity_hash()
        .property("satellite", handle<R, &R::satellite>, nullptr, "The launched object (the same object).")
        .property("report", field_getter<R, &R::report>, nullptr, "The scenario report (a copy).")
        .build();
}

}  // namespace tarvelo::py
