#pragma once
// Debug texts of sensors and observations. An observation's text covers every field, so
// comparing two texts byte by byte orders any two different observations the same way on
// every run.
#include <string>

#include "bodies/sensor/observation.hpp"

namespace tarvelo::bodies {

[[nodiscard]] std::string debug_text(const SensorConstraints& constraints);
[[nodiscard]] std::string debug_text(const SensorSteeringConstraints& steering);
[[nodiscard]] std::string debug_text(const Sensor& sensor);
[[nodiscard]] std::string debug_text(const SignalMeasurement& signal);
[[nodiscard]] std::string debug_text(const Observation& observation);

}  // namespace tarvelo::bodies
