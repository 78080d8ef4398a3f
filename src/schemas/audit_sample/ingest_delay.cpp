#include "schemas/audit_sample/ingest_delay.hpp"

#include "common/log.hpp"
#include "schemas/audit_sample/log_target.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::schemas {

std::optional<double> ingest_delay_seconds(const std::optional<std::string>& creation_epoch, std::string_view epoch) {
    using time::ModifiedJulianDate;
    if (!creation_epoch) return std::nullopt;
    const auto created = ModifiedJulianDate::from_iso(*creation_epoch);
    if (!created) {
        TARVELO_WARN(audit_log_target, "ingest_delay: failed to parse creation_epoch '{}': {}", *creation_epoch,
                     created.error().message());
        return std::nullopt;
    }
    // An unparsable epoch fails the record's conversion into an observation, which reports it.
    const auto measured = ModifiedJulianDate::from_iso(epoch);
    if (!measured) return std::nullopt;
    // Epochs in two time systems need the time tables; without them this record gets no delay
    // and the audit goes on.
    const auto span = created->sub(*measured);
    if (!span) {
        TARVELO_WARN(audit_log_target,
                     "ingest_delay: cannot bring epoch '{}' into the time system of creation_epoch '{}': {}", epoch, *creation_epoch, span.error().message());
        return std::nullopt;
    }
    return span->in_seconds();
}

}  // namespace tarvelo::schemas
