#pragma once
// The satellites of one audit run: one per distinct satellite identifier of the element sets,
// with its ephemeris cached over the span of the audited observations so that every residual
// interpolates instead of propagating. Built once per call, read by many threads, then dropped.
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "bodies/satellite/element_set_history.hpp"
#include "bodies/sensor/observation.hpp"

namespace tarvelo::schemas {

// Keyed by the element set's satellite_id (exact bytes), not by the built satellite's id.
using AuditSatelliteCache = std::unordered_map<std::string, bodies::Satellite>;

struct ObservationEpochSpan {
    time::ModifiedJulianDate start;
    time::ModifiedJulianDate end;
};

// The longest observation span that gets cached ephemerides [days]. The span comes from caller
// records, so one record dated decades away would otherwise allocate millions of 60 s states
// per satellite; above it the satellites are propagated at each observation epoch instead.
inline constexpr double max_cached_span_days = 31.0;

// The earliest and latest epoch over every list, compared as stored (days, nanoseconds, time
// system code; no conversion); nothing without an observation.
[[nodiscard]] std::optional<ObservationEpochSpan> observation_epoch_span(
    std::initializer_list<std::span<const bodies::Observation>> lists);

// The first element set of each satellite_id, built on the worker pool and cached at 60 s in
// TEME over `span` when it has a positive length within max_cached_span_days. A set that fails
// to build or to cache is left out with a debug record; one summary record closes the build.
[[nodiscard]] AuditSatelliteCache build_audit_satellite_cache(std::vector<bodies::NorvaElset> element_sets,
                                                              const std::optional<ObservationEpochSpan>& span);

}  // namespace tarvelo::schemas
