// SensorTask, SensorTaskRequest and SensorSchedulingOptions: demand and knobs of a scheduling run.
// Targets are held as one shared, immutable copy; every getter hands out a new object.
#include <cmath>
#include <memory>

#include "bindings/bodies/satellite_classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/events/sensor_schedule_classes.hpp"
#include "bindings/time/time_classes.hpp"
#include "common/float_text.hpp"

namespace tarvelo::py {
namespace {

using events::SensorSchedulingOptions;
using events::SensorTask;
using events::SensorTaskRequest;
using events::SensorTaskType;

namespace TARVELO_FILE_LOCAL {

// Every task, request or effect built from Python holds its target through one shared pointer to
// const. Copies of the record then share one immutable satellite instead of duplicating it.
events::SharedSatellite share(bodies::Satellite satellite) {
    return std::make_shared<const bodies::Satellite>(std::move(satellite));
}

// Rejects NaN and both infinities, naming the argument in the message. For example, setting
// effect_weight to inf raises "effect_weight must be a finite value, got ...". Negative and zero
// values pass this check.
double finite_weight(const char* name, double value) {
    if (!std::isfinite(value))
        raise(PyExc_ValueError, std::string(name) + " must be a finite value, got " + text::plain(value));
    return value;
}

// ---- SensorTask ----------------------------------------------------------------------------------

SensorTask make_task(bodies::Satellite target, SensorTaskType task_type, std::uint32_t priority) {
    // Fields not named in the initializer, such as effect_weight, occurrence_index and
    // earliest_start, keep their defaults. None of them can be set from the constructor.
    return SensorTask{.task_type = std::move(task_type), .target = share(std::move(target)), .priority = priority};
}
// Returns a copy of the shared target, so changing it from Python does not reach the task.
bodies::Satellite task_target(const SensorTask& t) { return *t.target; }
// Only finiteness is checked. A non-finite value raises before the field changes, so the old
// weight is kept.
void set_task_weight(SensorTask& t, double value) { t.effect_weight = finite_weight("effect_weight", value); }

// ---- SensorTaskRequest ---------------------------------------------------------------------------

SensorTaskRequest make_request(bodies::Satellite satellite, std::uint32_t priority,
                               std::vector<SensorTaskType> task_types,
                               std::optional<std::vector<std::string>> allowed_sensors) {
    // The optional preserves the difference between None (any sensor) and an empty list (no
    // sensor), which the allowed_sensors property documents.
    SensorTaskRequest r;
    r.satellite = share(std::move(satellite));
    r.priority = priority;
    r.task_types = std::move(task_types);
    r.allowed_sensors = std::move(allowed_sensors);
    return r;
}
bodies::Satellite request_satellite(const SensorTaskRequest& r) { return *r.satellite; }
// Per its docs, this is effect_weight plus any weight absorbed from other demand, so it can differ
// from the settable effect_weight.
double task_effect_weight(const SensorTaskRequest& r) { return r.task_effect_weight(); }
// Per the property docs, this is len(task_types), plus one when a task type was absorbed: two
// kinds with an absorbed type give 3.
std::uint64_t requested_count(const SensorTaskRequest& r) { return r.requested_task_type_count(); }
void set_request_weight(SensorTaskRequest& r, double value) { r.effect_weight = finite_weight("effect_weight", value); }
// No validation is done here. An empty list is stored as given and leaves the request with no
// permitted sensor.
void set_allowed(SensorTaskRequest& r, std::optional<std::vector<std::string>> value) {
    r.allowed_sensors = std::move(value);
}
// Expands a copy, so the request is unchanged. The resulting tasks share the request's target
// pointer only if the native expand copies it.
std::vector<SensorTask> expand(PyObject* self) { return copy_of<SensorTaskRequest>(self).expand(); }

// ---- SDAEffectRequest ----------------------------------------------------------------------------

// Arguments converted in signature order, then validated.
events::SDAEffectRequest make_effect_request(const Args& a) {
    // A missing mission_value defaults to 1.0. validate returns a failure text or nothing, and any
    // text becomes ValueError, so an invalid request is never returned.
    events::SDAEffectRequest r;
    r.satellite = share(a.get<bodies::Satellite>(0));
    r.priority = a.get<std::uint32_t>(1);
    r.effect = a.get<events::SDAMissionEffect>(2);
    r.mission_value = a.get_or<double>(3, 1.0);
    if (auto failure = r.validate()) raise(PyExc_ValueError, *failure);
    return r;
}
bodies::Satellite effect_satellite(const events::SDAEffectRequest& r) { return *r.satellite; }
// The setter checks finiteness only and does not rerun validate. A value that validate would
// reject can therefore be stored after construction.
void set_mission_value(events::SDAEffectRequest& r, double value) {
    r.mission_value = finite_weight("mission_value", value);
}
// Lowers a copy over [start, end], so the effect request stays as it was.
SensorTaskRequest deconstruct(PyObject* self, time::ModifiedJulianDate start, time::ModifiedJulianDate end) {
    return copy_of<events::SDAEffectRequest>(self).deconstruct(start, end);
}

// ---- SensorSchedulingOptions ---------------------------------------------------------------------

SensorSchedulingOptions make_options(const Args& a) {
    // Positions 0 to 6 must match the opt list in the binding. The literal defaults 1, 2 and 1
    // replace the struct's own, while get_optional falls back to the field's current default.
    // downtime_strategy is forced to nullopt when omitted. For example, SensorSchedulingOptions()
    // yields cutoff 1, two passes and one chain.
    SensorSchedulingOptions o;
    o.hard_band_cutoff = a.get_or<std::uint32_t>(0, 1);
    o.local_search_pass_cap = a.get_or<std::uint32_t>(1, 2);
    o.slot_selection_heuristic = a.get_optional(2, o.slot_selection_heuristic);
    o.optimizer = a.get_optional(3, o.optimizer);
    o.downtime_strategy = a.get_optional<std::optional<events::SensorDowntimeStrategy>>(4, std::nullopt);
    o.minimum_revisit_gap = a.get_optional(5, o.minimum_revisit_gap);
    o.effect_weighted_chains = a.get_or<std::uint32_t>(6, 1);
    return o;
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Only effect_weight is settable, and only through the finiteness check. The other properties are
// fixed at construction.
PyTypeObject* ClassBinding<SensorTask>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using T = SensorTask;
    return class_builder<T>("tarvelo.events.SensorTask",
                            "One look of one kind at one target: the unit the scheduler places.")
        .constructor<make_task>({req("target"), req("task_type"), req("priority")})
        .property("target", derived_getter<T, task_target>, nullptr, "A new copy of the target satellite.")
        .property("task_type", field_getter<T, &T::task_type>, nullptr, "The kind of look demanded.")
        .property("priority", field_getter<T, &T::priority>, nullptr, "1 = highest.")
        .property("effect_weight", field_getter<T, &T::effect_weight>,
                  apply_setter<T, double, "value", set_task_weight>,
                  "Value of this look in the soft-band objective; finite.")
        .property("occurrence_index", field_getter<T, &T::occurrence_index>, nullptr,
                  "Zero-based cadence occurrence, or None for a one-shot task.")
        .property("earliest_start", field_getter<T, &T::earliest_start>, nullptr,
                  "No look may start before this epoch; None for no floor.")
        .build();
}

// satellite, priority and task_types are fixed after construction. allowed_sensors and
// effect_weight are settable.
PyTypeObject* ClassBinding<SensorTaskRequest>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using R = SensorTaskRequest;
    return class_builder<R>("tarvelo.events.SensorTaskRequest",
                            "A target, a priority (1 = highest) and the kinds of look wanted on it, in order.")
        .constructor<make_request>({req("satellite"), req("priority"), req("task_types"), opt("allowed_sensors", "None")})
        .property("satellite", derived_getter<R, request_satellite>, nullptr, "A new copy of the target satellite.")
        .property("priority", field_getter<R, &R::priority>, nullptr, "Shared by every expanded task.")
        .property("task_types", field_getter<R, &R::task_types>, nullptr, "A new list of the requested kinds.")
        .property("allowed_sensors", field_getter<R, &R::allowed_sensors>,
                  apply_setter<R, std::optional<std::vector<std::string>>, "value", set_allowed>,
                  "Sensor ids that may serve the request: None for every sensor, an empty list for none.")
        .property("effect_weight", field_getter<R, &R::effect_weight>,
                  apply_setter<R, double, "value", set_request_weight>, "The request's own per-look value; finite.")
        .property("task_effect_weight", derived_getter<R, task_effect_weight>, nullptr,
                  "effect_weight plus the weight of demand absorbed into this request.")
        .property("absorbed_task_type", field_getter<R, &R::absorbed_task_type>, nullptr,
                  "Demand already covered by another effect's look, or None.")
        .property("requested_task_type_count", derived_getter<R, requested_count>, nullptr,
                  "len(task_types), plus one with an absorbed task type.")
        .property("mission_effect", field_getter<R, &R::mission_effect>, nullptr,
                  "The effect this request was lowered from, or None.")
        .def(method<"expand", expand>({}, "One SensorTask per task type, in order; no cadence is laid out."))
        .build();
}

// Construction runs validate. Later changes are limited to mission_value, which the finiteness
// check guards.
PyTypeObject* ClassBinding<events::SDAEffectRequest>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using E = events::SDAEffectRequest;
    return class_builder<E>("tarvelo.events.SDAEffectRequest",
                            "A mission effect with its goal on one target, lowered over a horizon into a task request.")
        .constructor<make_effect_request>({req("satellite"), req("priority"), req("effect"), opt("mission_value", "1.0")})
        .property("satellite", derived_getter<E, effect_satellite>, nullptr, "A new copy of the target satellite.")
        .property("priority", field_getter<E, &E::priority>, nullptr, "1 = highest.")
        .property("effect", field_getter<E, &E::effect>, nullptr, "The effect with its goal.")
        .property("mission_value", field_getter<E, &E::mission_value>,
                  apply_setter<E, double, "value", set_mission_value>,
                  "Per-look value in the soft-band objective; finite (scheduling refuses a negative one).")
        .def(method<"deconstruct", deconstruct>({req("start"), req("end")},
                                               "The SensorTaskRequest this effect lowers to over [start, end]."))
        .build();
}

// Every knob has a plain field_setter with no range check, so values are stored exactly as given.
PyTypeObject* ClassBinding<SensorSchedulingOptions>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using O = SensorSchedulingOptions;
    return class_builder<O>("tarvelo.events.SensorSchedulingOptions",
                            "The knobs of one scheduling run; values are stored as given.")
        .constructor<make_options>({opt("hard_band_cutoff", "1"), opt("local_search_pass_cap", "2"),
                                    opt("slot_selection_heuristic", "None"), opt("optimizer", "None"),
                                    opt("downtime_strategy", "None"), opt("minimum_revisit_gap", "None"),
                                    opt("effect_weighted_chains", "1")})
        .property("hard_band_cutoff", field_getter<O, &O::hard_band_cutoff>,
                  field_setter<O, &O::hard_band_cutoff, "value">, "Priorities up to this are placed when feasible.")
        .property("local_search_pass_cap", field_getter<O, &O::local_search_pass_cap>,
                  field_setter<O, &O::local_search_pass_cap, "value">, "Local-search passes; 0 disables it.")
        .property("slot_selection_heuristic", field_getter<O, &O::slot_selection_heuristic>,
                  field_setter<O, &O::slot_selection_heuristic, "value">, "How one slot is chosen among several.")
        .property("optimizer", field_getter<O, &O::optimizer>, field_setter<O, &O::optimizer, "value">,
                  "The optimizer that fills the soft band.")
        .property("downtime_strategy", field_getter<O, &O::downtime_strategy>,
                  field_setter<O, &O::downtime_strategy, "value">, "Backfill of idle time; None disables it.")
        .property("minimum_revisit_gap", field_getter<O, &O::minimum_revisit_gap>,
                  field_setter<O, &O::minimum_revisit_gap, "value">,
                  "Spacing of backfill looks from committed looks of the same (sensor, target).")
        .property("effect_weighted_chains", field_getter<O, &O::effect_weighted_chains>,
                  field_setter<O, &O::effect_weighted_chains, "value">,
                  "Annealing chains of the EffectWeighted optimizer; 0 runs one.")
        .build();
}

}  // namespace tarvelo::py
