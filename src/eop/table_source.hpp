#pragma once
// The file a process-wide table was read from. A lookup the table cannot answer names it, with
// the days it covers and the fix, as the error of a missing file does.
#include <cstdint>
#include <string>

#include "time/eop_error.hpp"

namespace tarvelo::eop {

struct TableSource {
    std::string name;  // the managed file name; empty for a table parsed from text
    std::string path;

    // `error` followed by "{name} at {path} covers MJD {first} to {last}, {date} to {date}.
    // Fix: ..."; unchanged when the table has no file.
    [[nodiscard]] EopError explain_coverage(EopError error, std::int64_t first_mjd, std::int64_t last_mjd) const;
};

}  // namespace tarvelo::eop
