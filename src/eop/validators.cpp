/*
 * Sends each managed file name to the parser of its table and reduces the result to a pass or the
 * parser's message. Only the outcome of the parse is kept; the parsed table is thrown away.
 */
#include "eop/validators.hpp"

#include "eop/finals.hpp"
#include "eop/leap_seconds.hpp"
#include "eop/solar_indices.hpp"
#include "eop/space_weather.hpp"

namespace tarvelo::eop {
namespace {

// Works for any parse result that tests true on success and carries an error with message().
template <typename Result>
std::expected<void, std::string> verdict(const Result& result) {
    if (result) return {};
    return std::unexpected(result.error().message());
}

}  // namespace

std::expected<void, std::string> validate_managed_file(std::string_view name, std::string_view text) {
    if (name == Finals1980::file_name || name == Finals2000::file_name) return verdict(parse_finals(text, name));
    if (name == LeapSeconds::file_name) return verdict(parse_leap_seconds(text));
    if (name == SpaceWeather::file_name) return verdict(parse_space_weather(text));
    if (name == SolarFlux::file_name) return verdict(parse_solar_flux(text));
    if (name == Dtc::file_name) return verdict(parse_dtc(text));
    // A name that no parser here reads passes without a check.
    return {};
}

}  // namespace tarvelo::eop
