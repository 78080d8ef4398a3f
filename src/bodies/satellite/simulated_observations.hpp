#pragma once
// Seeded simulated observations of a target satellite by a sensor hosted on a satellite or a
// ground station: one at a named epoch without any visibility test, or one per visible epoch of
// a list, the target read from its cached ephemeris.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "bodies/ground_station.hpp"
#include "bodies/satellite/satellite.hpp"
#include "bodies/sensor/observation.hpp"

namespace tarvelo::bodies {

// The most epochs one call simulates, the access grid's bound: a longer list is refused before
// the result is reserved.
inline constexpr std::size_t MAX_SIMULATED_EPOCHS = 4'194'304;

// The host propagates to each epoch (its own motion enters the rates); the target copy too. Fails
// on self-observation, a sensor id the host lacks, a propagation or the simulation itself.
[[nodiscard]] std::expected<Observation, std::string> simulated_observation(Satellite& host,
                                                                            const std::string& sensor_id,
                                                                            Satellite target,
                                                                            const ModifiedJulianDate& epoch,
                                                                            frames::ReferenceFrame frame,
                                                                            std::uint64_t seed);

// TEME; the target's states come only from its cached ephemeris ("target '{}' has no stored
// state at {}" otherwise); epochs failing `constraints` give no observation.
[[nodiscard]] std::expected<std::vector<Observation>, std::string> simulated_observations(
    Satellite& host, const std::string& sensor_id, const Satellite& target,
    std::span<const ModifiedJulianDate> epochs, const SensorConstraints& constraints, std::uint64_t seed);

// The station's twins: the observer is the fixed site carried into the working frame.
[[nodiscard]] std::expected<Observation, std::string> simulated_observation(const GroundStation& station,
                                                                            const std::string& sensor_id,
                                                                            Satellite target,
                                                                            const ModifiedJulianDate& epoch,
                                                                            frames::ReferenceFrame frame,
                                                                            std::uint64_t seed);
[[nodiscard]] std::expected<std::vector<Observation>, std::string> simulated_observations(
    const GroundStation& station, const std::string& sensor_id, const Satellite& target,
    std::span<const ModifiedJulianDate> epochs, const SensorConstraints& constraints, std::uint64_t seed);

}  // namespace tarvelo::bodies
