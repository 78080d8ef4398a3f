/*
 * Tests that turning a parsed TLE back into text gives a valid pair of 69-column lines. Each test
 * parses a set, optionally changes fields, writes it with line1() and line2(), and then compares
 * columns or parses the output again. The first test runs the 33 verification sets through a read,
 * write and read cycle. The other tests check the tle format helpers: satellite numbers, exponent
 * and decimal fields, checksums and designators. They also check that values that do not fit their
 * columns, or epochs outside the two-digit years, come back as errors with exact text instead of
 * lines.
 */
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "elements/tle.hpp"
#include "common/float_text.hpp"
#include "elements/tle/format.hpp"

namespace {

using namespace tarvelo::elements;
namespace tf = tarvelo::elements::tle;

struct Block {
    std::string line1, line2;
};

// Pairs each "2 " line with the most recent "1 " line and ignores every other line, such as titles
// and comments; a file that cannot be opened yields an empty vector, so the size check in the test
// fails.
std::vector<Block> verification_sets() {
    std::ifstream in(TARVELO_TEST_DATA "/elements/SGP4-VER.TLE");
    std::vector<Block> blocks;
    std::string line, first;
    while (std::getline(in, line)) {
        if (line.starts_with("1 ")) first = line;
        else if (line.starts_with("2 ")) blocks.push_back({first, line});
    }
    return blocks;
}

// Fields of two reads of one element set, the random id aside.
void expect_same_fields(const TLE& a, const TLE& b) {
    // Exact equality, so a written and reparsed value must come back bit for bit, not just to
    // within the printed digits.
    EXPECT_EQ(a.satellite_number, b.satellite_number);
    EXPECT_EQ(a.classification, b.classification);
    EXPECT_EQ(a.epoch, b.epoch);
    EXPECT_EQ(a.force_terms, b.force_terms);
    EXPECT_EQ(a.ephemeris_type, b.ephemeris_type);
    EXPECT_EQ(a.element_set_number, b.element_set_number);
    EXPECT_EQ(a.inclination, b.inclination);
    EXPECT_EQ(a.raan, b.raan);
    EXPECT_EQ(a.eccentricity, b.eccentricity);
    EXPECT_EQ(a.argument_of_perigee, b.argument_of_perigee);
    EXPECT_EQ(a.mean_anomaly, b.mean_anomaly);
    EXPECT_EQ(a.semi_major_axis, b.semi_major_axis);
    EXPECT_EQ(a.revolution_number, b.revolution_number);
    EXPECT_EQ(a.mu, b.mu);
    EXPECT_EQ(a.keplerian_type, b.keplerian_type);
}

TEST(TLEWriter, VerificationSetsReadWriteReadIsTheIdentity) {
    const auto blocks = verification_sets();
    // An unopened or changed data file shows up here instead of letting the loop pass over zero
    // sets.
    ASSERT_EQ(blocks.size(), 33u);
    for (const auto& block : blocks) {
        const auto first = TLE::parse(block.line1, block.line2);
        ASSERT_TRUE(first) << block.line1 << "\n" << first.error().text;
        const auto l1 = first->line1();
        const auto l2 = first->line2();
        ASSERT_TRUE(l1 && l2) << block.line1;
        // 69 counts the 68 data columns plus the checksum digit.
        EXPECT_EQ(l1->size(), 69u);
        EXPECT_EQ(l2->size(), 69u);
        // The written lines carry the published columns 8-68, except that a blank designator
        // is written as 99999A and the exponent fields (compared by value below) may write a
        // zero exponent as -0 or +0. The catalogue number is written blank-padded and some
        // published checksums were hand-edited, so columns 3-7 and 69 are compared by reading.
        const std::string& original1 = block.line1;
        // substr(9, 8) is the designator in columns 10-17; only when it is non-blank are columns
        // 8-44 compared as text, because a blank one is written as 99999A.
        if (original1.substr(9, 8) != "        ") EXPECT_EQ(l1->substr(7, 37), original1.substr(7, 37));
        // substr(63, 5) is columns 64-68: the ephemeris type, a blank and the element set number.
        EXPECT_EQ(l1->substr(63, 5), original1.substr(63, 5));  // a blank type is written 0
        EXPECT_EQ(l2->substr(7, 61), block.line2.substr(7, 61));
        const auto second = TLE::parse(*l1, *l2);
        ASSERT_TRUE(second);
        expect_same_fields(*first, *second);
        EXPECT_EQ(*second->line1(), *l1);
    }
}

TEST(TLEWriter, SatelliteNumbers) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {339999, "Z9999"}, {100000, "A0000"}, {180000, "J0000"}, {230000, "P0000"},
        {99999, "99999"},  {42, "   42"},     {170000, "H0000"}, {220000, "N0000"},
    };
    // Numbers below 100000 stay plain digits, right-aligned in five columns, so 42 is written "
    // 42".
    for (const auto& [n, text] : cases) EXPECT_EQ(tf::format_satellite_number(n), text);
    TLE t = *TLE::parse("1 00005U 58002B   00179.78495062  .00000023  00000-0  28098-4 0  4753",
                        "2 00005  34.2682 348.7242 1859667 331.7664  19.3264 10.82419157413667");
    // 0 and 340000 lie just outside the accepted range; both lines carry the number, so both
    // refuse with the same text.
    for (std::uint32_t bad : {0u, 340000u}) {
        t.satellite_number = bad;
        EXPECT_EQ(t.line1().error().text, "NORAD ID must be > 0 and < 340000, got " + std::to_string(bad));
        EXPECT_EQ(t.line2().error().text, "NORAD ID must be > 0 and < 340000, got " + std::to_string(bad));
    }
}

TEST(TLEWriter, FieldFormats) {
    // The eight columns hold a sign, five mantissa digits with an implied leading point, an
    // exponent sign and one exponent digit; zero, minus zero and NaN all give the zero field with
    // a minus exponent.
    EXPECT_EQ(tf::format_exponent_field(0.0), " 00000-0");
    EXPECT_EQ(tf::format_exponent_field(-0.0), " 00000-0");
    EXPECT_EQ(tf::format_exponent_field(NAN), " 00000-0");
    EXPECT_EQ(tf::format_exponent_field(1.2345e-4), " 12345-3");
    EXPECT_EQ(tf::format_exponent_field(-1e-5), "-10000-4");
    // 3e-15 is 0.3e-14 and would need a two-digit exponent, so it is written as zero.
    EXPECT_EQ(tf::format_exponent_field(3e-15), " 00000-0");
    EXPECT_EQ(tf::format_exponent_field(0.5), " 50000+0");
    // 0.999999 rounds to a mantissa of 1.00000, which has six digits, so it is renormalised to
    // 0.1e1.
    EXPECT_EQ(tf::format_exponent_field(0.999999), " 10000+1");
    // Values below one drop the leading zero to fit ten columns; 1.5 keeps its digit before the
    // point.
    EXPECT_EQ(tf::format_decimal_field(0.0), " .00000000");
    EXPECT_EQ(tf::format_decimal_field(-0.00012345), "-.00012345");
    EXPECT_EQ(tf::format_decimal_field(1.5), "1.50000000");
    // The text is padded with spaces to 68 columns before the checksum is added; letters and
    // spaces count 0.
    EXPECT_EQ(tf::append_checksum("abc"), std::string("abc") + std::string(65, ' ') + "0");
    // Digits count their value and each '-' counts 1: 1 + 1 + 2 + 1 = 5, and the result is taken
    // mod 10.
    EXPECT_EQ(tf::append_checksum("1-2-"), "1-2-" + std::string(64, ' ') + "5");
    // A cut never splits a character: the two-byte character at bytes 67-68 goes whole.
    const std::string cut = tf::append_checksum(std::string(67, 'x') + "\xC3\xA9" + "tail");
    // 67 bytes plus the two-byte character would need 69 bytes, more than the 68 allowed, so the
    // character is dropped and a space takes its column.
    EXPECT_EQ(cut, std::string(67, 'x') + " 0");
}

// Each test that changes one field starts from this fresh, unchanged set.
TLE sample() {
    return *TLE::parse("1 00005U 58002B   00179.78495062  .00000023  00000-0  28098-4 0  4753",
                       "2 00005  34.2682 348.7242 1859667 331.7664  19.3264 10.82419157413667");
}

TEST(TLEWriter, ValuesAndDesignators) {
    TLE t = sample();
    // Eccentricity is written as seven digits with an implied leading point, in columns 27-33.
    t.eccentricity = 0.0001234;
    // Angles are held in radians and wrapped into 0-360 degrees: -0.1 degrees is written 359.9000.
    t.inclination = -0.1 * 0.017453292519943295;
    // 7 rad is 401.0705 degrees, and less one turn gives 41.0705.
    t.raan = 7.0;
    const std::string l2 = *t.line2();
    EXPECT_EQ(l2.substr(26, 7), "0001234");
    EXPECT_EQ(l2.substr(8, 8), "359.9000");
    EXPECT_EQ(l2.substr(17, 8), " 41.0705");
    t.eccentricity = 0.0;
    EXPECT_EQ(t.line2()->substr(26, 7), "0000000");

    // The designator field is eight bytes in columns 10-17, and a longer value is cut to fit.
    t.international_designator = "        ";
    EXPECT_EQ(t.line1()->substr(9, 8), "99999A  ");
    t.international_designator = "1234567890";
    EXPECT_EQ(t.line1()->substr(9, 8), "12345678");
    // "98067" plus one é is 7 bytes; a second é would need 9 bytes, so it is dropped and one space
    // pads the field; the ninth byte checked is the blank at column 18.
    t.international_designator = "98067\xC3\xA9\xC3\xA9";  // cut to whole characters, padded by bytes
    EXPECT_EQ(t.line1()->substr(9, 9), "98067\xC3\xA9  ");
    EXPECT_EQ(t.line1()->size(), 69u);

    t = sample();
    // 99999 is the value a blank field reads as, so writing it restores the blank.
    t.element_set_number = 99999;  // the reader's "blank" stays blank
    EXPECT_EQ(t.line1()->substr(64, 4), "    ");
    t.ephemeris_type = 6;
    // With ephemeris type 6 the line-1 fields change form: 1.2345e-4 becomes an exponent field at
    // columns 34-43, 0.00012 a plain decimal at 45-52, and 0.025 an exponent field at 54-61.
    t.force_terms = {0.0, 0.00012, 1.2345e-4, 0.025};
    const std::string l1 = *t.line1();
    EXPECT_EQ(l1.substr(33, 10), "   12345-3");
    EXPECT_EQ(l1.substr(44, 8), " 0.00012");
    EXPECT_EQ(l1.substr(53, 8), " 25000-1");
    // The fields printed as exponents are compared to within rounding; the decimal field must come
    // back exactly.
    const auto back = TLE::parse(l1, *t.line2());
    EXPECT_DOUBLE_EQ(back->force_terms.b_term, t.force_terms.b_term);
    EXPECT_EQ(back->force_terms.mean_motion_dot_dot, t.force_terms.mean_motion_dot_dot);
    EXPECT_DOUBLE_EQ(*back->force_terms.agom, *t.force_terms.agom);
}

TEST(TLEWriter, ValuesThatDoNotFitAreRefused) {
    const auto refuse = [](auto change, const std::string& text) {
        TLE t = sample();
        change(t);
        const auto l1 = t.line1();
        const auto l2 = t.line2();
        const std::string got = !l1 ? l1.error().text : !l2 ? l2.error().text : "";
        EXPECT_EQ(got, text);
    };
    refuse([](TLE& t) { t.element_set_number = 10000; },
           "Cannot write TLE element set number: 10000 does not fit in its 4 columns");
    refuse([](TLE& t) { t.revolution_number = 100000; },
           "Cannot write TLE revolution number: 100000 does not fit in its 5 columns");
    refuse([](TLE& t) { t.eccentricity = 1.0; }, "Cannot write TLE eccentricity: 1 does not fit in its 7 columns");
    refuse([](TLE& t) { t.ephemeris_type = 12; },
           "Cannot write TLE ephemeris type: 12 does not fit in its 1 columns");
    refuse([](TLE& t) { t.force_terms.mean_motion_dot = -1.5; },
           "Cannot write TLE mean motion dot: -1.5 does not fit in its 10 columns");
    TLE deep = sample();
    // Both expected and actual texts use text::plain on the same computed mean motion, so the
    // message does not depend on how many digits it has.
    deep.semi_major_axis = 1000.0;  // over 100 rev/day
    refuse([](TLE& t) { t.semi_major_axis = 1000.0; },
           "Cannot write TLE mean motion: " + tarvelo::text::plain(deep.mean_motion()) +
               " does not fit in its 11 columns");
    // A negative semi-major axis gives a NaN mean motion, which is refused as not finite instead
    // of as too wide.
    refuse([](TLE& t) { t.semi_major_axis = -1.0; }, "Cannot write TLE mean motion: NaN is not a finite number");
    refuse([](TLE& t) { t.inclination = NAN; }, "Cannot write TLE inclination: NaN is not a finite number");
}

TEST(TLEWriter, EpochsOutsideTheTwoDigitYearsAreRefused) {
    // MJD 35839 is 1957-01-01 and 72364 is 2057-01-01: the years a reader maps 57-99 and 00-56 to.
    const std::pair<std::int64_t, std::int64_t> kept[] = {{35839, 0}, {72363, 86'399'999'000'000}};
    // Both ends of the range are kept: the first instant of 1957 and the last microsecond of 2056,
    // 86,399.999 s into its final day.
    for (const auto& [days, nanoseconds] : kept) {
        TLE t = sample();
        t.epoch = tarvelo::time::ModifiedJulianDate{days, nanoseconds, tarvelo::time::TimeSystem::UTC};
        const auto back = TLE::parse(*t.line1(), *t.line2());
        ASSERT_TRUE(back);
        EXPECT_EQ(back->epoch.days, days);
    }
    // Refused: one day before, one day after, a later year and a date far in the past; the message
    // includes the epoch in ISO text.
    for (const std::int64_t days : {35838, 72364, 73825 /* 2061-01-01 */, -1'000'000}) {
        TLE t = sample();
        t.epoch = tarvelo::time::ModifiedJulianDate{days, 0, tarvelo::time::TimeSystem::UTC};
        EXPECT_EQ(t.line1().error().text, "Cannot write TLE epoch: " + t.epoch.to_iso() +
                                              " lies outside the years 1957-2056 that a two-digit year can hold");
    }
}

}  // namespace
