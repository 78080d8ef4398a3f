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
    std::string_view url_env;      // per-file URL override variable
    std::string_view default_url;  // the file's public source
    bool refresh_on_stale;
    bool required;
    ContentCheck check_content;  // the owning table's reader, applied before a download is installed
};

inline constexpr std::chrono::seconds one_day{86400};

// The download URL: the per-file variable when set and not empty, else
// TARVELO_DATA_URL_BASE (a mirror of all the files) when set and not empty,
// joined with the file name by one '/', else the file's public source.
[[nodiscard]] std::string download_url(const ManagedDataFile& entry);

}  // namespace tarvelo::data
