#pragma once
// The calendar fields of an ISO 8601 epoch text, before they become an epoch.
#include <optional>
#include <string_view>

#include "time/calendar.hpp"

namespace tarvelo::time {

// The calendar fields of the lenient reader (ModifiedJulianDate::parse_iso_8601), a second of 60
// kept as read (23:59:60 only); nothing for text it refuses.
[[nodiscard]] std::optional<CalendarComponents> iso_8601_components(std::string_view text);

}  // namespace tarvelo::time
