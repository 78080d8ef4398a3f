#pragma once
// A managed data file as its owner declares it: where it is downloaded from,
// how old it may grow and the check a download must pass. The store fetches
// any declared file without knowing its format.
#include <chrono>
#include <expected>
#include <string>
#include <string_view>

namespace tarvelo::data {

// The dates a table covers, from its first row to its last, on the table's own
// day scale (`scale`, "MJD" or "JD").
struct TableSpan {
    double first = 0.0;
    double last = 0.0;
    std::string_view scale = "MJD";
};

// Accepts the text of a download and gives the span of its table, or returns
// the reason it is refused.
using ContentCheck = std::expected<TableSpan, std::string> (*)(std::string_view text);

struct ManagedDataFile {
    std::chrono::seconds max_age;
    std::string_view name;
    std::string_view url_env;  // per-file URL override variable
    bool refresh_on_stale;
    bool required;
    ContentCheck check_content;  // the owning table's reader, applied before a download is installed
};

inline constexpr std::chrono::seconds one_day{86400};

// The base URL of the data service when TARVELO_DATA_URL_BASE is not set. The
// host is a placeholder until the service has its public address; point
// TARVELO_DATA_URL_BASE (or the per-file variables) at a mirror.
inline constexpr std::string_view default_data_url_base = "https://data.tarvelo.invalid/v1";

// The download URL: the per-file variable when set and not empty, else the base
// (TARVELO_DATA_URL_BASE when set and not empty, else the default) joined with
// the file name by one '/'.
[[nodiscard]] std::string download_url(const ManagedDataFile& entry);

}  // namespace tarvelo::data
