/*
 * Checks downloaded Horizons text by parsing it with the Horizons table parser and then requiring
 * strictly ascending epochs. A good file yields its first and last Julian dates as the span. When
 * the parser finds no table section, the API's own text, if any, is appended to the error. The
 * public check puts a common prefix on every error.
 */
#include "bodies/ephemeris_files.hpp"

#include <optional>

#include <fmt/format.h>

#include "elements/horizons_table.hpp"

namespace tarvelo::bodies {
namespace {

std::string_view trimmed(std::string_view line) {
    constexpr std::string_view space = " \t\r";
    const auto first = line.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    // A line of only whitespace gives an empty view rather than a bad substring.
    return line.substr(first, line.find_last_not_of(space) - first + 1);
}

// What the Horizons API says in an answer without a table (a refused query): the
// lines after its "API VERSION" and "API SOURCE" lines, up to the first banner.
std::optional<std::string> horizons_api_message(std::string_view text) {
    if (!text.starts_with("API VERSION:")) return std::nullopt;
    std::string message;
    for (int line = 1; !text.empty(); ++line) {
        const auto end = text.find('\n');
        const std::string_view content = trimmed(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // The first two lines and blank lines are skipped; the remaining lines, up to the first
        // that opens with four asterisks, are joined with single spaces.
        if (line <= 2 || content.empty()) continue;
        if (content.starts_with("****")) break;
        message += (message.empty() ? "" : " ") + std::string(content);
    }
    if (message.empty()) return std::nullopt;
    return message;
}

std::expected<data::TableSpan, std::string> horizons_span(std::string_view text) {
    const auto table = elements::parse_horizons_table(text);
    if (!table) {
        std::string reason = table.error().describe();
        if (table.error().kind == elements::HorizonsParseError::Kind::MissingSection)
            if (const auto message = horizons_api_message(text)) reason += fmt::format("; Horizons answered '{}'", *message);
        return std::unexpected(std::move(reason));
    }
    const auto& jd = table->julian_dates;
    // The test rejects equal epochs as well as falling ones, and names the parser's line for the
    // later record.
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
