/*
 * Reads and writes CCSDS epoch text. parse_ndm_epoch chooses calendar or day-of-year form by the
 * dashes in the date part. A day-of-year date is rewritten as calendar text, so both forms end in
 * parse_ndm_calendar_epoch. That function drops trailing 'Z's and sends UTC leap seconds through
 * the EOP conversion. format_ndm_epoch works from the date's ISO text: it cuts the suffix and
 * trims the fraction to 3 to 9 decimals, and its two-argument form first converts the epoch into
 * the message's time system. The creation-date pair treats an empty value as absent in both
 * directions.
 */
#include "schemas/ccsds/ndm_epoch.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "elements/text_util.hpp"
#include "eop/time_conversion.hpp"
#include "time/iso8601.hpp"

namespace tarvelo::schemas::ccsds {

using elements::detail::trim;

namespace {

template <typename T>
bool read_signed(std::string_view text, T& value) {
    // from_chars takes a leading '-' but not '+', so '+' is dropped first; a lone "+" leaves an
    // empty text and fails.
    if (text.starts_with('+')) text.remove_prefix(1);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The digits must fill the whole text, so "061x" or an empty field fails.
    return !text.empty() && error == std::errc{} && end == text.data() + text.size();
}

std::expected<std::string, NdmError> calendar_from_day_of_year(std::string_view original, std::string_view date,
                                                               std::string_view time_part) {
    // The caller has already checked that the date holds exactly one dash.
    const auto dash = date.find('-');
    std::int32_t year = 0;
    std::int64_t day = 0;
    if (!read_signed(date.substr(0, dash), year))
        return std::unexpected(NdmError::invalid_value("EPOCH", original, "day-of-year epoch has a non-integer year"));
    if (!read_signed(date.substr(dash + 1), day)) {
        return std::unexpected(
            NdmError::invalid_value("EPOCH", original, "day-of-year epoch has a non-integer day-of-year"));
    }
    std::int64_t days = 0;
    // Day 1 is the year's first day, so "2024-061" gives the MJD of 2024-01-01 plus 60, which is
    // 2024-03-01. Day values are not range-checked here, and a sum that overflows is clamped to
    // the int64 limit on the side of `day`.
    if (__builtin_add_overflow(time::calendar_year_start_mjd(year), day - 1, &days))
        days = day > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    const auto midnight = time::ModifiedJulianDate::from_parts(days, 0, time::TimeSystem::UTC);
    // The first 10 characters of the ISO text are taken as the date, then 'T' and the original
    // time part are appended.
    return midnight.to_iso().substr(0, 10) + "T" + std::string(time_part);
}

}  // namespace

std::expected<time::ModifiedJulianDate, NdmError> parse_ndm_epoch(std::string_view text, time::TimeSystem system) {
    const std::string_view trimmed = trim(text);
    // The separator may be either case, as in "2024-061t00:00:00".
    const auto separator = trimmed.find_first_of("Tt");
    if (separator == std::string_view::npos)
        return std::unexpected(NdmError::invalid_value("EPOCH", text, "epoch must contain a date/time 'T' separator"));
    const std::string_view date = trimmed.substr(0, separator);
    const auto dashes = std::ranges::count(date, '-');
    if (dashes == 2) return parse_ndm_calendar_epoch(trimmed, system);
    if (dashes != 1) {
        return std::unexpected(NdmError::invalid_value(
            "EPOCH", text, "epoch date is neither calendar (YYYY-MM-DD) nor day-of-year (YYYY-DOY)"));
    }
    // The untrimmed original text is passed along so that errors quote what was read.
    const auto calendar = calendar_from_day_of_year(text, date, trimmed.substr(separator + 1));
    if (!calendar) return std::unexpected(calendar.error());
    return parse_ndm_calendar_epoch(*calendar, system);
}

std::expected<time::ModifiedJulianDate, NdmError> parse_ndm_calendar_epoch(std::string_view text,
                                                                           time::TimeSystem system) {
    std::string_view trimmed = trim(text);
    while (trimmed.ends_with('Z') || trimmed.ends_with('z')) trimmed.remove_suffix(1);
    // Trimming again removes blanks that stood between the time and 'Z', as in "12:00:00 Z".
    trimmed = trim(trimmed);
    const auto fields = time::iso_8601_components(trimmed);
    // Failures are reported with the text after 'Z' and blanks were stripped.
    if (!fields) return std::unexpected(NdmError::time(time::EopError::invalid_iso(trimmed)));
    // UTC writes a leap second as 23:59:60.f; that instant is held in TAI, which can name it.
    if (fields->second == 60 && system == time::TimeSystem::UTC) {
        // This conversion places second 60 using the leap-second tables and returns the instant in
        // TAI.
        auto instant = eop::from_utc_calendar(*fields);
        if (!instant) return std::unexpected(NdmError::time(instant.error()));
        return *instant;
    }
    // Every other case, second 60 outside UTC included, is left to from_calendar_components.
    return time::ModifiedJulianDate::from_calendar_components(*fields, system);
}

namespace {

// The digits of an epoch text as written: 3 to 9 decimals of the second.
std::string shortened_fraction(std::string text) {
    if (const auto point = text.find('.'); point != std::string::npos) {
        // At least three decimals are kept. "00.500000000" becomes "00.500", "00.123456000"
        // becomes "00.123456", and an all-zero fraction gives ".000".
        const auto last = std::max(text.find_last_not_of('0'), point + 3);
        // The min keeps the resize in range for texts with fewer than three decimals.
        text.resize(std::min(last + 1, text.size()));
    }
    return text;
}

}  // namespace

std::string format_ndm_epoch(const time::ModifiedJulianDate& epoch) {
    // The ISO text either ends in 'Z', which is dropped, or has whatever follows its last blank
    // cut off.
    std::string text = epoch.to_iso();
    if (text.ends_with('Z'))
        text.pop_back();
    else if (const auto blank = text.rfind(' '); blank != std::string::npos)
        text.resize(blank);
    return shortened_fraction(std::move(text));
}

std::string format_ndm_epoch(const time::ModifiedJulianDate& epoch, time::TimeSystem system) {
    // When the systems match, no conversion or table lookup is needed.
    if (epoch.time_system == system) return format_ndm_epoch(epoch);
    if (system == time::TimeSystem::UTC) {
        // The UTC calendar fields can carry second 60 inside a leap second, so they are formatted
        // directly with nine fraction digits and then shortened.
        if (const auto c = eop::utc_calendar(epoch))
            return shortened_fraction(fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:09}", c->year, c->month,
                                                  c->day, c->hour, c->minute, c->second, c->nanosecond));
    } else if (const auto converted = epoch.to_system(system)) {
        return format_ndm_epoch(*converted);
    }
    return format_ndm_epoch(epoch);  // the tables cannot place it: as held (its conversion into the message failed first)
}

std::expected<std::optional<time::ModifiedJulianDate>, NdmError> parse_ndm_creation_date(std::string_view text) {
    // A blank value, such as an empty CREATION_DATE, reads as absent rather than failing.
    if (elements::detail::trim(text).empty()) return std::nullopt;
    auto epoch = parse_ndm_epoch(text, time::TimeSystem::UTC);
    if (!epoch) return std::unexpected(std::move(epoch.error()));
    return *epoch;
}

std::string format_ndm_creation_date(const std::optional<time::ModifiedJulianDate>& epoch) {
    // An absent date is written back as an empty value.
    return epoch ? format_ndm_epoch(*epoch) : std::string();
}

}  // namespace tarvelo::schemas::ccsds
