#include "bodies/ephemeris_files.hpp"

#include <fmt/format.h>

#include "elements/horizons_table.hpp"

namespace tarvelo::bodies {
namespace {

std::expected<data::TableSpan, std::string> horizons_span(std::string_view text) {
    const auto table = elements::parse_horizons_table(text);
    if (!table) return std::unexpected(table.error().describe());
    const auto& jd = table->julian_dates;
    for (std::size_t i = 1; i < jd.size(); ++i)
        if (!(jd[i] > jd[i - 1]))
            return std::unexpected(fmt::format("line {}: the epochs are not in ascending order", table->lines[i]));
    return data::TableSpan{jd.front(), jd.back(), "JD"};
}

}  // namespace

std::expected<data::TableSpan, std::string> check_horizons_ephemeris(std::string_view text) {
    auto span = horizons_span(text);
    if (!span) return std::unexpected(fmt::format("not a valid Horizons ephemeris: {}", span.error()));
    return span;
}

}  // namespace tarvelo::bodies
