#pragma once
// The IERS finals Earth-orientation tables (IAU 1980 and IAU 2000A forms).
#include <cstdint>
#include <expected>
#include <memory>
#include <string_view>
#include <vector>

#include "eop/table_source.hpp"
#include "time/eop_error.hpp"

namespace tarvelo::eop {

// One day's (or one interpolated) Earth-orientation values. The two nutation
// columns are (delta psi, delta epsilon) in the IAU 1980 table and (dX, dY)
// in the IAU 2000A table. Error columns keep the units of the file. A column
// left blank in the file (the prediction rows) reads as NaN: missing, not zero.
struct FinalsValues {
    double ut1_utc = 0;           // UT1 - UTC [ns]
    double ut1_utc_error = 0;     // [s]
    double polar_x = 0;           // [rad]
    double polar_x_error = 0;     // [arcsec]
    double polar_y = 0;           // [rad]
    double polar_y_error = 0;     // [arcsec]
    double nutation_1 = 0;        // delta psi or dX [rad]
    double nutation_1_error = 0;  // [mas]
    double nutation_2 = 0;        // delta epsilon or dY [rad]
    double nutation_2_error = 0;  // [mas]
};

// Daily rows for consecutive MJDs from first_mjd; rows without UT1 - UTC are left out.
struct FinalsTable {
    std::int64_t first_mjd = 0;
    std::vector<FinalsValues> rows;  // never empty
    TableSource source;              // named by the out-of-bounds errors

    [[nodiscard]] std::int64_t last_mjd() const { return first_mjd + static_cast<std::int64_t>(rows.size()) - 1; }

    // The values at a fractional UTC MJD: the row itself on a whole day within
    // the table, otherwise 4-point Lagrange interpolation over the days floor - 1
    // to floor + 2 (UT1 - UTC with any leap-second step removed first). Error
    // columns are zero unless `with_errors`.
    [[nodiscard]] std::expected<FinalsValues, EopError> at_mjd(bool with_errors, double utc_mjd) const;

    // UT1 - UTC [ns] alone, by the same rule.
    [[nodiscard]] std::expected<double, EopError> ut1_minus_utc(double utc_mjd) const;
};

// Parses finals text (`table_name` names the table in messages). Rows must
// be daily and consecutive, their calendar date must agree with their MJD, and
// a malformed field is named with its line.
[[nodiscard]] std::expected<FinalsTable, EopError> parse_finals(std::string_view text, std::string_view table_name);

// A caller-owned lookup cache (one per propagation run): holds the table once fetched.
struct FinalsCache {
    const FinalsTable* table = nullptr;
};

// The process-wide IAU 1980 table from the managed file finals.1980.
struct Finals1980 {
    static constexpr std::string_view file_name = "finals.1980";
    [[nodiscard]] static std::expected<std::shared_ptr<const FinalsTable>, EopError> get_or_load();
    [[nodiscard]] static std::expected<const FinalsTable*, EopError> table();
    // at_mjd without error columns, through the caller's cache.
    [[nodiscard]] static std::expected<FinalsValues, EopError> at_mjd_cached(FinalsCache& cache, double utc_mjd);
};

// The process-wide IAU 2000A table from the managed file finals.2000.
struct Finals2000 {
    static constexpr std::string_view file_name = "finals.2000";
    [[nodiscard]] static std::expected<std::shared_ptr<const FinalsTable>, EopError> get_or_load();
    [[nodiscard]] static std::expected<const FinalsTable*, EopError> table();
};

}  // namespace tarvelo::eop
