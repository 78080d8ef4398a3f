/*
 * Checks the reader for Horizons-style ephemeris text and the ephemeris built from it. The parser
 * finds the section between bare $$SOE and $$EOE marker lines. It returns each record's Julian
 * date, position, velocity and starting line, or an error giving kind, line and reason.
 * Ephemeris::from_horizons_file reads a file, maps parse failures onto its own error kinds, and
 * turns records into UTC-epoch TEME knots in km/s. It stops where the Earth-orientation table
 * stops covering them, and the knots and interpolated midpoints are compared with independently
 * computed rows.
 */
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "../support/data_dir.hpp"
#include "elements/ephemeris.hpp"
#include "elements/horizons_table.hpp"

namespace tarvelo::elements {
namespace {

using Kind = HorizonsParseError::Kind;

// Reads the whole file in binary mode, so line endings reach the parser as written.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// All written files share one directory made on first use; writing the same name again replaces
// the previous case's text.
std::filesystem::path write_file(const std::string& name, const std::string& text) {
    static const auto dir = test::fresh_directory("horizons");
    std::ofstream(dir / name, std::ios::binary) << text;
    return dir / name;
}

// One record: the epoch line, then position and velocity lines.
std::string record(const std::string& jd, const std::string& r = " 1.0 2.0 3.0",
                   const std::string& v = " 86400 -172800 0.5e1") {
    // The Julian date leads the epoch line before " = A.D."; the default velocity line is per day,
    // so 86400 and −172800 become 1 and −2 per second after conversion.
    return jd + " = A.D. 2016-Dec-30 00:00:00.0000 TDB\n" + r + "\n" + v + "\n";
}

TEST(HorizonsTable, ReadsTheRecordsBetweenTheMarkers) {
    // Covers what the reader must tolerate: CRLF endings and a marker padded with blanks. It must
    // ignore a "$$EOE" line that carries other text, and skip blank and whitespace-only lines
    // between records. It must accept signs and a trailing dot, and ignore tokens after the three
    // numbers.
    const std::string text = "Ephemeris header\r\n $$EOE text\r\n  $$SOE \r\n" + record("2457752.5") + "\n \t\n" +
                             record("2457753.0", " -4.0e3 +5 6. 99 extra", " 1 2 3") + "\t$$EOE\nnot a record\n";
    const auto table = parse_horizons_table(text);
    ASSERT_TRUE(table) << table.error().describe();
    ASSERT_EQ(table->size(), 2u);
    EXPECT_EQ(table->julian_dates, (std::vector<double>{2457752.5, 2457753.0}));
    EXPECT_EQ(table->positions[1], Eigen::Vector3d(-4000.0, 5.0, 6.0));
    EXPECT_EQ(table->velocities[0], Eigen::Vector3d(86400.0, -172800.0, 5.0));
    EXPECT_EQ(table->lines, (std::vector<std::size_t>{4, 9}));

    // The download-service fixtures, computed with pyerfa.
    const auto sun = parse_horizons_table(read_text(test::fixture("data_service/sun.441")));
    ASSERT_TRUE(sun);
    ASSERT_EQ(sun->size(), 4u);
    EXPECT_EQ(sun->julian_dates.back(), 2455752.0);
    EXPECT_EQ(sun->positions[0], Eigen::Vector3d(-4.030712751009E+07, 1.345590342650E+08, 5.833370592115E+07));
    EXPECT_EQ(sun->velocities[3], Eigen::Vector3d(-2.421433745053E+06, -6.743044176411E+05, -2.922485729849E+05));
}

TEST(HorizonsTable, FaultsNameTheirLine) {
    const std::string r1 = record("2457752.5"), r2 = record("2457753.0");
    struct Case {
        std::string text;
        Kind kind;
        std::size_t line;
        const char* reason;
    };
    const char* missing = "no $$SOE section with at least two records";
    const char* three = "a record line needs three numbers";
    const Case cases[] = {
        {r1 + r2, Kind::MissingSection, 0, missing},
        {"$$SOE\n$$EOE\n", Kind::MissingSection, 0, missing},
        {"$$SOE\n" + r1 + "$$EOE\n", Kind::MissingSection, 0, missing},
        {"$$EOE\n$$SOE\n" + r1 + r2, Kind::MissingSection, 0, missing},
        {"$$SOE here\n" + r1 + r2, Kind::MissingSection, 0, missing},
        {"$$SOE\n" + r1 + "x = A.D.\n 1 2 3\n 4 5 6\n", Kind::InvalidRecord, 5, "the record's epoch is not a number"},
        {"$$SOE\n" + r1 + "$$SOE\n", Kind::InvalidRecord, 5, "the record's epoch is not a number"},
        {"$$SOE\n" + r1 + "2457753.0\n\n 1 2 3\n 4 5 6\n", Kind::InvalidRecord, 6, three},
        {"$$SOE\n" + r1 + "2457753.0\n 1 2\n 4 5 6\n", Kind::InvalidRecord, 6, three},
        {"$$SOE\n" + r1 + "2457753.0\n 1 2 3\n 4 5.0.0 6\n", Kind::InvalidRecord, 7, three},
        {"$$SOE\n" + r1 + "2457753.0\n 1 nan 3\n 4 5 6\n", Kind::InvalidRecord, 6, three},
        {"$$SOE\n" + r1 + "2457753.0\n 1 1e999 3\n 4 5 6\n", Kind::InvalidRecord, 6, three},
        {"$$SOE\n" + r1 + "2457753.0\n 1 0x10 3\n 4 5 6\n", Kind::InvalidRecord, 6, three},
        {"$$SOE\n" + r1 + "2457753.0\n 1 2 3\n", Kind::InvalidRecord, 7, "the file ends inside a record"},
        {"$$SOE\n" + r1 + "2457753.0\n 1 2 3\n$$EOE\n", Kind::InvalidRecord, 7, three},
    };
    for (const Case& c : cases) {
        const auto table = parse_horizons_table(c.text);
        ASSERT_FALSE(table) << c.text;
        EXPECT_EQ(table.error().kind, c.kind) << c.text;
        EXPECT_EQ(table.error().line, c.line) << c.text;
        EXPECT_EQ(table.error().reason, c.reason) << c.text;
    }
    // describe() prefixes the reason with "line N: ".
    EXPECT_EQ((HorizonsParseError{Kind::InvalidRecord, 6, three}.describe()), "line 6: a record line needs three numbers");
    // Descending epochs are the download validator's concern, not the reader's.
    EXPECT_TRUE(parse_horizons_table("$$SOE\n" + r2 + r1));
}

// One expected row: body, record (a knot index or "mid"), UTC epoch, and the reference position
// and velocity.
struct Expected {
    std::string body, record;
    time::ModifiedJulianDate utc;
    Eigen::Vector3d r, v;
};

// The pyerfa values of make_fixture.py beside the fixture files.
std::vector<Expected> expected_rows() {
    std::ifstream in(test::fixture("elements/horizons/expected.txt"));
    std::vector<Expected> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with('#')) continue;
        std::istringstream fields(line);
        Expected e;
        std::string iso;
        fields >> e.body >> e.record >> iso >> e.r.x() >> e.r.y() >> e.r.z() >> e.v.x() >> e.v.y() >> e.v.z();
        e.utc = *time::ModifiedJulianDate::from_iso(iso);
        rows.push_back(e);
    }
    return rows;
}

// Seconds from a to b; sub's result is dereferenced without a check.
double seconds(const time::ModifiedJulianDate& a, const time::ModifiedJulianDate& b) {
    return b.sub(a)->in_seconds();
}

TEST(HorizonsFile, TemeKnotsAtUtcEpochsAgreeWithErfa) {
    const auto rows = expected_rows();
    ASSERT_EQ(rows.size(), 16u);
    for (const char* body : {"sun", "moon"}) {
        const auto e = Ephemeris::from_horizons_file(body, test::fixture(std::string("elements/horizons/") + body + ".441"));
        ASSERT_TRUE(e) << e.error().message();
        EXPECT_EQ(e->satellite_id, body);
        EXPECT_EQ(e->norad_id, 99999);
        ASSERT_EQ(e->states.size(), 7u);
        EXPECT_TRUE(e->uniform_grid.is_uniform);
        // 43200 s is half a day between knots.
        EXPECT_EQ(e->uniform_grid.step_seconds, 43200.0);
        EXPECT_EQ(e->uniform_grid.start_epoch, e->states[0].epoch);
        ASSERT_TRUE(e->continuous_timeline);
        EXPECT_EQ(e->continuous_timeline->leap_steps.size(), 1u);  // the 2016-12-31 leap second
        double lo = INFINITY, hi = 0.0;
        for (const auto& row : rows) {
            if (row.body != body) continue;
            if (row.record == "mid") {
                // Halfway between two knots, by interpolation.
                const auto r = e->get_position_at_epoch(row.utc);
                ASSERT_TRUE(r);
                EXPECT_LT((r->to_eigen() - row.r).norm(), body == std::string("sun") ? 0.01 : 0.5);
                continue;
            }
            // A knot row's record field is its index into states.
            const auto& knot = e->states[std::stoul(row.record)];
            EXPECT_EQ(knot.epoch.time_system, time::TimeSystem::UTC);
            // Epochs are compared as a time difference within 1e-5 s rather than for exact
            // equality.
            EXPECT_NEAR(seconds(knot.epoch, row.utc), 0.0, 1e-5) << body << " " << row.record;
            EXPECT_EQ(knot.reference_frame, frames::ReferenceFrame::TEME);
            EXPECT_FALSE(knot.acceleration);
            EXPECT_LT((knot.position.to_eigen() - row.r).norm(), 1e-12 * row.r.norm()) << body << " " << row.record;
            ASSERT_TRUE(knot.velocity);
            EXPECT_LT((knot.velocity->to_eigen() - row.v).norm(), 1e-10) << body << " " << row.record;
            // lo and hi collect the smallest and largest knot radii, which the cached bounds must
            // reproduce.
            lo = std::min(lo, row.r.norm());
            hi = std::max(hi, row.r.norm());
        }
        ASSERT_TRUE(e->cached_radius_bounds);
        EXPECT_NEAR(e->cached_radius_bounds->first, lo, 1e-8 * lo);
        EXPECT_NEAR(e->cached_radius_bounds->second, hi, 1e-8 * hi);
    }
}

TEST(HorizonsFile, FailuresCarryTheirTexts) {
    const std::string r1 = record("2457752.5"), r2 = record("2457753.0");
    // A missing path and a directory both fail as Io; only the fixed prefix and the path are
    // compared, not the system detail that follows.
    const auto missing = Ephemeris::from_horizons_file("sun", "/nonexistent/sun.441");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, EphemerisError::Kind::Io);
    EXPECT_TRUE(missing.error().message().starts_with("I/O error while reading ephemeris: /nonexistent/sun.441: "))
        << missing.error().message();
    EXPECT_EQ(Ephemeris::from_horizons_file("sun", test::fresh_directory("horizons-dir")).error().kind, EphemerisError::Kind::Io);

    struct Case {
        std::string text;
        EphemerisError::Kind kind;
        const char* message;
    };
    const char* no_section = "Ephemeris file missing $$SOE/$$EOE section";
    // Parse failures come back under the ephemeris error's own kinds and fixed messages, without
    // the parser's line numbers.
    const Case cases[] = {
        {"$$SOE\n" + r1 + "$$EOE\n", EphemerisError::Kind::MissingSection, no_section},
        {"no section\n", EphemerisError::Kind::MissingSection, no_section},
        {"$$SOE\n" + r1 + "2457753.0\n 1 2 3\n", EphemerisError::Kind::InvalidRecord, "Ephemeris record is invalid"},
        {"$$SOE\n" + r1 + "2457753.0\n 1 2 x\n 1 2 3\n", EphemerisError::Kind::InvalidRecord,
         "Ephemeris record is invalid"},
    };
    for (const Case& c : cases) {
        const auto e = Ephemeris::from_horizons_file("moon", write_file("case.441", c.text));
        ASSERT_FALSE(e) << c.text;
        EXPECT_EQ(e.error().kind, c.kind) << c.text;
        EXPECT_EQ(e.error().message(), c.message);
    }
    // Before the finals 1980 coverage (MJD 57700 ..): no first knot, and the table, not the file, is named.
    const auto early = Ephemeris::from_horizons_file("moon", write_file("case.441", "$$SOE\n" + record("2457600.5") +
                                                                                    record("2457601.0")));
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error().kind, EphemerisError::Kind::MissingSection);
    EXPECT_TRUE(early.error().message().starts_with(
        "Earth-orientation table does not cover the first ephemeris record: Stale or limited finals data cannot "
        "support 57599.9"))
        << early.error().message();
}

TEST(HorizonsFile, EndsWhereTheEarthOrientationTableEnds) {
    // The table covers interpolation up to a little before MJD 57800; the steps vary.
    std::string text = "$$SOE\n";
    // Of these MJDs only 57790 through 57797 become knots; 57802 and 57810 lie past the table's
    // coverage and are dropped rather than refused.
    for (const double mjd : {57790.0, 57791.0, 57793.5, 57797.0, 57802.0, 57810.0})
        text += record(fmt::format("{}", mjd + 2400000.5));
    const auto e = Ephemeris::from_horizons_file("moon", write_file("tail.441", text));
    ASSERT_TRUE(e) << e.error().message();
    ASSERT_EQ(e->states.size(), 4u);
    EXPECT_TRUE(e->uniform_grid.is_uniform);
    EXPECT_EQ(e->uniform_grid.step_seconds, 86400.0);
    // km/day become km/s; the rotation keeps the length.
    EXPECT_NEAR(e->states[3].velocity->to_eigen().norm(), std::sqrt(1.0 + 4.0 + 25.0 / 86400 / 86400), 1e-9);
    // With uneven steps the time line carries the lookups.
    ASSERT_TRUE(e->continuous_timeline);
    // MJD 57792.25 falls inside the 2.5-day gap between the knots at 57791 and 57793.5.
    const auto mid = time::ModifiedJulianDate::from_float(57792.25, time::TimeSystem::UTC);
    EXPECT_TRUE(e->get_position_at_epoch(mid));

    // Over a thousand records, converted chunk by chunk, the last of them uncovered: the
    // knots stop at the last record before UTC MJD 57799, in file order.
    std::string many = "$$SOE\n";
    // JD 2457787.5 is MJD 57787.0, and records advance by 0.01 day = 864 s; two-decimal formatting
    // writes each date cleanly despite the floating-point sum.
    for (int k = 0; k < 1300; ++k) many += record(fmt::format("{:.2f}", 2457787.5 + 0.01 * k));
    const auto long_table = Ephemeris::from_horizons_file("moon", write_file("many.441", many));
    ASSERT_TRUE(long_table) << long_table.error().message();
    // Records k = 0 to 1200 are kept, ending at MJD 57799.00 as written in the file; the other 99
    // lie past the coverage.
    ASSERT_EQ(long_table->states.size(), 1201u);
    for (std::size_t i = 1; i < long_table->states.size(); ++i)
        ASSERT_LT(long_table->states[i - 1].epoch, long_table->states[i].epoch);
    // The 864 s step is matched only to 1e-4, since epochs rebuilt from decimal Julian dates carry
    // rounding.
    EXPECT_NEAR(*long_table->uniform_grid.step_seconds, 864.0, 1e-4);
}

}  // namespace
}  // namespace tarvelo::elements
