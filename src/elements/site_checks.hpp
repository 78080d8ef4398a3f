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

}  // namespace tarvelo::elements
