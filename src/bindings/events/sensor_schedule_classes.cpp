// ScheduledSensorTask, UnscheduledSensorTask, AchievedEffect and SensorSchedule: immutable
// results of a scheduling run; every property builds new objects.
#include "bindings/bodies/satellite_classes.hpp"
#include "bindings/bodies/sensor_classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/events/sensor_schedule_classes.hpp"
#include "bindings/time/time_classes.hpp"

namespace tarvelo::py {
namespace {

using events::AchievedEffect;
using events::CreditKind;
using events::ScheduledSensorTask;
using events::SensorSchedule;
using events::SensorTaskProvenance;
using events::UnscheduledSensorTask;
using time::ModifiedJulianDate;

namespace TARVELO_FILE_LOCAL {

// ---- ScheduledSensorTask -------------------------------------------------------------------------

// By hand: a platform has no empty value to stand for an absent argument.
ScheduledSensorTask make_scheduled(const Args& a) {
    // Arguments are converted by position, so their order must match the req list in the binding.
    // Provenance is always Goal for a task built from Python. The Backfill provenance is not set
    // anywhere in this file.
    return {a.get<events::SensorTask>(0), a.get<bodies::Sensor>(1), a.get<events::SensorPlatform>(2),
            a.get<ModifiedJulianDate>(3), a.get<ModifiedJulianDate>(4), SensorTaskProvenance::Goal};
}
// Dereferences the task's shared target, so it requires task.target to be set. The returned
// satellite is a copy, which is why the target property's docs say "a new copy".
bodies::Satellite look_target(const ScheduledSensorTask& l) { return *l.task.target; }
// This and the next three helpers read a field of the nested task, so the look exposes its task's
// kind, priority, weight and occurrence without the caller going through task.
events::SensorTaskType look_type(const ScheduledSensorTask& l) { return l.task.task_type; }
std::uint32_t look_priority(const ScheduledSensorTask& l) { return l.task.priority; }
double look_weight(const ScheduledSensorTask& l) { return l.task.effect_weight; }
std::optional<std::uint32_t> look_occurrence(const ScheduledSensorTask& l) { return l.task.occurrence_index; }

// ---- UnscheduledSensorTask -----------------------------------------------------------------------

UnscheduledSensorTask make_unscheduled(events::SensorTask task, std::string reason) {
    // Both values are moved into place. Any reason text is accepted, including an empty string.
    return {std::move(task), std::move(reason)};
}

// ---- AchievedEffect ------------------------------------------------------------------------------

AchievedEffect make_effect(events::SensorTaskRequest request, bool satisfied, double achieved_quality,
                           std::vector<ScheduledSensorTask> contributing_tasks) {
    // Built through AchievedEffect::make rather than brace initialization. Credit kinds are not
    // among its arguments; with_credit_kinds sets them on a copy.
    return AchievedEffect::make(std::move(request), satisfied, achieved_quality, std::move(contributing_tasks));
}
// Pairs each contributing task with the credit kind at the same index, working on a copy of the
// effect. The loop stops at the shorter of the two lists: three tasks with two kinds give two
// pairs, and a later task with no kind is left out.
PyObject* credits(PyObject* self, void*) {
    return guard([&] {
        const AchievedEffect e = copy_of<AchievedEffect>(self);
        Ref list = Ref::steal(PyList_New(0));
        for (std::size_t i = 0; i < std::min(e.contributing_tasks.size(), e.credit_kinds.size()); ++i) {
            Ref pair = Ref::steal(make_tuple({to_py(e.contributing_tasks[i]), to_py(e.credit_kinds[i])}));
            // PyList_Append adds its own reference, so the pair's Ref still drops its reference at
            // the end of the iteration and the list holds the only one. A failed append turns into
            // PythonError.
            if (PyList_Append(list.get(), pair.get()) != 0) throw PythonError{};
        }
        // release hands the list's reference to the caller, so the Ref does not decrement it on
        // return.
        return list.release();
    });
}
// The docs give the formula requested_task_type_count x effect_weight. For example, two requested
// kinds at weight 3 give 6.
double requested_weight(const AchievedEffect& e) { return e.requested_effect_weight(); }
// Continuing that example, an achieved_quality of 0.5 gives 3.
double achieved_weight(const AchievedEffect& e) { return e.achieved_effect_weight(); }
// Works on a copy, so the Python object it is called on keeps its kinds. A failed result from the
// native method is raised by value_or_raise instead of returning a partial effect.
AchievedEffect with_credit_kinds(PyObject* self, std::vector<CreditKind> kinds) {
    return value_or_raise(copy_of<AchievedEffect>(self).with_credit_kinds(std::move(kinds)));
}
// Counts on a copy of the effect. A kind that appears nowhere gives 0.
std::uint64_t count_credits(PyObject* self, CreditKind kind) { return copy_of<AchievedEffect>(self).count_credits(kind); }

// ---- SensorSchedule ------------------------------------------------------------------------------

using TaskObjects = std::shared_ptr<const std::vector<Ref>>;

// Turns each native value into its Python object exactly once. Values are moved in, and each Ref
// owns the new reference from wrap. The result converts to a shared pointer to const, so later
// readers can share the vector but not alter it.
template <typename T>
TaskObjects wrap_all(std::vector<T> values) {
    auto objects = std::make_shared<std::vector<Ref>>();
    objects->reserve(values.size());
    for (T& value : values) objects->push_back(Ref::steal(wrap(std::move(value))));
    return objects;
}

// PyList_SetItem steals a reference, so each slot gets a fresh reference through
// borrow().release() and the stored Refs keep their own. Because of this, scheduled_tasks and
// unscheduled_tasks hand back the same objects on every read.
PyObject* list_of(const TaskObjects& objects) {
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(objects->size())));
    for (std::size_t i = 0; i < objects->size(); ++i)
        PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), Ref::borrow((*objects)[i].get()).release());
    return list.release();
}

// The native schedule with copies of the stored looks, for the derived values.
SensorSchedule native(PyObject* self) {
    // The native methods need the committed looks, but rest keeps its task lists empty. So this
    // copies rest and rebuilds scheduled_tasks from the current Python objects. unscheduled_tasks
    // stays empty in the result.
    SharedBorrow borrowed(borrow_of<PySensorSchedule>(self));
    const PySensorSchedule& held = value_of<PySensorSchedule>(self);
    SensorSchedule out = held.rest;
    out.scheduled_tasks.reserve(held.scheduled->size());
    for (const Ref& task : *held.scheduled) out.scheduled_tasks.push_back(copy_of<ScheduledSensorTask>(task.get()));
    return out;
}

// A Python-built schedule starts with two empty shared lists and a default native record, so it
// has no looks, no effects and no horizon.
PySensorSchedule make_schedule() {
    return {std::make_shared<const std::vector<Ref>>(), std::make_shared<const std::vector<Ref>>(), {}};
}

// List points to one of the two shared vectors. The borrow covers reading the pointer, and list_of
// then adds references to the stored objects.
template <auto List>
PyObject* task_list(PyObject* self, void*) {
    return guard([&] {
        SharedBorrow borrowed(borrow_of<PySensorSchedule>(self));
        return list_of(value_of<PySensorSchedule>(self).*List);
    });
}

// Goes through native because the weight is summed over committed looks, which rest alone does not
// hold.
double total_weight(PyObject* self) { return native(self).total_effect_weight(); }
// The effect counts and the objective read rest directly. They use no task list, so the cost of
// native is not paid for them.
std::uint64_t requested_count(const PySensorSchedule& s) { return s.rest.requested_effect_count(); }
std::uint64_t satisfied_count(const PySensorSchedule& s) { return s.rest.satisfied_effect_count(); }
double objective(const PySensorSchedule& s) { return s.rest.achieved_effect_objective(); }
std::vector<AchievedEffect> effects_of(const PySensorSchedule& s) { return s.rest.achieved_effects; }
std::vector<std::string> sensor_ids(const PySensorSchedule& s) { return s.rest.sensor_ids; }
// An absent horizon becomes None. Py_NewRef is needed because a getter must return a new
// reference, even to None.
PyObject* horizon(PyObject* self, void*) {
    return guard([&] {
        SharedBorrow borrowed(borrow_of<PySensorSchedule>(self));
        const auto& h = value_of<PySensorSchedule>(self).rest.horizon;
        return h ? to_py(*h) : Py_NewRef(Py_None);
    });
}
// A hand-written getter because total_weight takes the Python object, which native requires,
// rather than a const reference to the value.
PyObject* total_weight_getter(PyObject* self, void*) { return guard([&] { return to_py(total_weight(self)); }); }

// The copy shares the unscheduled vector with the original and gets a freshly wrapped scheduled
// vector. The objects passed in were converted to native tasks first, so later reads return new
// objects, not the ones the caller supplied.
PySensorSchedule with_scheduled(PyObject* self, std::vector<ScheduledSensorTask> tasks) {
    PySensorSchedule copy = copy_of<PySensorSchedule>(self);
    copy.scheduled = wrap_all(std::move(tasks));
    return copy;
}
// Same as with_scheduled with the roles swapped: the scheduled vector stays shared.
PySensorSchedule with_unscheduled(PyObject* self, std::vector<UnscheduledSensorTask> tasks) {
    PySensorSchedule copy = copy_of<PySensorSchedule>(self);
    copy.unscheduled = wrap_all(std::move(tasks));
    return copy;
}
// Replaces only the effect reports, so both task vectors stay shared with the original.
PySensorSchedule with_effects(PyObject* self, std::vector<AchievedEffect> effects) {
    PySensorSchedule copy = copy_of<PySensorSchedule>(self);
    copy.rest.achieved_effects = std::move(effects);
    return copy;
}
// std::nullopt means every look of the sensor counts, whatever its provenance. An error from the
// native computation is raised by value_or_raise.
double sensor_utilization(PyObject* self, std::string sensor_id) {
    return value_or_raise(native(self).sensor_utilization(sensor_id, std::nullopt));
}
// Counts only the looks whose provenance matches.
double sensor_utilization_by(PyObject* self, std::string sensor_id, SensorTaskProvenance provenance) {
    return value_or_raise(native(self).sensor_utilization(sensor_id, provenance));
}
// Fleet-wide form of the same nullopt convention. The by-provenance variant below restricts it to
// one provenance.
double aggregate_utilization(PyObject* self) { return value_or_raise(native(self).aggregate_utilization(std::nullopt)); }
double aggregate_utilization_by(PyObject* self, SensorTaskProvenance provenance) {
    return value_or_raise(native(self).aggregate_utilization(provenance));
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// The look is read-only. Every property other than task, sensor, platform, start, end and
// provenance is derived from the nested task.
PyTypeObject* ClassBinding<ScheduledSensorTask>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using L = ScheduledSensorTask;
    return class_builder<L>("tarvelo.events.ScheduledSensorTask",
                            "One committed observation: a task, the sensor and host serving it, and when.")
        .constructor<make_scheduled>({req("task"), req("sensor"), req("platform"), req("start"), req("end")})
        .property("task", field_getter<L, &L::task>, nullptr, "The served task.")
        .property("sensor", field_getter<L, &L::sensor>, nullptr, "The committed sensor.")
        .property("platform", field_getter<L, &L::platform>, nullptr, "The sensor's host.")
        .property("target", derived_getter<L, look_target>, nullptr, "A new copy of the target satellite.")
        .property("task_type", derived_getter<L, look_type>, nullptr, "The served task's kind.")
        .property("priority", derived_getter<L, look_priority>, nullptr, "The served task's priority.")
        .property("effect_weight", derived_getter<L, look_weight>, nullptr, "The served task's effect weight.")
        .property("occurrence_index", derived_getter<L, look_occurrence>, nullptr,
                  "The served task's cadence occurrence, or None.")
        .property("start", field_getter<L, &L::start>, nullptr, "Start of the observation.")
        .property("end", field_getter<L, &L::end>, nullptr, "End of the observation.")
        .property("provenance", field_getter<L, &L::provenance>, nullptr, "Goal demand or Backfill filler.")
        .build();
}

// Both fields are read-only after construction.
PyTypeObject* ClassBinding<UnscheduledSensorTask>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using U = UnscheduledSensorTask;
    return class_builder<U>("tarvelo.events.UnscheduledSensorTask", "A task the scheduler did not place, and why.")
        .constructor<make_unscheduled>({req("task"), req("reason")})
        .property("task", field_getter<U, &U::task>, nullptr, "The unplaced task.")
        .property("reason", field_getter<U, &U::reason>, nullptr, "Why it was not placed.")
        .build();
}

// credits is a view built from contributing_tasks and credit_kinds. The two weights are computed
// on each read from the request and achieved_quality.
PyTypeObject* ClassBinding<AchievedEffect>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using E = AchievedEffect;
    return class_builder<E>("tarvelo.events.AchievedEffect",
                            "The requested-versus-achieved report of one lowered request.")
        .constructor<make_effect>({req("request"), req("satisfied"), req("achieved_quality"), req("contributing_tasks")})
        .property("request", field_getter<E, &E::request>, nullptr, "A copy of the originating request.")
        .property("satisfied", field_getter<E, &E::satisfied>, nullptr, "Every requested look was covered.")
        .property("achieved_quality", field_getter<E, &E::achieved_quality>, nullptr, "How well the goal was met.")
        .property("contributing_tasks", field_getter<E, &E::contributing_tasks>, nullptr,
                  "Copies of the credited observations, in schedule order.")
        .property("credit_kinds", field_getter<E, &E::credit_kinds>, nullptr, "Why each observation counted.")
        .property("credits", credits, nullptr, "(observation, kind) pairs.")
        .property("requested_effect_weight", derived_getter<E, requested_weight>, nullptr,
                  "requested_task_type_count x the request's own effect_weight.")
        .property("achieved_effect_weight", derived_getter<E, achieved_weight>, nullptr,
                  "requested_effect_weight x achieved_quality.")
        .def(method<"with_credit_kinds", with_credit_kinds>({req("credit_kinds")},
                                                           "A copy with one new kind per contributing observation."))
        .def(method<"count_credits", count_credits>({req("kind")}, "How many credits are of this kind."))
        .build();
}

// Wraps the task lists and keeps the remainder as rest, under the interpreter lock as the header
// requires.
PySensorSchedule into_python(SensorSchedule schedule) {
    using namespace TARVELO_FILE_LOCAL;
    // In a braced initializer list the elements are evaluated left to right. So both vectors are
    // moved out for wrapping before schedule itself is moved into rest.
    PySensorSchedule out{wrap_all(std::move(schedule.scheduled_tasks)), wrap_all(std::move(schedule.unscheduled_tasks)),
                         std::move(schedule)};
    // Moved-from vectors are valid but unspecified, so both are cleared explicitly. native and the
    // direct readers of rest rely on rest holding no tasks.
    out.rest.scheduled_tasks.clear();
    out.rest.unscheduled_tasks.clear();
    return out;
}

// The two task properties share stored objects between reads, while every other property and
// method works on rest or on the copy built by native.
PyTypeObject* ClassBinding<PySensorSchedule>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using S = PySensorSchedule;
    return class_builder<S>("tarvelo.events.SensorSchedule",
                            "The committed and unplaced looks of a scheduling run, with its per-effect report.")
        .constructor<make_schedule>({})
        .property("scheduled_tasks", task_list<&S::scheduled>, nullptr,
                  "Committed observations, per sensor in time order: the same objects on every read.")
        .property("unscheduled_tasks", task_list<&S::unscheduled>, nullptr,
                  "Unplaced demand with reasons: the same objects on every read.")
        .property("achieved_effects", derived_getter<S, effects_of>, nullptr, "One report per lowered request.")
        .property("total_effect_weight", total_weight_getter, nullptr, "Sum of the committed looks' effect weights.")
        .property("requested_effect_count", derived_getter<S, requested_count>, nullptr, "len(achieved_effects).")
        .property("satisfied_effect_count", derived_getter<S, satisfied_count>, nullptr,
                  "Achieved effects whose demand was covered.")
        .property("achieved_effect_objective", derived_getter<S, objective>, nullptr,
                  "Sum of the achieved effect weights.")
        .property("horizon", horizon, nullptr, "(start, end) of the run, or None.")
        .property("sensor_ids", derived_getter<S, sensor_ids>, nullptr, "The fleet's sensor ids, in order.")
        .def(method<"with_scheduled_tasks", with_scheduled>({req("scheduled_tasks")}, "A copy with new looks."))
        .def(method<"with_unscheduled_tasks", with_unscheduled>({req("unscheduled_tasks")},
                                                               "A copy with new unplaced demand."))
        .def(method<"with_achieved_effects", with_effects>({req("achieved_effects")}, "A copy with new reports."))
        .def(method<"get_sensor_utilization", sensor_utilization>({req("sensor_id")},
                                                                 "Busy fraction of one sensor over the horizon."))
        .def(method<"get_sensor_utilization_by_provenance", sensor_utilization_by>(
            {req("sensor_id"), req("provenance")}, "Busy fraction of one sensor's looks of one provenance."))
        .def(method<"get_aggregate_utilization", aggregate_utilization>({}, "Mean busy fraction of the fleet."))
        .def(method<"get_aggregate_utilization_by_provenance", aggregate_utilization_by>(
            {req("provenance")}, "Mean busy fraction of the fleet's looks of one provenance."))
        .build();
}

}  // namespace tarvelo::py
