// SensorTaskType: the kind of observation a tasking request asks for, with its parameter.
#include "bindings/enums/data_enum.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/time/duration_arg.hpp"
#include "bindings/time/time_classes.hpp"

namespace tarvelo::py {
namespace {

using events::SensorTaskType;
using time::TimeSpan;

namespace TARVELO_FILE_LOCAL {

// Every getter and with_revisit_interval starts from this copy, so no method changes the Python
// object's value in place; with_revisit_interval returns a new value.
SensorTaskType held(PyObject* self) { return copy_of<SensorTaskType>(self); }

// Has the same shape as the mission-effect goal helper: it returns an optional of the field's
// type, filled only when V is the active alternative. For example, field_of<events::TaskDwell,
// &events::TaskDwell::duration> returns a Dwell's duration and returns nothing for a Resolve.
template <typename V, auto Field>
auto field_of(PyObject* self) -> std::optional<std::remove_cvref_t<decltype(std::declval<V&>().*Field)>> {
    const SensorTaskType type = held(self);
    if (const auto* v = std::get_if<V>(&type.variant)) return v->*Field;
    return std::nullopt;
}

SensorTaskType with_revisit_interval(PyObject* self, std::optional<Duration> interval) {
    // A None argument is passed on as an empty optional, which is how the docstring's "None
    // removes it" is requested; a Duration is converted to TimeSpan. The optional that comes back
    // is empty when the held variant does not take an interval.
    const auto changed = held(self).with_revisit_interval(interval ? std::optional<TimeSpan>(*interval) : std::nullopt);
    // That empty case is raised as a Python ValueError, whose message limits the method to Sample
    // and Dwell.
    if (!changed) raise(PyExc_ValueError, "revisit_interval applies only to Sample and Dwell task types");
    return *changed;
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Sample and GridSearch take no parameter and are attached as ready-made values by with_members.
// Dwell, TimeSearch and Resolve need arguments, so they are reached through static factories.
// get_value casts kind() to long before it is returned to Python.
PyTypeObject* ClassBinding<SensorTaskType>::build() {
    using namespace TARVELO_FILE_LOCAL;
    return with_members<SensorTaskType>(
        data_enum_builder<SensorTaskType>(
            "SensorTaskType",
            "The kind of observation a tasking request asks for on a target.\n\n"
            "Only Sample and Dwell carry a revisit interval; without one a request is a single collection.\n"
            "A positive interval T over a horizon D expands to floor(D / T) + 1 occurrences at start,\n"
            "start + T, ... (floor(D / T) when D is a multiple of T), capped at 100000; the first keeps the\n"
            "request's priority and later ones are soft; a non-positive interval degrades to one collection.\n\n"
            "Attributes:\n"
            "    Sample: a short tracklet for refining the orbit of a known object.\n"
            "    Dwell: a sustained look of a caller-specified duration.\n"
            "    TimeSearch: an along-track search over a +- time window around a predicted pass.\n"
            "    GridSearch: an angular raster of the target's position covariance in the sensor's frame.\n"
            "    Resolve: a short dwell separating two closely spaced objects angularly.")
            .def(static_method<"Dwell",
                               [](Duration duration, std::optional<Duration> revisit_interval) {
                                   // Uses the same None-to-empty conversion as
                                   // with_revisit_interval, so Dwell(d) and Dwell(d, None) build
                                   // identical values with no interval.
                                   const auto interval =
                                       revisit_interval ? std::optional<TimeSpan>(*revisit_interval) : std::nullopt;
                                   // The duration is stored without a sign check; the docstring
                                   // leaves a negative duration to the scheduler.
                                   return SensorTaskType{events::TaskDwell{duration, interval}};
                               }>(
                {req("duration"), opt("revisit_interval", "None")},
                "A sustained look of `duration`, optionally repeated every `revisit_interval`. A negative "
                "duration is reported unscheduled by the scheduler."))
            .def(static_method<"TimeSearch",
                               [](Duration window) { return SensorTaskType{events::TaskTimeSearch{window}}; }>(
                {req("window")}, "An along-track search over +- `window` around the predicted pass."))
            .def(static_method<"Resolve",
                               [](double minimum_separation) {
                                   // The separation is stored as given, including zero and
                                   // negative values.
                                   return SensorTaskType{events::TaskResolve{minimum_separation}};
                               }>(
                {req("minimum_separation")},
                "A short dwell separating two objects `minimum_separation` km apart; a non-positive separation "
                "can never be resolved and is reported unscheduled."))
            .def(method<"with_revisit_interval", with_revisit_interval>(
                {req("revisit_interval")},
                "A copy of a Sample or Dwell with the revisit interval replaced (None removes it)."))
            .def(method<"get_duration", field_of<events::TaskDwell, &events::TaskDwell::duration>>(
                {}, "The duration of a Dwell, otherwise None."))
            .def(method<"get_window", field_of<events::TaskTimeSearch, &events::TaskTimeSearch::window>>(
                {}, "The window of a TimeSearch, otherwise None."))
            .def(method<"get_revisit_interval", [](PyObject* self) { return held(self).revisit_interval(); }>(
                {}, "The revisit interval of a Sample or Dwell that has one, otherwise None."))
            .def(method<"get_minimum_separation",
                        field_of<events::TaskResolve, &events::TaskResolve::minimum_separation>>(
                {}, "The separation of a Resolve in km, otherwise None."))
            .def(method<"get_value", [](PyObject* self) { return static_cast<long>(held(self).kind()); }>(
                {}, "Returns the integer code of this task kind."))
            .def(get_name_entry<SensorTaskType>("Returns the string name of this task type."))
            .build(),
        {{"Sample", SensorTaskType{events::TaskSample{}}}, {"GridSearch", SensorTaskType{events::TaskGridSearch{}}}});
}

}  // namespace tarvelo::py
