#include "elements/tle.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "common/constants.hpp"
#include "common/float_text.hpp"
#include "common/uuid.hpp"
#include "elements/mean_motion.hpp"
#include "elements/text_util.hpp"
#include "elements/tle/tle_calendar.hpp"
#include "elements/tle/parser.hpp"
#include "time/int128.hpp"

namespace tarvelo::elements {
namespace {

using tle::Columns;

template <typename T>
using Result = std::expected<T, ElementsError>;

// The epoch of a year and the day-of-year text "DDD.dddddddd" (day 1.0 is 1
// January, 0 h UTC). The digits are read as integers: a floating MJD holds a
// five-digit day count and leaves the fraction about 0.25 us off. A text of
// another shape (an exponent, very many digits) goes through the float.
time::ModifiedJulianDate epoch_from_year_day(std::int64_t year, std::string_view text, double day) {
    // Day-of-year counts from this date, so day 1 maps to january_first itself.
    const std::int64_t january_first = tle::mjd_of_january_first(year);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const auto dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    const std::string_view fraction = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    const auto digits = [](std::string_view t) {
        return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // Twelve whole digits keep days within int64. Twenty fraction digits keep scale at 10^20 or
    // less, so 2 * numerator * nanoseconds per day stays well inside i128.
    if (whole.empty() || whole.size() > 12 || fraction.size() > 20 || !digits(whole) || !digits(fraction))
        return time::ModifiedJulianDate::from_year_doy(static_cast<std::int32_t>(year), day, time::TimeSystem::UTC);
    std::int64_t days = 0;
    for (char c : whole) days = days * 10 + (c - '0');
    time::detail::i128 numerator = 0, scale = 1;
    for (char c : fraction) numerator = numerator * 10 + (c - '0'), scale *= 10;
    // Nearest nanosecond, halves up.
    const auto ns = (2 * numerator * time::NANOSECONDS_PER_DAY + scale) / (2 * scale);
    return time::ModifiedJulianDate::from_parts(january_first + days - 1, static_cast<std::int64_t>(ns),
                                                time::TimeSystem::UTC);
}

// Holds the line-2 results and the line-1 force terms so that TLE::parse copies them into the
// record only after every field has parsed.
struct Line2Elements {
    double inclination, raan, eccentricity, argument_of_perigee, mean_anomaly, semi_major_axis, mu;
    KeplerianType keplerian_type;
    TLEForceTerms force_terms;
};

// Columns 27-33 hold the eccentricity with an implied leading decimal point: "0006703" gives 6703
// * 1e-7 = 0.0006703. Blank columns read as 0.
Result<double> parse_eccentricity(std::string_view line2) {
    constexpr std::string_view name = "eccentricity";
    // Bytes 26-32 must exist and be cut on character boundaries before substr and trim can look at
    // them.
    if (line2.size() < 33 || !detail::is_char_boundary(line2, 26) || !detail::is_char_boundary(line2, 33))
        return std::unexpected(ElementsError(fmt::format("TLE missing {} in line: {}", name, line2)));
    std::string_view t = detail::trim(line2.substr(26, 7));
    if (t.empty()) return 0.0;
    const std::string_view shown = t;
    if (t[0] == '+') t.remove_prefix(1);
    std::uint64_t value = 0;
    bool ok = !t.empty();
    for (char c : t) {
        const auto d = static_cast<unsigned>(c - '0');
        // A byte below '0' wraps to a large unsigned value, so this one test rejects every
        // non-digit as well as any value that would overflow 64 bits.
        if (d > 9 || value > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
            ok = false;
            break;
        }
        value = value * 10 + d;
    }
    if (!ok)
        return std::unexpected(
            ElementsError(fmt::format("Unable to parse TLE {} (got '{}') in line: {}", name, shown, line2)));
    return static_cast<double>(value) * 1e-7;
}

// The ephemeris type sets the layout of the three line-1 force columns. Type 4 reads mean motion
// dot, then agom in decimal or exponent form, then B. Type 6 reads B in columns 34-43, outgassing
// (stored as mean_motion_dot_dot), then agom. Any other type reads mean motion dot, its second
// derivative, and B.
Result<TLEForceTerms> parse_force_terms(std::string_view line1, std::uint8_t ephemeris_type) {
    TLEForceTerms terms;
    if (ephemeris_type == 4) {
        auto ndot = tle::parse_float_field(line1, {34, 43}, "mean motion dot");
        if (!ndot) return std::unexpected(ndot.error());
        auto b = tle::parse_exponent_field(line1, {54, 61}, "b term");
        if (!b) return std::unexpected(b.error());
        auto agom = tle::parse_agom_field(line1, {45, 52});
        if (!agom) return std::unexpected(agom.error());
        terms.mean_motion_dot = *ndot;
        terms.b_term = *b;
        terms.agom = *agom;
    } else if (ephemeris_type == 6) {
        auto outgassing = tle::parse_float_field(line1, {45, 52}, "outgassing");
        if (!outgassing) return std::unexpected(outgassing.error());
        auto b = tle::parse_exponent_field(line1, {34, 43}, "b term");
        if (!b) return std::unexpected(b.error());
        auto agom = tle::parse_exponent_field(line1, {54, 61}, "agom");
        if (!agom) return std::unexpected(agom.error());
        terms.mean_motion_dot_dot = *outgassing;
        terms.b_term = *b;
        terms.agom = *agom;
    } else {
        auto ndot = tle::parse_float_field(line1, {34, 43}, "mean motion dot");
        if (!ndot) return std::unexpected(ndot.error());
        auto nddot = tle::parse_exponent_field(line1, {45, 52}, "mean motion dot dot");
        if (!nddot) return std::unexpected(nddot.error());
        auto b = tle::parse_exponent_field(line1, {54, 61}, "b term");
        if (!b) return std::unexpected(b.error());
        terms.mean_motion_dot = *ndot;
        terms.mean_motion_dot_dot = *nddot;
        terms.b_term = *b;
    }
    return terms;
}

Result<Line2Elements> parse_line2_elements(std::string_view line1, std::string_view line2,
                                           std::uint8_t ephemeris_type) {
    Line2Elements out{};
    auto inclination = tle::parse_float_field(line2, {9, 16}, "inclination");
    if (!inclination) return std::unexpected(inclination.error());
    auto raan = tle::parse_float_field(line2, {18, 25}, "ascending node");
    if (!raan) return std::unexpected(raan.error());
    auto eccentricity = parse_eccentricity(line2);
    if (!eccentricity) return std::unexpected(eccentricity.error());
    auto argp = tle::parse_float_field(line2, {35, 42}, "argument of periapsis");
    if (!argp) return std::unexpected(argp.error());
    auto mean_anomaly = tle::parse_float_field(line2, {44, 51}, "mean anomaly");
    if (!mean_anomaly) return std::unexpected(mean_anomaly.error());

    // A missing-column error is passed through unchanged. Any other failure is reported with the
    // whole line.
    auto mean_motion = tle::parse_float_field(line2, {53, 63}, "mean motion");
    if (!mean_motion) {
        if (mean_motion.error().text.starts_with("TLE missing")) return std::unexpected(mean_motion.error());
        return std::unexpected(ElementsError(fmt::format("Unable to parse mean motion from TLE line: {}", line2)));
    }
    // Zero or negative mean motion has no semi-major axis. Non-finite text was already refused by
    // the float reader.
    if (*mean_motion <= 0.0)
        return std::unexpected(ElementsError(
            fmt::format("{} mean motion from TLE line must be positive: {}", text::plain(*mean_motion), line2)));

    out.keplerian_type = keplerian_type_from_ephemeris_type(ephemeris_type);
    out.mu = earth_mu_for_element_theory(out.keplerian_type);
    // Converts rev/day to rad/s: 15.5 rev/day * 2π / 86400 is about 0.001127 rad/s.
    const double n = *mean_motion * constants::TWO_PI / constants::SECONDS_PER_DAY;
    auto a = semi_major_axis_from_mean_motion(n, out.mu);
    if (!a) return std::unexpected(a.error());
    out.semi_major_axis = *a;

    auto terms = parse_force_terms(line1, ephemeris_type);
    if (!terms) return std::unexpected(terms.error());
    out.force_terms = *terms;

    constexpr double deg = constants::DEG_TO_RAD;
    out.inclination = *inclination * deg;
    out.raan = *raan * deg;
    out.eccentricity = *eccentricity;
    out.argument_of_perigee = *argp * deg;
    out.mean_anomaly = *mean_anomaly * deg;
    return out;
}

}  // namespace

Result<TLE> TLE::parse(std::string_view line1, std::string_view line2, std::optional<std::string> name) {
    // Trailing blanks and line endings are dropped, so a line ending in "\r\n" still has its
    // columns in place.
    line1 = detail::trim_end(line1);
    line2 = detail::trim_end(line2);
    if (line1.empty() || line2.empty() || line1[0] != '1' || line2[0] != '2')
        return std::unexpected(ElementsError(fmt::format(
            "TLE line numbers must start with '1' and '2', got:\n  line1: {}\n  line2: {}", line1, line2)));
    // 68 columns are required; column 69, the checksum, may be absent and is never read.
    if (line1.size() < 68)
        return std::unexpected(
            ElementsError(fmt::format("TLE line1 is too short to parse (len={}, need 68): {}", line1.size(), line1)));
    if (line2.size() < 68)
        return std::unexpected(
            ElementsError(fmt::format("TLE line2 is too short to parse (len={}, need 68): {}", line2.size(), line2)));

    auto year2 = tle::parse_u32_field(line1, {19, 20}, "epoch year");
    if (!year2) return std::unexpected(year2.error());
    auto day = tle::parse_float_field(line1, {21, 32}, "epoch day-of-year");
    if (!day) return std::unexpected(day.error());
    if (*day < 1.0) return std::unexpected(ElementsError("TLE epoch day-of-year must be >= 1"));
    // Two-digit years pivot at 57: 56 gives 2056 and 57 gives 1957.
    const std::int64_t year = *year2 < 57 ? 2000 + *year2 : 1900 + static_cast<std::int64_t>(*year2);

    TLE tle;
    // Bytes 20-31 are columns 21-32, the same day field read as a float above. Passing the text
    // lets epoch_from_year_day work from its digits exactly.
    tle.epoch = epoch_from_year_day(year, detail::trim(line1.substr(20, 12)), *day);

    auto number = tle::parse_satellite_number(line1);
    if (!number) return std::unexpected(number.error());
    tle.satellite_number = *number;

    // Classification is the single column 8.
    if (!detail::is_char_boundary(line1, 7) || !detail::is_char_boundary(line1, 8))
        return std::unexpected(ElementsError("TLE line1 missing classification"));
    auto classification = classification_from_code(line1.substr(7, 1));
    if (!classification) return std::unexpected(classification.error());
    tle.classification = *classification;

    if (!detail::is_char_boundary(line1, 9) || !detail::is_char_boundary(line1, 17))
        return std::unexpected(ElementsError("TLE line1 missing international designator"));
    // Columns 10-17 are kept verbatim, trailing blanks included.
    tle.international_designator = std::string(line1.substr(9, 8));

    // Ephemeris type: blank reads as 0, else an unsigned byte.
    {
        constexpr std::string_view field_name = "ephemeris type";
        if (!detail::is_char_boundary(line1, 62) || !detail::is_char_boundary(line1, 63))
            return std::unexpected(ElementsError(fmt::format("TLE missing {} in line: {}", field_name, line1)));
        // Column 63 holds the ephemeris type; blank leaves the default 0.
        const std::string_view t = detail::trim(line1.substr(62, 1));
        if (!t.empty()) {
            auto value = tle::parse_u32_field(line1, {63, 63}, field_name);
            if (!value || *value > 255) {
                return std::unexpected(ElementsError(
                    fmt::format("Unable to parse TLE {} (got '{}') in line: {}", field_name, t, line1)));
            }
            tle.ephemeris_type = static_cast<std::uint8_t>(*value);
        }
    }
    {
        constexpr std::string_view field_name = "element set number";
        if (!detail::is_char_boundary(line1, 64) || !detail::is_char_boundary(line1, 68))
            return std::unexpected(ElementsError(fmt::format("TLE missing {} in line: {}", field_name, line1)));
        // Blank columns 65-68 store 99999, the value TLE::line1 writes back as blanks.
        if (detail::trim(line1.substr(64, 4)).empty()) {
            tle.element_set_number = 99999;
        } else {
            auto value = tle::parse_u32_field(line1, {65, 68}, field_name);
            if (!value) return std::unexpected(value.error());
            tle.element_set_number = *value;
        }
    }
    auto revolution = tle::parse_u32_field(line2, {64, 68}, "revolution number");
    if (!revolution) return std::unexpected(revolution.error());
    tle.revolution_number = *revolution;

    // The ephemeris type must already be known here because it decides both the force-term layout
    // and the element theory.
    auto elements = parse_line2_elements(line1, line2, tle.ephemeris_type);
    if (!elements) return std::unexpected(elements.error());
    tle.force_terms = elements->force_terms;
    tle.inclination = elements->inclination;
    tle.raan = elements->raan;
    tle.eccentricity = elements->eccentricity;
    tle.argument_of_perigee = elements->argument_of_perigee;
    tle.mean_anomaly = elements->mean_anomaly;
    tle.semi_major_axis = elements->semi_major_axis;
    tle.mu = elements->mu;
    tle.keplerian_type = elements->keplerian_type;
    tle.name = std::move(name);
    // A new id is drawn at every parse, so two parses of the same lines differ in id alone.
    tle.id = uuid::new_v4();
    return tle;
}

// Mean motion is not stored; it is derived from semi_major_axis and mu each time.
double TLE::mean_motion() const { return mean_motion_rev_day(semi_major_axis, mu); }

double TLE::period() const { return keplerian_period(semi_major_axis, mu); }

KeplerianState TLE::keplerian_state() const {
    return {epoch, {semi_major_axis, eccentricity, inclination, raan, argument_of_perigee, mean_anomaly}, mu,
            keplerian_type};
}

}  // namespace tarvelo::elements
