// Ephemeris::from_horizons_file: the file is read line by line into the raw table, then
// each record is turned into a TEME knot at its UTC epoch.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "common/regular_file.hpp"
#include "elements/ephemeris.hpp"
#include "elements/horizons_table.hpp"
#include "eop/finals.hpp"
#include "frames/j2000.hpp"
#include "parallel/pool.hpp"

namespace tarvelo::elements {
namespace {

using Kind = EphemerisError::Kind;
using FrameVector = frames::Vector3;

constexpr std::size_t CHUNK_RECORDS = 1024;
constexpr std::size_t READ_BUFFER_BYTES = std::size_t{1} << 20;
constexpr double BYTES_PER_RECORD = 420.0;
// A century of hourly records is some 360 MB.
constexpr std::uintmax_t MAX_FILE_BYTES = std::uintmax_t{1} << 30;
constexpr double JD_MJD0 = 2'400'000.5;
constexpr double SECONDS_PER_DAY = 86'400.0;

EphemerisError io_error(const std::filesystem::path& path, std::string_view what) {
    return {Kind::Io, fmt::format("I/O error while reading ephemeris: {}: {}", path.string(), what)};
}
EphemerisError invalid_record() { return {Kind::InvalidRecord, "Ephemeris record is invalid"}; }

std::size_t capacity_for(const std::filesystem::path& path) {
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(path, ec);
    if (ec) return 4096;
    return std::max<std::size_t>(1024, static_cast<std::size_t>(static_cast<double>(bytes) / BYTES_PER_RECORD));
}

std::expected<HorizonsTable, EphemerisError> read_table(const std::filesystem::path& path) {
    const std::size_t capacity = capacity_for(path);
    std::vector<char> buffer(READ_BUFFER_BYTES);
    std::ifstream in;
    in.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (auto checked = files::check_regular_file(path.native(), MAX_FILE_BYTES); !checked)
        return std::unexpected(io_error(path, checked.error()));
    errno = 0;
    in.open(path, std::ios::binary);
    if (!in) return std::unexpected(io_error(path, std::strerror(errno != 0 ? errno : EIO)));
    HorizonsTableReader reader(capacity);
    std::string line;
    while (std::getline(in, line)) {
        if (line.ends_with('\r')) line.pop_back();
        const auto more = reader.take(line);
        if (!more) return std::unexpected(invalid_record());
        if (!*more) break;  // the rest of the file is never read
    }
    if (in.bad()) return std::unexpected(io_error(path, "read error"));
    auto table = std::move(reader).finish();
    if (!table) {
        return std::unexpected(table.error().kind == HorizonsParseError::Kind::MissingSection
                                   ? EphemerisError::missing_section()
                                   : invalid_record());
    }
    return std::move(*table);
}

// J2000 to TEME with the rate of the rotation added to the velocity: the rotated J2000
// position differenced over +-1 hour. Without the neighbouring rotations the velocity is
// the rotated one alone.
std::expected<std::pair<FrameVector, FrameVector>, std::string> j2000_to_teme(const time::ModifiedJulianDate& utc,
                                                                              const FrameVector& r,
                                                                              const FrameVector& v) {
    const auto now = frames::j2000::to_teme(utc, r, v);
    if (!now) return std::unexpected(now.error().message());
    const time::TimeSpan hour{0, 3'600'000'000'000};
    const auto ahead = frames::j2000::to_teme(utc.add_span(hour), r, std::nullopt);
    const auto behind = frames::j2000::to_teme(utc.sub_span(hour), r, std::nullopt);
    FrameVector velocity = *now->velocity;
    if (ahead && behind) velocity += (ahead->position - behind->position) / 7200.0;
    return std::pair{now->position, velocity};
}

// A record's knot; nothing when the finals 1980 table does not cover its epoch (the
// table ends there).
using RecordResult = std::expected<std::optional<CartesianState>, EphemerisError>;

RecordResult to_teme_state(std::size_t i, const HorizonsTable& table) {
    const auto tdb = time::ModifiedJulianDate::from_float(table.julian_dates[i] - JD_MJD0, time::TimeSystem::TDB);
    const auto utc = tdb.to_system(time::TimeSystem::UTC);
    if (!utc) return std::unexpected(EphemerisError{Kind::Time, "Ephemeris time error: " + utc.error().message()});
    const auto finals = eop::Finals1980::table();
    if (!finals || !(*finals)->at_mjd(false, utc->as_float())) return std::nullopt;
    const auto teme = j2000_to_teme(*utc, table.positions[i], table.velocities[i] / SECONDS_PER_DAY);
    if (!teme)
        return std::unexpected(EphemerisError{Kind::FrameTransform, "Ephemeris frame transform failed: " + teme.error()});
    return CartesianState{*utc, CartesianVector::from_eigen(teme->first), CartesianVector::from_eigen(teme->second),
                          std::nullopt, frames::ReferenceFrame::TEME};
}

// The first record outside the Earth-orientation table: the table is at fault, not the file, so the
// text starts with the table and ends with its own error (which names it). The kind stays
// MissingSection: no ephemeris can start.
EphemerisError first_record_uncovered(const HorizonsTable& table) {
    std::string reason = "no Earth-orientation table";
    const auto tdb = time::ModifiedJulianDate::from_float(table.julian_dates[0] - JD_MJD0, time::TimeSystem::TDB);
    const auto utc = tdb.to_system(time::TimeSystem::UTC);
    const auto finals = eop::Finals1980::table();
    if (!finals) {
        reason = finals.error().message();
    } else if (utc) {
        if (const auto row = (*finals)->at_mjd(false, utc->as_float()); !row) reason = row.error().message();
    }
    return {Kind::MissingSection, "Earth-orientation table does not cover the first ephemeris record: " + reason};
}

// Converts records [first, last) into out[0 .. last - first) in parallel on a private pool
// of default size, run from a thread of its own; the process-wide pool when that fails.
void convert_chunk(const HorizonsTable& table, std::size_t first, std::size_t last, std::vector<RecordResult>& out) {
    parallel::parallel_for_isolated(last - first, [&](std::size_t k) { out[k] = to_teme_state(first + k, table); });
}

}  // namespace

std::expected<Ephemeris, EphemerisError> Ephemeris::from_horizons_file(std::string satellite_id,
                                                                       const std::filesystem::path& path) {
    auto read = read_table(path);
    if (!read) return std::unexpected(std::move(read.error()));
    const HorizonsTable& table = *read;
    const std::size_t n = table.size();

    auto first = to_teme_state(0, table);
    if (!first) return std::unexpected(std::move(first.error()));
    if (!*first) return std::unexpected(first_record_uncovered(table));
    Ephemeris e = with_first_state(std::move(satellite_id), std::nullopt, std::move(**first), n);

    std::vector<RecordResult> results;
    bool stopped = false;
    for (std::size_t start = 1; start < n && !stopped; start += CHUNK_RECORDS) {
        const std::size_t end = std::min(n, start + CHUNK_RECORDS);
        results.assign(end - start, std::optional<CartesianState>{});
        convert_chunk(table, start, end, results);
        for (auto& result : results) {
            if (!result) return std::unexpected(std::move(result.error()));
            if (!*result) {
                stopped = true;
                break;
            }
            e.push_teme_state(std::move(**result));
        }
    }

    e.uniform_grid = {e.states.front().epoch, (table.julian_dates[1] - table.julian_dates[0]) * SECONDS_PER_DAY, true};
    double lo = std::numeric_limits<double>::infinity(), hi = 0.0;
    for (const auto& knot : e.states) {
        const double r = knot.position.magnitude();
        lo = std::min(lo, r);
        hi = std::max(hi, r);
    }
    e.cached_radius_bounds = std::pair{lo, hi};
    e.continuous_timeline = ContinuousTimeline::from_utc_epochs(e.states.records());
    return e;
}

}  // namespace tarvelo::elements
