/*
 * Writes Cartesian ephemeris states as SP3-c text. to_sp3_string validates the satellite id and
 * the state list, then writes a header derived from the first epoch. For each state it then
 * converts the epoch to GPS time and the vectors to ITRF through one shared FinalsCache, appending
 * an epoch, a position and a velocity record. write_sp3_file hands the text to the file writer
 * only after the whole text has been built. Every epoch field comes from a ShownEpoch, so rounding
 * is applied once per epoch.
 */
#include "elements/sp3_writer.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "atomic_file/atomic_file.hpp"
#include "common/quoted_text.hpp"
#include "frames/teme.hpp"
#include "time/calendar.hpp"

namespace tarvelo::elements {

namespace {

constexpr std::int64_t NS_PER_DAY = 86'400'000'000'000;
constexpr std::int64_t NS_PER_HOUR = 3'600'000'000'000;
constexpr std::int64_t NS_PER_MINUTE = 60'000'000'000;
constexpr std::int64_t NS_PER_SECOND = 1'000'000'000;
// Day number from which GPS weeks are counted in gps_week_and_day.
constexpr std::int64_t GPS_EPOCH_MJD = 44244;
// Written into the clock column of every P and V record.
constexpr std::string_view CLOCK_SENTINEL = "999999.999999";

// Constant lines appended after the + and ++ lines; none of their content depends on the states.
constexpr std::string_view FIXED_HEADER =
    "%c L  cc GPS ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc\n"
    "%c cc cc ccc ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc\n"
    "%f  1.2500000  1.025000000  0.00000000000  0.000000000000000\n"
    "%f  0.0000000  0.000000000  0.00000000000  0.000000000000000\n"
    "%i    0    0    0    0      0      0      0      0         0\n"
    "%i    0    0    0    0      0      0      0      0         0\n"
    "/* tarvelo SP3-c export, dependency-free writer\n"
    "/* States TEME->ITRF (IGS20) per epoch; no resampling\n"
    "/* Positions in km, velocities in dm/s, epochs in GPS time\n"
    "/* Clock fields carry the bad-value sentinel 999999.999999\n";

SP3Error time_error(const eop::EopError& error) {
    return {SP3Error::Kind::Time, fmt::format("SP3 epoch conversion to GPS failed: {}", error.message())};
}
SP3Error frame_error(std::string_view text) {
    return {SP3Error::Kind::Frame, fmt::format("SP3 TEME->ITRF frame conversion failed: {}", text)};
}

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx). "G01" counts 3, and so does
// a two-byte letter followed by two ASCII letters, although that takes four bytes.
std::size_t character_count(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// An epoch as the document shows it: whole days and nanoseconds rounded to the 10 ns of
// the seconds fields. Every field of lines 1 and 2 and of the epoch records is taken from
// it: rounding only a field would write an epoch a few nanoseconds before a whole minute
// as second 60, or one before a week end as a negative second of the next week.
struct ShownEpoch {
    std::int64_t days;
    std::int64_t nanoseconds;
};

ShownEpoch shown_epoch(const time::ModifiedJulianDate& epoch) {
    // Rounds half up to a multiple of 10 ns. For example, 86,399,999,999,996 ns becomes
    // 86,400,000,000,000, which then carries into the next day as 0 ns.
    ShownEpoch shown{epoch.days, (epoch.nanoseconds + 5) / 10 * 10};
    if (shown.nanoseconds >= NS_PER_DAY) {
        if (shown.days == INT64_MAX) shown.nanoseconds = NS_PER_DAY - 10;  // a saturated epoch stays on its last day
        else {
            ++shown.days;
            shown.nanoseconds -= NS_PER_DAY;
        }
    }
    return shown;
}

// "YYYY MM DD hh mm ss.ssssssss" of a GPS epoch.
std::string calendar_fields(const ShownEpoch& epoch) {
    const std::int64_t n = epoch.nanoseconds;
    const auto date = time::calendar_date(epoch.days);
    // Whole seconds of the minute and the fraction are computed apart, so the integer part stays
    // exact. For example, n = 3,723,500,000,000 ns gives hour 1, minute 2, second 3.5.
    const double second = static_cast<double>((n % NS_PER_MINUTE) / NS_PER_SECOND) +
                          static_cast<double>(n % NS_PER_SECOND) * 1e-9;
    return fmt::format("{:4} {:2} {:2} {:2} {:2} {:11.8f}", date.year, date.month, date.day, n / NS_PER_HOUR,
                       (n % NS_PER_HOUR) / NS_PER_MINUTE, second);
}

// The GPS week of a day number and the day within it. Whole days stay integers: a float
// MJD would put the last nanoseconds of a week into the next one.
std::pair<std::int64_t, std::int64_t> gps_week_and_day(std::int64_t days) {
    // Widened to 128 bits so the subtraction cannot overflow for an extreme day count; the
    // division floors for days before the GPS epoch. One day before gives week -1, day 6; ten days
    // after gives week 1, day 3.
    const __int128 since = static_cast<__int128>(days) - GPS_EPOCH_MJD;
    const __int128 week = since >= 0 ? since / 7 : -((-since + 6) / 7);
    return {static_cast<std::int64_t>(week), static_cast<std::int64_t>(since - 7 * week)};
}

void write_header(std::string& out, const time::ModifiedJulianDate& first_epoch, std::size_t count, double interval,
                  std::string_view id) {
    const ShownEpoch first = shown_epoch(first_epoch);
    // First header line: the start epoch, the number of epochs and fixed descriptive fields.
    out += fmt::format("#cV{} {:7} ORBIT IGS20 FIT  TAR\n", calendar_fields(first), count);
    const auto [week, day_of_week] = gps_week_and_day(first.days);
    // Seconds into the GPS week, from the integer day of the week plus the shown nanoseconds of
    // the day.
    const double seconds_of_week =
        static_cast<double>(day_of_week * 86400) + static_cast<double>(first.nanoseconds) * 1e-9;
    // Second line: week, seconds of week, epoch interval, then the MJD day and its fraction.
    out += fmt::format("## {:4} {:15.8f} {:14.8f} {:5} {:15.13f}\n", week, seconds_of_week, interval, first.days,
                       static_cast<double>(first.nanoseconds) / NS_PER_DAY);
    std::string zeros;
    // Seventeen "  0" entries. The first + line drops one of them after the 3-character id, so
    // every + line comes out 60 characters wide.
    for (int i = 0; i < 17; ++i) zeros += "  0";
    out += fmt::format("+   {:2}   {}{}\n", 1, id, zeros.substr(3));
    for (int i = 0; i < 4; ++i) out += "+        " + zeros + "\n";
    for (int i = 0; i < 5; ++i) out += "++       " + zeros + "\n";
    out += FIXED_HEADER;
}

std::expected<frames::FrameVectors, SP3Error> itrf_vectors(const CartesianState& knot, eop::FinalsCache& cache) {
    const Eigen::Vector3d r{knot.position.x, knot.position.y, knot.position.z};
    std::optional<Eigen::Vector3d> v;
    if (knot.velocity) v = Eigen::Vector3d{knot.velocity->x, knot.velocity->y, knot.velocity->z};
    // ITRF states pass through unchanged; only TEME is converted, and any other frame is refused.
    if (knot.reference_frame == frames::ReferenceFrame::ITRF) return frames::FrameVectors{r, v};
    if (knot.reference_frame != frames::ReferenceFrame::TEME) {
        return std::unexpected(frame_error(fmt::format("SP3 export requires TEME (or ITRF) ephemeris states; got {}",
                                                       frames::to_string(knot.reference_frame))));
    }
    const auto utc = knot.epoch.to_system(time::TimeSystem::UTC);
    if (!utc) return std::unexpected(frame_error(utc.error().message()));
    // The UTC epoch as a fractional MJD, the form the TEME to ITRF conversion takes.
    const double mjd_utc = static_cast<double>(utc->days) + static_cast<double>(utc->nanoseconds) / NS_PER_DAY;
    auto converted = frames::teme::to_itrf_cached(r, v, cache, mjd_utc);
    if (!converted) return std::unexpected(frame_error(converted.error().message()));
    return std::move(*converted);
}

}  // namespace

std::expected<std::string, SP3Error> to_sp3_string(std::span<const CartesianState> knots,
                                                   std::string_view satellite_id) {
    // Counts characters, not bytes, so a multi-byte id of three code points passes here; the next
    // check then inspects each byte.
    if (character_count(satellite_id) != 3) {
        return std::unexpected(SP3Error{SP3Error::Kind::InvalidSatelliteId,
                                        fmt::format("SP3 satellite id must be exactly 3 characters, got {}",
                                                    text::quoted(satellite_id))});
    }
    // The identifier is copied into every record line; a line break there would forge records.
    if (std::ranges::any_of(satellite_id, [](unsigned char c) { return c < 0x20 || c == 0x7F; })) {
        return std::unexpected(SP3Error{SP3Error::Kind::InvalidSatelliteId,
                                        fmt::format("SP3 satellite id must not contain control characters, got {}",
                                                    text::quoted(satellite_id))});
    }
    if (knots.empty())
        return std::unexpected(SP3Error{SP3Error::Kind::NoStates, "Cannot write SP3: ephemeris contains no states"});
    const auto first = knots.front().epoch.to_system(time::TimeSystem::GPS);
    if (!first) return std::unexpected(time_error(first.error()));
    // The interval is the difference of the first two epochs only, and 0 for a single state; later
    // spacing is not checked.
    double interval = 0.0;
    if (knots.size() > 1) {
        const auto span = knots[1].epoch.sub(knots[0].epoch);
        if (!span) return std::unexpected(time_error(span.error()));
        interval = span->in_seconds();
    }
    std::string out;
    // Only a capacity estimate, a header size plus a per-state amount; the string still grows if
    // it is exceeded.
    out.reserve(1320 + 120 * knots.size());
    write_header(out, *first, knots.size(), interval, satellite_id);
    // One cache object for the whole export, passed to every TEME conversion.
    eop::FinalsCache cache;
    for (const CartesianState& knot : knots) {
        // Each record is written in GPS time, whatever time system the state carries.
        const auto gps = knot.epoch.to_system(time::TimeSystem::GPS);
        if (!gps) return std::unexpected(time_error(gps.error()));
        const auto vectors = itrf_vectors(knot, cache);
        if (!vectors) return std::unexpected(vectors.error());
        const Eigen::Vector3d& p = vectors->position;
        // km/s times 10000 gives dm/s, as the fixed header states; a state without velocity gets a
        // zero velocity record.
        const Eigen::Vector3d v = vectors->velocity.value_or(Eigen::Vector3d::Zero()) * 10000.0;
        out += fmt::format("*  {}\n", calendar_fields(shown_epoch(*gps)));
        // Coordinates with six decimals in 14 columns each, then the clock sentinel right-aligned
        // in 14 columns.
        out += fmt::format("P{}{:14.6f}{:14.6f}{:14.6f}{:>14}\n", satellite_id, p.x(), p.y(), p.z(), CLOCK_SENTINEL);
        out += fmt::format("V{}{:14.6f}{:14.6f}{:14.6f}{:>14}\n", satellite_id, v.x(), v.y(), v.z(), CLOCK_SENTINEL);
    }
    out += "EOF\n";
    return out;
}

std::expected<void, SP3Error> write_sp3_file(std::span<const CartesianState> knots, const std::filesystem::path& path,
                                             std::string_view satellite_id) {
    // The full text is built first, so any validation or conversion error returns before the file
    // writer is called.
    auto text = to_sp3_string(knots, satellite_id);
    if (!text) return std::unexpected(text.error());
    // A write failure is reported as Kind::Io, carrying the file writer's message.
    if (auto written = atomic_file::write_file_atomically(path, *text); !written) {
        return std::unexpected(
            SP3Error{SP3Error::Kind::Io, fmt::format("I/O error while writing SP3 file: {}", written.error().message())});
    }
    return {};
}

}  // namespace tarvelo::elements
