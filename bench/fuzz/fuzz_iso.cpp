// ISO 8601 epochs: the strict reader and the lenient exchange-format reader.
#include "input.hpp"
#include "time/modified_julian_date.hpp"

TARVELO_FUZZ_TARGET(text) {
    using tarvelo::time::ModifiedJulianDate;
    if (const auto epoch = ModifiedJulianDate::from_iso(text)) (void)epoch->to_iso();
    (void)ModifiedJulianDate::parse_iso_8601(text, tarvelo::time::TimeSystem::UTC);
}
