#include "data/validation.hpp"

#include <fmt/format.h>

#include "elements/horizons_table.hpp"
#include "eop/validators.hpp"

namespace tarvelo::data {
namespace {

constexpr std::string_view space = " \t\r\n\f\v";

bool is_html(std::string_view body) {
    if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
    const auto first = body.find_first_not_of(space);
    return first != std::string_view::npos && body[first] == '<';
}

}  // namespace

std::expected<void, std::string> validate_horizons_text(std::string_view text) {
    const auto table = elements::parse_horizons_table(text);
    if (!table) return std::unexpected(table.error().describe());
    const auto& jd = table->julian_dates;
    for (std::size_t i = 1; i < jd.size(); ++i)
        if (!(jd[i] > jd[i - 1]))
            return std::unexpected(fmt::format("line {}: the epochs are not in ascending order", table->lines[i]));
    return {};
}

std::expected<void, std::string> validate_download(std::string_view name, long status, std::string_view body) {
    if (status != 200) return std::unexpected(fmt::format("HTTP status {}", status));
    if (body.empty()) return std::unexpected(std::string("the response body is empty"));
    if (is_html(body)) return std::unexpected(std::string("the response is an HTML page, not the data file"));
    if (body.find('\0') != std::string_view::npos) return std::unexpected(std::string("the response is not a text file"));
    if (name == "sun.441" || name == "moon.441") {
        if (auto checked = validate_horizons_text(body); !checked)
            return std::unexpected(fmt::format("not a valid Horizons ephemeris: {}", checked.error()));
        return {};
    }
    // The Earth-orientation, leap-second, space-weather and solar-index tables are
    // checked by their own readers.
    return eop::validate_managed_file(name, body);
}

}  // namespace tarvelo::data
