/*
 * Validation hooks for the managed files. Each check runs the matching parser on candidate text
 * and reduces the result to success or the error's message, discarding the parsed table.
 */
#include "eop/managed_files.hpp"

namespace tarvelo::eop {
namespace {

// Accepts any result that converts to bool and whose error() has message(), which covers each
// parser used below.
template <typename Result>
std::expected<void, std::string> verdict(const Result& result) {
    if (result) return {};
    return std::unexpected(result.error().message());
}

}  // namespace

std::expected<void, std::string> check_finals_1980(std::string_view text) {
    return verdict(parse_finals(text, Finals1980::file_name));
}
std::expected<void, std::string> check_finals_2000(std::string_view text) {
    return verdict(parse_finals(text, Finals2000::file_name));
}
std::expected<void, std::string> check_leap_seconds(std::string_view text) { return verdict(parse_leap_seconds(text)); }
std::expected<void, std::string> check_space_weather(std::string_view text) {
    return verdict(parse_space_weather(text));
}
std::expected<void, std::string> check_solar_flux(std::string_view text) { return verdict(parse_solar_flux(text)); }
std::expected<void, std::string> check_dtc(std::string_view text) { return verdict(parse_dtc(text)); }

}  // namespace tarvelo::eop
