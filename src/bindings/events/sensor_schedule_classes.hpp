#pragma once
// The Python classes of sensor scheduling: demand (SensorTask, SensorTaskRequest), options, and
// the schedule with its committed and unplaced looks and per-effect report.
#include <memory>
#include <vector>

#include "bindings/toolkit/ref.hpp"
#include "bindings/toolkit/type_builder.hpp"
#include "events/sensor_schedule/sda_effect_request.hpp"
#include "events/sensor_schedule/sensor_schedule.hpp"
#include "events/sensor_schedule/sensor_scheduling_options.hpp"

namespace tarvelo::py {

template <> struct ClassBinding<events::SensorTask> { static PyTypeObject* build(); };
template <> struct ClassBinding<events::SensorTaskRequest> { static PyTypeObject* build(); };
template <> struct ClassBinding<events::SDAEffectRequest> { static PyTypeObject* build(); };
template <> struct ClassBinding<events::SensorSchedulingOptions> { static PyTypeObject* build(); };
template <> struct ClassBinding<events::ScheduledSensorTask> { static PyTypeObject* build(); };
template <> struct ClassBinding<events::UnscheduledSensorTask> { static PyTypeObject* build(); };
template <> struct ClassBinding<events::AchievedEffect> { static PyTypeObject* build(); };
// The Python form of a schedule: its two task lists are Python objects, handed back as themselves
// on every read and shared by the with_* copies that keep them; the rest is the native record
// (with empty task lists). Created and destroyed under the interpreter lock only.
struct PySensorSchedule {
    std::shared_ptr<const std::vector<Ref>> scheduled;    // ScheduledSensorTask objects
    std::shared_ptr<const std::vector<Ref>> unscheduled;  // UnscheduledSensorTask objects
    events::SensorSchedule rest;
};
template <> struct ClassBinding<PySensorSchedule> { static PyTypeObject* build(); };

// Wraps each task of a finished schedule into its Python object (under the interpreter lock).
[[nodiscard]] PySensorSchedule into_python(events::SensorSchedule schedule);

}  // namespace tarvelo::py
