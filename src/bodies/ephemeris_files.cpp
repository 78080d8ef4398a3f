#include "bodies/ephemeris_files.hpp"

#include <fmt/format.h>

#include "elements/horizons_table.hpp"

namespace tarvelo::bodies {
namespace {

std::expected<void, std::string> horizons_fault(std::string_view text) {
    const auto table = elements::parse_horizons_table(text);
    if (!table) return std::unexpected(table.error().describe());
    const auto& jd = table->julian_dates;
    for (std::size_t i = 1; i < jd.size(); ++i)
        if (!(jd[i] > jd[i - 1]))
            return std::unexpected(fmt::format("line {}: the epochs are not in ascending order", table->lines[i]));
    return {};
}

}  // namespace

std::expected<void, std::string> check_horizons_ephemeris(std::string_view text) {
    if (auto checked = horizons_fault(text); !checked)
        return std::unexpected(fmt::format("not a valid Horizons ephemeris: {}", checked.error()));
    return {};
}

}  // namespace tarvelo::bodies
