#include "eop/table_source.hpp"

#include <fmt/format.h>

#include "time/modified_julian_date.hpp"

namespace tarvelo::eop {
namespace {

std::string calendar_date(std::int64_t mjd) {
    return time::ModifiedJulianDate::from_parts(mjd, 0, time::TimeSystem::UTC).to_iso().substr(0, 10);
}

}  // namespace

EopError TableSource::explain_coverage(EopError error, std::int64_t first_mjd, std::int64_t last_mjd) const {
    if (name.empty()) return error;
    // A loaded table is never replaced in a running process: the new copy serves the next one.
    error.text += fmt::format(
        " {} at {} covers MJD {} to {}, {} to {}. Fix: run tarvelo.data.load_data_files(force_update=True) in a new "
        "process to download a current copy.",
        name, path, first_mjd, last_mjd, calendar_date(first_mjd), calendar_date(last_mjd));
    return error;
}

}  // namespace tarvelo::eop
