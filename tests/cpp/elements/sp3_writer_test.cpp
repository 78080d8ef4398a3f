/*
 * Checks to_sp3_string, which writes Cartesian states as SP3-c text with a 22-line header, three
 * lines per epoch and a closing EOF line. TEME states are converted to ITRF using the fixture
 * Earth-orientation table, ITRF states are written unchanged, and any other frame fails. An
 * independent column reader compares the written coordinates with a direct TEME-to-ITRF
 * conversion. Further tests cover epoch rounding near minute, day and week ends, the 60-column
 * limit, and the checks on the satellite id and the state list.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "elements/sp3_writer.hpp"
#include "frames/teme.hpp"

namespace tarvelo::elements {
namespace {

using time::ModifiedJulianDate;
using time::TimeSystem;

// 2016-12-31 (MJD 57753), inside the fixture finals table.
constexpr std::int64_t DAY = 57753;

// Samples a circular motion of radius 7000 at 7.5 km/s: the angle is the arc length 7.5·t over the
// radius. The velocity is perpendicular to the position, with a constant out-of-plane offset.
// Epochs are UTC seconds into DAY.
CartesianState knot(std::int64_t seconds, frames::ReferenceFrame frame = frames::ReferenceFrame::TEME) {
    const double angle = static_cast<double>(seconds) * 7.5 / 7000.0;
    return {ModifiedJulianDate::from_parts(DAY, seconds * 1'000'000'000, TimeSystem::UTC),
            {7000.0 * std::cos(angle), 7000.0 * std::sin(angle), 100.0},
            CartesianVector{-7.5 * std::sin(angle), 7.5 * std::cos(angle), 0.1},
            std::nullopt,
            frame};
}

// A minimal independent reader of the records: (P or V, x, y, z) by their columns.
struct Record {
    char kind;
    std::string id;
    double x, y, z;
    std::string clock;
};

// Locates fields from the end of each P or V line: the last 56 characters are three 14-wide
// coordinates and a 14-wide clock. For a 60-character line, at = 4 and the id is bytes 1 to 3.
std::vector<Record> records(const std::string& text) {
    std::vector<Record> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || (line[0] != 'P' && line[0] != 'V')) continue;
        const std::size_t at = line.size() - 56;  // the identifier may take more than three bytes
        out.push_back({line[0], line.substr(1, at - 1), std::stod(line.substr(at, 14)),
                       std::stod(line.substr(at + 14, 14)), std::stod(line.substr(at + 28, 14)),
                       line.substr(at + 42, 14)});
    }
    return out;
}

TEST(Sp3Writer, DocumentLayoutAndRecords) {
    const std::vector<CartesianState> knots = {knot(0), knot(60), knot(120)};
    const std::string text = to_sp3_string(knots, "L01").value();
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // 22 header lines, plus an epoch, P and V line for each of the 3 states, plus EOF, gives 32
    // lines.
    ASSERT_EQ(lines.size(), 22u + 3 * 3 + 1);
    // 2016-12-31T00:00:00 UTC is 17 s later in GPS time.
    EXPECT_EQ(lines[0], "#cV2016 12 31  0  0 17.00000000       3 ORBIT IGS20 FIT  TAR");
    // GPS week 1929 at 6 × 86400 + 17 = 518417 seconds of week, with a 60 s interval. MJD 57753
    // has fraction 17 / 86400 ≈ 0.0001967592593.
    EXPECT_EQ(lines[1], "## 1929 518417.00000000    60.00000000 57753 0.0001967592593");
    EXPECT_EQ(lines[2], "+    1   L01  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0");
    for (std::size_t i = 2; i < 18; ++i) EXPECT_EQ(lines[i].size(), 60u) << i;
    EXPECT_EQ(lines[22], "*  2016 12 31  0  0 17.00000000");
    EXPECT_EQ(lines.back(), "EOF");
    EXPECT_TRUE(text.ends_with("\nEOF\n"));
    const auto read = records(text);
    ASSERT_EQ(read.size(), 6u);
    for (std::size_t i = 0; i < knots.size(); ++i) {
        const auto& k = knots[i];
        const auto utc = k.epoch;
        // UTC MJD as a day count plus fraction, fed to teme::to_itrf independently of the writer.
        const double mjd = static_cast<double>(utc.days) + static_cast<double>(utc.nanoseconds) / 86'400'000'000'000.0;
        const auto itrf = frames::teme::to_itrf({k.position.x, k.position.y, k.position.z},
                                                Eigen::Vector3d{k.velocity->x, k.velocity->y, k.velocity->z}, mjd)
                              .value();
        const Record& p = read[2 * i];
        const Record& v = read[2 * i + 1];
        EXPECT_EQ(p.kind, 'P');
        EXPECT_EQ(p.id, "L01");
        EXPECT_EQ(p.clock, " 999999.999999");
        EXPECT_NEAR(p.x, itrf.position.x(), 5e-7);
        EXPECT_NEAR(p.z, itrf.position.z(), 5e-7);
        // The velocity record holds the ITRF velocity times 1e4.
        EXPECT_NEAR(v.y, itrf.velocity->y() * 1e4, 5e-7);
    }
}

// UTC 42.999999996 s plus 17 s is 59.999999996 s GPS, 4 ns short of a minute, so the header and
// the epoch line must both show 0 1 0.00000000. The second case ends 4 ns before midnight and
// rolls into the next day.
TEST(Sp3Writer, EpochsJustBeforeAWholeMinuteRoundAsAWholeEpoch) {
    // GPS is UTC + 17 s on this day: 4 ns before a whole GPS minute, and 4 ns before the GPS day ends.
    const struct {
        std::int64_t utc_nanoseconds;
        std::string fields;
    } cases[] = {
        {42'999'999'996, "2016 12 31  0  1  0.00000000"},
        {86'382'999'999'996, "2017  1  1  0  0  0.00000000"},
    };
    for (const auto& c : cases) {
        CartesianState k = knot(0);
        k.epoch = ModifiedJulianDate::from_parts(DAY, c.utc_nanoseconds, TimeSystem::UTC);
        const std::string text = to_sp3_string(std::vector{k}, "L01").value();
        EXPECT_TRUE(text.starts_with("#cV" + c.fields + " ")) << text;
        EXPECT_NE(text.find("\n*  " + c.fields + "\n"), std::string::npos) << text;
    }
}

// An epoch 4 ns before the end of a day shows as the next day's start, and at the end of Saturday
// it also rolls the week to 1930, second 0. At 6 ns or 9 ns before the end, the seconds truncate
// to 59.99999999 and the day fraction to 0.9999999999999. With a single state the interval is 0.
TEST(Sp3Writer, HeaderAtADayOrWeekEndRoundsAsTheFirstLine) {
    // GPS epochs a few nanoseconds before the end of Friday 2016-12-30 (MJD 57752) and of
    // Saturday 2016-12-31, the last day of GPS week 1929 (MJD 44244 + 7 x 1929 + 6). Within
    // 5 ns of the end the epoch shows as the next day's start, else 10 ns before the end.
    const struct {
        std::int64_t day;
        std::int64_t gps_nanoseconds;
        std::string_view calendar;
        std::string_view line2;
    } cases[] = {
        {DAY - 1, 86'399'999'999'996, "2016 12 31  0  0  0.00000000",
         "## 1929 518400.00000000     0.00000000 57753 0.0000000000000"},
        {DAY, 86'399'999'999'996, "2017  1  1  0  0  0.00000000",
         "## 1930      0.00000000     0.00000000 57754 0.0000000000000"},
        {DAY, 86'399'999'999'994, "2016 12 31 23 59 59.99999999",
         "## 1929 604799.99999999     0.00000000 57753 0.9999999999999"},
        {DAY - 1, 86'399'999'999'991, "2016 12 30 23 59 59.99999999",
         "## 1929 518399.99999999     0.00000000 57752 0.9999999999999"},
    };
    for (const auto& c : cases) {
        CartesianState k = knot(0);
        k.epoch = ModifiedJulianDate::from_parts(c.day, c.gps_nanoseconds, TimeSystem::GPS);
        const std::string text = to_sp3_string(std::vector{k}, "L01").value();
        std::istringstream in(text);
        std::string line1, line2;
        std::getline(in, line1);
        std::getline(in, line2);
        EXPECT_TRUE(line1.starts_with("#cV" + std::string(c.calendar) + " ")) << line1;
        EXPECT_EQ(line2, c.line2);
    }
}

TEST(Sp3Writer, EveryLineOfADayFitsSixtyColumns) {
    // SP3-c lines are at most 60 columns; a reader refuses a longer one.
    std::vector<CartesianState> knots;
    // 1440 states at 60 s cover one UTC day, so the count is 22 + 3 × 1440 + 1.
    for (std::int64_t second = 0; second < 86'400; second += 60) knots.push_back(knot(second));
    const std::string text = to_sp3_string(knots, "L01").value();
    std::istringstream in(text);
    std::size_t count = 0;
    for (std::string line; std::getline(in, line); ++count) EXPECT_LE(line.size(), 60u) << line;
    EXPECT_EQ(count, 22u + 3 * knots.size() + 1);
}

TEST(Sp3Writer, EdgeCasesAndErrors) {
    // With no velocity, the V record is written as zeros. A single state gives an interval of 0
    // and a count of 1. The multi-byte id is accepted, and records() copes with it by measuring
    // from the line end.
    auto still = knot(0);
    still.velocity.reset();
    const auto result = to_sp3_string(std::vector{still}, "G\xC3\xA9X");
    ASSERT_TRUE(result) << result.error().message();
    const std::string one = *result;  // non-ASCII id accepted
    EXPECT_NE(one.find("    0.00000000 57753"), std::string::npos);
    EXPECT_NE(one.find("       1 ORBIT"), std::string::npos);
    EXPECT_EQ(records(one)[1].x, 0.0);
    // An ITRF state is copied as is, so x stays exactly 7000.
    const auto itrf = knot(0, frames::ReferenceFrame::ITRF);
    EXPECT_EQ(records(to_sp3_string(std::vector{itrf}, "L01").value())[0].x, 7000.0);
    EXPECT_EQ(to_sp3_string(std::vector{knot(0)}, "AB").error().message(),
              "SP3 satellite id must be exactly 3 characters, got \"AB\"");
    // Id validation comes before the empty-ephemeris check: an empty list with a 4-character id
    // reports the id error.
    EXPECT_EQ(to_sp3_string({}, "ABCD").error().kind, SP3Error::Kind::InvalidSatelliteId);
    // The identifier goes into every record line: control characters would forge lines.
    EXPECT_EQ(to_sp3_string(std::vector{knot(0)}, "\n*\n").error().message(),
              "SP3 satellite id must not contain control characters, got \"\\n*\\n\"");
    EXPECT_EQ(to_sp3_string({}, "ABC").error().message(), "Cannot write SP3: ephemeris contains no states");
    // One state in a frame other than TEME or ITRF fails the whole export, even after a valid
    // state.
    EXPECT_EQ(to_sp3_string(std::vector{knot(0), knot(60, frames::ReferenceFrame::J2000)}, "ABC").error().message(),
              "SP3 TEME->ITRF frame conversion failed: SP3 export requires TEME (or ITRF) ephemeris states; got J2000");
    // An epoch far outside the fixture Earth-orientation table fails with the Frame kind.
    auto late = knot(0);
    late.epoch.days = 61000;
    EXPECT_EQ(to_sp3_string(std::vector{late}, "ABC").error().kind, SP3Error::Kind::Frame);
}

}  // namespace
}  // namespace tarvelo::elements
