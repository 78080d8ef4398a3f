#pragma once
// A satellite as the observed target: the noiseless observation of it at an epoch, and the
// root-mean-square summaries of residuals of observations against it.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "bodies/satellite/satellite.hpp"
#include "bodies/sensor/observation.hpp"
#include "bodies/sensor/observation_residual.hpp"
#include "elements/geodetic_position.hpp"

namespace tarvelo::bodies {

// From the Earth's centre without an observer, else from the site; angles light-time corrected
// when both states carry a velocity; the sensor's noise plays no part.
[[nodiscard]] std::expected<Observation, std::string> observation_at_epoch(
    Satellite& satellite, const Sensor& sensor, const ModifiedJulianDate& epoch,
    const std::optional<elements::GeodeticPosition>& observer, frames::ReferenceFrame frame);

// sqrt(mean of the squared cross-line-of-sight closures) [km] over the residuals that have one.
[[nodiscard]] std::expected<double, std::string> residual_rms(const Satellite& satellite,
                                                              const std::vector<Observation>& observations);

// sqrt(sum v w v / N) over each observation's present residual channels, each weighted by 1 / sigma^2
// of the sensor noise that measured it (1 when undeclared): dimensionless, in sigmas.
[[nodiscard]] std::expected<double, std::string> weighted_residual_rms(const Satellite& satellite,
                                                                       const std::vector<Observation>& observations);

}  // namespace tarvelo::bodies
