#pragma once
// Checks of caller-given sites before any work: a site with a coordinate that is not finite sees
// nothing, and an empty answer would read as a real one.
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "elements/geodetic_position.hpp"

namespace tarvelo::elements {

// Fails, naming `argument`[i], the site's id and the coordinate, when a latitude, longitude or
// altitude is not finite.
[[nodiscard]] std::expected<void, std::string> check_finite_sites(std::span<const GeodeticPosition> sites,
                                                                  std::string_view argument);

// Fails, naming the parameter and its value, when a latitude or an elevation mask lies outside
// [-pi/2, pi/2]: no place has such a latitude and no horizon such a mask, and such a value is
// nearly always degrees given where radians are meant. A NaN passes (the finite checks at use
// name it).
[[nodiscard]] std::expected<void, std::string> check_quarter_turn(std::string_view name, double value);

}  // namespace tarvelo::elements
