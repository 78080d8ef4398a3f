// Sensor, SensorConstraints and SensorSteeringConstraints: plain values read and replaced
// field by field; the constraint classes keep their invariants on construction and assignment.
#include <limits>

#include "bindings/bodies/sensor_classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/time/duration_arg.hpp"
#include "bindings/time/time_classes.hpp"

namespace tarvelo::py {
namespace {

using bodies::Sensor;
using bodies::SensorConstraints;
using bodies::SensorSteeringConstraints;

namespace TARVELO_FILE_LOCAL {

// Each validator returns an empty optional when the value is acceptable, or an error message,
// which becomes a ValueError.
void raise_if(const std::optional<std::string>& error) {
    if (error) raise(PyExc_ValueError, *error);
}

// Only angular_noise is taken here, and it may be None. The id and the other fields are left as
// Sensor::make sets them, to be changed later through the properties or with_id.
Sensor create_sensor(std::optional<double> angular_noise) { return Sensor::make(angular_noise); }

// The value starts from a default-constructed SensorConstraints, so an omitted
// maximum_target_angle or maximum_range keeps the struct's default (shown as ... in the
// signature). The three minimum angles default to 0.0 and both eclipse flags to true.
// check_constraints then validates the assembled value once, and any rejection raises ValueError
// before anything is returned.
SensorConstraints create_constraints(const Args& a) {
    SensorConstraints c;
    c.maximum_target_angle = a.get_or<double>(0, c.maximum_target_angle);
    c.minimum_sun_angle = a.get_or<double>(1, 0.0);
    c.minimum_earth_angle = a.get_or<double>(2, 0.0);
    c.minimum_moon_angle = a.get_or<double>(3, 0.0);
    c.maximum_range = a.get_or<double>(4, c.maximum_range);
    c.allow_target_eclipse = a.get_or<bool>(5, true);
    c.allow_sensor_eclipse = a.get_or<bool>(6, true);
    // An omitted minimum_duration becomes a zero Duration, which the property docstring says
    // disables the filter.
    c.minimum_duration = a.get_optional<Duration>(7, Duration{});
    raise_if(bodies::check_constraints(c));
    return c;
}

// The same pattern as create_constraints. slew_rate keeps the struct default, settle_time and
// setup_time default to 0.0, and check_steering validates the finished value.
SensorSteeringConstraints create_steering(const Args& a) {
    SensorSteeringConstraints s;
    s.slew_rate = a.get_or<double>(0, s.slew_rate);
    s.settle_time = a.get_or<double>(1, 0.0);
    s.setup_time = a.get_or<double>(2, 0.0);
    raise_if(bodies::check_steering(s));
    return s;
}

// Assignments that validate before storing.
template <auto Field, auto Check>
void checked_assign(SensorConstraints& c, double value) {
    // The check runs before the write, so a rejected value raises and leaves the stored field as
    // it was. Field and Check are template arguments so that one function serves any field.
    raise_if(Check(value));
    c.*Field = value;
}
// Name is passed to the shared real-angle-or-range check so that its message names the property
// being set. This setter serves the three minimum angles and maximum_range.
template <auto Field, const char* Name>
void real_assign(SensorConstraints& c, double value) {
    raise_if(bodies::check_real_angle_or_range(Name, value));
    c.*Field = value;
}
// slew_rate has a check of its own, while settle_time and setup_time share check_dwell_time.
void assign_slew_rate(SensorSteeringConstraints& s, double value) {
    raise_if(bodies::check_slew_rate(value));
    s.slew_rate = value;
}
template <auto Field, const char* Name>
void dwell_assign(SensorSteeringConstraints& s, double value) {
    raise_if(bodies::check_dwell_time(Name, value));
    s.*Field = value;
}

// minimum_duration is stored without a check here; any rejection can only come from converting the
// argument to Duration.
void assign_minimum_duration(SensorConstraints& c, Duration value) { c.minimum_duration = value; }

// These names are stored as arrays with static storage so that their addresses can serve as
// template arguments to real_assign and dwell_assign. Each array's text matches the Python
// property it belongs to.
constexpr char sun_angle[] = "minimum_sun_angle";
constexpr char earth_angle[] = "minimum_earth_angle";
constexpr char moon_angle[] = "minimum_moon_angle";
constexpr char max_range[] = "maximum_range";
constexpr char settle[] = "settle_time";
constexpr char setup[] = "setup_time";

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// The Sensor properties copy values in and out through field_getter and field_setter with no extra
// validation. Because constraints and steering_constraints hand out copies, editing a returned
// object leaves the sensor unchanged until the object is assigned back.
PyTypeObject* ClassBinding<Sensor>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using S = Sensor;
    return class_builder<S>("tarvelo.bodies.Sensor", "A measurement sensor attached to a satellite or ground station.")
        .constructor<create_sensor>({opt("angular_noise", "None")})
        .property("id", field_getter<S, &S::id>, field_setter<S, &S::id, "id">, "Identifier (text).")
        .property("name", field_getter<S, &S::name>, field_setter<S, &S::name, "name">, "Label, or None.")
        .property("angular_noise", field_getter<S, &S::angular_noise>, field_setter<S, &S::angular_noise, "value">,
                  "1-sigma angular noise (rad), or None.")
        .property("range_noise", field_getter<S, &S::range_noise>, field_setter<S, &S::range_noise, "value">,
                  "1-sigma range noise (km), or None.")
        .property("range_rate_noise", field_getter<S, &S::range_rate_noise>,
                  field_setter<S, &S::range_rate_noise, "value">, "1-sigma range-rate noise (km/s), or None.")
        .property("angular_rate_noise", field_getter<S, &S::angular_rate_noise>,
                  field_setter<S, &S::angular_rate_noise, "value">, "1-sigma angular-rate noise (rad/s), or None.")
        .property("tdoa_noise", field_getter<S, &S::tdoa_noise>, field_setter<S, &S::tdoa_noise, "value">,
                  "1-sigma time-difference-of-arrival noise (s), or None.")
        .property("fdoa_noise", field_getter<S, &S::fdoa_noise>, field_setter<S, &S::fdoa_noise, "value">,
                  "1-sigma frequency-difference-of-arrival noise (Hz), or None.")
        .property("constraints", field_getter<S, &S::constraints>, field_setter<S, &S::constraints, "value">,
                  "The visibility gates (a copy).")
        .property("steering_constraints", field_getter<S, &S::steering_constraints>,
                  field_setter<S, &S::steering_constraints, "value">, "The steering agility (a copy), or None.")
        .property("angular_resolution", field_getter<S, &S::angular_resolution>,
                  field_setter<S, &S::angular_resolution, "value">, "Finest separable on-sky angle (rad), or None.")
        .def(method<"with_id", with_field<S, &S::id>>(
            {req("id")}, "Returns a copy of this sensor with a stable, caller-chosen identifier."))
        .build();
}

// The constructor checks the whole value with check_constraints, and afterwards each numeric
// setter checks only its own field. The two eclipse flags and minimum_duration are not validated
// when set.
PyTypeObject* ClassBinding<SensorConstraints>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using C = SensorConstraints;
    // Worked example for minimum_earth_angle: a 10 degree elevation mask is about 0.1745 rad, so
    // the property is set to about 1.5708 + 0.1745 = 1.7453 rad.
    return class_builder<C>("tarvelo.bodies.SensorConstraints",
                            "Geometry, lighting, and dwell-time gates applied to a sensor's line of sight.")
        .constructor<create_constraints>({opt("maximum_target_angle", "..."), opt("minimum_sun_angle", "0.0"),
                                          opt("minimum_earth_angle", "0.0"), opt("minimum_moon_angle", "0.0"),
                                          opt("maximum_range", "..."), opt("allow_target_eclipse", "True"),
                                          opt("allow_sensor_eclipse", "True"), opt("minimum_duration", "None")})
        .property("maximum_target_angle", field_getter<C, &C::maximum_target_angle>,
                  apply_setter<C, double, "value",
                               checked_assign<&C::maximum_target_angle, bodies::check_maximum_target_angle>>,
                  "Half-angle of the field of view about the boresight (rad).")
        .property("minimum_sun_angle", field_getter<C, &C::minimum_sun_angle>,
                  apply_setter<C, double, "value", real_assign<&C::minimum_sun_angle, sun_angle>>,
                  "Smallest angle between the line of sight and the Sun (rad).")
        .property("minimum_earth_angle", field_getter<C, &C::minimum_earth_angle>,
                  apply_setter<C, double, "value", real_assign<&C::minimum_earth_angle, earth_angle>>,
                  "Smallest angle between the line of sight and the Earth's centre (rad); pi/2 + e for an "
                  "elevation mask e.")
        .property("minimum_moon_angle", field_getter<C, &C::minimum_moon_angle>,
                  apply_setter<C, double, "value", real_assign<&C::minimum_moon_angle, moon_angle>>,
                  "Smallest angle between the line of sight and the Moon (rad).")
        .property("maximum_range", field_getter<C, &C::maximum_range>,
                  apply_setter<C, double, "value", real_assign<&C::maximum_range, max_range>>,
                  "Largest slant range (km); inf disables the gate.")
        .property("allow_target_eclipse", field_getter<C, &C::allow_target_eclipse>,
                  field_setter<C, &C::allow_target_eclipse, "value">, "Whether an eclipsed target may be observed.")
        .property("allow_sensor_eclipse", field_getter<C, &C::allow_sensor_eclipse>,
                  field_setter<C, &C::allow_sensor_eclipse, "value">, "Whether an eclipsed sensor host may observe.")
        .property("minimum_duration", field_getter<C, &C::minimum_duration>,
                  apply_setter<C, Duration, "value", assign_minimum_duration>,
                  "Shortest access window kept (TimeSpan); zero disables the filter.")
        .build();
}

// check_steering validates all three values at construction. After that, the slew_rate setter uses
// check_slew_rate, and the two dwell-time setters share check_dwell_time, each naming its own
// field.
PyTypeObject* ClassBinding<SensorSteeringConstraints>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using S = SensorSteeringConstraints;
    return class_builder<S>("tarvelo.bodies.SensorSteeringConstraints",
                            "Per-sensor steering agility: how fast a sensor can repoint and how long it must "
                            "stabilize before it can collect.")
        .constructor<create_steering>({opt("slew_rate", "..."), opt("settle_time", "0.0"), opt("setup_time", "0.0")})
        .property("slew_rate", field_getter<S, &S::slew_rate>, apply_setter<S, double, "value", assign_slew_rate>,
                  "Repointing rate (rad/s); inf is instantaneous.")
        .property("settle_time", field_getter<S, &S::settle_time>,
                  apply_setter<S, double, "value", dwell_assign<&S::settle_time, settle>>,
                  "Stabilisation time after a slew (s).")
        .property("setup_time", field_getter<S, &S::setup_time>,
                  apply_setter<S, double, "value", dwell_assign<&S::setup_time, setup>>,
                  "Per-task reconfiguration time (s).")
        .build();
}

}  // namespace tarvelo::py
