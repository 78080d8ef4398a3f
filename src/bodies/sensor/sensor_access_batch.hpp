#pragma once
// Batch sensor access from a pointing: the observer of a topocentric or horizon state as a fixed
// site on the rotating Earth, its boresight fixed inertially (right ascension, declination),
// fixed in the local horizon (azimuth, elevation) or following a tracked object; the windows of
// every target, in target order, from one shared grid.
#include <expected>
#include <span>
#include <string>

#include "bodies/sensor/access_grid.hpp"
#include "elements/ephemeris.hpp"
#include "elements/horizon_state.hpp"
#include "elements/topocentric_state.hpp"

namespace tarvelo::bodies {

// Targets run one per pool task. A target whose own evaluation fails (an epoch subtraction
// across time systems without tables, say) loses its windows with a warning; the batch goes on.
// Errors: those of the observer ephemeris (end before start among them), then "inertial bore
// requires right_ascension and declination" without a tracking ephemeris and an angle missing.
[[nodiscard]] std::expected<SensorAccessReport, std::string> sensor_access_batch(
    const elements::TopocentricState& state, std::span<const elements::Ephemeris> targets,
    const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end, const SensorConstraints& constraints,
    const elements::Ephemeris* tracking);

[[nodiscard]] std::expected<SensorAccessReport, std::string> sensor_access_batch_horizon(
    const elements::HorizonState& state, std::span<const elements::Ephemeris> targets,
    const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end, const SensorConstraints& constraints,
    const elements::Ephemeris* tracking);

// The windows of one observing host and one observed object over the span both cover, the host's
// own ephemeris standing for the sensor. Fails with "observer ephemeris is empty" or "target
// ephemeris is empty"; disjoint coverage gives no windows over a span whose start is after its end.
[[nodiscard]] std::expected<SensorAccessReport, std::string> ephemeris_sensor_access(
    const elements::Ephemeris& host, const elements::Ephemeris& target, const BoresightSource& boresight,
    const SensorConstraints& constraints);

}  // namespace tarvelo::bodies
