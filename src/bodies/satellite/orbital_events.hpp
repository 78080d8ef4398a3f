#pragma once
// A satellite's own orbit: its next apsis and its period.
#include <cstdint>
#include <expected>
#include <optional>

#include "bodies/satellite/satellite.hpp"

namespace tarvelo::bodies {

// Apogee: radial velocity turning from positive to non-positive; perigee: from negative to
// non-negative; either: any change of sign (sign bits, NaN counting as a change).
enum class OrbitalEventKind : std::uint8_t { Apogee = 0, Perigee = 1, Either = 2 };

// The first such crossing after the reference state (the Cartesian state, else the element
// set's state at its epoch), searched at a 36th of the period over two orbits, then narrowed
// inside that step to 0.1 ms on the sign of r.v alone. States come from get_state_at_epoch,
// which may advance the satellite.
[[nodiscard]] std::expected<ModifiedJulianDate, PropagationError> get_next_orbital_event_epoch(Satellite& satellite,
                                                                                              OrbitalEventKind kind);

enum class NodeKind : std::uint8_t { Ascending = 0, Descending = 1, Either = 2 };

// The first equator crossing (z of the TEME position through zero, sign as above) after the
// same reference state, by the same search on the sign of z.
[[nodiscard]] std::expected<ModifiedJulianDate, PropagationError> get_next_node_epoch(Satellite& satellite,
                                                                                     NodeKind kind);

// The period in seconds: from the element set when its apsides are sound, else from the
// Cartesian state; none when neither defines a bound orbit.
[[nodiscard]] std::optional<double> orbital_period(const Satellite& satellite);

}  // namespace tarvelo::bodies
