// SensorNetwork and SensorSchedulingContext: arguments copied into native values, the network
// copied, then one core call with the interpreter lock released; the scheduling calls log their
// progress and stop on an interrupt.
#include "bindings/bodies/sensor_network.hpp"

#include <fmt/format.h>

#include "bindings/bodies/ground_station.hpp"
#include "bindings/bodies/satellite_classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/events/sensor_schedule_classes.hpp"
#include "bindings/interruptible.hpp"
#include "bindings/time/time_classes.hpp"
#include "events/sensor_schedule/sensor_scheduling_run.hpp"

namespace tarvelo::py {
namespace {

using bindings::interruptible;
using bodies::SensorNetwork;
using events::SensorSchedulingContext;
using events::SensorSchedulingOptions;
using events::SensorTaskRequest;
using time::ModifiedJulianDate;

namespace TARVELO_FILE_LOCAL {

// The network starts empty, and hosts can be added only through the two add methods, because both
// list properties have no setter.
SensorNetwork make_network() { return {}; }

void add_ground_station(PyObject* self, const Args& a) {
    // An exclusive borrow is taken because the vector is mutated. The argument is converted into a
    // native GroundStation value before it is appended, so later changes to the Python object do
    // not reach the network.
    ExclusiveBorrow borrowed(borrow_of<SensorNetwork>(self));
    value_of<SensorNetwork>(self).ground_stations.push_back(a.get<bodies::GroundStation>(0));
}

void add_observer_satellite(PyObject* self, const Args& a) {
    // The same as add_ground_station, for the list of observer satellites.
    ExclusiveBorrow borrowed(borrow_of<SensorNetwork>(self));
    value_of<SensorNetwork>(self).observer_satellites.push_back(a.get<bodies::Satellite>(0));
}

PySensorSchedule schedule(PyObject* self, std::vector<SensorTaskRequest> requests, ModifiedJulianDate start,
                          ModifiedJulianDate end, SensorSchedulingOptions options) {
    // The network is copied before the core call, so the work inside interruptible reads no
    // Python-owned state. value_or_raise turns a failed result into a Python exception, and
    // into_python wraps a successful schedule.
    const SensorNetwork network = copy_of<SensorNetwork>(self);
    return into_python(value_or_raise(
        interruptible("SensorNetwork.schedule",
                      [&] { return events::schedule_requests(network, requests, start, end, options); })));
}

PySensorSchedule schedule_effects(PyObject* self, std::vector<events::SDAEffectRequest> effects,
                                  ModifiedJulianDate start, ModifiedJulianDate end, SensorSchedulingOptions options) {
    // The same sequence as schedule, with effect requests in place of task requests.
    const SensorNetwork network = copy_of<SensorNetwork>(self);
    return into_python(value_or_raise(
        interruptible("SensorNetwork.schedule_effects",
                      [&] { return events::schedule_effects(network, effects, start, end, options); })));
}

SensorSchedulingContext prepare_context(PyObject* self, std::vector<SensorTaskRequest> requests,
                                        ModifiedJulianDate start, ModifiedJulianDate end) {
    const SensorNetwork network = copy_of<SensorNetwork>(self);
    // Raw pointers to each request's satellite are passed as targets. They point into requests,
    // which is a by-value parameter and so lives until this function returns. Duplicate satellites
    // are passed along unchanged.
    std::vector<const bodies::Satellite*> targets;
    for (const auto& request : requests) targets.push_back(request.satellite.get());
    return value_or_raise(interruptible("SensorNetwork.prepare_scheduling_context", [&] {
        return events::prepare_scheduling_context(network, targets, start, end);
    }));
}

// The context is read in place under a shared borrow held across the released lock.
template <typename Demand, auto Run, detail::Name Label>
PyObject* with_context(PyObject* self, const Args& a) {
    PyObject* context_object = a[0];
    // An argument of the wrong type goes through the ordinary conversion, so it raises the
    // standard argument TypeError before borrow_of is ever given a foreign object.
    if (!PyObject_TypeCheck(context_object, type_object<SensorSchedulingContext>()))
        static_cast<void>(a.get<SensorSchedulingContext>(0));  // raises the argument's TypeError
    // The context is not copied. Its shared borrow lasts until return, across the released lock,
    // so the context cannot be borrowed exclusively while Run reads it. The network, by contrast,
    // is copied.
    SharedBorrow context_borrow(borrow_of<SensorSchedulingContext>(context_object));
    const auto demand = a.get<std::vector<Demand>>(1);
    const auto options = a.get<SensorSchedulingOptions>(2);
    const SensorNetwork network = copy_of<SensorNetwork>(self);
    const SensorSchedulingContext& context = value_of<SensorSchedulingContext>(context_object);
    // The function returns a raw PyObject*, so the wrapped schedule is converted explicitly with
    // to_py.
    return to_py(into_python(
        value_or_raise(interruptible(Label.text, [&] { return Run(network, context, demand, options); }))));
}

// A free function that lets derived_getter expose access_pair_count as a property.
std::uint64_t pair_count(const SensorSchedulingContext& c) { return c.access_pair_count(); }

PyObject* context_repr(PyObject* self) {
    return guard([&] {
        // The borrow lives only inside this inner lambda, so it has ended before the text is
        // formatted.
        const auto count = [&] {
            SharedBorrow borrowed(borrow_of<SensorSchedulingContext>(self));
            return value_of<SensorSchedulingContext>(self).access_pair_count();
        }();
        return to_py(fmt::format("SensorSchedulingContext(access_pair_count={})", count));
    });
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Both list properties return new copies and have no setter, so changing a returned list does not
// change the network.
PyTypeObject* ClassBinding<SensorNetwork>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using N = SensorNetwork;
    return class_builder<N>("tarvelo.bodies.SensorNetwork",
                            "A heterogeneous collection of sensor hosts to schedule against.")
        .constructor<make_network>({})
        .property("ground_stations", field_getter<N, &N::ground_stations>, nullptr,
                  "New copies of the ground stations, in insertion order.")
        .property("observer_satellites", field_getter<N, &N::observer_satellites>, nullptr,
                  "New copies of the observer satellites, in insertion order.")
        .def(method<"add_ground_station", add_ground_station>({req("ground_station")},
                                                             "Appends a copy of the station and its sensors."))
        .def(method<"add_observer_satellite", add_observer_satellite>(
            {req("observer_satellite")}, "Appends a copy of the satellite, a sensor host."))
        .def(method<"schedule", schedule>(
            {req("requests"), req("start"), req("end"), req("options")},
            "Schedules the task requests over [start, end] (at most 366 days): a SensorSchedule. ValueError for a "
            "Dwell whose revisit interval is shorter than its duration. Releases the interpreter lock, logs its "
            "progress and stops on an interrupt."))
        .def(method<"prepare_scheduling_context", prepare_context>(
            {req("requests"), req("start"), req("end")},
            "Propagates the requests' distinct targets and every host over [start, end] and finds every access "
            "window once, for any number of schedule_with_context calls. Releases the interpreter lock, logs its "
            "progress and stops on an interrupt."))
        .def(method<"schedule_effects", schedule_effects>(
            {req("effects"), req("start"), req("end"), req("options")},
            "Validates every effect, lowers them over [start, end] and schedules them: a SensorSchedule whose "
            "achieved effects report each one. Releases the interpreter lock, logs its progress and stops "
            "on an interrupt."))
        .def(method<"schedule_with_context",
                    with_context<SensorTaskRequest, events::schedule_with_context,
                                 "SensorNetwork.schedule_with_context">>(
            {req("context"), req("requests"), req("options")},
            "Schedules the task requests on a prepared context; targets it was not prepared for have no access. "
            "ValueError for a Dwell whose revisit interval is shorter than its duration. Releases the interpreter "
            "lock, logs its progress and stops on an interrupt."))
        .def(method<"schedule_effects_with_context",
                    with_context<events::SDAEffectRequest, events::schedule_effects_with_context,
                                 "SensorNetwork.schedule_effects_with_context">>(
            {req("context"), req("effects"), req("options")},
            "Validates and lowers the effects over the context's horizon and schedules them on it. Releases the "
            "interpreter lock, logs its progress and stops on an interrupt."))
        .build();
}

// No constructor is registered for this class; in the shown code a context is produced only by
// prepare_scheduling_context. All three properties are read-only, and repr shows the pair count.
PyTypeObject* ClassBinding<SensorSchedulingContext>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using C = SensorSchedulingContext;
    return class_builder<C>("tarvelo.bodies.SensorSchedulingContext",
                            "The propagation and access windows of a network over a horizon, reusable by schedules.")
        .property("start", field_getter<C, &C::start>, nullptr, "Start of the captured horizon.")
        .property("end", field_getter<C, &C::end>, nullptr, "End of the captured horizon.")
        .property("access_pair_count", derived_getter<C, pair_count>, nullptr,
                  "Number of (sensor, propagated target) pairs.")
        .slot(Py_tp_repr, reinterpret_cast<void*>(&context_repr))
        .build();
}

}  // namespace tarvelo::py
