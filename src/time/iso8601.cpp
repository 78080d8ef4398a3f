// Reading ISO 8601 epoch texts.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/text_fields.hpp"
#include "time/iso8601.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::time {
namespace {

using eop::EopError;

// A run of decimal digits of at most `max_value`; nothing for anything else.
std::optional<std::int64_t> digits(std::string_view text, std::int64_t max_value) {
    // An empty run is refused, so a text such as "2024--01" fails.
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        // Checking after every digit keeps value bounded, so a long run cannot overflow. A bound
        // of 2147483647 also keeps the later int32 casts exact.
        if (value > max_value) return std::nullopt;
    }
    return value;
}

// Nanoseconds of a fraction's digits: the first nine digits, rounded half up by the rest.
std::optional<std::int64_t> fraction_nanoseconds(std::string_view text) {
    // Example: "5" becomes 500000000. "1234567895" keeps 123456789, and its tenth digit 5 rounds
    // that up to 123456790.
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Every digit is checked, including digits past the ninth, even though those are not
        // added.
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        if (i < 9) value = value * 10 + (text[i] - '0');
    }
    for (std::size_t i = text.size(); i < 9; ++i) value *= 10;
    if (text.size() > 9 && text[9] >= '5') ++value;  // may reach 1e9; the calendar carry absorbs it
    return value;
}

// The result always holds at least one part. Adjacent or edge separators give empty parts, which
// digits then refuses.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// Calendar checks shared by both readers: a real date, a time of day, and a
// leap second only as 23:59:60.
bool valid(const CalendarComponents& c) {
    // The month test must run first, because days_in_month indexes by month. Example: 2023-02-29
    // fails, while 2024-02-29 passes.
    if (c.month < 1 || c.month > 12 || c.day < 1 || c.day > days_in_month(c.year, c.month)) return false;
    if (c.hour > 23 || c.minute > 59 || c.second > 60) return false;
    // A second of 60 is allowed only at 23:59. Fields are never negative here because digits reads
    // no sign.
    return c.second < 60 || (c.hour == 23 && c.minute == 59);
}

// "HH:MM:SS" with an optional fraction of `max_fraction_digits` digits at most.
bool read_time(std::string_view text, std::size_t max_fraction_digits, CalendarComponents& c) {
    const auto parts = split(text, ':');
    // A missing seconds field or an extra colon changes the part count and fails.
    if (parts.size() != 3) return false;
    std::string_view seconds = parts[2];
    std::string_view fraction;
    if (const auto dot = seconds.find('.'); dot != std::string_view::npos) {
        fraction = seconds.substr(dot + 1);
        seconds = seconds.substr(0, dot);
        // A bare trailing dot, or more fraction digits than allowed, fails before any digits are
        // read.
        if (fraction.empty() || fraction.size() > max_fraction_digits) return false;
    }
    // A bound of 99 only limits the value. The ranges are checked later by valid, and the digit
    // counts only by the strict reader.
    const auto hour = digits(parts[0], 99), minute = digits(parts[1], 99), second = digits(seconds, 99);
    if (!hour || !minute || !second) return false;
    c.hour = *hour;
    c.minute = *minute;
    c.second = *second;
    // The nanosecond field is reset so that a time without a fraction never keeps an earlier
    // value.
    c.nanosecond = 0;
    if (!fraction.empty()) {
        const auto ns = fraction_nanoseconds(fraction);
        if (!ns) return false;
        c.nanosecond = *ns;
    }
    return true;
}

// body has already lost its "Z" or time-system suffix.
std::optional<CalendarComponents> read_strict(std::string_view body) {
    // YYYY (four or more digits) - MM - DD T HH : MM : SS [. 1..9 digits]
    const auto t = body.find('T');
    if (t == std::string_view::npos) return std::nullopt;
    const auto date = split(body.substr(0, t), '-');
    // The year needs at least four digits, and month and day need exactly two, so "2024-1-02"
    // fails. A sign is never read, so negative years fail.
    if (date.size() != 3 || date[0].size() < 4 || date[1].size() != 2 || date[2].size() != 2) return std::nullopt;
    const auto year = digits(date[0], 2147483647), month = digits(date[1], 99), day = digits(date[2], 99);
    if (!year || !month || !day) return std::nullopt;
    const std::string_view time = body.substr(t + 1);
    // The fixed colons at offsets 2 and 5, plus a dot at 8 whenever the text is longer, pin HH, MM
    // and SS to two digits each.
    if (time.size() < 8 || time[2] != ':' || time[5] != ':' || (time.size() > 8 && time[8] != '.'))
        return std::nullopt;
    CalendarComponents c{static_cast<std::int32_t>(*year), static_cast<std::int32_t>(*month),
                         static_cast<std::int32_t>(*day)};
    // At most nine fraction digits are read, so strict text is never rounded.
    if (!read_time(time, 9, c) || !valid(c)) return std::nullopt;
    return c;
}

std::optional<CalendarComponents> read_lenient(std::string_view text) {
    std::string buffer(text::trim(text));
    // Spaces become "T" only when the text has no "T". Example: "2024-01-02 03:04:05" splits as
    // usual, but a second space yields three halves and fails.
    if (buffer.find('T') == std::string::npos)
        for (char& ch : buffer)
            if (ch == ' ') ch = 'T';
    const auto halves = split(buffer, 'T');
    if (halves.size() != 2) return std::nullopt;
    std::string_view date = halves[0];
    bool negative = false;
    // Only this reader accepts a sign, and only on the year. Example: "-0044-03-15T12:00:00" gives
    // year -44.
    if (!date.empty() && (date.front() == '-' || date.front() == '+')) {
        negative = date.front() == '-';
        date.remove_prefix(1);
    }
    const auto parts = split(date, '-');
    if (parts.size() != 3) return std::nullopt;
    const auto year = digits(parts[0], 2147483647), month = digits(parts[1], 99), day = digits(parts[2], 99);
    if (!year || !month || !day) return std::nullopt;
    CalendarComponents c{static_cast<std::int32_t>(negative ? -*year : *year), static_cast<std::int32_t>(*month),
                         static_cast<std::int32_t>(*day)};
    // The fraction has no length limit. Digits past the ninth round the value, and a rounded value
    // of 1e9 carries into the next second once the epoch is built.
    if (!read_time(halves[1], std::string_view::npos, c) || !valid(c)) return std::nullopt;
    return c;
}

}  // namespace

std::expected<ModifiedJulianDate, EopError> ModifiedJulianDate::from_iso(std::string_view text) {
    std::string_view body = text::trim(text);
    TimeSystem system = TimeSystem::UTC;
    // A trailing "Z" means UTC, so "...Z UTC" fails as a date.
    if (!body.empty() && body.back() == 'Z') {
        body.remove_suffix(1);
    } else {
        // When no suffix matches, the system stays UTC and the whole body goes to the strict
        // reader.
        for (const TimeSystem candidate : {TimeSystem::UTC, TimeSystem::TAI, TimeSystem::TT, TimeSystem::UT1,
                                           TimeSystem::TDB, TimeSystem::GPS}) {
            const std::string suffix = " " + std::string(to_string(candidate));
            if (body.ends_with(suffix)) {
                body.remove_suffix(suffix.size());
                system = candidate;
                break;
            }
        }
    }
    const auto components = read_strict(body);
    // The error quotes the original text, suffix included.
    if (!components) return std::unexpected(EopError::invalid_iso(text));
    return from_calendar_components(*components, system);
}

// This shares the lenient reader with parse_iso_8601, but leaves a second of 60 unconverted.
std::optional<CalendarComponents> iso_8601_components(std::string_view text) { return read_lenient(text); }

std::expected<ModifiedJulianDate, EopError> ModifiedJulianDate::parse_iso_8601(std::string_view text,
                                                                              TimeSystem system) {
    // The time system comes only from the caller. A trailing system name breaks the seconds field
    // and fails.
    const auto components = read_lenient(text);
    if (!components) return std::unexpected(EopError::invalid_iso(text));
    return from_calendar_components(*components, system);
}

}  // namespace tarvelo::time
