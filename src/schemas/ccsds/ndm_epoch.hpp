#pragma once
// Epoch text of the CCSDS messages: calendar "YYYY-MM-DDThh:mm:ss[.f][Z]" or
// day of year "YYYY-DDDThh:mm:ss[.f][Z]". The time system is never part of the
// text; the reader is told it. In UTC a leap second is second 60 ("23:59:60.5"):
// read as that instant, held in TAI.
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
// The epoch written in a message's time system `system`: converted when held in another (an
// instant inside a UTC leap second, which a UTC epoch cannot hold, is held in TAI and written
// 23:59:60.f, as UTC itself writes it).
[[nodiscard]] std::string format_ndm_epoch(const time::ModifiedJulianDate& epoch, time::TimeSystem system);

// CREATION_DATE of an ODM header (UTC): nothing for an empty value, which the
// public GP catalogue writes; written back empty.
[[nodiscard]] std::expected<std::optional<time::ModifiedJulianDate>, NdmError> parse_ndm_creation_date(
    std::string_view text);
[[nodiscard]] std::string format_ndm_creation_date(const std::optional<time::ModifiedJulianDate>& epoch);

}  // namespace tarvelo::schemas::ccsds
