#pragma once
// Lines of sight: from a ground site to a satellite, and from one satellite to another with its
// angles to the Earth, Sun and Moon.
#include <expected>
#include <string>

#include "bodies/satellite/satellite.hpp"
#include "elements/bore_to_body_angles.hpp"
#include "elements/geodetic_position.hpp"
#include "elements/topocentric_state.hpp"

namespace tarvelo::bodies {

// Range, right ascension atan2(d_y, d_x) and declination of d = satellite - site in `frame`,
// with the range rate when the satellite's state has a velocity; no angle rates. The
// satellite is propagated on a copy. Fails with the propagation or conversion text.
[[nodiscard]] std::expected<elements::TopocentricElements, std::string> topocentric_to_satellite(
    const elements::GeodeticPosition& site, const ModifiedJulianDate& epoch, const Satellite& satellite,
    frames::ReferenceFrame frame);

// Angles between the line of sight from `satellite` to `other` and the directions from
// `satellite` to the Earth's centre, the Sun and the Moon (file ephemerides), TEME. None when a
// state cannot be had or a direction is degenerate (zero or not finite); "failed to compute
// sun position" or "failed to compute moon position" when a body's position cannot be had.
[[nodiscard]] std::expected<std::optional<elements::BoreToBodyAngles>, std::string> get_body_angles_at_epoch(
    const Satellite& satellite, const Satellite& other, const ModifiedJulianDate& epoch);

}  // namespace tarvelo::bodies
