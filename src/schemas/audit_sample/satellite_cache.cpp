/*
 * Prepares satellites for the audit's residuals. observation_epoch_span finds the earliest and
 * latest epoch over any number of observation lists. build_audit_satellite_cache keeps the first
 * element set per satellite identifier and builds each satellite on the worker pool. When the span
 * is longer than an instant and no longer than max_cached_span_days, it also caches each
 * satellite's TEME ephemeris over the span. A satellite that fails to build or cache is left out
 * with a debug record, and one summary record counts the outcome.
 */
#include "schemas/audit_sample/satellite_cache.hpp"

#include <unordered_set>
#include <utility>

#include "common/log.hpp"
#include "parallel/pool.hpp"
#include "schemas/audit_sample/log_target.hpp"

namespace tarvelo::schemas {

using bodies::Satellite;
using time::ModifiedJulianDate;

std::optional<ObservationEpochSpan> observation_epoch_span(
    std::initializer_list<std::span<const bodies::Observation>> lists) {
    std::optional<ObservationEpochSpan> span;
    for (const auto& list : lists)
        for (const auto& observation : list) {
            const ModifiedJulianDate& epoch = observation.epoch();
            // The first epoch sets both ends; a later epoch can move at most one end, because an
            // epoch before start cannot also lie after end.
            if (!span) span = ObservationEpochSpan{epoch, epoch};
            else if (epoch < span->start) span->start = epoch;
            else if (span->end < epoch) span->end = epoch;
        }
    return span;
}

namespace {

// The span's length from the stored fields; the difference of two day counts within the epoch
// bound is exact in 64 bits, and the product is formed in floating point so it cannot overflow.
double stored_span_days(const ObservationEpochSpan& span) {
    // Example: a start at day 10 plus three quarters of a day and an end at day 12 plus a quarter
    // of a day give 2 − 0.5 = 1.5 days.
    return static_cast<double>(span.end.days - span.start.days) +
           static_cast<double>(span.end.nanoseconds - span.start.nanoseconds) /
               static_cast<double>(time::NANOSECONDS_PER_DAY);
}

}  // namespace

AuditSatelliteCache build_audit_satellite_cache(std::vector<bodies::NorvaElset> element_sets,
                                                const std::optional<ObservationEpochSpan>& span) {
    std::vector<bodies::NorvaElset> kept;
    {
        std::unordered_set<std::string> seen;
        // The first element set of an identifier wins and later duplicates are dropped, so the
        // input order matters.
        for (auto& set : element_sets)
            if (seen.insert(set.satellite_id).second) kept.push_back(std::move(set));
    }

    std::optional<ObservationEpochSpan> window;
    // A span that is absent or a single instant (start equal to end) leaves the window empty, so
    // no ephemeris is cached.
    if (span && span->start < span->end) {
        if (const double days = stored_span_days(*span); days <= max_cached_span_days) window = span;
        else
            TARVELO_WARN(audit_sample_log_target,
                         "audit: observation span of {:.1f} days exceeds the {} day cache limit; satellites are "
                         "propagated at each observation epoch",
                         days, max_cached_span_days);
    }

    using Entry = std::optional<std::pair<std::string, Satellite>>;
    auto entries = parallel::parallel_map<Entry>(kept.size(), [&](std::size_t i) -> Entry {
        // The identifier is copied before the element set is moved into the conversion, so it can
        // still be logged and used as the key.
        std::string id = kept[i].satellite_id;
        auto satellite = bodies::satellite_from_norva_elset(std::move(kept[i]));
        if (!satellite) {
            TARVELO_DEBUG(audit_sample_log_target, "audit: skipping satellite {}; from_norva_elset failed: {}", id,
                          satellite.error());
            return std::nullopt;
        }
        if (window) {
            constexpr time::TimeSpan step{0, 60'000'000'000};
            const auto cached =
                satellite->cache_ephemeris(window->start, window->end, step, frames::ReferenceFrame::TEME);
            if (!cached) {
                TARVELO_DEBUG(audit_sample_log_target, "audit: skipping satellite {}; cache_ephemeris failed: {}", id,
                              cached.error().message());
                return std::nullopt;
            }
        }
        return std::pair{std::move(id), std::move(*satellite)};
    });

    AuditSatelliteCache cache;
    cache.reserve(entries.size());
    for (auto& entry : entries)
        if (entry) cache.insert_or_assign(std::move(entry->first), std::move(entry->second));

    const std::size_t total = kept.size();
    const std::size_t built = cache.size();
    // total counts the element sets left after duplicates were removed, so duplicates never count
    // as skipped.
    if (built == total)
        TARVELO_INFO(audit_sample_log_target, "audit satellite cache: {}/{} satellites built", total, total);
    else
        TARVELO_WARN(audit_sample_log_target, "audit satellite cache: {}/{} satellites built, {} skipped", built, total,
                     total - built);
    return cache;
}

}  // namespace tarvelo::schemas
