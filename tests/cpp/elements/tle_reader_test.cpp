/*
 * Checks TLE::parse, which reads a two-line element set by fixed columns. It produces the
 * satellite number (including the Alpha-5 form), classification, designator, epoch as MJD days
 * plus exact nanoseconds, force terms, angles in radians, mean motion, and a gravitational
 * parameter and Keplerian type that depend on the ephemeris type. Error messages name the field
 * and usually quote the raw field and the whole line. The tests also cover
 * tle::parse_exponent_field, which reads fields with an implied decimal point and an exponent.
 */
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "elements/tle.hpp"
#include "elements/tle/parser.hpp"

namespace tle_reader_test {

using namespace tarvelo::elements;
constexpr double DEG = 0.017453292519943295;

// Baseline lines. Most tests edit a few columns of these with with_columns.
const std::string L1 = "1 00005U 58002B   00179.78495062  .00000023  00000-0  28098-4 0  4753";
const std::string L2 = "2 00005  34.2682 348.7242 1859667 331.7664  19.3264 10.82419157413667";

// Replaces the columns first..last (1-based) of a line.
std::string with_columns(std::string line, std::size_t first, std::string_view text) {
    // Overwrites text.size() bytes from the 1-based column first, keeping the line length. For
    // example, (L1, 3, "A0001") replaces the satellite number in columns 3 to 7.
    line.replace(first - 1, text.size(), text);
    return line;
}

TEST(TLEReader, ReadsEveryField) {
    // A trailing CR, LF or spaces are accepted, and the optional third argument sets the name.
    const auto t = TLE::parse(L1 + "\r\n", L2 + "  \r", "VANGUARD 1");
    ASSERT_TRUE(t) << t.error().text;
    EXPECT_EQ(t->satellite_number, 5u);
    EXPECT_EQ(t->classification, Classification::Unclassified);
    // The designator keeps its trailing blanks.
    EXPECT_EQ(t->international_designator, "58002B  ");
    // Epoch 00179.78495062 is year 2000, day 179, and MJD 51544 is 2000-01-01, so the days are
    // 51544 + 178.
    EXPECT_EQ(t->epoch.days, 51544 + 178);
    EXPECT_NEAR(static_cast<double>(t->epoch.nanoseconds), 0.78495062 * 86400e9, 1000.0);
    EXPECT_DOUBLE_EQ(t->force_terms.mean_motion_dot, 0.00000023);
    EXPECT_EQ(t->force_terms.mean_motion_dot_dot, 0.0);
    EXPECT_DOUBLE_EQ(t->force_terms.b_term, 0.28098e-4);
    EXPECT_FALSE(t->force_terms.agom);
    EXPECT_EQ(t->ephemeris_type, 0);
    // Columns 65 to 68 give 475; the last digit of the line is not part of it.
    EXPECT_EQ(t->element_set_number, 475u);
    // Exact equality holds because each angle is multiplied by this same degree factor.
    EXPECT_EQ(t->inclination, 34.2682 * DEG);
    EXPECT_EQ(t->raan, 348.7242 * DEG);
    EXPECT_DOUBLE_EQ(t->eccentricity, 0.1859667);
    EXPECT_EQ(t->argument_of_perigee, 331.7664 * DEG);
    EXPECT_EQ(t->mean_anomaly, 19.3264 * DEG);
    EXPECT_NEAR(t->mean_motion(), 10.82419157, 1e-12);
    // Columns 64 to 68 give 41366; the final digit is not part of it.
    EXPECT_EQ(t->revolution_number, 41366u);
    // Ephemeris type 0 gives the Kozai GP type with mu 398600.8.
    EXPECT_EQ(t->mu, 398600.8);
    EXPECT_EQ(t->keplerian_type, KeplerianType::MeanKozaiGP);
    EXPECT_EQ(t->name, "VANGUARD 1");
    // The id has the shape of a version-4 UUID, and a second parse gives a different one.
    ASSERT_EQ(t->id.size(), 36u);
    EXPECT_EQ(t->id[14], '4');
    EXPECT_NE(TLE::parse(L1, L2)->id, t->id);
}

// Two-digit years from 57 upward are 19xx and below 57 are 20xx. Day 366.5 of 2021 spills over
// into noon of 2022-01-01, and day 0 is rejected.
TEST(TLEReader, EpochYearsAndDays) {
    const auto epoch = [](std::string_view field) { return TLE::parse(with_columns(L1, 19, field), L2); };
    EXPECT_EQ(epoch("56001.00000000")->epoch.days, 71998);  // 2056-01-01
    EXPECT_EQ(epoch("57001.00000000")->epoch.days, 35839);  // 1957-01-01
    EXPECT_EQ(epoch("57001.00000000")->epoch.nanoseconds, 0);
    const auto late = epoch("21366.50000000");  // day 366.5 of 2021 is noon of 2022-01-01
    EXPECT_EQ(late->epoch.days, 59580);
    EXPECT_EQ(late->epoch.nanoseconds, 43'200'000'000'000);
    EXPECT_EQ(epoch("21000.50000000").error().text, "TLE epoch day-of-year must be >= 1");
}

// One unit in the eighth fraction digit is 86400e9 × 1e-8 = 864000 ns, an integer. For example,
// 0.49999999 gives 43,200,000,000,000 − 864,000 = 43,199,999,136,000.
TEST(TLEReader, EpochDayFractionIsReadExactly) {
    struct Case {
        std::string_view field;
        std::int64_t days, nanoseconds;
    };
    // Every eight-digit fraction is a whole number of nanoseconds.
    for (const Case& c : {Case{"00179.78495062", 51722, 67'819'733'568'000},
                          Case{"94305.49999999", 49657, 43'199'999'136'000},  // verification object 23333
                          Case{"06171.76535463", 53906, 66'126'640'032'000},
                          Case{"99365.99999999", 51543, 86'399'999'136'000},
                          Case{"00001.50000000", 51544, 43'200'000'000'000}}) {
        const auto t = TLE::parse(with_columns(L1, 19, c.field), L2);
        ASSERT_TRUE(t) << c.field;
        EXPECT_EQ(t->epoch.days, c.days) << c.field;
        EXPECT_EQ(t->epoch.nanoseconds, c.nanoseconds) << c.field;
    }
}

TEST(TLEReader, MalformedLines) {
    const std::string short1 = L1.substr(0, 67);
    const std::pair<std::pair<std::string, std::string>, std::string> cases[] = {
        {{" " + L1.substr(1), L2},
         "TLE line numbers must start with '1' and '2', got:\n  line1:  " + L1.substr(1) + "\n  line2: " + L2},
        {{L1, ""}, "TLE line numbers must start with '1' and '2', got:\n  line1: " + L1 + "\n  line2: "},
        {{short1, L2}, "TLE line1 is too short to parse (len=67, need 68): " + short1},
        {{L1, L2.substr(0, 60)}, "TLE line2 is too short to parse (len=60, need 68): " + L2.substr(0, 60)},
        {{with_columns(L1, 3, "     "), L2}, "TLE satellite number is empty in line: " + with_columns(L1, 3, "     ")},
        {{with_columns(L1, 3, "I0001"), L2},
         "Invalid Alpha-5 satellite number leading character (got 'I0001') in line: " + with_columns(L1, 3, "I0001")},
        {{with_columns(L1, 3, "12a45"), L2},
         "Unable to parse TLE satellite number (got '12a45') in line: " + with_columns(L1, 3, "12a45")},
        {{with_columns(L1, 8, "X"), L2}, "unrecognized classification code 'X'; expected one of 'U', 'C', 'S'"},
        {{with_columns(L1, 8, " "), L2}, "classification code is empty"},
        {{with_columns(L1, 19, "0x"), L2},
         "Unable to parse TLE epoch year (got '0x') in line: " + with_columns(L1, 19, "0x")},
        {{L1, with_columns(L2, 64, "     ")},
         "Unable to parse TLE revolution number (got '') in line: " + with_columns(L2, 64, "     ")},
        {{L1, with_columns(L2, 27, "-001234")},
         "Unable to parse TLE eccentricity (got '-001234') in line: " + with_columns(L2, 27, "-001234")},
        {{L1, with_columns(L2, 53, " 0.00000000")},
         "0 mean motion from TLE line must be positive: " + with_columns(L2, 53, " 0.00000000")},
        {{L1, with_columns(L2, 53, " abcdefghij")},
         "Unable to parse mean motion from TLE line: " + with_columns(L2, 53, " abcdefghij")},
        {{with_columns(L1, 54, " 2809\xC3\xA9"), L2},
         "TLE b term contains non-ASCII characters (got ' 2809\xC3\xA9" "4') in line: " + with_columns(L1, 54, " 2809\xC3\xA9")},
        {{with_columns(L1, 45, "x00000-0"), L2},
         "Unable to parse TLE mean motion dot dot (got 'x00000-0') in line: " + with_columns(L1, 45, "x00000-0")},
        // A field boundary inside a two-byte character.
        {{with_columns(L1, 17, "\xC3\xA9"), L2}, "TLE line1 missing international designator"},
    };
    for (const auto& [lines, text] : cases) {
        const auto t = TLE::parse(lines.first, lines.second);
        ASSERT_FALSE(t) << text;
        EXPECT_EQ(t.error().text, text);
    }
}

// nan, inf, infinity in any case, and the overflowing 1e400 are all refused, whatever a float
// parser would accept. Mean motion uses its own message form.
TEST(TLEReader, NonFiniteWordsAreRefused) {
    const std::pair<std::pair<std::string, std::string>, std::string> cases[] = {
        {{with_columns(L1, 21, "         nan"), L2}, "epoch day-of-year"},
        {{with_columns(L1, 21, "         inf"), L2}, "epoch day-of-year"},
        {{with_columns(L1, 21, "    infinity"), L2}, "epoch day-of-year"},
        {{with_columns(L1, 34, "       NaN"), L2}, "mean motion dot"},
        {{L1, with_columns(L2, 9, "     inf")}, "inclination"},
        {{L1, with_columns(L2, 44, "    -INF")}, "mean anomaly"},
        {{with_columns(L1, 21, "1e400       "), L2}, "epoch day-of-year"},
    };
    for (const auto& [lines, name] : cases) {
        const auto t = TLE::parse(lines.first, lines.second);
        ASSERT_FALSE(t) << name;
        EXPECT_TRUE(t.error().text.starts_with("Unable to parse TLE " + name + " (got '")) << t.error().text;
    }
    EXPECT_EQ(TLE::parse(L1, with_columns(L2, 53, "        nan")).error().text,
              "Unable to parse mean motion from TLE line: " + with_columns(L2, 53, "        nan"));
}

TEST(TLEReader, SatelliteNumbers) {
    const std::pair<std::string, std::uint32_t> cases[] = {
        {"A0001", 100001}, {"a0001", 100001}, {"Z9999", 339999}, {"J0000", 180000}, {"P0000", 230000},
        {"    5", 5},      {"+0042", 42},
    };
    for (const auto& [field, number] : cases)
        EXPECT_EQ(TLE::parse(with_columns(L1, 3, field), L2)->satellite_number, number) << field;
}

TEST(TLEReader, OptionalFieldsAndEphemerisTypes) {
    // A blank ephemeris type reads as 0, a blank element set number as 99999, and a blank
    // eccentricity as 0.
    auto t = TLE::parse(with_columns(with_columns(L1, 63, " "), 65, "    "), L2);
    EXPECT_EQ(t->ephemeris_type, 0);
    EXPECT_EQ(t->element_set_number, 99999u);
    t = TLE::parse(L1, with_columns(L2, 27, "       "));
    EXPECT_EQ(t->eccentricity, 0.0);
    // Types 1, 5 and 9 are treated as type 0 for mu and Keplerian type, but keep their own digit.
    for (char type : {'1', '5', '9'}) {
        t = TLE::parse(with_columns(L1, 63, std::string(1, type)), L2);
        EXPECT_EQ(t->keplerian_type, KeplerianType::MeanKozaiGP);
        EXPECT_EQ(t->mu, 398600.8);
        EXPECT_EQ(t->ephemeris_type, type - '0');
    }
    t = TLE::parse(with_columns(L1, 63, "2"), L2);
    EXPECT_EQ(t->keplerian_type, KeplerianType::MeanBrouwerGP);
    // Type 4 reads agom from columns 45-52 as a decimal or in exponent form.
    for (const char* agom : {"12.5    ", " 12500+2"}) {
        t = TLE::parse(with_columns(with_columns(L1, 63, "4"), 45, agom), L2);
        ASSERT_TRUE(t) << t.error().text;
        EXPECT_EQ(t->keplerian_type, KeplerianType::MeanBrouwerXP);
        EXPECT_EQ(t->mu, 398600.4415);
        EXPECT_DOUBLE_EQ(*t->force_terms.agom, 12.5);
        EXPECT_EQ(t->force_terms.mean_motion_dot_dot, 0.0);
    }
    // Type 6: b term in columns 34-43, outgassing in 45-52, agom in 54-61.
    t = TLE::parse(with_columns(with_columns(L1, 63, "6"), 34, "   12345-3  0.00012  25000-1"), L2);
    ASSERT_TRUE(t) << t.error().text;
    EXPECT_EQ(t->keplerian_type, KeplerianType::Osculating);
    EXPECT_DOUBLE_EQ(t->force_terms.b_term, 1.2345e-4);
    EXPECT_DOUBLE_EQ(t->force_terms.mean_motion_dot_dot, 0.00012);
    EXPECT_DOUBLE_EQ(*t->force_terms.agom, 0.025);
    EXPECT_EQ(t->force_terms.mean_motion_dot, 0.0);
}

// An eight-byte field is a sign, five mantissa digits after an implied decimal point, an exponent
// sign and one exponent digit. For example, " 12345-3" is 0.12345e-3 = 1.2345e-4, and a blank
// exponent sign counts as plus, giving 123.45. Plain decimal forms are also accepted, blanks read
// as 0, and only 8- or 10-byte widths are allowed.
TEST(TLEReader, ExponentFields) {
    using tarvelo::elements::tle::parse_exponent_field;
    const std::pair<std::string, double> cases[] = {
        {" 12345-3", 1.2345e-4}, {"-12345-3", -1.2345e-4}, {" 00000-0", 0.0}, {" 00000+0", 0.0},
        {"        ", 0.0},       {" 12345 3", 123.45},     {" 1.5e-3 ", 1.5e-3}, {"  12345-3", 0.0},
    };
    for (const auto& [field, value] : cases) {
        const auto v = parse_exponent_field(field, {1, field.size()}, "b term");
        if (field.size() == 9) {
            EXPECT_FALSE(v);  // neither 8 nor 10 bytes wide
            continue;
        }
        ASSERT_TRUE(v) << field;
        EXPECT_DOUBLE_EQ(*v, value) << field;
    }
    EXPECT_DOUBLE_EQ(*parse_exponent_field("   12345-3", {1, 10}, "b term"), 1.2345e-4);
    // A malformed decimal gives a generic message with no quoted field.
    EXPECT_EQ(parse_exponent_field(" 1.5.3  ", {1, 8}, "b term").error().text, "Unable to parse TLE b term");
}

}  // namespace tle_reader_test
