#pragma once
// The Python classes of sensor scheduling: demand (SensorTask, SensorTaskRequest), options, and
// the schedule with its committed and unplaced looks and per-effect report.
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
template <> struct ClassBinding<events::SensorSchedule> { static PyTypeObject* build(); };

}  // namespace tarvelo::py
