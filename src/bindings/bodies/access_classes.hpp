#pragma once
// The Python classes of launch sites, bistatic transmitters and link budgets, and sensor
// calibration limits.
#include <vector>

#include "bindings/toolkit/type_builder.hpp"
#include "bodies/launch_site.hpp"
#include "bodies/sensor/bistatic_link_budget.hpp"
#include "bodies/sensor/sensor_calibration_limits.hpp"
#include "bodies/sensor/transmitter.hpp"

namespace tarvelo::py {

template <> struct ClassBinding<bodies::LaunchSite> { static PyTypeObject* build(); };
template <> struct ClassBinding<bodies::Transmitter> { static PyTypeObject* build(); };
template <> struct ClassBinding<bodies::BistaticLinkBudget> { static PyTypeObject* build(); };
template <> struct ClassBinding<bodies::SensorCalibrationLimits> { static PyTypeObject* build(); };

// The horizon-access and simulated-observation methods of Satellite and Constellation, and the
// sensor and simulation members of GroundStation.
[[nodiscard]] std::vector<PyMethodDef> satellite_access_methods();
[[nodiscard]] std::vector<PyMethodDef> constellation_access_methods();
[[nodiscard]] std::vector<PyMethodDef> ground_station_methods();
// The coverage-grid and sensor-placement methods of Satellite and Constellation.
[[nodiscard]] std::vector<PyMethodDef> satellite_coverage_methods();
[[nodiscard]] std::vector<PyMethodDef> constellation_coverage_methods();

}  // namespace tarvelo::py
