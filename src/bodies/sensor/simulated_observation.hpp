#pragma once
// Noisy simulated observations: the light-time-corrected geometry of a target seen from an
// observer, with Gaussian noise of the sensor's declared size drawn reproducibly from a seed.
#include <cstdint>
#include <expected>
#include <string_view>

#include "bodies/sensor/observation.hpp"
#include "bodies/sensor/observation_error.hpp"
#include "elements/cartesian_state.hpp"

namespace tarvelo::bodies {

// The stream seed of one simulated observation: FNV-1a 64 from 0x52192d002e96eaf1 over the
// seed, the epoch's days and nanoseconds (not its time system) and the FNV-1a 64 hashes of the
// sensor id and the target id, so that the noise depends on these inputs alone.
[[nodiscard]] std::uint64_t simulated_observation_seed(std::uint64_t seed, const time::ModifiedJulianDate& epoch,
                                                       std::string_view sensor_id, std::string_view target_id);

// `observer` and `target` are expected in `frame` at `epoch` already; the observer is converted
// into `frame` for the result. Range and range rate are geometric; the angles and angle rates
// are light-time corrected; noise is added for each declared sensor noise in the order angles,
// angle rates, range, range rate. TDOA and FDOA noise are refused.
[[nodiscard]] std::expected<Observation, ObservationError> simulate_observation(
    const Sensor& sensor, const elements::CartesianState& observer, const elements::CartesianState& target,
    const time::ModifiedJulianDate& epoch, frames::ReferenceFrame frame, std::uint64_t seed,
    std::string_view target_id);

}  // namespace tarvelo::bodies
