#pragma once
// The JB2008 solar and geomagnetic index files: SOLFSMY.TXT (daily solar
// indices) and DTCFILE.TXT (hourly temperature change from geomagnetic storms).
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <string_view>
#include <vector>

#include "eop/table_source.hpp"
#include "time/eop_error.hpp"

namespace tarvelo::eop {

// One day of SOLFSMY.TXT [SFU, reported at 12 UT]: each index and its 81-day centred average.
struct SolarFluxValues {
    double f10, f10_centred81;
    double s10, s10_centred81;
    double m10, m10_centred81;
    double y10, y10_centred81;
};

// Rows of whole days in ascending order; a day may be missing.
template <typename Values>
struct DailyRows {
    struct Row {
        std::int64_t mjd;
        Values values;
    };
    std::vector<Row> rows;  // never empty once parsed
    TableSource source;     // named by the out-of-bounds errors
};

struct SolarFluxTable : DailyRows<SolarFluxValues> {
    // The row of the calendar day that holds the UTC MJD (the indices are daily values).
    [[nodiscard]] std::expected<SolarFluxValues, EopError> at_mjd(double utc_mjd) const;
};

// Each day of DTCFILE.TXT holds the 24 hourly temperature changes [K], 00 UT first.
struct DtcTable : DailyRows<std::array<double, 24>> {
    // The value of the hour that holds the UTC MJD.
    [[nodiscard]] std::expected<double, EopError> at_mjd(double utc_mjd) const;
};

[[nodiscard]] std::expected<SolarFluxTable, EopError> parse_solar_flux(std::string_view text);
[[nodiscard]] std::expected<DtcTable, EopError> parse_dtc(std::string_view text);

// The process-wide tables, each with its own loader.
struct SolarFlux {
    static constexpr std::string_view file_name = "SOLFSMY.TXT";
    [[nodiscard]] static std::expected<std::shared_ptr<const SolarFluxTable>, EopError> get_or_load();
    [[nodiscard]] static std::expected<SolarFluxValues, EopError> at_mjd(double utc_mjd);
};
struct Dtc {
    static constexpr std::string_view file_name = "DTCFILE.TXT";
    [[nodiscard]] static std::expected<std::shared_ptr<const DtcTable>, EopError> get_or_load();
    [[nodiscard]] static std::expected<double, EopError> at_mjd(double utc_mjd);
};

}  // namespace tarvelo::eop
