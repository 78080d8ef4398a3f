// KickTrigger, GravityTurnSteering and AscentProfile: the steering is checked when built, the
// flight runs in the core with the interpreter lock held, and the columns walk the samples once.
#include <fmt/format.h>

#include "bindings/bodies/access_classes.hpp"
#include "bindings/bodies/launch_vehicle.hpp"
#include "bindings/bodies/satellite_classes.hpp"
#include "bindings/elements/classes.hpp"
#include "bindings/elements/launch_classes.hpp"
#include "bindings/elements/state_columns.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/time/time_classes.hpp"
#include "common/float_text.hpp"

namespace tarvelo::py {
namespace {

using elements::CartesianState;
using events::AscentProfile;
using events::GravityTurnSteering;
using events::KickTrigger;
using time::ModifiedJulianDate;

// One (time, pitch) knot: a tuple of exactly two numbers.
struct PitchKnot {
    // The first number is the knot time and the second the pitch; fly_with_pitch_table copies this
    // pair into the pitch table unchanged.
    std::pair<double, double> value;
};

}  // namespace

// Only a real tuple is accepted, so a list such as [10, 0.1] raises TypeError. Anything other than
// exactly two items raises ValueError; for example, (1, 2, 3) reports length 3. Each item is then
// converted to double.
template <>
struct Converter<PitchKnot> {
    static PitchKnot from(PyObject* object) {
        if (!PyTuple_Check(object))
            raise(PyExc_TypeError, fmt::format("'{}' object cannot be converted to 'PyTuple'", type_name(object)));
        if (PyTuple_Size(object) != 2)
            raise(PyExc_ValueError,
                  fmt::format("expected tuple of length 2, but got tuple of length {}", PyTuple_Size(object)));
        return {{extract<double>(PyTuple_GetItem(object, 0)), extract<double>(PyTuple_GetItem(object, 1))}};
    }
};

namespace {
namespace TARVELO_FILE_LOCAL {

// The threshold is in metres for Altitude and seconds for Time. These two functions are the only
// way to build a trigger, since the class registers no constructor.
KickTrigger altitude(double meters) { return {KickTrigger::Kind::Altitude, meters}; }
KickTrigger time_trigger(double seconds) { return {KickTrigger::Kind::Time, seconds}; }
// Any kind other than Altitude is reported as "Time".
std::string trigger_kind(const KickTrigger& k) { return k.kind == KickTrigger::Kind::Altitude ? "Altitude" : "Time"; }
std::string trigger_text(const KickTrigger& k) {
    return fmt::format("KickTrigger.{}({})", trigger_kind(k), text::plain(k.threshold));
}

// The kick angle and trigger are checked by GravityTurnSteering::make; any failure it reports is
// raised as a Python exception.
GravityTurnSteering make_steering(double kick_angle, KickTrigger trigger) {
    return value_or_raise(GravityTurnSteering::make(kick_angle, trigger));
}
// Works on a copy of self, so the original steering keeps its cutoff. The new cutoff is checked by
// with_cutoff.
GravityTurnSteering with_cutoff(PyObject* self, double cutoff_time) {
    return value_or_raise(copy_of<GravityTurnSteering>(self).with_cutoff(cutoff_time));
}
std::string steering_text(const GravityTurnSteering& s) {
    // A cutoff is shown as Some(value) using debug text, and a missing one as None.
    return fmt::format("GravityTurnSteering(kick_angle={}, cutoff={})", text::plain(s.kick_angle),
                       s.cutoff ? "Some(" + text::debug(*s.cutoff) + ")" : std::string("None"));
}

// Every fly entry point ends here. The call runs in the core with the interpreter lock held, since
// there is no without_gil. Step and coast list come from the caller, with the steering passed
// either as a gravity turn or as a pitch table.
AscentProfile fly_with(const events::LaunchVehicle& vehicle, const bodies::LaunchSite& site, double azimuth,
                       const events::AscentSteering& steering, const ModifiedJulianDate& epoch, double step,
                       const std::vector<double>& coasts) {
    return value_or_raise(
        AscentProfile::fly_program(vehicle, site, epoch, coasts, azimuth, step, steering, std::nullopt, true));
}

AscentProfile fly(events::LaunchVehicle vehicle, bodies::LaunchSite site, double azimuth, GravityTurnSteering steering,
                  ModifiedJulianDate epoch) {
    // Uses the Balanced priority's step and an empty coast list.
    return fly_with(vehicle, site, azimuth, steering, epoch, events::ascent_step(PerformancePriority::Balanced), {});
}
AscentProfile fly_with_priority(events::LaunchVehicle vehicle, bodies::LaunchSite site, double azimuth,
                                GravityTurnSteering steering, ModifiedJulianDate epoch, PerformancePriority priority) {
    return fly_with(vehicle, site, azimuth, steering, epoch, events::ascent_step(priority), {});
}
AscentProfile fly_with_coasts(events::LaunchVehicle vehicle, bodies::LaunchSite site, double azimuth,
                              GravityTurnSteering steering, ModifiedJulianDate epoch, PerformancePriority priority,
                              std::vector<double> coasts) {
    return fly_with(vehicle, site, azimuth, steering, epoch, events::ascent_step(priority), coasts);
}
AscentProfile fly_with_pitch_table(events::LaunchVehicle vehicle, bodies::LaunchSite site, double azimuth,
                                   std::vector<PitchKnot> table, std::optional<double> cutoff,
                                   ModifiedJulianDate epoch, PerformancePriority priority,
                                   std::vector<double> coasts) {
    // Knots are appended in the order given, with no sorting or checking here. The cutoff may be
    // None.
    events::PitchTable program{cutoff, {}};
    for (const auto& knot : table) program.knots.push_back(knot.value);
    return fly_with(vehicle, site, azimuth, program, epoch, events::ascent_step(priority), coasts);
}

std::vector<ModifiedJulianDate> epochs(const AscentProfile& p) {
    std::vector<ModifiedJulianDate> out;
    out.reserve(p.states.size());
    for (const auto& s : p.states) out.push_back(s.epoch);
    return out;
}
std::vector<double> epochs_days(const AscentProfile& p) {
    std::vector<double> out;
    out.reserve(p.states.size());
    // Nanoseconds are turned into a day fraction by dividing by the 86,400,000,000,000 ns in a
    // day. For example, 60000 days and 43,200,000,000,000 ns give 60000.5.
    for (const auto& s : p.states)
        out.push_back(static_cast<double>(s.epoch.days) + static_cast<double>(s.epoch.nanoseconds) / 86'400'000'000'000.0);
    return out;
}
std::vector<double> positions(const AscentProfile& p) {
    // vector_column flattens each sample's position into x, y, z in sample order, so n samples
    // give 3n numbers.
    return vector_column(p.states, [](const CartesianState& s) { return std::optional(s.position); });
}
std::vector<double> velocities(const AscentProfile& p) {
    return vector_column(p.states, [](const CartesianState& s) { return s.velocity; });
}
// The kick index, if any, is copied out as an unsigned 64-bit value; a profile without one gives
// None.
std::optional<std::uint64_t> kick_index(const AscentProfile& p) {
    if (!p.kick_index) return std::nullopt;
    return *p.kick_index;
}
std::vector<std::uint64_t> separation_indices(const AscentProfile& p) {
    return {p.separation_indices.begin(), p.separation_indices.end()};
}
CartesianState injection_state(const AscentProfile& p) { return p.states.back(); }
bodies::Satellite injection_satellite(const AscentProfile& p) {
    // The satellite starts from default properties; only its Cartesian state is set, to the last
    // sample.
    return bodies::Satellite{}.with_cartesian_state(p.states.back());
}
std::string profile_text(const AscentProfile& p) { return fmt::format("AscentProfile(n_samples={})", p.states.size()); }

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// The type has no constructor, so triggers come only from the Altitude and Time static methods.
// kind and threshold are read-only.
PyTypeObject* ClassBinding<KickTrigger>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using K = KickTrigger;
    return class_builder<K>("tarvelo.elements.KickTrigger",
                            "What fires the single pitch-over kick of a gravity turn.")
        .def(static_method<"Altitude", altitude>({req("meters")},
                                                 "Fires at this radial height gained since liftoff (m)."))
        .def(static_method<"Time", time_trigger>({req("seconds")}, "Fires this many seconds after liftoff."))
        .property("kind", derived_getter<K, trigger_kind>, nullptr, "\"Altitude\" or \"Time\".")
        .property("threshold", field_getter<K, &K::threshold>, nullptr, "Metres or seconds, by kind.")
        .slot(Py_tp_repr, reinterpret_cast<void*>(&derived_repr<K, trigger_text>))
        .identity_hash()
        .build();
}

PyTypeObject* ClassBinding<GravityTurnSteering>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using S = GravityTurnSteering;
    // Construction goes through make_steering, so an invalid kick angle or trigger fails at
    // construction. with_cutoff returns a new object rather than changing this one.
    return class_builder<S>("tarvelo.elements.GravityTurnSteering",
                            "Vertical rise, one pitch-over kick, then thrust along the Earth-relative velocity.")
        .constructor<make_steering>({req("kick_angle"), req("trigger")})
        .def(method<"with_cutoff", with_cutoff>({req("cutoff_time")},
                                                 "A copy with a commanded engine cutoff (s after liftoff)."))
        .property("kick_angle", field_getter<S, &S::kick_angle>, nullptr, "Kick off vertical (rad).")
        .property("trigger", field_getter<S, &S::trigger>, nullptr, "A copy of the kick trigger.")
        .property("cutoff", field_getter<S, &S::cutoff>, nullptr, "Cutoff (s after liftoff), or None.")
        .slot(Py_tp_repr, reinterpret_cast<void*>(&derived_repr<S, steering_text>))
        .identity_hash()
        .build();
}

PyTypeObject* ClassBinding<AscentProfile>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using P = AscentProfile;
    // Only fly uses this shared list. The other entry points spell out their full lists, adding
    // priority, coast_durations, or a pitch_table and cutoff in place of steering.
    const std::initializer_list<Param> common = {req("vehicle"), req("site"), req("launch_azimuth"), req("steering"),
                                                 req("launch_epoch")};
    // Every profile property has a null setter. The derived columns build a new list on each
    // access by walking the samples.
    return class_builder<P>("tarvelo.elements.AscentProfile",
                            "The flown time history of a launch vehicle from liftoff to injection (TEME).")
        .def(static_method<"fly", fly>(common, "Flies a gravity turn at the Balanced step (0.1 s), no coasts."))
        .def(static_method<"fly_with_priority", fly_with_priority>(
            {req("vehicle"), req("site"), req("launch_azimuth"), req("steering"), req("launch_epoch"),
             req("priority")},
            "Flies a gravity turn at the step of `priority`, no coasts."))
        .def(static_method<"fly_with_coasts", fly_with_coasts>(
            {req("vehicle"), req("site"), req("launch_azimuth"), req("steering"), req("launch_epoch"),
             req("priority"), req("coast_durations")},
            "Flies a gravity turn with a ballistic coast (s) after each stage separation."))
        .def(static_method<"fly_with_pitch_table", fly_with_pitch_table>(
            {req("vehicle"), req("site"), req("launch_azimuth"), req("pitch_table"), req("cutoff"),
             req("launch_epoch"), req("priority"), req("coast_durations")},
            "Flies a table of (s, rad off vertical) knots instead of a gravity turn."))
        .property("states", field_getter<P, &P::states>, nullptr, "The samples (TEME), liftoff first.")
        .property("epochs", derived_getter<P, epochs>, nullptr, "Each sample's epoch.")
        .property("epochs_days", derived_getter<P, epochs_days>, nullptr, "Each epoch as days + day fraction.")
        .property("positions", derived_getter<P, positions>, nullptr, "Flattened x, y, z per sample (km).")
        .property("velocities", derived_getter<P, velocities>, nullptr, "Flattened vx, vy, vz per sample (km/s).")
        .property("masses", field_getter<P, &P::masses>, nullptr, "Total mass per sample (kg).")
        .property("kick_index", derived_getter<P, kick_index>, nullptr, "First sample after the kick, or None.")
        .property("separation_indices", derived_getter<P, separation_indices>, nullptr,
                  "Burnout samples of the separated stages, ascending.")
        .property("injection_state", derived_getter<P, injection_state>, nullptr, "The last sample.")
        .property("injection_satellite", derived_getter<P, injection_satellite>, nullptr,
                  "A new default Satellite whose Cartesian state is the injection state.")
        .slot(Py_tp_repr, reinterpret_cast<void*>(&derived_repr<P, profile_text>))
        .identity_hash()
        .build();
}

}  // namespace tarvelo::py
