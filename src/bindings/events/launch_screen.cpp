// LaunchScreenConfig, CoOrbitalScreenConfig, LaunchDispersion, PcRefinementConfig and the two
// screening functions: configuration builders store values unchecked, the core checks them.
#include "bindings/bodies/access_classes.hpp"
#include "bindings/bodies/constellation.hpp"
#include "bindings/bodies/launch_vehicle.hpp"
#include "bindings/elements/launch_classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/events/launch_classes.hpp"
#include "bindings/events/pc_classes.hpp"
#include "bindings/events/window_sweep.hpp"
#include "bindings/time/time_classes.hpp"
#include "bindings/toolkit/module.hpp"

namespace tarvelo::py {
namespace {

using events::CoOrbitalScreenConfig;
using events::LaunchDispersion;
using events::LaunchInterceptReport;
using events::LaunchScreenConfig;
using events::PcRefinementConfig;

namespace TARVELO_FILE_LOCAL {

// The class instance at argument `i`, or the TypeError naming its parameter.
template <typename T>
PyObject* instance(const Args& a, std::size_t i) {
    // When the argument is not a T, a.get<T>(i) is called only for the TypeError it raises, which
    // names the parameter. Its result is discarded. When the check passes, no conversion happens
    // here.
    if (!is_instance<T>(a[i])) (void)a.get<T>(i);
    // The Python object itself is returned, not a native copy, so the caller can borrow the
    // wrapped value in place.
    return a[i];
}

// The Python constructor takes no arguments: every field starts at the core default and is changed
// through the with_ methods, each of which returns a new object.
LaunchScreenConfig make_screen_config() { return {}; }

CoOrbitalScreenConfig make_co_orbital(double launch_azimuth, events::GravityTurnSteering steering,
                                      std::uint64_t max_revs) {
    // The values are stored in field order, azimuth, steering, then revolutions, without range
    // checks. An out-of-range azimuth or zero max_revs reaches the screen, which is where the
    // check happens.
    return {launch_azimuth, std::move(steering), max_revs};
}

LaunchDispersion make_dispersion(std::array<double, 3> position_sigmas, std::array<double, 3> velocity_sigmas) {
    // The sigmas are stored unchecked; negative or zero values are refused only when a refinement
    // uses them.
    return {position_sigmas, velocity_sigmas};
}

PcRefinementConfig make_refinement(std::optional<LaunchDispersion> dispersion) {
    // A None dispersion takes the default LaunchDispersion, which the class docstring gives as 1
    // km and 0.01 km/s per axis. monte_carlo starts unset, so a fresh config refines by Foster
    // until with_monte_carlo is called.
    return {dispersion.value_or(LaunchDispersion{}), std::nullopt};
}

PcRefinementConfig with_monte_carlo(PyObject* self, events::MonteCarloPcSettings settings) {
    // The edit is made on a copy, so the object behind self is unchanged and may be shared between
    // calls.
    PcRefinementConfig copy = copy_of<PcRefinementConfig>(self);
    copy.monte_carlo = settings;
    return copy;
}

LaunchScreenConfig with_co_orbital(PyObject* self, CoOrbitalScreenConfig co_orbital) {
    // The same copy-then-set pattern as with_monte_carlo. Screening the CoOrbital mode needs this
    // field set, per the method's docstring.
    LaunchScreenConfig copy = copy_of<LaunchScreenConfig>(self);
    copy.co_orbital = std::move(co_orbital);
    return copy;
}

// This is a derived, read-only property: it is true exactly when with_monte_carlo has stored
// settings.
bool uses_monte_carlo(const PcRefinementConfig& c) { return c.monte_carlo.has_value(); }

// Every argument is resolved while the GIL is held, because a.get and the instance checks may
// raise Python errors. The vehicle, site and constellation stay as Python objects and are borrowed
// in place. The epoch, time of flight, modes and config are read out as values first.
std::expected<LaunchInterceptReport, events::LaunchScreenError> screen(const Args& a) {
    PyObject* vehicle = instance<events::LaunchVehicle>(a, 0);
    PyObject* site = instance<bodies::LaunchSite>(a, 1);
    const auto launch_epoch = a.get<time::ModifiedJulianDate>(2);
    const auto max_time_of_flight = a.get<double>(3);
    const auto modes = a.get<std::vector<events::LaunchInterceptMode>>(4);
    const auto config = a.get<LaunchScreenConfig>(5);
    PyObject* constellation = instance<bodies::Constellation>(a, 6);
    // The three borrows are made before the GIL is released and live until screen returns, so they
    // span the whole native screening run.
    SharedBorrow vehicle_borrow(borrow_of<events::LaunchVehicle>(vehicle));
    SharedBorrow site_borrow(borrow_of<bodies::LaunchSite>(site));
    SharedBorrow constellation_borrow(borrow_of<bodies::Constellation>(constellation));
    // Inside the lambda only native values are used, read through value_of from the borrowed
    // objects. No Python API is called while the GIL is released.
    return without_gil([&] {
        return events::screen_launch_intercepts(value_of<events::LaunchVehicle>(vehicle),
                                                value_of<bodies::LaunchSite>(site), launch_epoch, max_time_of_flight,
                                                modes, config, value_of<bodies::Constellation>(constellation));
    });
}

// This follows the same order as screen: both arguments are checked and the config converted
// first, then the report and the constellation are borrowed, and only then is the GIL released for
// the core refinement.
std::expected<LaunchInterceptReport, events::PcRefinementError> refine(const Args& a) {
    PyObject* report = instance<LaunchInterceptReport>(a, 0);
    PyObject* constellation = instance<bodies::Constellation>(a, 1);
    const auto config = a.get<PcRefinementConfig>(2);
    SharedBorrow report_borrow(borrow_of<LaunchInterceptReport>(report));
    SharedBorrow constellation_borrow(borrow_of<bodies::Constellation>(constellation));
    return without_gil([&] {
        return events::refine_launch_intercept_pc(value_of<LaunchInterceptReport>(report),
                                                  value_of<bodies::Constellation>(constellation), config);
    });
}

// This table is registered entry by entry by add_launch_functions. Along with the two functions
// defined here, it carries the launch-window sweep entry built by sweep_launch_window_def.
PyMethodDef defs[] = {
    function<"screen_launch_intercepts", screen>(
        {req("vehicle"), req("site"), req("launch_epoch"), req("max_time_of_flight"), req("modes"), req("config"),
         req("constellation")},
        "The catalogued objects a launch at launch_epoch could reach within max_time_of_flight (s) on the "
        "vehicle's ideal delta-v, by direct ascent and by co-orbital chase, easiest first. Optimistic: no drag, "
        "two-body Lambert arcs. Raises ValueError for a bad configuration."),
    function<"refine_launch_intercept_pc", refine>(
        {req("report"), req("constellation"), req("config")},
        "The report with an intercept probability on every record carrying an intercept velocity: the launch "
        "dispersion and the target covariance over a disk of the reach tolerance (Foster, or Monte Carlo)."),
    sweep_launch_window_def(),
};

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

void add_launch_functions(PyObject* module) {
    using namespace TARVELO_FILE_LOCAL;
    // Each entry's address is handed to add_function. defs has static storage, so the PyMethodDef
    // records outlive the function objects that CPython creates from them.
    for (PyMethodDef& def : defs) add_function(module, &def);
}

// No argument is taken at construction, and every property is read-only. Changes go through
// with_priority, with_reach_tolerance and with_co_orbital, each returning a modified copy.
PyTypeObject* ClassBinding<LaunchScreenConfig>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using C = LaunchScreenConfig;
    return class_builder<C>("tarvelo.events.LaunchScreenConfig",
                            "Settings of a launch screen: priority (grids), reach tolerance (km) and the optional "
                            "co-orbital parameters. Stored unchecked; the screen checks them.")
        .constructor<make_screen_config>({})
        .identity_hash()
        .property("priority", field_getter<C, &C::priority>, nullptr, "Tier of the screen grids.")
        .property("reach_tolerance", field_getter<C, &C::reach_tolerance>, nullptr, "Lethal miss distance (km).")
        .property("co_orbital", field_getter<C, &C::co_orbital>, nullptr, "Co-orbital parameters, or None.")
        .def(method<"with_priority", with_field<C, &C::priority>>({req("priority")}, "A copy with the priority."))
        .def(method<"with_reach_tolerance", with_field<C, &C::reach_tolerance>>(
            {req("reach_tolerance")}, "A copy with the reach tolerance (km)."))
        .def(method<"with_co_orbital", with_co_orbital>(
            {req("co_orbital")}, "A copy with the co-orbital parameters (needed to screen CoOrbital)."))
        .build();
}

// All three fields are required at construction and there are no with_ methods, so a different
// ascent needs a new object.
PyTypeObject* ClassBinding<CoOrbitalScreenConfig>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using C = CoOrbitalScreenConfig;
    return class_builder<C>("tarvelo.events.CoOrbitalScreenConfig",
                            "The nominal ascent of a co-orbital screen (launch azimuth in rad, gravity-turn "
                            "steering) and the most target revolutions a chase may span.")
        .constructor<make_co_orbital>({req("launch_azimuth"), req("steering"), req("max_revs")})
        .identity_hash()
        .property("launch_azimuth", field_getter<C, &C::launch_azimuth>, nullptr, "Launch azimuth (rad).")
        .property("steering", field_getter<C, &C::steering>, nullptr, "The gravity-turn program to injection.")
        .property("max_revs", field_getter<C, &C::max_revs>, nullptr, "Most target revolutions of a chase.")
        .build();
}

// isotropic is bound straight to the core's static function, which puts one position sigma and one
// velocity sigma on all three axes.
PyTypeObject* ClassBinding<LaunchDispersion>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using D = LaunchDispersion;
    return class_builder<D>("tarvelo.events.LaunchDispersion",
                            "One-sigma TEME dispersion of the interceptor: position (km) and velocity (km/s) "
                            "sigmas per axis. Stored unchecked; the refinement checks them.")
        .constructor<make_dispersion>({req("position_sigmas"), req("velocity_sigmas")})
        .identity_hash()
        .property("position_sigmas", field_getter<D, &D::position_sigmas>, nullptr, "(x, y, z) sigmas (km).")
        .property("velocity_sigmas", field_getter<D, &D::velocity_sigmas>, nullptr, "(x, y, z) sigmas (km/s).")
        .def(static_method<"isotropic", D::isotropic>({req("position_sigma"), req("velocity_sigma")},
                                                      "The same sigma on every axis."))
        .build();
}

// The dispersion argument is optional with a None default, which make_refinement maps to the
// default dispersion. Monte Carlo is switched on only through with_monte_carlo.
PyTypeObject* ClassBinding<PcRefinementConfig>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using C = PcRefinementConfig;
    return class_builder<C>("tarvelo.events.PcRefinementConfig",
                            "The launch dispersion (default 1 km and 0.01 km/s per axis) and the optional Monte "
                            "Carlo settings of an intercept-probability refinement.")
        .constructor<make_refinement>({opt("dispersion", "None")})
        .identity_hash()
        .property("dispersion", field_getter<C, &C::dispersion>, nullptr, "The interceptor dispersion.")
        .property("uses_monte_carlo", derived_getter<C, uses_monte_carlo>, nullptr,
                  "True when probabilities are Monte Carlo estimates.")
        .def(method<"with_monte_carlo", with_monte_carlo>({req("settings")},
                                                          "A copy that estimates each probability by Monte Carlo."))
        .build();
}

}  // namespace tarvelo::py
