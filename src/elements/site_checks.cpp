/*
 * Validates caller-given sites and angles, returning an error text instead of throwing; success is
 * an empty expected.
 */
#include "elements/site_checks.hpp"

#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "common/constants.hpp"
#include "common/float_text.hpp"

namespace tarvelo::elements {

std::expected<void, std::string> check_finite_sites(std::span<const GeodeticPosition> sites,
                                                   std::string_view argument) {
    for (std::size_t i = 0; i < sites.size(); ++i) {
        const GeodeticPosition& site = sites[i];
        // Coordinates are tested in the order latitude, longitude, altitude. The first non-finite
        // value of the first such site ends the scan, so only one problem is reported.
        for (const auto& [name, value] : {std::pair{"latitude", site.latitude}, std::pair{"longitude", site.longitude},
                                          std::pair{"altitude", site.altitude}})
            if (!std::isfinite(value))
                return std::unexpected(fmt::format("{}[{}] ('{}') has a {} that is not finite: {}", argument, i,
                                                   site.id, name, text::plain(value)));
    }
    return {};
}

std::expected<void, std::string> check_quarter_turn(std::string_view name, double value) {
    // Bounds are inclusive, and NaN fails the comparison and so passes. For example, 45 given in
    // degrees fails while 0.785 passes.
    if (std::abs(value) > constants::PI / 2.0)
        return std::unexpected(fmt::format("{} must lie in [-pi/2, pi/2] (angles are radians), got {}", name,
                                           text::plain(value)));
    return {};
}

}  // namespace tarvelo::elements
