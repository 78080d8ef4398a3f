/*
 * Tests for the KVN layer under the CDM: unit conversion, the line tokenizer, the keyword map and
 * its typed lookups, parsers for enumerated values and frame names, and the writer's number
 * formats. Text flows from tokenize_kvn into KvnKeywordMap::build, whose lookups are what value
 * parsers such as parse_yes_no read. The writer tests go the other way, formatting numbers and
 * lines, with any faults surfacing only at finish. Error messages are compared in full because
 * callers show them as they are.
 */
#include <gtest/gtest.h>

#include "schemas/ccsds/kvn_keyword_map.hpp"
#include "schemas/ccsds/kvn_token.hpp"
#include "schemas/ccsds/kvn_writer.hpp"
#include "schemas/ccsds/ndm_units.hpp"
#include "schemas/ccsds/ndm_values.hpp"

#include <cmath>
#include <cstdint>

namespace tarvelo::schemas::ccsds {
namespace {

// A stated unit against the standard one: read as written, converted exactly, or refused.
TEST(NdmUnits, ConvertsOtherUnitsOfTheQuantityAndRefusesTheRest) {
    // A nullopt stated unit means the line gave no unit at all.
    struct Case {
        std::optional<std::string_view> stated;
        std::string_view standard;
        double given;
        double read;  // NaN: refused
    };
    // Worked examples: 0.715 km is 715 m, 36 h is 1.5 d, and "day" and "d" are the same unit.
    // Units of another quantity are refused, such as a speed where a length is expected.
    const Case cases[] = {
        {std::nullopt, "m", 715.0, 715.0},     {"M", "m", 715.0, 715.0},
        {"km", "m", 0.715, 715.0},             {"m", "km", 2570097.065, 2570.097065},
        {"m/s", "km/s", 7500.0, 7.5},          {"km**2/s", "m**2/s", 1e-6, 1.0},
        {"km ** 2", "m**2", 2.0, 2e6},         {"day", "d", 1.5, 1.5},
        {"h", "d", 36.0, 1.5},                 {"furlong", "m", 1.0, NAN},
        {"km/s", "m", 1.0, NAN},               {"m**2/kg", "m**2", 1.0, NAN},
    };
    for (const Case& c : cases) {
        const auto conversion = conversion_to_standard("K", c.stated, c.standard, 4);
        if (std::isnan(c.read)) {
            ASSERT_FALSE(conversion) << c.standard;
            EXPECT_EQ(conversion.error().message(),
                      "unit mismatch for K: expected " + std::string(c.standard) + ", found " + std::string(*c.stated) +
                          " on line 4");
        } else {
            ASSERT_TRUE(conversion) << c.standard;
            // Exact equality: each chosen value converts with no rounding left over.
            EXPECT_EQ(conversion->apply(c.given), c.read) << c.stated.value_or("(none)");
        }
    }
}

// Tokenizes one line and expects exactly one token from it.
KvnToken only_token(std::string_view text) {
    auto tokens = tokenize_kvn(text);
    EXPECT_TRUE(tokens) << tokens.error().message();
    EXPECT_EQ(tokens->size(), 1u);
    return tokens->front();
}

TEST(KvnTokens, LineKinds) {
    // The keyword is upper-cased, while the value keeps its case.
    const auto tca = only_token("tca = 2024-01-01T00:00:00");
    EXPECT_EQ(tca.kind(), KvnToken::Kind::KeyValue);
    EXPECT_EQ(tca.keyword(), "TCA");
    EXPECT_EQ(tca.value(), "2024-01-01T00:00:00");
    // Blanks around '=' are optional, and the split is at the first '=', so the value may itself
    // contain '='.
    EXPECT_EQ(only_token("KEY=VALUE").value(), "VALUE");
    EXPECT_EQ(only_token("KEY = A = B").value(), "A = B");
    const auto comment = only_token("COMMENT A = B");
    EXPECT_EQ(comment.kind(), KvnToken::Kind::Comment);
    EXPECT_EQ(comment.text(), "A = B");
    // Any line starting with COMMENT is a comment, so "COMMENTS" gives the text "S".
    EXPECT_EQ(only_token("COMMENTS").text(), "S");
    EXPECT_EQ(only_token("COMMENT").text(), "");
    // Blanks that align a comment's text are no part of it.
    EXPECT_EQ(only_token("COMMENT            aligned text").text(), "aligned text");
    EXPECT_EQ(only_token("COMMENT\tTabbed").text(), "Tabbed");
    // is_line matches a bare line after leading blanks and trailing carriage returns are trimmed.
    EXPECT_TRUE(only_token("  META_START \r\r").is_line("META_START"));
    EXPECT_EQ(only_token("\xC2\xA0META_STOP\xE2\x80\x83").text(), "META_STOP");  // Unicode blanks trimmed
}

TEST(KvnTokens, Units) {
    // A trailing bracket group becomes the unit, keeping its case, and is removed from the value.
    const auto km = only_token("X = 1.5 [KM]");
    EXPECT_EQ(km.value(), "1.5");
    EXPECT_EQ(km.units(), "KM");
    // Only the last bracket group counts as the unit; earlier ones stay in the value.
    const auto two = only_token("X = 1.5 [a] [b]");
    EXPECT_EQ(two.value(), "1.5 [a]");
    EXPECT_EQ(two.units(), "b");
    // An unclosed bracket is no unit, so it stays in the value and the number parse fails.
    const auto open = only_token("X = 1.5 [km");
    EXPECT_FALSE(open.units());
    EXPECT_EQ(parse_kvn_f64("X", open.value()).error().message(),
              "invalid value 1.5 [km for X: expected a floating-point number");
    const auto closed_only = only_token("X = 1.5]");
    EXPECT_FALSE(closed_only.units());
    EXPECT_EQ(closed_only.value(), "1.5]");
    // A unit with no number gives an empty value.
    const auto bare = only_token("X = [km]");
    EXPECT_EQ(bare.value(), "");
    EXPECT_EQ(bare.units(), "km");
}

TEST(KvnTokens, LinesAreCountedAndEmptyKeywordsFail) {
    const auto tokens = tokenize_kvn("A = 1\n   \n\nB = 2\n").value();
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[1].line(), 4u);
    EXPECT_EQ(tokenize_kvn("= 5").error().message(), "KVN syntax error on line 1: empty keyword before '=' (line: = 5)");
    EXPECT_EQ(tokenize_kvn("A = 1\r\nB = 2\r\n= 5").error().message(),
              "KVN syntax error on line 3: empty keyword before '=' (line: = 5)");
}

TEST(KvnKeywordMap, DuplicatesAndLookups) {
    // The duplicate is reported at its second occurrence, with the unit cut from the quoted line.
    const auto tokens = tokenize_kvn("OBJECT_NAME = A\nCOMMENT x\nMETA\nOBJECT_NAME = B [u]").value();
    const auto duplicate = KvnKeywordMap::build(tokens);
    ASSERT_FALSE(duplicate);
    EXPECT_EQ(duplicate.error().message(),
              "KVN syntax error on line 4: duplicated keyword OBJECT_NAME (line: OBJECT_NAME = B)");
    // keywords() includes user-defined entries. user_defined() returns only the USER_DEFINED_
    // ones, in file order.
    const auto other = tokenize_kvn("USER_DEFINED_A = 1\nB = 2\nUSER_DEFINED_C = x").value();
    const auto map = KvnKeywordMap::build(other).value();
    EXPECT_EQ(map.keywords().size(), 3u);
    EXPECT_EQ(map.text("B"), "2");
    EXPECT_FALSE(map.text("Z"));
    EXPECT_EQ(map.required_text("Z", "cdm header").error().message(), "missing required field Z in cdm header block");
    const auto user = map.user_defined();
    ASSERT_EQ(user.size(), 2u);
    EXPECT_EQ(user[1], (std::pair<std::string, std::string>{"USER_DEFINED_C", "x"}));
}

TEST(KvnKeywordMap, Numbers) {
    // Edge cases in one map: signs, 2^32 against the 32-bit maximum, non-finite spellings,
    // overflow and underflow, bare dots, units, and signs with no digits.
    const auto tokens =
        tokenize_kvn("A = -0\nB = +12\nC = 4294967296\nD = 4294967295\nE = NaN\nF = inf\nG = 1e400\nH = .5\n"
                     "I = 5.\nJ = 1.5 [KM]\nK = 2 [m]\nL = +\nM = 1e-400\nN = +-1")
            .value();
    const auto map = KvnKeywordMap::build(tokens).value();
    // An unsigned field refuses even negative zero.
    EXPECT_EQ(map.optional_u32("A").error().message(), "invalid value -0 for A: expected a non-negative integer");
    EXPECT_EQ(map.optional_u32("B").value(), 12u);
    // 4294967296 is one past the 32-bit range, so it is refused, while 4294967295 fits.
    EXPECT_FALSE(map.optional_u32("C"));
    EXPECT_EQ(map.optional_u32("D").value(), 4294967295u);
    EXPECT_FALSE(map.optional_u32("L"));
    // An absent keyword is no error, just an empty optional.
    EXPECT_FALSE(map.optional_u32("Q").value());
    // NaN, inf and an exponent that overflows are all refused as non-finite.
    for (const char* keyword : {"E", "F", "G"})
        EXPECT_EQ(map.optional_f64(keyword).error().third, "value must be finite") << keyword;
    EXPECT_EQ(map.optional_f64("E").error().message(), "invalid value NaN for E: value must be finite");
    // A number may start or end with its decimal point.
    EXPECT_EQ(map.required_f64("H", "b").value(), 0.5);
    EXPECT_EQ(map.required_f64("I", "b").value(), 5.0);
    // Units compare without regard to case, so KM matches km.
    EXPECT_EQ(map.required_f64("J", "b", "km").value(), 1.5);
    EXPECT_EQ(map.required_f64("K", "b", "deg").error().message(), "unit mismatch for K: expected deg, found m on line 11");
    EXPECT_EQ(map.required_f64("K", "b").value(), 2.0);  // no units expected: any pass
    // Other tools write the day as "d": the same unit.
    for (const auto& [found, expected] : {std::pair{"rev/d", "rev/day"}, std::pair{"REV/D**2", "rev/day**2"},
                                          std::pair{"rev/day", "rev/d"}})
        EXPECT_TRUE(check_kvn_units("MEAN_MOTION", found, expected)) << found;
    // Only "d" and "day" are treated alike; a different unit of the same length is still refused.
    EXPECT_FALSE(check_kvn_units("MEAN_MOTION", "rev/deg", "rev/day"));
    EXPECT_FALSE(check_kvn_units("MEAN_MOTION", "rad/d", "rev/day"));
    EXPECT_EQ(map.required_f64("Z", "omm covariance").error().message(),
              "missing required field Z in omm covariance block");
    EXPECT_EQ(map.optional_f64("L").error().third, "expected a floating-point number");
    EXPECT_EQ(map.optional_f64("N").error().third, "expected a floating-point number");
    EXPECT_TRUE(map.optional_f64("M"));  // underflow is a tiny finite value
}

TEST(KvnValues, Enumerations) {
    // Enumeration text is trimmed and matched without regard to case.
    EXPECT_EQ(parse_cdm_maneuverable(" n/a ").value(), CDMManeuverable::NotApplicable);
    EXPECT_EQ(parse_cdm_maneuverable("MAYBE").error().message(),
              "invalid value MAYBE for MANEUVERABLE: expected YES, NO, or N/A");
    EXPECT_EQ(parse_cdm_covariance_method("default").value(), CDMCovarianceMethod::Default);
    EXPECT_EQ(parse_cdm_covariance_method("X").error().message(),
              "invalid value X for COVARIANCE_METHOD: expected CALCULATED or DEFAULT");
    // "SGP/SGP4" is accepted as SGP4.
    EXPECT_EQ(parse_mean_element_theory("sgp/sgp4").value(), MeanElementTheory::SGP4);
    EXPECT_EQ(parse_mean_element_theory("SGP4-XP").value(), MeanElementTheory::SGP4XP);
    EXPECT_EQ(parse_mean_element_theory("DSST").error().message(),
              "unsupported mean-element theory DSST (expected SGP4 or SGP4-XP)");
    EXPECT_EQ(parse_ndm_time_system("tdb").value(), time::TimeSystem::TDB);
    EXPECT_EQ(parse_ndm_time_system("MET").error().message(), "unsupported time system MET");
    // parse_yes_no gives an empty optional for an absent keyword and an error for anything besides
    // YES or NO.
    const auto map = KvnKeywordMap::build(tokenize_kvn("A = yes\nB = No\nC = 1").value()).value();
    EXPECT_EQ(parse_yes_no(map, "A").value(), true);
    EXPECT_EQ(parse_yes_no(map, "B").value(), false);
    EXPECT_FALSE(parse_yes_no(map, "D").value());
    EXPECT_EQ(parse_yes_no(map, "C").error().message(), "invalid value 1 for C: expected YES or NO");
}

TEST(KvnValues, Frames) {
    using frames::ReferenceFrame;
    // Aliases: ICRF and GCRF read as GCRS, EME2000 as J2000, and ITRF spellings as ITRF.
    const std::pair<const char*, ReferenceFrame> frames[] = {
        {"TEME", ReferenceFrame::TEME},  {"icrf", ReferenceFrame::GCRS},      {"GCRF", ReferenceFrame::GCRS},
        {"J2000", ReferenceFrame::J2000}, {"EME2000", ReferenceFrame::J2000}, {"itrf93", ReferenceFrame::ITRF},
        {"ITRF", ReferenceFrame::ITRF},   {"ITRF-93", ReferenceFrame::ITRF}};
    for (const auto& [text, frame] : frames) EXPECT_EQ(parse_ndm_reference_frame(text).value(), frame) << text;
    EXPECT_EQ(parse_ndm_reference_frame("PEF").error().message(), "unsupported reference frame PEF");
    // A prefix such as ITR is no match, and an empty name is refused.
    EXPECT_FALSE(parse_ndm_reference_frame("ITR"));
    EXPECT_FALSE(parse_ndm_reference_frame(""));
    using elements::CovarianceType;
    // RSW is read as the relative (RTN) covariance frame.
    EXPECT_EQ(parse_ndm_covariance_frame("rsw").value(), CovarianceType::Relative);
    EXPECT_EQ(parse_ndm_covariance_frame("EME2000").value(), CovarianceType::InertialJ2000);
    EXPECT_EQ(parse_ndm_covariance_frame("ICRF").value(), CovarianceType::InertialGcrs);
    // Every ITRF realisation, as a message names it (OEMExample3.xml: ITRF1997), is a frame read.
    for (const char* name : {"ITRF", "ITRF1997", "ITRF-93", "ITRF2020"}) {
        EXPECT_EQ(parse_ndm_covariance_frame(name).value(), ITRF_COVARIANCE) << name;
        EXPECT_EQ(parse_ndm_reference_frame(name).value(), ReferenceFrame::ITRF) << name;
    }
    EXPECT_EQ(parse_ndm_reference_frame("ICRF3").value(), ReferenceFrame::GCRS);
    // A realisation name is kept for writing only when it differs from ITRF2000, which the writer
    // emits anyway.
    EXPECT_EQ(kept_reference_frame_name(" ITRF1997 ", ReferenceFrame::ITRF), "ITRF1997");
    EXPECT_EQ(kept_reference_frame_name("ITRF2000", ReferenceFrame::ITRF), "");
    // The kept name is used only while the frame is still ITRF; after a change, the frame's own
    // label is written.
    EXPECT_EQ(ndm_reference_frame_text(ReferenceFrame::ITRF, "ITRF1997").value(), "ITRF1997");
    EXPECT_EQ(ndm_reference_frame_text(ReferenceFrame::J2000, "ITRF1997").value(), "EME2000");  // no longer names it
    EXPECT_EQ(ndm_reference_frame_label(ReferenceFrame::ITRF).value(), "ITRF2000");
    EXPECT_EQ(ndm_reference_frame_label(ReferenceFrame::RIC).error().message(), "unsupported reference frame RIC");
    EXPECT_EQ(ndm_covariance_frame_label(CovarianceType::Relative).value(), "RTN");
    EXPECT_EQ(ndm_covariance_frame_label(ITRF_COVARIANCE).value(), "ITRF2000");
    // A covariance type with no CDM label is refused under that frame's name.
    EXPECT_EQ(ndm_covariance_frame_label(static_cast<CovarianceType>(2)).error().message(),
              "unsupported reference frame PEF");
    EXPECT_EQ(ndm_covariance_frame_label(CovarianceType::Equinoctial).error().message(),
              "unsupported reference frame EQUINOCTIAL");
}

TEST(KvnValues, RegistryFramesWithoutAModel) {
    // Registry frames the system does not model read as no frame (covariances as the
    // unmodelled type) and go out under their names; names outside the registries fail.
    using elements::CovarianceType;
    // Registry frames with no model read as no frame, and their names are kept so they can be
    // written back unchanged.
    for (const char* name : {"TOD", "mod", "GTOD", "TDR", "GRC", "MCI", "B1950", "TEMEOFDATE", "TEMEOFEPOCH"}) {
        EXPECT_EQ(read_ndm_reference_frame(name).value(), std::nullopt) << name;
        EXPECT_EQ(read_ndm_covariance_frame(name).value(), UNMODELLED_COVARIANCE) << name;
        EXPECT_EQ(kept_reference_frame_name(name, std::nullopt), name);
        EXPECT_EQ(ndm_reference_frame_text(std::nullopt, name).value(), name);
    }
    // Local orbital frames are not reference frames, but they are accepted as covariance frames
    // and kept by name.
    for (const char* name : {"TNW", "LVLH", "UVW", "QSW", "NTW", "RSW_ROTATING", "vnc_inertial", "EQW_INERTIAL"}) {
        EXPECT_FALSE(read_ndm_reference_frame(name)) << name;
        EXPECT_EQ(read_ndm_covariance_frame(name).value(), UNMODELLED_COVARIANCE) << name;
        EXPECT_EQ(kept_covariance_frame_name(name, UNMODELLED_COVARIANCE), name);
        EXPECT_EQ(ndm_covariance_frame_text(UNMODELLED_COVARIANCE, name).value(), name);
    }
    EXPECT_EQ(read_ndm_reference_frame("EME2000").value(), frames::ReferenceFrame::J2000);
    EXPECT_EQ(read_ndm_covariance_frame("RTN").value(), CovarianceType::Relative);
    // Names outside both registries, the empty name included, are refused by every reader and by
    // writing.
    for (const std::string name : {"PEF", "FOO", ""}) {
        const std::string refused = "unsupported reference frame " + name;
        EXPECT_EQ(read_ndm_reference_frame(name).error().message(), refused);
        EXPECT_EQ(read_ndm_covariance_frame(name).error().message(), refused);
        EXPECT_EQ(ndm_reference_frame_text(std::nullopt, name).error().message(), refused);
    }
    EXPECT_EQ(ndm_covariance_frame_text(UNMODELLED_COVARIANCE, "PEF").error().message(),
              "unsupported reference frame PEF");
}

TEST(KvnWriter, NumberFormatsAndLines) {
    // Scientific form has six fraction digits and an exponent with no sign padding or zero fill.
    // NaN and infinities are spelled out.
    const std::pair<double, const char*> scientific[] = {
        {7000, "7.000000E3"},      {6678.137, "6.678137E3"}, {-0.00123, "-1.230000E-3"}, {1, "1.000000E0"},
        {0, "0.000000E0"},         {-0.0, "-0.000000E0"},    {1e-300, "1.000000E-300"}, {0.000015, "1.500000E-5"},
        {-6678.1375, "-6.678137E3"}, {std::nan(""), "NaN"},  {-HUGE_VAL, "-inf"},        {0.0001, "1.000000E-4"}};
    for (const auto& [value, text] : scientific) EXPECT_EQ(format_kvn_scientific(value), text) << value;
    // Fixed form rounds a tie at zero digits to the even neighbour, so 2.5 gives 2.
    EXPECT_EQ(format_kvn_fixed(15.5, 8), "15.50000000");
    EXPECT_EQ(format_kvn_fixed(2.5, 0), "2");
    KvnWriter writer;
    // Lines are written as "KEY = value"; an empty comment is a bare COMMENT line, and a leading
    // blank in a comment is kept.
    writer.write_text("CCSDS_CDM_VERS", "1.0");
    writer.write_comment("");
    writer.write_comment(" indented");
    writer.write_f64_units("X", "km", -6678.1375);
    writer.write_f64_precision_units("Y", 3, "deg", 1.0);
    EXPECT_EQ(std::move(writer).finish().value(),
              "CCSDS_CDM_VERS = 1.0\nCOMMENT\nCOMMENT  indented\nX = -6.678137E3 [km]\nY = 1.000 [deg]\n");
}

TEST(KvnWriter, ShortestRoundTripNumbers) {
    // format_ndm_real writes the shortest text that reads back to the same double, using a
    // two-digit exponent when it needs one.
    const std::pair<double, const char*> texts[] = {{6678.137, "6678.137"}, {2906.2752178573, "2906.2752178573"},
                                                    {715, "715"},           {1.5e-5, "1.5E-05"},
                                                    {-0.0, "-0"},           {std::nan(""), "NaN"}};
    for (const auto& [value, text] : texts) EXPECT_EQ(format_ndm_real(value), text) << value;
    // A value read in metres and held in km (or m^2 and km^2) goes out as the number read.
    std::uint64_t seed = 0x9E3779B97F4A7C15u;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        // The top 53 bits give a fraction in [0, 1), scaled by a power of two from 2^-20 to 2^29.
        // Bit 0x400 then picks the sign.
        const double magnitude = std::ldexp(static_cast<double>(seed >> 11) * 0x1p-53, static_cast<int>(seed % 50) - 20);
        const double file = (seed & 0x400) ? -magnitude : magnitude;  // 1e-6 to 5e8, either sign
        // 1e3 covers metres held as km, and 1e6 covers m**2 held as km**2.
        for (const double scale : {1e3, 1e6}) {
            const double held = file / scale;
            // The written text must parse, after dividing by the scale, back to exactly the held
            // value.
            const double reread = parse_kvn_f64("X", format_ndm_scaled(held, scale)).value() / scale;
            ASSERT_EQ(reread, held) << file << " " << scale;
        }
    }
}

TEST(KvnWriter, RefusesControlCharacters) {
    // A line break in a value would end its line and let the rest read as a keyword of its own.
    for (const char* text : {"JSPOC\nCOLLISION_PROBABILITY = 0.5", "A\rB", "tab\there", "nul\x7F"}) {
        KvnWriter writer;
        writer.write_text("ORIGINATOR", text);
        // write_text itself does not fail; the refusal comes from finish, naming the keyword.
        const auto written = std::move(writer).finish();
        ASSERT_FALSE(written) << text;
        EXPECT_EQ(written.error().kind, NdmError::Kind::InvalidValue);
        EXPECT_EQ(written.error().first, "ORIGINATOR");
        KvnWriter comments;
        // Comments go through the same check as values.
        comments.write_comment(text);
        EXPECT_FALSE(std::move(comments).finish()) << text;
    }
}

}  // namespace
}  // namespace tarvelo::schemas::ccsds
