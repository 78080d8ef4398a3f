/*
 * Writes a TLE back as two 69-column lines. Each field is formatted to its fixed width and checked
 * against it, because an over-wide field would shift every later column. Non-finite or
 * out-of-range values return an ElementsError instead of text. The epoch is converted to UTC and
 * written as a two-digit year plus fractional day, angles are normalised into 0-360 degrees, and
 * mean motion is recomputed from a and mu. append_checksum cuts or pads each line to 68 bytes and
 * adds the digit.
 */
#include "elements/tle/format.hpp"

#include <cmath>
#include <cstdint>
#include <expected>

#include <fmt/format.h>

#include "common/constants.hpp"
#include "common/float_text.hpp"
#include "eop/time_conversion.hpp"
#include "elements/text_util.hpp"
#include "elements/tle.hpp"
#include "elements/tle/tle_calendar.hpp"

namespace tarvelo::elements {
namespace tle {

std::string append_checksum(std::string_view text) {
    std::string line(detail::utf8_prefix(text, 68));
    line.resize(68, ' ');
    int sum = 0;
    for (char c : line) {
        // Letters, blanks, '+' and '.' add nothing. For example, "12-" sums to 1 + 2 + 1 = 4.
        if (c >= '0' && c <= '9') sum += c - '0';
        else if (c == '-') sum += 1;
    }
    line.push_back(static_cast<char>('0' + sum % 10));
    return line;
}

std::string format_decimal_field(double x) {
    // 0.00012345 gives "0.00012345", then ".00012345", then " .00012345", which is 10 columns. For
    // 1.5 the text " 1.50000000" is 11 columns, so the fallback writes "1.50000000". A value of 10
    // or more still overflows, and TLE::line1 checks the width afterwards.
    std::string s = fmt::format("{:.8f}", std::fabs(x));
    if (!s.empty() && s[0] == '0') s.erase(0, 1);
    std::string t = (x < 0 ? "-" : " ") + s;
    if (t.size() == 10) return t;
    return fmt::format("{:10.8f}", x);
}

std::string format_exponent_field(double x) {
    constexpr const char* zero = " 00000-0";
    if (x == 0.0 || !std::isfinite(x)) return zero;
    const char sign = x < 0 ? '-' : ' ';
    const double magnitude = std::fabs(x);
    // 0.00012345 has log10 of about -3.9, so the floor is -4 and e is -3. The mantissa is
    // round(0.12345 * 1e5) = 12345, giving " 12345-3".
    int e = static_cast<int>(std::floor(std::log10(magnitude))) + 1;
    double power = 1.0;
    for (int i = 0; i < std::abs(e); ++i) power *= 10.0;
    if (e < 0) power = 1.0 / power;
    auto mantissa = static_cast<std::int64_t>(std::round(magnitude / power * 100000.0));
    // Rounding can reach 100000: 0.0999999 gives e = -1 and 99999.9 rounds up. It is rewritten as
    // 10000 with e = 0, which is " 10000+0", that is 0.1.
    if (mantissa > 99999) {
        mantissa = 10000;
        ++e;
    }
    // Only one exponent digit fits in the field.
    if (e < -9 || e > 9) return zero;
    return fmt::format("{}{:05}{}{}", sign, mantissa, e < 0 ? '-' : '+', std::abs(e));
}

std::string format_satellite_number(std::uint32_t n) {
    if (n < 100000) return fmt::format("{:>5}", n);
    int letter = static_cast<int>(n / 10000) - 10;
    if (n >= 180000) ++letter;
    if (letter >= 14) ++letter;
    return fmt::format("{}{:04}", static_cast<char>('A' + letter), n % 10000);
}

}  // namespace tle

namespace {

using FieldText = std::expected<std::string, ElementsError>;

FieldText check_number(std::uint32_t n) {
    // 339999 ("Z9999") is the largest number that Alpha-5 can write.
    if (n == 0 || n >= 340000)
        return std::unexpected(ElementsError(fmt::format("NORAD ID must be > 0 and < 340000, got {}", n)));
    return tle::format_satellite_number(n);
}

// A field that is wider than its columns (or not a finite number) would shift
// every later column under a valid checksum: refuse it.
std::expected<void, ElementsError> fits(const std::string& text, std::size_t width, std::string_view name,
                                        const std::string& value) {
    if (text.size() <= width) return {};
    return std::unexpected(ElementsError(
        fmt::format("Cannot write TLE {}: {} does not fit in its {} columns", name, value, width)));
}

std::expected<void, ElementsError> finite(double x, std::string_view name) {
    if (std::isfinite(x)) return {};
    return std::unexpected(ElementsError(fmt::format("Cannot write TLE {}: {} is not a finite number", name,
                                                     text::plain(x))));
}

// The epoch field is read as UTC by every consumer of the lines, whatever clock the record's
// epoch was written in. An instant inside a leap second has no UTC day fraction: refused rather
// than written a second early.
std::expected<time::ModifiedJulianDate, ElementsError> utc_epoch(const time::ModifiedJulianDate& epoch) {
    // A UTC epoch is written as stored. Other clocks need a calendar reading and a conversion, and
    // either can fail.
    if (epoch.time_system == time::TimeSystem::UTC) return epoch;
    const auto fields = eop::utc_calendar(epoch);
    const auto utc = epoch.to_system(time::TimeSystem::UTC);
    if (!fields || !utc)
        return std::unexpected(ElementsError(fmt::format("Cannot write TLE epoch: {} has no UTC reading: {}",
                                                         epoch.to_iso(),
                                                         (!fields ? fields.error() : utc.error()).message())));
    if (fields->second == 60)
        return std::unexpected(ElementsError(fmt::format(
            "Cannot write TLE epoch: {} lies inside a leap second, which a UTC day fraction cannot name",
            epoch.to_iso())));
    return *utc;
}

FieldText format_angle(double radians, std::string_view name) {
    if (auto ok = finite(radians, name); !ok) return std::unexpected(ok.error());
    // fmod keeps the sign of its input, so -90 degrees stays -90 and becomes 270. The output is
    // eight columns, such as " 51.6416".
    double degrees = std::fmod(radians * (180.0 / constants::PI), 360.0);
    if (degrees < 0.0) degrees += 360.0;
    return fmt::format("{:8.4f}", degrees);
}

}  // namespace

FieldText TLE::line1() const {
    auto number = check_number(satellite_number);
    if (!number) return number;

    // Cut to 8 bytes on a character boundary. A blank designator is replaced with "99999A  ".
    std::string designator(detail::utf8_prefix(international_designator, 8));
    if (detail::trim(designator).empty()) designator = "99999A  ";
    designator.resize(8, ' ');

    auto utc = utc_epoch(epoch);
    if (!utc) return std::unexpected(std::move(utc.error()));
    // Readers map a two-digit year below 57 to the 2000s and the rest to the 1900s; any other
    // year would read back a century or more off.
    const std::int32_t year = tle::calendar_year_of_mjd(utc->days);
    if (year < 1957 || year > 2056)
        return std::unexpected(ElementsError(fmt::format(
            "Cannot write TLE epoch: {} lies outside the years 1957-2056 that a two-digit year can hold",
            epoch.to_iso())));
    const int yy = year % 100;
    // Noon on 1 January gives day 1.5.
    const double day = static_cast<double>(utc->days - tle::mjd_of_january_first(year) + 1) +
                       static_cast<double>(utc->nanoseconds) / 86'400'000'000'000.0;

    std::string first, second, third;
    const double agom_value = force_terms.agom.value_or(0.0);
    // Type 6 mirrors the reader. B goes in columns 34-43 as an exponent field with two leading
    // blanks, and outgassing goes in columns 45-52 as an 8-column decimal.
    if (ephemeris_type == 6) {
        first = "  " + tle::format_exponent_field(force_terms.b_term);
        if (auto ok = finite(force_terms.mean_motion_dot_dot, "outgassing"); !ok) return std::unexpected(ok.error());
        second = fmt::format("{:8.5f}", force_terms.mean_motion_dot_dot);
        if (auto ok = fits(second, 8, "outgassing", text::plain(force_terms.mean_motion_dot_dot)); !ok)
            return std::unexpected(ok.error());
        third = tle::format_exponent_field(agom_value);
    } else {
        if (auto ok = finite(force_terms.mean_motion_dot, "mean motion dot"); !ok) return std::unexpected(ok.error());
        first = tle::format_decimal_field(force_terms.mean_motion_dot);
        if (auto ok = fits(first, 10, "mean motion dot", text::plain(force_terms.mean_motion_dot)); !ok)
            return std::unexpected(ok.error());
        // Type 4 writes agom in columns 45-52 in exponent form, which the reader accepts alongside
        // decimal.
        second = tle::format_exponent_field(ephemeris_type == 4 ? agom_value : force_terms.mean_motion_dot_dot);
        third = tle::format_exponent_field(force_terms.b_term);
    }

    // The ephemeris type has the single column 63.
    if (ephemeris_type > 9)
        return std::unexpected(ElementsError(
            fmt::format("Cannot write TLE ephemeris type: {} does not fit in its 1 columns", ephemeris_type)));
    // 99999 stands for "no element set number" and is written blank, as it is read.
    std::string element_set = element_set_number == 99999 ? "    " : fmt::format("{:>4}", element_set_number);
    if (auto ok = fits(element_set, 4, "element set number", std::to_string(element_set_number)); !ok)
        return std::unexpected(ok.error());

    // Columns in order: 1-2 line number, 3-7 number, 8 classification, 10-17 designator, 19-20
    // year, 21-32 day ("001.50000000"), 34-43, 45-52 and 54-61 force terms, 63 ephemeris type,
    // 65-68 element set.
    const std::string text = fmt::format("1 {}{} {} {:02}{:012.8f} {} {} {} {} {}", *number,
                                         classification_code(classification), designator, yy, day, first, second,
                                         third, ephemeris_type, element_set);
    return tle::append_checksum(text);
}

FieldText TLE::line2() const {
    auto number = check_number(satellite_number);
    if (!number) return number;

    auto inc = format_angle(inclination, "inclination");
    if (!inc) return inc;
    auto node = format_angle(raan, "ascending node");
    if (!node) return node;
    auto argp = format_angle(argument_of_perigee, "argument of periapsis");
    if (!argp) return argp;
    auto anomaly = format_angle(mean_anomaly, "mean anomaly");
    if (!anomaly) return anomaly;

    // 0.0006703 * 1e7 rounds to 6703, giving "0006703". NaN and values at or below zero give 0.
    // Huge values clamp before the cast, and anything from 1 upward has eight or more digits, so
    // fits refuses it.
    const double scaled = std::round(eccentricity * 1e7);
    const std::uint64_t ecc_digits =
        !(scaled > 0.0) ? 0 : scaled >= 1.8446744073709552e19 ? UINT64_MAX : static_cast<std::uint64_t>(scaled);
    const std::string ecc = fmt::format("{:07}", ecc_digits);
    if (auto ok = fits(ecc, 7, "eccentricity", text::plain(eccentricity)); !ok) return std::unexpected(ok.error());

    const double n = mean_motion();
    if (auto ok = finite(n, "mean motion"); !ok) return std::unexpected(ok.error());
    // 15.5 gives "15.50000000", 11 columns. A mean motion of 100 rev/day or more is too wide.
    const std::string motion = fmt::format("{:11.8f}", n);
    if (auto ok = fits(motion, 11, "mean motion", text::plain(n)); !ok) return std::unexpected(ok.error());

    const std::string revolution = fmt::format("{:>5}", revolution_number);
    if (auto ok = fits(revolution, 5, "revolution number", std::to_string(revolution_number)); !ok)
        return std::unexpected(ok.error());

    // Columns: 9-16 inclination, 18-25 node, 27-33 eccentricity, 35-42 perigee, 44-51 anomaly,
    // 53-63 mean motion, then 64-68 revolution with no separating blank.
    const std::string text = fmt::format("2 {} {} {} {} {} {} {}{}", *number, *inc, *node, ecc, *argp, *anomaly,
                                         motion, revolution);
    return tle::append_checksum(text);
}

}  // namespace tarvelo::elements
