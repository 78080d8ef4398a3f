#pragma once
// The line of sight from a ground site to a satellite.
#include <expected>
#include <string>

#include "bodies/satellite/satellite.hpp"
#include "elements/geodetic_position.hpp"
#include "elements/topocentric_state.hpp"

namespace tarvelo::bodies {

// Range, right ascension atan2(d_y, d_x) and declination of d = satellite - site in `frame`,
// with the range rate when the satellite's state has a velocity; no angle rates. The
// satellite is propagated on a copy. Fails with the propagation or conversion text.
[[nodiscard]] std::expected<elements::TopocentricElements, std::string> topocentric_to_satellite(
    const elements::GeodeticPosition& site, const ModifiedJulianDate& epoch, const Satellite& satellite,
    frames::ReferenceFrame frame);

}  // namespace tarvelo::bodies
