/*
 * Implements the download checks of the managed data files. Each check parses the text with its
 * table's parser and reduces the result to the MJD span of its first and last rows, or to the
 * parser's error message.
 */
#include "eop/eop_managed_files.hpp"

namespace tarvelo::eop {
namespace {

// The span from the first and last day of a parsed table, or its error text.
template <typename Result, typename First, typename Last>
std::expected<data::TableSpan, std::string> span_of(const Result& table, First first, Last last) {
    if (!table) return std::unexpected(table.error().message());
    // first and last are callables, so each table kind picks its own day field; they run only on a
    // successful parse.
    return data::TableSpan{static_cast<double>(first(*table)), static_cast<double>(last(*table))};
}

template <typename Result>
std::expected<data::TableSpan, std::string> finals_span(const Result& table) {
    return span_of(table, [](const auto& t) { return t.first_mjd; }, [](const auto& t) { return t.last_mjd(); });
}

template <typename Result>
std::expected<data::TableSpan, std::string> daily_span(const Result& table) {
    // Takes the mjd of the first and last rows, which needs a table with at least one row.
    return span_of(table, [](const auto& t) { return t.rows.front().mjd; }, [](const auto& t) { return t.rows.back().mjd; });
}

}  // namespace

std::expected<data::TableSpan, std::string> check_finals_1980(std::string_view text) {
    return finals_span(parse_finals(text, Finals1980::file_name));
}
std::expected<data::TableSpan, std::string> check_finals_2000(std::string_view text) {
    return finals_span(parse_finals(text, Finals2000::file_name));
}
std::expected<data::TableSpan, std::string> check_leap_seconds(std::string_view text) {
    // Leap-second rows are spanned by the MJD on which each offset starts.
    return span_of(parse_leap_seconds(text), [](const auto& t) { return t.rows.front().start_mjd; },
                   [](const auto& t) { return t.rows.back().start_mjd; });
}
std::expected<data::TableSpan, std::string> check_space_weather(std::string_view text) {
    return daily_span(parse_space_weather(text));
}
std::expected<data::TableSpan, std::string> check_solar_flux(std::string_view text) {
    return daily_span(parse_solar_flux(text));
}
std::expected<data::TableSpan, std::string> check_dtc(std::string_view text) { return daily_span(parse_dtc(text)); }

}  // namespace tarvelo::eop
