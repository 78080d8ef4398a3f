#include "elements/site_checks.hpp"

#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "common/float_text.hpp"

namespace tarvelo::elements {

std::expected<void, std::string> check_finite_sites(std::span<const GeodeticPosition> sites,
                                                   std::string_view argument) {
    for (std::size_t i = 0; i < sites.size(); ++i) {
        const GeodeticPosition& site = sites[i];
        for (const auto& [name, value] : {std::pair{"latitude", site.latitude}, std::pair{"longitude", site.longitude},
                                          std::pair{"altitude", site.altitude}})
            if (!std::isfinite(value))
                return std::unexpected(fmt::format("{}[{}] ('{}') has a {} that is not finite: {}", argument, i,
                                                   site.id, name, text::plain(value)));
    }
    return {};
}

}  // namespace tarvelo::elements
