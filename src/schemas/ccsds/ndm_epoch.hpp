#pragma once
// Epoch text of the CCSDS messages: calendar "YYYY-MM-DDThh:mm:ss[.f][Z]" or
// day of year "YYYY-DDDThh:mm:ss[.f][Z]". The time system is never part of the
// text; the reader is told it.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "schemas/ccsds/ndm_error.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::schemas::ccsds {

[[nodiscard]] std::expected<time::ModifiedJulianDate, NdmError> parse_ndm_epoch(std::string_view text,
                                                                                time::TimeSystem system);
[[nodiscard]] std::expected<time::ModifiedJulianDate, NdmError> parse_ndm_calendar_epoch(std::string_view text,
                                                                                         time::TimeSystem system);
// The epoch in its own time system, without the system's name, with 3 to 9
// decimals of the second ("2024-03-01T12:00:00.000").
[[nodiscard]] std::string format_ndm_epoch(const time::ModifiedJulianDate& epoch);

// CREATION_DATE of an ODM header (UTC): nothing for an empty value, which the
// public GP catalogue writes; written back empty.
[[nodiscard]] std::expected<std::optional<time::ModifiedJulianDate>, NdmError> parse_ndm_creation_date(
    std::string_view text);
[[nodiscard]] std::string format_ndm_creation_date(const std::optional<time::ModifiedJulianDate>& epoch);

}  // namespace tarvelo::schemas::ccsds
